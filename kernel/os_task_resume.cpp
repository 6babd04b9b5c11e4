// Task resume: the end of a suspension. A task that also waits or is delayed stays so
// until that ends too.
#include "os_hot.h"


// Checks, in this order: priority out of range, no task there, the priority only
// reserved, the task not suspended.
extern "C" [[gnu::cold]] INT8U OSTaskResume(INT8U prio) {
  bool ready;
  {
    OS_CriticalSection cs;
    OS_TCB **const slot = OS_TaskSlot(prio);
    if (slot == nullptr) {
      return OS_E_PRIO_INVALID;
    }
    OS_TCB *const ptcb = *slot;
    if (ptcb == nullptr) {
      return OS_E_TASK_MISSING;
    }
    if (ptcb == OS_TCB_PLACEHOLDER) {
      return OS_E_PRIO_RESERVED;
    }
    const INT8U stat = ptcb->OSTCBStat;
    if ((stat & OS_TS_SUSPENDED) == 0u) {
      return OS_E_TASK_NOT_SUSPENDED;
    }
    ptcb->OSTCBStat = static_cast<INT8U>(stat & ~OS_TS_SUSPENDED);
    ready = (stat & OS_TS_PEND_ANY) == 0u && ptcb->OSTCBDly == 0u;
    if (ready) {
      OS_RdyEnter(ptcb);
    }
  }
  if (ready) {
    OS_Sched();
  }
  return OS_E_NONE;
}
