// Clock tick and time services: the per-tick countdown of delays and wait timeouts, task
// delays, early resume, and the tick counter.
#include "os_hot.h"

namespace {
// Ends a countdown that has reached 0 (or is cut short): a wait is reported as timed out,
// a plain delay as done. A suspended task stays out of the ready bitmap. Enters the task
// in the ready bitmap only: the caller brings OSPrioHighRdy up to date.
inline void countdown_end(OS_TCB *ptcb) {
  INT8U stat = ptcb->OSTCBStat;
  INT8U pend = OS_PEND_OK;
  if ((stat & (OS_TS_PEND_ANY | OS_TS_SUSPENDED)) != 0u) [[unlikely]] {  // not a plain delay
    if ((stat & OS_TS_PEND_ANY) != 0u) {
      stat = static_cast<INT8U>(stat & OS_TS_PEND_CLR);
      ptcb->OSTCBStat = stat;
      pend = OS_PEND_TIMEOUT;
    }
    if ((stat & OS_TS_SUSPENDED) != 0u) {
      ptcb->OSTCBStatPend = pend;
      return;
    }
  }
  ptcb->OSTCBStatPend = pend;
  OS_PrioMapSet(OSRdyGrp, OSRdyTbl, ptcb);
}
}  // namespace

[[gnu::noipa]] void os_ready_clear(const OS_TCB *ptcb) {
  OS_PrioMapClr(OSRdyGrp, OSRdyTbl, ptcb);
  (void)os_hot::sched_new();
}

// One copy for the delay and the four waits with a timeout.
extern "C" [[gnu::noinline]] void OS_DlyStart(OS_TCB *ptcb, INT32U ticks) {
  ptcb->OSTCBDly = ticks;
  if (ptcb->OSTCBDlyLink == nullptr) {
    OS_TCB *const next = OSTCBDlyList;
    ptcb->OSTCBDlyNext = next;
    ptcb->OSTCBDlyLink = &OSTCBDlyList;
    if (next != nullptr) {
      next->OSTCBDlyLink = &ptcb->OSTCBDlyNext;
    }
    OSTCBDlyList = ptcb;
  }
}

// OSTime counts in a critical section of its own; then only the tasks on the list of
// counting tasks are visited, one critical section each, so the masked time stays short
// whatever the number of tasks. Runs in the tick interrupt: no task runs until it returns,
// and the handlers it lets in between two tasks only zero a countdown (a post, a resume),
// never link or unlink, so the unlink needs no section. The tasks whose countdown ends
// enter the ready bitmap only; one search at the end makes OSPrioHighRdy the most urgent
// of them all. Until then it may name a less urgent task: a handler in between only lowers
// it by its own compare or searches the bitmap, and the switch (PendSV, after every
// handler) cannot come before the search. Before the start the list is empty (only a
// running task starts a countdown), so only tick stepping needs OSRunning.
extern "C" void OSTimeTick(void) {
  OSTimeTickHook();
  OS_CriticalSeries cs;
  cs.enter();
  OSTime = OSTime + 1u;
  cs.leave();
  const INT8U step = OSTickStepState;
  if (step != OS_STEP_FREE) {  // the usual case first
    if (OSRunning != 1u || step == OS_STEP_HELD) {
      return;
    }
    OSTickStepState = step == OS_STEP_ONE ? OS_STEP_HELD : OS_STEP_FREE;
  }
  bool ended = false;  // a countdown has ended on this tick
  OS_TCB *ptcb = OSTCBDlyList;
  while (ptcb != nullptr) {
    cs.enter();
    const INT32U dly = ptcb->OSTCBDly;
    if (dly > 1u) [[likely]] {
      ptcb->OSTCBDly = dly - 1u;
      ptcb = ptcb->OSTCBDlyNext;
      cs.leave();
    } else if (dly == 0u) {  // ended otherwise since the last tick
      cs.leave();
      ptcb = OS_DlyDrop(ptcb);
    } else {  // ends now
      ended = true;
      ptcb->OSTCBDly = 0u;
      countdown_end(ptcb);
      cs.leave();
      ptcb = OS_DlyDrop(ptcb);
    }
  }
  if (ended) {
    cs.enter();
    (void)os_hot::sched_new();
    cs.leave();
  }
}

extern "C" void OSTimeDly(INT32U ticks) {
  // Nothing to delay at interrupt level (a handler with or without the bracket), with the
  // scheduler locked, or before the first task runs (there is no calling task then).
  if (ticks == 0u || OS_IntLevel() || !os_hot::may_switch()) {
    return;
  }
  {
    OS_CriticalSection cs;
    OS_TCB *const ptcb = OSTCBCur;
    OS_DlyStart(ptcb, ticks);  // both steps inside the section: their order is free
    os_ready_clear(ptcb);
  }
  OS_SchedPickLeave(OS_CPU_SR_SaveInline());  // the checks above: a switch may be made
}

extern "C" [[gnu::cold]] INT8U OSTimeDlyHMSM(INT8U hours, INT8U minutes, INT8U seconds,
                                             INT16U ms) {
  if (OS_IntLevel()) {
    return OS_E_DELAY_IN_ISR;
  }
  if (OSLockNesting != 0u) {
    return OS_E_SCHED_LOCKED;
  }
  // At most 255 h 255 min 255 s 65535 ms = 933 620 535 ticks: no overflow.
  const INT32U ticks = ((INT32U{hours} * 60u + minutes) * 60u + seconds) * OS_CONF_TICK_HZ +
                       (OS_CONF_TICK_HZ * INT32U{ms}) / 1000u;
  OSTimeDly(ticks);
  return OS_E_NONE;
}

extern "C" [[gnu::cold]] INT8U OSTimeDlyResume(INT8U prio) {
  if (prio >= OS_CONF_IDLE_PRIO) {  // the idle task is never delayed; includes OS_PRIO_CALLER
    return OS_E_PRIO_INVALID;
  }
  bool ready;
  {
    OS_CriticalSection cs;
    OS_TCB *const ptcb = OSTCBPrioTbl[prio];
    if (!OS_TCBIsReal(ptcb)) {
      return OS_E_TASK_MISSING;
    }
    if (ptcb->OSTCBDly == 0u) {
      return OS_E_NOT_DELAYED;
    }
    ptcb->OSTCBDly = 0u;
    countdown_end(ptcb);
    ready = (ptcb->OSTCBStat & OS_TS_SUSPENDED) == 0u;
    if (ready) {
      OS_RdyHighLower(ptcb->OSTCBPrio);
    }
  }
  if (ready) {
    OS_Sched();
  }
  return OS_E_NONE;
}

extern "C" INT32U OSTimeGet(void) {
  OS_CriticalSection cs;
  return OSTime;
}

extern "C" void OSTimeSet(INT32U ticks) {
  OS_CriticalSection cs;
  OSTime = ticks;
}
