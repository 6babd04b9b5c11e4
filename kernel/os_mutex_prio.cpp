// The priority a mutex owner runs at: raised to a mutex's ceiling while a more urgent task
// waits on that mutex, back at its own priority otherwise; the held lists; the release.
#include "os_mutex_prio.h"

#include "os_hot.h"

OS_EVENT *OSMutexBusy;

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

// The priority the task's mutexes give it: only those of its held list can raise it.
unsigned settled_prio(const OS_TCB *ptcb) {
  const unsigned own = OS_TaskOwnPrio(ptcb);
  unsigned prio = own;
  for (unsigned link = ptcb->OSTCBMutexHeld; link != 0u;) {
    const OS_EVENT *const e = OS_MutexAt(link);
    if (top_waiter_prio(e) < own && OS_MutexCeiling(e) < prio) {
      prio = OS_MutexCeiling(e);
    }
    link = OS_MutexNextHeld(e);
  }
  return prio;
}

// Whether the task is kept out of the ready bitmap: waiting, suspended or delayed.
bool blocked(const OS_TCB *ptcb) {
  return (ptcb->OSTCBStat & (OS_TS_PEND_ANY | OS_TS_SUSPENDED)) != 0u || ptcb->OSTCBDly != 0u;
}

void set_next_held(OS_EVENT *pevent, unsigned link) {
  pevent->OSEventCnt = static_cast<INT16U>(OS_MutexCeiling(pevent) | link << 8u);
}

// Moves the task from its priority to prio, both reserved while the task is not there (its
// own one for it, a ceiling for its mutex), and the bitmaps that hold it.
void move(OS_TCB *ptcb, unsigned prio) {
  const unsigned now = ptcb->OSTCBPrio;
  const unsigned own = now + ptcb->OSTCBMutexRaise;
  OS_TaskPrioMove(ptcb, static_cast<INT8U>(prio));
  ptcb->OSTCBMutexRaise = static_cast<INT8U>(own - prio);
  OSTCBPrioTbl[now]     = OS_TCB_PLACEHOLDER;
  OSTCBPrioTbl[prio]    = ptcb;
}

// The task OS_MutexSettleSteps is moving between its steps, until any other settle of it.
OS_TCB *moving;

// One step of a settle: the task to its priority. Returns the next task of the chain
// (the owner of the mutex it waits on, when it moved), or null.
OS_TCB *settle_one(OS_TCB *ptcb) {
  if (ptcb == moving) {
    moving = nullptr;
  }
  const unsigned prio = settled_prio(ptcb);
  if (prio == ptcb->OSTCBPrio) {
    return nullptr;
  }
  move(ptcb, prio);
  const OS_EVENT *const waited = waited_mutex(ptcb);
  return waited != nullptr ? OS_MutexOwner(waited) : nullptr;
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

extern "C" void OS_MutexHeldAdd(OS_EVENT *pevent, OS_TCB *ptcb) {
  set_next_held(pevent, ptcb->OSTCBMutexHeld);
  ptcb->OSTCBMutexHeld = static_cast<INT8U>(OS_MutexLink(pevent));
}

extern "C" void OS_MutexHeldDrop(OS_EVENT *pevent, OS_TCB *ptcb) {
  const unsigned link = OS_MutexLink(pevent);
  const unsigned next = OS_MutexNextHeld(pevent);
  set_next_held(pevent, 0u);
  if (ptcb->OSTCBMutexHeld == link) {  // the usual case: the last mutex that got a waiter
    ptcb->OSTCBMutexHeld = static_cast<INT8U>(next);
    return;
  }
  OS_EVENT *prev = OS_MutexAt(ptcb->OSTCBMutexHeld);
  while (OS_MutexNextHeld(prev) != link) {
    prev = OS_MutexAt(OS_MutexNextHeld(prev));
  }
  set_next_held(prev, next);
}

extern "C" void OS_MutexSettle(OS_TCB *ptcb) {
  // A chain of owners waiting on each other's mutexes is at most as long as there are
  // tasks; the bound also ends the walk around a deadlocked ring.
  for (unsigned n = 0u; ptcb != nullptr && n < OS_CONF_TCB_POOL; ++n) {
    ptcb = settle_one(ptcb);
  }
}

extern "C" OS_CPU_SR OS_MutexSettleSteps(OS_TCB *ptcb, OS_CPU_SR cpu_sr) {
  // As OS_MutexSettle, a move for each task of the chain; a handler may make the steps
  // of one task start again, and bounds the attempts too.
  unsigned moves = 0u;
  for (unsigned tries = 0u;
       ptcb != nullptr && moves < OS_CONF_TCB_POOL && tries < 4u * OS_CONF_TCB_POOL; ++tries) {
    cpu_sr = OS_MutexWindow(cpu_sr);
    const unsigned prio = settled_prio(ptcb);
    if (prio == ptcb->OSTCBPrio) {
      break;
    }
    // Out of the ready bitmap, its fields and OSTCBPrioTbl entries to prio, back in unless
    // a handler blocked it meanwhile, OSPrioCur last for the running task. Any other
    // settle of the task meanwhile (a handler's OSTaskChangePrio, of it or of a waiter of
    // its mutexes) clears `moving`: the steps then start again from what they find, the
    // task back in the ready bitmap first. A waiter moves in one step, bitmaps and all.
    moving = ptcb;
    cpu_sr = OS_MutexWindow(cpu_sr);
    const bool ready = (OSRdyTbl[ptcb->OSTCBY] & ptcb->OSTCBBitX) != 0u;
    const bool on_event = ptcb->OSTCBEventPtr != nullptr || ptcb->OSTCBEventMultiPtr != nullptr;
    if (ready) {
      OS_RdyLeave(ptcb);
      cpu_sr = OS_MutexWindow(cpu_sr);
    }
    const bool moved = moving == ptcb;
    if (moved) {
      const unsigned now = ptcb->OSTCBPrio;
      if (!on_event && (OSRdyTbl[ptcb->OSTCBY] & ptcb->OSTCBBitX) == 0u) {
        const unsigned own = now + ptcb->OSTCBMutexRaise;
        OS_TCBSetPrio(ptcb, prio);
        ptcb->OSTCBMutexRaise = static_cast<INT8U>(own - prio);
        OSTCBPrioTbl[now]     = OS_TCB_PLACEHOLDER;
        OSTCBPrioTbl[prio]    = ptcb;
      } else {
        move(ptcb, prio);  // a waiter (or readied meanwhile): its bitmaps follow
      }
      moving = nullptr;
      if (ready) {
        cpu_sr = OS_MutexWindow(cpu_sr);
      }
    }
    if (ready && !blocked(ptcb)) {
      OS_RdyEnter(ptcb);
    }
    if (ptcb == OSTCBCur) {
      OSPrioCur = ptcb->OSTCBPrio;
    }
    if (moved) {
      ++moves;
      const OS_EVENT *const waited = waited_mutex(ptcb);
      ptcb = waited != nullptr ? OS_MutexOwner(waited) : nullptr;
    }
  }
  return cpu_sr;
}

extern "C" void OS_MutexSettleWaited(const OS_TCB *ptcb) {
  const OS_EVENT *const waited = waited_mutex(ptcb);
  if (waited != nullptr) {
    OS_MutexSettle(OS_MutexOwner(waited));
  }
}

extern "C" OS_TCB *OS_MutexHandOver(OS_EVENT *pevent, OS_CPU_SR *cpu_sr) {
  if (pevent->OSEventGrp == 0u) {
    OS_MutexSetFree(pevent);
    return nullptr;
  }
  const os_hot::event_waiter w = os_hot::event_top_waiter(pevent);
  OS_TCB *const ptcb = w.ptcb;
  if (ptcb->OSTCBEventMultiPtr != nullptr) [[unlikely]] {
    (void)OS_EventTaskRdy(pevent, nullptr, OS_TS_MUTEX, OS_PEND_OK);  // a waiter of several events
    pevent->OSEventPtr = ptcb;
    return ptcb;
  }
  // Its wait ends and it owns the mutex; then it is readied unless suspended.
  ptcb->OSTCBDly = 0u;
  os_hot::set_stat_pend(ptcb, static_cast<INT8U>(ptcb->OSTCBStat & ~OS_TS_MUTEX), OS_PEND_OK);
  ptcb->OSTCBEventPtr = nullptr;
  OS_PrioMapClr(pevent->OSEventGrp, pevent->OSEventTbl, ptcb);
  pevent->OSEventPtr = ptcb;
  if (cpu_sr != nullptr) {
    *cpu_sr = OS_MutexWindow(*cpu_sr);
  }
  if (!blocked(ptcb)) {
    OS_RdyEnter(ptcb);
  }
  return ptcb;
}

extern "C" void OS_MutexRelease(OS_EVENT *pevent, OS_TCB *owner) {
  const bool held = pevent->OSEventGrp != 0u;  // on the owner's held list
  OS_TCB *const next = OS_MutexHandOver(pevent, nullptr);
  if (held) {
    OS_MutexHeldDrop(pevent, owner);
  }
  OS_MutexSettle(owner);
  if (next != nullptr && pevent->OSEventGrp != 0u) {
    OS_MutexHeldAdd(pevent, next);
    OS_MutexSettle(next);
  }
}
