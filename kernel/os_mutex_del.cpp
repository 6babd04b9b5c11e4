// Mutex deletion: only while no task waits, or always, every waiter readied with the
// outcome "deleted". The owner comes down from the ceiling, the ceiling priority is free
// again and the block returns to the event pool.
#include "os_hot.h"
#include "os_mutex_prio.h"


// Checks, in this order: the kind, interrupt level, the option, and (OS_DEL_NO_PEND) waiters.
extern "C" [[gnu::cold]] OS_EVENT *OSMutexDel(OS_EVENT *pevent, INT8U opt, INT8U *perr) {
  if (pevent->OSEventType != OS_EVT_MUTEX) {
    *perr = OS_E_EVENT_KIND;
    return pevent;
  }
  if (OSIntNesting != 0u) {
    *perr = OS_E_DEL_IN_ISR;
    return pevent;
  }
  if (opt != OS_DEL_NO_PEND && opt != OS_DEL_ALWAYS) {
    *perr = OS_E_OPT_INVALID;
    return pevent;
  }
  bool readied = false;
  {
    OS_CriticalSection cs;
    if (pevent->OSEventGrp != 0u && opt == OS_DEL_NO_PEND) {
      *perr = OS_E_TASK_WAITING;
      return pevent;
    }
    while (pevent->OSEventGrp != 0u) {
      const os_hot::event_waiter w = os_hot::event_top_waiter(pevent);
      if (w.ptcb->OSTCBEventMultiPtr != nullptr) [[unlikely]] {
        (void)OS_EventTaskRdy(pevent, nullptr, OS_TS_MUTEX, OS_PEND_DEL);
      } else {
        os_hot::event_hand_over(pevent, w, nullptr, OS_TS_MUTEX, OS_PEND_DEL);
      }
      readied = true;
    }
    // Nobody waits now: the owner, if any, is back at the priority its other mutexes give
    // it, and the ceiling's entry holds the placeholder again.
    OS_TCB *const owner = OS_MutexOwner(pevent);
    pevent->OSEventPtr = nullptr;
    OS_MutexSettle(owner);
    OSTCBPrioTbl[OS_MutexCeiling(pevent)] = nullptr;
    pevent->OSEventType = OS_EVT_UNUSED;
    pevent->OSEventCnt  = 0u;
    pevent->OSEventName = OS_NameUnset;
    pevent->OSEventPtr  = OSEventFreeList;
    OSEventFreeList = pevent;
  }
  if (readied) {
    OS_Sched();
  }
  *perr = OS_E_NONE;
  return nullptr;
}
