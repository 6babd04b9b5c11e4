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
  OS_PRIO row;  // the waiter's row of the wait bitmap
  unsigned prio;
  OS_TCB *ptcb;
};
inline event_waiter event_top_waiter(const OS_EVENT *pevent) {
  const unsigned y  = OSUnMapTbl[pevent->OSEventGrp];
  const OS_PRIO row = pevent->OSEventTbl[y];
  const unsigned prio = (y << 3u) + OSUnMapTbl[row];
  return {y, row, prio, OSTCBPrioTbl[prio]};
}
// Hands the event to the waiter w: its timeout cancelled, message and outcome stored, its
// wait bits cleared, ready unless suspended, off this event's wait list.
inline void event_hand_over(OS_EVENT *pevent, const event_waiter &w, void *pmsg, INT8U msk,
                            INT8U pend_stat) {
  OS_TCB *const ptcb = w.ptcb;
  const INT32U bits = OS_TCBMapWord(ptcb);  // OSTCBY, OSTCBBitX, OSTCBBitY (os_kernel.h)
  const INT8U stat = static_cast<INT8U>(ptcb->OSTCBStat & ~msk);
  ptcb->OSTCBDly      = 0u;
  ptcb->OSTCBMsg      = pmsg;
  set_stat_pend(ptcb, stat, pend_stat);
  ptcb->OSTCBEventPtr = nullptr;
  if ((stat & OS_TS_SUSPENDED) == 0u) {
    OSRdyGrp = static_cast<OS_PRIO>(OSRdyGrp | OS_MapBitY(bits));
    OSRdyTbl[w.y] = static_cast<OS_PRIO>(OSRdyTbl[w.y] | OS_MapBitX(bits));
    if (w.prio < OSPrioHighRdy) {  // OS_RdyEnter's compare
      OSPrioHighRdy = static_cast<INT8U>(w.prio);
    }
  }
  // Off this event's wait list (OS_EventTaskRemove).
  const unsigned left = w.row & ~OS_MapBitX(bits);  // a byte: the higher bits are 0
  pevent->OSEventTbl[w.y] = static_cast<OS_PRIO>(left);
  if (left == 0u) {
    pevent->OSEventGrp = static_cast<OS_PRIO>(pevent->OSEventGrp & ~OS_MapBitY(bits));
  }
}

// OS_EventTaskRdy for the hot paths: a waiter of several events (rare) goes through the
// exported routine. Caller holds a critical section.
inline INT8U event_task_rdy(OS_EVENT *pevent, void *pmsg, INT8U msk, INT8U pend_stat) {
  const event_waiter w = event_top_waiter(pevent);
  if (w.ptcb->OSTCBEventMultiPtr != nullptr) {
    return OS_EventTaskRdy(pevent, pmsg, msk, pend_stat);
  }
  event_hand_over(pevent, w, pmsg, msk, pend_stat);
  return static_cast<INT8U>(w.prio);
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
