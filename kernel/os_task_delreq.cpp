// Delete request: the safe way to end another task. The request only sets a flag; the
// target asks with OS_PRIO_CALLER at points of its own choosing and, seeing
// OS_E_DEL_REQUESTED, releases what it holds and deletes itself.
#include "os_hot.h"


// Checks, in this order: priority out of range, the idle task, the statistics or timer
// task (they never ask), no task there, the priority only reserved.
extern "C" [[gnu::cold]] INT8U OSTaskDelReq(INT8U prio) {
  OS_CriticalSection cs;
  if (prio == OS_PRIO_CALLER) {
    const OS_TCB *const self = OSTCBCur;
    return self != nullptr && self->OSTCBDelReq != 0u ? OS_E_DEL_REQUESTED : OS_E_NONE;
  }
  OS_TCB **const slot = OS_TaskSlot(prio);
  if (slot == nullptr) {
    return OS_E_PRIO_INVALID;
  }
  if (prio == OS_CONF_IDLE_PRIO) {
    return OS_E_DEL_IDLE;
  }
  if (prio >= OS_CONF_TMR_PRIO) {
    return OS_E_TASK_KERNEL;
  }
  OS_TCB *const ptcb = *slot;
  if (ptcb == nullptr) {
    return OS_E_TASK_MISSING;
  }
  if (ptcb == OS_TCB_PLACEHOLDER) {
    return OS_E_PRIO_RESERVED;
  }
  ptcb->OSTCBDelReq = 1u;
  return OS_E_NONE;
}
