// Mutex query: a snapshot of a mutex's owner, ceiling and waiters.
#include "os_kernel.h"
#include "os_mutex_prio.h"

// Copies wait list, availability, owner priority and ceiling inside one critical section, so the
// fields describe the same instant; another event kind is refused with the record untouched.
extern "C" [[gnu::cold]] INT8U OSMutexQuery(OS_EVENT *pevent, OS_MUTEX_DATA *p_mutex_data) {
  if (pevent->OSEventType != OS_EVT_MUTEX) {
    return OS_E_EVENT_KIND;
  }
  OS_CriticalSection cs;
  const OS_TCB *const owner = OS_MutexOwner(pevent);
  for (unsigned y = 0u; y < OS_EVENT_TBL_SIZE; ++y) {
    p_mutex_data->OSEventTbl[y] = pevent->OSEventTbl[y];
  }
  p_mutex_data->OSEventGrp  = pevent->OSEventGrp;
  p_mutex_data->OSValue     = owner == nullptr ? 1u : 0u;
  // With no owner this holds OS_PRIO_CALLER, which OS_TaskSlot would resolve to the calling task,
  // so check OSValue first.
  p_mutex_data->OSOwnerPrio = owner == nullptr ? OS_PRIO_CALLER
                                               : static_cast<INT8U>(OS_TaskOwnPrio(owner));
  p_mutex_data->OSMutexPIP  = OS_MutexCeiling(pevent);
  return OS_E_NONE;
}
