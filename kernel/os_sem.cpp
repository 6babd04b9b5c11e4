// Counting semaphores. A semaphore never holds a count and waiters at the same time: a pend
// takes from the count only when it is non-zero, a post hands its signal to the most urgent
// waiter whenever one waits.
#include "os_hot.h"

// The post's path when the count word said that a task waits or that the count is full,
// or the fast path's store was refused (cnt_grp: the word as the fast path read it, with
// the exclusive access that read opened unless the store was tried). With a waiter, the
// most urgent one takes the signal (the count is not touched): it is chosen from the
// word's OSEventGrp and its row without masking, and the critical section of the
// hand-over begins with the exclusive store of the word as read, which succeeds only if no
// interrupt (so no other task either) has run since the read: then everything read holds
// as read. Otherwise (and after a refused store) the post starts again. The hand-over is
// OS_EventTaskRdy's steps inline, or the routine itself for a waiter of several events
// (rare); the switch is due when the hand-over made the waiter the most urgent ready task
// (os_hot::sched_most_urgent).
static_assert(offsetof(OS_EVENT, OSEventCnt) % 4u == 0u &&
              offsetof(OS_EVENT, OSEventGrp) == offsetof(OS_EVENT, OSEventCnt) + 2u,
              "the post's fast path reads OSEventCnt and OSEventGrp as one aligned word");
extern "C" [[gnu::noinline]] INT8U OS_SemPostSlow(OS_EVENT *pevent, INT32U cnt_grp) {
  if ((cnt_grp & 0x00FF0000u) == 0u) {  // nobody waited: the count was 65535, or the store was refused
    if (static_cast<INT16U>(cnt_grp) == 65535u) {
      return OS_E_SEM_OVERFLOW;
    }
    return (OSSemPost)(pevent);
  }
  const OS_PRIO grp = static_cast<OS_PRIO>(cnt_grp >> 16u);
  // Read without masking; each read is inside its table whatever it finds, and is used
  // only once the exclusive store has shown that nothing changed.
  const unsigned y    = OSUnMapTbl[grp];
  const OS_PRIO row   = pevent->OSEventTbl[y];
  const unsigned prio = (y << 3u) + OSUnMapTbl[row];
  const os_hot::event_waiter w{y, grp, row, prio, OSTCBPrioTbl[prio]};
  const OS_CPU_SR sr = OS_CPU_SR_SaveInline();
  if (OS_CPU_StoreExcl(&pevent->OSEventCnt, cnt_grp) != 0u) {  // something ran meanwhile
    OS_CPU_SR_RestoreInline(sr);
    return (OSSemPost)(pevent);
  }
  if (w.ptcb->OSTCBEventMultiPtr != nullptr) [[unlikely]] {
    (void)OS_EventTaskRdy(pevent, nullptr, OS_TS_SEM, OS_PEND_OK);  // a waiter of several events
    OS_CPU_SR_RestoreInline(sr);
    OS_Sched();
    return OS_E_NONE;
  }
  const bool most_urgent = os_hot::event_hand_over(pevent, w, OS_TS_SEM, OS_PEND_OK);
  OS_CPU_SR_RestoreInline(sr);
  if (most_urgent) {
    os_hot::sched_most_urgent();
  }
  return OS_E_NONE;
}

// The pend's wait, inside the critical section that the pend (os_sem.h) entered with
// cpu_sr (the count is 0). The wait starts in that section (timeout, wait bit and
// outcome, wait list), and the task leaves the ready set in a second one
// (os_hot::pend_leave_ready), so neither holds both; then the scheduler switches away,
// and once the task runs again (posted, timed out or otherwise readied) the outcome is
// decoded (and, unless posted, the task cleaned up). A wait that ended between the two
// sections never leaves the ready set. Out of line, so that the taking path saves
// nothing. The task resumes right after its switch request.
// Before the start there is no task to wait (OSTCBCur is null until OSStart names the
// first one): refused, nothing changed.
extern "C" [[gnu::noinline]] INT8U OS_SemPendWait(OS_EVENT *pevent, INT32U timeout,
                                                 OS_CPU_SR cpu_sr) {
  OS_TCB *const ptcb = OSTCBCur;
  if (ptcb == nullptr) {
    OS_CPU_SR_RestoreInline(cpu_sr);
    return OS_E_PEND_NOT_RUNNING;
  }
  OS_TimeoutStart(ptcb, timeout);
  // The running task is ready (OS_TS_READY) as it pends: a task that waits or is suspended
  // runs only with the scheduler locked, which the pend refuses.
  os_hot::set_stat_pend(ptcb, OS_TS_SEM, OS_PEND_OK);
  os_hot::event_wait_enter(ptcb, pevent);
  OS_CPU_SR_RestoreInline(cpu_sr);

  // Once the task has left the ready set the switch away is due; the task runs again when
  // posted, timed out or otherwise readied.
  if (os_hot::pend_leave_ready(ptcb, cpu_sr)) {
    OS_CPU_CtxSwRequest();
  }

  // Posted (the usual end): the post has left this task ready, its wait bits cleared and
  // off every wait list, and OSTCBEventPtr null. Only the readying of a waiter of several
  // events leaves the event pointers for the task to clear (it names the event in
  // OSTCBEventPtr): single stores that need no section. The outcome was stored by whoever
  // readied the task while it was switched away (or between the sections); the switch
  // request and the end of a section are barriers to the compiler, so it is read anew.
  if (ptcb->OSTCBStatPend != OS_PEND_OK) {
    OS_CriticalSection cs;
    return OS_EventPendEndOther(ptcb, pevent);
  }
  if (ptcb->OSTCBEventMultiPtr != nullptr) [[unlikely]] {
    ptcb->OSTCBEventPtr      = nullptr;
    ptcb->OSTCBEventMultiPtr = nullptr;
  }
  return OS_E_NONE;
}

extern "C" {

[[gnu::cold]] OS_EVENT *OSSemCreate(INT16U cnt) {
  if (OS_IntLevel()) {
    return nullptr;
  }
  // Taken and made a semaphore in one critical section: a caller deleted at any instant
  // leaves the block either free or a whole semaphore, never taken and unmade.
  OS_CriticalSection cs;
  OS_EVENT *const pevent = OSEventFreeList;
  if (pevent == nullptr) {
    return nullptr;
  }
  OSEventFreeList = static_cast<OS_EVENT *>(pevent->OSEventPtr);
  pevent->OSEventType = OS_EVT_SEM;
  pevent->OSEventCnt  = cnt;
  pevent->OSEventPtr  = nullptr;
  pevent->OSEventName = OS_NameUnset;
  OS_EventWaitListInit(pevent);
  return pevent;
}

// The routines, kept in every image for modules and debuggers: the inline steps of
// os_sem.h, the pend's refusals in their order before its take.
[[gnu::noinline]] void(OSSemPend)(OS_EVENT *pevent, INT32U timeout,
                                                          INT8U *perr) {
  const INT8U refused = pevent->OSEventType != OS_EVT_SEM ? OS_E_EVENT_KIND
                        : OS_IntLevel()                   ? OS_E_PEND_IN_ISR
                        : OSLockNesting != 0u             ? OS_E_PEND_LOCKED
                                                          : OS_E_NONE;
  if (refused != OS_E_NONE) {
    *perr = refused;
    return;
  }
  OS_SemPendTake(pevent, timeout, perr);
}

void OS_SemPendRefused(OS_EVENT *pevent, INT32U timeout, INT8U *perr) {
  (OSSemPend)(pevent, timeout, perr);
}

[[gnu::noinline]] INT8U(OSSemPost)(OS_EVENT *pevent) {
  return OS_SemPostInline(pevent);
}

}  // extern "C"
