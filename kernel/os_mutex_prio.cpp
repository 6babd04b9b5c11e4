// The priority a mutex owner runs at: raised to a mutex's ceiling while a more urgent task
// waits on that mutex, back at its own priority otherwise; and the release of a mutex.
#include "os_mutex_prio.h"

#include "os_hot.h"

namespace {
// The mutex the task waits on (or still sits on after a timeout), or null.
OS_EVENT *waited_mutex(const OS_TCB *ptcb) {
  OS_EVENT *const pevent = ptcb->OSTCBEventPtr;
  if (pevent == nullptr || pevent->OSEventType != OS_EVT_MUTEX ||
      (pevent->OSEventTbl[ptcb->OSTCBY] & ptcb->OSTCBBitX) == 0u) {
    return nullptr;
  }
  return pevent;
}

// The most urgent waiter's priority of an event block whose wait list is not empty.
unsigned top_waiter_prio(const OS_EVENT *pevent) {
  const unsigned y = OSUnMapTbl[pevent->OSEventGrp];
  return (y << 3u) + OSUnMapTbl[pevent->OSEventTbl[y]];
}

// The priority the task's mutexes give it.
unsigned settled_prio(const OS_TCB *ptcb) {
  const unsigned own = OS_TaskOwnPrio(ptcb);
  unsigned prio = own;
  for (const OS_EVENT &e : OSEventTbl) {
    if (e.OSEventType == OS_EVT_MUTEX && OS_MutexOwner(&e) == ptcb && e.OSEventGrp != 0u &&
        top_waiter_prio(&e) < own && OS_MutexCeiling(&e) < prio) {
      prio = OS_MutexCeiling(&e);
    }
  }
  return prio;
}
}  // namespace

extern "C" int OS_MutexCeilingOf(const OS_TCB *ptcb) {
  int ceiling = -1;
  const OS_EVENT *const waited = waited_mutex(ptcb);
  for (const OS_EVENT &e : OSEventTbl) {
    if (e.OSEventType == OS_EVT_MUTEX && (OS_MutexOwner(&e) == ptcb || &e == waited) &&
        OS_MutexCeiling(&e) > ceiling) {
      ceiling = OS_MutexCeiling(&e);
    }
  }
  return ceiling;
}

namespace {
// Moves the task from its priority to prio, both reserved while the task is not there (its
// own one for it, a ceiling for its mutex).
void move(OS_TCB *ptcb, unsigned prio) {
  const unsigned now = ptcb->OSTCBPrio;
  const unsigned own = OS_TaskOwnPrio(ptcb);
  OS_TaskPrioMove(ptcb, static_cast<INT8U>(prio));
  ptcb->OSTCBMutexRaise = static_cast<INT8U>(own - prio);
  OSTCBPrioTbl[now]     = OS_TCB_PLACEHOLDER;
  OSTCBPrioTbl[prio]    = ptcb;
}

// The mutex to its most urgent waiter, which is readied (unless suspended) and now owns it.
// Caller holds a critical section.
void hand_over(OS_EVENT *pevent) {
  const os_hot::event_waiter w = os_hot::event_top_waiter(pevent);
  if (w.ptcb->OSTCBEventMultiPtr != nullptr) [[unlikely]] {
    (void)OS_EventTaskRdy(pevent, nullptr, OS_TS_MUTEX, OS_PEND_OK);  // a waiter of several events
  } else {
    os_hot::event_hand_over(pevent, w, nullptr, OS_TS_MUTEX, OS_PEND_OK);
  }
  pevent->OSEventPtr = w.ptcb;
}
}  // namespace

extern "C" void OS_MutexRaise(const OS_EVENT *pevent) {
  for (unsigned n = 0u; pevent != nullptr && n < OS_CONF_TCB_POOL; ++n) {
    OS_TCB *const owner = OS_MutexOwner(pevent);
    const unsigned ceiling = OS_MutexCeiling(pevent);
    if (owner == nullptr || pevent->OSEventGrp == 0u || top_waiter_prio(pevent) >= OS_TaskOwnPrio(owner) ||
        ceiling >= owner->OSTCBPrio) {
      return;
    }
    move(owner, ceiling);
    pevent = waited_mutex(owner);
  }
}

extern "C" void OS_MutexSettle(OS_TCB *ptcb) {
  // A chain of owners waiting on each other's mutexes is at most as long as there are
  // tasks; the bound also ends the walk around a deadlocked ring.
  for (unsigned n = 0u; ptcb != nullptr && n < OS_CONF_TCB_POOL; ++n) {
    const unsigned prio = settled_prio(ptcb);
    const unsigned now  = ptcb->OSTCBPrio;
    if (prio == now) {
      return;
    }
    move(ptcb, prio);
    const OS_EVENT *const waited = waited_mutex(ptcb);
    ptcb = waited != nullptr ? OS_MutexOwner(waited) : nullptr;
  }
}

extern "C" void OS_MutexSettleWaited(const OS_TCB *ptcb) {
  const OS_EVENT *const waited = waited_mutex(ptcb);
  if (waited != nullptr) {
    OS_MutexSettle(OS_MutexOwner(waited));
  }
}

// The old owner settles first: it may leave the ceiling that the new one is raised to.
extern "C" void OS_MutexRelease(OS_EVENT *pevent, OS_TCB *owner) {
  const bool waiters = pevent->OSEventGrp != 0u;
  if (waiters) {
    hand_over(pevent);
  } else {
    pevent->OSEventPtr = nullptr;
  }
  if (owner->OSTCBMutexRaise != 0u) {
    OS_MutexSettle(owner);
  }
  if (waiters) {
    OS_MutexRaise(pevent);
  }
}
