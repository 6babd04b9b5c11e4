// Mutex deletion: only while no task waits, or always, every waiter readied with the
// outcome "deleted". The owner comes down from the ceiling, the ceiling priority is free
// again and the block returns to the event pool.
#include "os_hot.h"
#include "os_mutex_prio.h"

// Checks, in this order: the kind, interrupt level, the option (OS_DelRefusal), and
// (OS_DEL_NO_PEND) waiters.
extern "C" [[gnu::cold]] OS_EVENT *OSMutexDel(OS_EVENT *pevent, INT8U opt, INT8U *perr) {
  const INT8U refused = OS_DelRefusal(pevent->OSEventType, OS_EVT_MUTEX, opt);
  if (refused != OS_E_NONE) {
    *perr = refused;
    return pevent;
  }
  INT8U readied;
  {
    OS_CriticalSection cs;
    if (pevent->OSEventGrp != 0u && opt == OS_DEL_NO_PEND) {
      *perr = OS_E_TASK_WAITING;
      return pevent;
    }
    if (pevent->OSEventGrp != 0u) {
      OS_MutexHeldDrop(pevent, OS_MutexOwner(pevent));
    }
    readied = OS_EventWaitEnd(pevent, OS_PEND_DEL, 1u);
    // Nobody waits now: the owner, if any, is back at the priority its other mutexes give
    // it, and the ceiling's entry holds the placeholder again, which the delete frees.
    OS_TCB *const owner = OS_MutexOwner(pevent);
    OS_MutexSetFree(pevent);
    OS_MutexSettle(owner);
    OSTCBPrioTbl[OS_MutexCeiling(pevent)] = nullptr;
    OS_EventFree(pevent);
  }
  if (readied != 0u) {
    OS_Sched();
  }
  *perr = OS_E_NONE;
  return nullptr;
}
