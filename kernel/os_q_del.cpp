// Message queue deletion and aborted waits: a queue's event block and control block back
// to their pools, its waiters readied with an outcome of their own; waits ended unserved.
#include "os_kernel.h"

extern "C" {

OS_EVENT *OSQDel(OS_EVENT *pevent, INT8U opt, INT8U *perr) {
  const INT8U refused = OS_DelRefusal(pevent->OSEventType, OS_EVT_Q, opt);
  if (refused != OS_E_NONE) {
    *perr = refused;
    return pevent;
  }
  INT8U ended;
  {
    OS_CriticalSection cs;
    OS_Q *const pq = static_cast<OS_Q *>(pevent->OSEventPtr);
    if (opt == OS_DEL_NO_PEND) {
      // A queue never holds messages while tasks wait: at most one of the two applies.
      if (pevent->OSEventGrp != 0u) {
        *perr = OS_E_TASK_WAITING;
        return pevent;
      }
      if (pq->OSQEntries != 0u) {
        *perr = OS_E_Q_NOT_EMPTY;
        return pevent;
      }
    }
    ended = OS_EventWaitEnd(pevent, OS_PEND_DEL, 1u);
    // The control block as OS_QInit leaves a free one: no pointer into the caller's array.
    *pq = OS_Q{};
    pq->OSQPtr  = OSQFreeList;
    OSQFreeList = pq;
    OS_EventFree(pevent);
  }
  *perr = OS_E_NONE;
  if (ended != 0u) {
    OS_Sched();
  }
  return nullptr;
}

INT8U OSQPendAbort(OS_EVENT *pevent, INT8U opt, INT8U *perr) {
  return OS_EventPendAbort(pevent, OS_EVT_Q, opt, perr);
}

}  // extern "C"
