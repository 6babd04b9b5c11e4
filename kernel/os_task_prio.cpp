// Task priority change, and the move of a task to another priority that it and the mutexes
// (raising an owner, lowering it again) share.
#include "os_hot.h"
#include "os_mutex_prio.h"


namespace {
// Whether the task of ptcb has its bit in the bitmap tbl.
inline bool in_map(const OS_PRIO (&tbl)[OS_RDY_TBL_SIZE], const OS_TCB *ptcb) {
  return (tbl[ptcb->OSTCBY] & ptcb->OSTCBBitX) != 0u;
}

// The move of a waiter of several events (no service of this system starts such a wait):
// its bits in their wait lists, other than the one of OSTCBEventPtr.
[[gnu::noinline]] void move_multi(OS_TCB *ptcb, unsigned prio) {
  OS_EVENT **const pmulti = ptcb->OSTCBEventMultiPtr;
  const OS_EVENT *const pevent = ptcb->OSTCBEventPtr;
  INT32U on = 0u;  // bit i: on the wait list of the i-th event of the array
  for (unsigned i = 0u; pmulti[i] != nullptr && i < 32u; ++i) {
    if (pmulti[i] != pevent && in_map(pmulti[i]->OSEventTbl, ptcb)) {
      on |= 1u << i;
      OS_PrioMapClr(pmulti[i]->OSEventGrp, pmulti[i]->OSEventTbl, ptcb);
    }
  }
  OS_TCBSetPrio(ptcb, prio);
  for (unsigned i = 0u; on != 0u; ++i, on >>= 1u) {
    if ((on & 1u) != 0u) {
      OS_PrioMapSet(pmulti[i]->OSEventGrp, pmulti[i]->OSEventTbl, ptcb);
    }
  }
}
}  // namespace

extern "C" void OS_TaskPrioMove(OS_TCB *ptcb, INT8U prio) {
  // Each bitmap that holds the task holds it at the new priority afterwards: the ready
  // bitmap, the wait list of its event (a timed-out waiter that has not run yet is still
  // on it), and those of a wait on several events. A flag wait's node names the TCB
  // itself and needs nothing.
  const bool ready = in_map(OSRdyTbl, ptcb);
  OS_EVENT *const pevent = ptcb->OSTCBEventPtr;
  const bool waits = pevent != nullptr && in_map(pevent->OSEventTbl, ptcb);
  if (ready) {
    OS_RdyLeave(ptcb);
  }
  if (waits) {
    OS_PrioMapClr(pevent->OSEventGrp, pevent->OSEventTbl, ptcb);
  }
  if (ptcb->OSTCBEventMultiPtr != nullptr) [[unlikely]] {
    move_multi(ptcb, prio);
  } else {
    OS_TCBSetPrio(ptcb, prio);
  }
  if (ready) {
    OS_RdyEnter(ptcb);
  }
  if (waits) {
    OS_PrioMapSet(pevent->OSEventGrp, pevent->OSEventTbl, ptcb);
  }
  if (ptcb == OSTCBCur) {
    OSPrioCur = prio;
  }
  // (A switch requested to the task and not yet taken: the switch takes OSPrioCur from
  // the TCB, so it carries the new priority; OSPrioHighRdy followed the ready bitmap.)
}

// Checks, in this order: either priority out of range (OS_PRIO_CALLER names the caller for
// oldprio only), a kernel task, no task at oldprio, oldprio only reserved, newprio taken
// (by a task, a create or delete under way, a mutex's ceiling, or its own task raised by
// a mutex), newprio not less urgent than the ceiling of a mutex the task owns or waits on.
extern "C" [[gnu::cold]] INT8U OSTaskChangePrio(INT8U oldprio, INT8U newprio) {
  if (newprio > OS_CONF_LOWEST_PRIO) {
    return OS_E_PRIO_INVALID;
  }
  {
    OS_CriticalSection cs;
    OS_TCB **const slot = OS_TaskSlot(oldprio);
    if (slot == nullptr) {
      return OS_E_PRIO_INVALID;
    }
    const auto old = static_cast<INT8U>(slot - OSTCBPrioTbl);
    if (old >= OS_CONF_TMR_PRIO) {  // the timer, statistics and idle tasks keep theirs
      return OS_E_TASK_KERNEL;
    }
    OS_TCB *const ptcb = *slot;
    if (ptcb == nullptr) {
      return OS_E_TASK_MISSING;
    }
    if (ptcb == OS_TCB_PLACEHOLDER) {
      return OS_E_PRIO_RESERVED;
    }
    if (OSTCBPrioTbl[newprio] != nullptr) {
      return OS_E_PRIO_TAKEN;
    }
    if (newprio <= OS_MutexCeilingOf(ptcb)) {
      return OS_E_MUTEX_CEILING;
    }
    const INT8U raise = ptcb->OSTCBMutexRaise;
    if (raise == 0u) {
      // At its own priority: the task moves, and its old priority is free.
      OS_TaskPrioMove(ptcb, newprio);
      OSTCBPrioTbl[newprio] = ptcb;
      *slot = nullptr;
    } else {
      // Raised by a mutex: it stays at the raised priority; its own, reserved meanwhile,
      // becomes newprio.
      const unsigned own = old + raise;
      OSTCBPrioTbl[own]     = nullptr;
      OSTCBPrioTbl[newprio] = OS_TCB_PLACEHOLDER;
      ptcb->OSTCBMutexRaise     = static_cast<INT8U>(newprio - old);
    }
    // The mutexes it owns may raise it now, or no longer; one it waits on may raise its
    // owner more, or less.
    OS_MutexSettle(ptcb);
    OS_MutexSettleWaited(ptcb);
  }
  OS_Sched();
  return OS_E_NONE;
}
