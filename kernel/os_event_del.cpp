// Event wait lists: the steps that the object deletes and the pend aborts share: the waits
// of an event block's most urgent waiter or of all of them ended with an outcome, and a
// deleted event block back to its pool.
#include "os_hot.h"

extern "C" {

// Each waiter is handed the event without a message, every wait bit cleared (a task waits
// on one object at a time), the outcome recorded; a waiter whose wait timed out but which
// has not run yet is still on the list and is ended the same way, so its pend never looks
// at the block again. Caller holds a critical section.
INT8U OS_EventWaitEnd(OS_EVENT *pevent, INT8U pend_stat, BOOLEAN all) {
  INT8U ended = 0u;
  while (pevent->OSEventGrp != 0u) {
    (void)OS_EventTaskRdy(pevent, nullptr, OS_TS_PEND_ANY, pend_stat);
    ended++;
    if (all == 0u) {
      break;
    }
  }
  return ended;
}

// Two critical sections per waiter: the first takes the most urgent one off the wait list
// and cancels its timeout, so that nothing but this delete reaches its wait any more; the
// second records the outcome and readies it (unless suspended meanwhile). Between them
// and between two waiters, the scheduler locked keeps every other task (another delete of
// the block among them) away from the block; a handler that posts to it in between hands
// the event to a waiter still on the list, which the delete then no longer finds.
void OS_EventDelAll(OS_EVENT *pevent, OS_CPU_SR sr) {
  const INT8U lock = OSLockNesting;  // no handler changes it; left as it is at 255
  if (lock < 255u) {
    OSLockNesting = static_cast<INT8U>(lock + 1u);
  }
  for (;;) {
    OS_CPU_SR_RestoreInline(sr);  // interrupts come in before each waiter
    sr = OS_CPU_SR_SaveInline();
    if (pevent->OSEventGrp == 0u) {
      break;
    }
    const os_hot::event_waiter w = os_hot::event_top_waiter(pevent);
    OS_TCB *const ptcb = w.ptcb;
    if (ptcb->OSTCBEventMultiPtr != nullptr) [[unlikely]] {  // a waiter of several events
      (void)OS_EventTaskRdy(pevent, nullptr, OS_TS_PEND_ANY, OS_PEND_DEL);
      continue;
    }
    ptcb->OSTCBDly      = 0u;
    ptcb->OSTCBEventPtr = nullptr;
    OS_PrioMapClr(pevent->OSEventGrp, pevent->OSEventTbl, ptcb);
    OS_CPU_SR_RestoreInline(sr);
    sr = OS_CPU_SR_SaveInline();
    ptcb->OSTCBMsg = nullptr;
    const INT8U stat = static_cast<INT8U>(ptcb->OSTCBStat & OS_TS_PEND_CLR);
    os_hot::set_stat_pend(ptcb, stat, OS_PEND_DEL);
    if ((stat & OS_TS_SUSPENDED) == 0u) {
      OS_RdyEnter(ptcb);
    }
  }
  OS_EventFree(pevent);
  OSLockNesting = lock;
  OS_CPU_SR_RestoreInline(sr);
}

// The block as OS_InitEventList leaves a free one, at the head of the free list. Its wait
// list is empty already. Caller holds a critical section.
void OS_EventFree(OS_EVENT *pevent) {
  pevent->OSEventType = OS_EVT_UNUSED;
  pevent->OSEventCnt  = 0u;
  pevent->OSEventName = OS_NameUnset;
  pevent->OSEventPtr  = OSEventFreeList;
  OSEventFreeList = pevent;
}

INT8U OS_DelRefusal(INT8U type, INT8U kind, INT8U opt) {
  if (type != kind) {
    return OS_E_EVENT_KIND;
  }
  if (OS_IntLevel()) {
    return OS_E_DEL_IN_ISR;
  }
  if (opt != OS_DEL_NO_PEND && opt != OS_DEL_ALWAYS) {
    return OS_E_OPT_INVALID;
  }
  return OS_E_NONE;
}

INT8U OS_AbortRefusal(INT8U type, INT8U kind, INT8U opt) {
  if (type != kind) {
    return OS_E_EVENT_KIND;
  }
  if (opt != OS_PEND_OPT_NONE && opt != OS_PEND_OPT_BROADCAST) {
    return OS_E_OPT_INVALID;
  }
  return OS_E_NONE;
}

INT8U OS_EventPendAbort(OS_EVENT *pevent, INT8U kind, INT8U opt, INT8U *perr) {
  const INT8U refused = OS_AbortRefusal(pevent->OSEventType, kind, opt);
  if (refused != OS_E_NONE) {
    *perr = refused;
    return 0u;
  }
  INT8U ended;
  {
    OS_CriticalSection cs;
    ended = OS_EventWaitEnd(pevent, OS_PEND_ABORT, opt == OS_PEND_OPT_BROADCAST);
  }
  *perr = OS_E_NONE;
  if (ended != 0u) {
    OS_Sched();
  }
  return ended;
}

}  // extern "C"
