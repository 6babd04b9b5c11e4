// Task query: a copy of a task's control block, taken in one critical section.
#include "os_kernel.h"

// Checks, in this order: priority out of range, no task there, the priority only reserved.
extern "C" [[gnu::cold]] INT8U OSTaskQuery(INT8U prio, OS_TCB *p_task_data) {
  OS_CriticalSection cs;
  OS_TCB **const slot = OS_TaskSlot(prio);
  if (slot == nullptr) {
    return OS_E_PRIO_INVALID;
  }
  const OS_TCB *const ptcb = *slot;
  if (ptcb == nullptr) {
    return OS_E_TASK_MISSING;
  }
  if (ptcb == OS_TCB_PLACEHOLDER) {
    return OS_E_PRIO_RESERVED;
  }
  *p_task_data = *ptcb;
  return OS_E_NONE;
}
