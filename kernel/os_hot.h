// Kernel-internal: the hot steps of the scheduler, the wait lists and the switch request
// as inline functions, for the modules on the kernel's fast paths (core, semaphores,
// queues, time). The exported routines of the core are built from them too, so both
// behave alike. Callers hold a critical section where a step says so.
#pragma once

#include "os_kernel.h"

// Takes a task out of the ready bitmap and searches the most urgent ready priority again:
// one out-of-line copy (os_time.cpp) for the delay, the waits, task delete and suspend.
// Mostly the task is the running one, the most urgent ready task, so the search runs
// without OS_RdyLeave's compare. Caller holds a critical section.
void os_ready_clear(const OS_TCB *ptcb);

namespace os_hot {

// Task level, scheduler unlocked, multitasking running: a switch may be requested now.
inline bool may_switch() {
  return (OSIntNesting | OSLockNesting) == 0u && OSRunning == 1u;
}

// OS_SchedNew: the most urgent ready priority into OSPrioHighRdy, searched.
inline unsigned sched_new() {
  const unsigned prio = OS_RdyHighest();
  OSPrioHighRdy = static_cast<INT8U>(prio);
  return prio;
}

// The switch request: due when the most urgent ready task (OSPrioHighRdy, kept current by
// OS_RdyEnter and OS_RdyLeave) is not the running one. No critical section: the PendSV
// handler switches to the most urgent ready task as it is when it runs, sets OSTCBHighRdy
// and counts the switch, so a handler that changes the ready set between the compare and
// the request only changes where the switch goes (at worst back to the running task).
inline void sched_request() {
  if (OSPrioHighRdy != OSPrioCur) {
    OS_CPU_CtxSwRequest();
  }
}

// OS_Sched. The level test needs no critical section: at task level no interrupt can
// leave OSIntNesting or OSLockNesting changed, and inside a handler the nesting count
// stays non-zero.
inline void sched() {
  if (OSPrioHighRdy != OSPrioCur && may_switch()) {
    OS_CPU_CtxSwRequest();
  }
}

// The switch request after a readying that made the readied task the most urgent ready
// one (the compare that lowered OSPrioHighRdy to it): the switch is due, unless the
// scheduler is locked or a bracketed handler runs, whose outermost OSIntExit requests it.
// A handler without the bracket requests it here, and PendSV, the least urgent exception,
// takes it once the last handler has returned. A readying that left OSPrioHighRdy as it
// was needs no request: OSPrioHighRdy is the running task then, or a more urgent task
// readied before, whose switch was requested where it was readied or is left to the end
// of the lock or of the bracket. No task waits before the start, so no readying
// precedes it.
inline void sched_most_urgent() {
  if ((OSIntNesting | OSLockNesting) == 0u) {
    OS_CPU_CtxSwRequest();
  }
}

// OSTCBStat and OSTCBStatPend side by side, set in one store (little-endian).
inline void set_stat_pend(OS_TCB *ptcb, INT8U stat, INT8U pend_stat) {
  static_assert(offsetof(OS_TCB, OSTCBStatPend) == offsetof(OS_TCB, OSTCBStat) + 1u);
  const INT16U both = static_cast<INT16U>(stat | (pend_stat << 8u));
  __builtin_memcpy(&ptcb->OSTCBStat, &both, sizeof both);
}

// OS_EventTaskRdy's steps: its most urgent waiter, at (y, x) of the wait bitmap, is ptcb;
// its wait bits are (y, x) and so need not be read from its TCB.
struct event_waiter {
  unsigned y;
  OS_PRIO grp;  // the wait bitmap's group: bit y is its lowest set bit
  OS_PRIO row;  // the waiter's row of the wait bitmap: the waiter's bit is its lowest
  unsigned prio;
  OS_TCB *ptcb;
};
inline event_waiter event_top_waiter(const OS_EVENT *pevent) {
  const OS_PRIO grp = pevent->OSEventGrp;
  const unsigned y  = OSUnMapTbl[grp];
  const OS_PRIO row = pevent->OSEventTbl[y];
  const unsigned prio = (y << 3u) + OSUnMapTbl[row];
  return {y, grp, row, prio, OSTCBPrioTbl[prio]};
}
// Hands the event to the waiter w: its timeout cancelled, outcome stored, its wait bits
// cleared, off this event's wait list, ready unless suspended. True when the waiter is the
// most urgent ready task now (readied and more urgent than OSPrioHighRdy was). A message
// is the caller's to store: OSTCBMsg is null but from a queue's hand-over to the end of
// its pend (which clears it), so a hand-over without one leaves it as it is.
inline bool event_hand_over(OS_EVENT *pevent, const event_waiter &w, INT8U msk,
                            INT8U pend_stat) {
  OS_TCB *const ptcb = w.ptcb;
  const INT32U bits = OS_TCBMapWord(ptcb);  // OSTCBY, OSTCBBitX, OSTCBBitY (os_kernel.h)
  const INT8U stat = static_cast<INT8U>(ptcb->OSTCBStat & ~msk);
  ptcb->OSTCBDly      = 0u;
  set_stat_pend(ptcb, stat, pend_stat);
  ptcb->OSTCBEventPtr = nullptr;
  // Off this event's wait list (OS_EventTaskRemove): the most urgent waiter's bit is the
  // lowest set bit of its row, and its row's bit the lowest of the group.
  const unsigned left = w.row & (w.row - 1u);
  pevent->OSEventTbl[w.y] = static_cast<OS_PRIO>(left);
  if (left == 0u) {
    pevent->OSEventGrp = static_cast<OS_PRIO>(w.grp & (w.grp - 1u));
  }
  if ((stat & OS_TS_SUSPENDED) != 0u) {
    return false;
  }
  OSRdyGrp = static_cast<OS_PRIO>(OSRdyGrp | OS_MapBitY(bits));
  OSRdyTbl[w.y] = static_cast<OS_PRIO>(OSRdyTbl[w.y] | OS_MapBitX(bits));
  const bool most_urgent = w.prio < OSPrioHighRdy;  // OS_RdyEnter's compare
  if (most_urgent) {
    OSPrioHighRdy = static_cast<INT8U>(w.prio);
  }
  return most_urgent;
}

// OS_EventTaskRdy for the hot paths, with the message: as event_hand_over, true when the
// waiter is the most urgent ready task now (sched_most_urgent then requests the switch).
// A waiter of several events (rare) goes through the exported routine. Caller holds a
// critical section.
inline bool event_task_rdy(OS_EVENT *pevent, void *pmsg, INT8U msk, INT8U pend_stat) {
  const event_waiter w = event_top_waiter(pevent);
  if (w.ptcb->OSTCBEventMultiPtr != nullptr) {
    // Not ready before, so the most urgent now exactly when OSPrioHighRdy names it.
    return OS_EventTaskRdy(pevent, pmsg, msk, pend_stat) == OSPrioHighRdy;
  }
  w.ptcb->OSTCBMsg = pmsg;
  return event_hand_over(pevent, w, msk, pend_stat);
}

// The first step of OS_EventTaskWait: the task of ptcb (the running one) onto the event's
// wait list, the event recorded in its TCB; the second is os_ready_clear. Caller holds a
// critical section.
inline void event_wait_enter(OS_TCB *ptcb, OS_EVENT *pevent) {
  const INT32U bits = OS_TCBMapWord(ptcb);  // OSTCBY, OSTCBBitX, OSTCBBitY (os_kernel.h)
  const unsigned y  = OS_MapY(bits);
  ptcb->OSTCBEventPtr = pevent;
  pevent->OSEventTbl[y] = static_cast<OS_PRIO>(pevent->OSEventTbl[y] | OS_MapBitX(bits));
  pevent->OSEventGrp = static_cast<OS_PRIO>(pevent->OSEventGrp | OS_MapBitY(bits));
}

// The second step of a pend whose wait started in a section of its own (wait bit,
// outcome, timeout, wait list; the task still ready): in a section of its own again, the
// running task leaves the ready bitmap, unless its wait has ended in between. sr is the
// mask the first section saved. True when it left: the switch away is then due (the
// pend's checks made this task level and unlocked).
// Between the two sections a handler, or a more urgent task switched to meanwhile, finds
// the task waiting and still ready, which every service serves as such: a post, abort,
// delete or timeout ends the wait (it readies the task, which changes nothing) and leaves
// OSTCBStat clear; a suspend, priority change or task delete works on the ready bitmap as
// it is, and a suspended task runs this step only once it is ready again. So the task
// runs this step either still waiting, with only its wait bit set, or with OSTCBStat
// clear.
inline bool pend_leave_ready(OS_TCB *ptcb, OS_CPU_SR sr) {
  OS_CriticalSeries cs(sr);
  cs.enter();
  const bool waits = ptcb->OSTCBStat != OS_TS_READY;
  if (waits) {
    os_ready_clear(ptcb);
  }
  cs.leave();
  return waits;
}

}  // namespace os_hot
