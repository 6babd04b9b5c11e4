// Mutexes: pend, post and accept. A mutex's owner is raised to its ceiling while a more
// urgent task waits (os_mutex_prio.h).
#include "os_hot.h"
#include "os_mutex_prio.h"

namespace {
// The post's path when tasks wait, inside the critical section OSMutexPost entered: the
// hand-over, then the mutex off the caller's held list, the caller's priority, the mutex
// onto the new owner's list (tasks still wait) and the new owner's priority, each in a
// step of its own with interrupts let in before it, while the scheduler stays with this
// task. The caller leaves the ceiling before the new owner may take it.
[[gnu::noinline]] INT8U mutex_post_slow(OS_EVENT *pevent, OS_CPU_SR cpu_sr) {
  OS_TCB *const owner = OSTCBCur;
  const OS_MutexSchedHold hold;
  OSMutexBusy = pevent;
  cpu_sr = OS_MutexWindow(cpu_sr);
  OS_TCB *const next = OS_MutexHandOver(pevent, &cpu_sr);
  cpu_sr = OS_MutexWindow(cpu_sr);
  OS_MutexHeldDrop(pevent, owner);
  if (owner->OSTCBMutexRaise != 0u) {  // at its own priority it stays there
    cpu_sr = OS_MutexSettleSteps(owner, cpu_sr);
  }
  if (pevent->OSEventGrp != 0u) {
    cpu_sr = OS_MutexWindow(cpu_sr);
    OS_MutexHeldAdd(pevent, next);
    cpu_sr = OS_MutexSettleSteps(next, cpu_sr);
  }
  OS_CPU_SR_RestoreInline(cpu_sr);
  OSMutexBusy = nullptr;  // all settled: handlers may find it so from here on
  hold.release();
  OS_Sched();
  return OS_E_NONE;
}
}  // namespace

extern "C" {

// The post's other paths, inside the critical section of the inline post (os_mutex.h):
// a caller that does not own the mutex (a free mutex names itself: never a task, not even
// the null OSTCBCur of before the start), or a release to a waiter.
[[gnu::noinline]] INT8U OS_MutexPostSlow(OS_EVENT *pevent, OS_CPU_SR cpu_sr) {
  if (pevent->OSEventPtr != OSTCBCur) {
    OS_CPU_SR_RestoreInline(cpu_sr);
    return OS_E_MUTEX_NOT_OWNER;
  }
  return mutex_post_slow(pevent, cpu_sr);
}

void OS_MutexPendRefused(OS_EVENT *pevent, INT32U timeout, INT8U *perr) {
  (OSMutexPend)(pevent, timeout, perr);
}

// The routines, kept for modules and debuggers: the refusals in their order, then the
// inline steps of os_mutex.h.
[[gnu::noinline]] void(OSMutexPend)(OS_EVENT *pevent, INT32U timeout, INT8U *perr) {
  if (pevent->OSEventType != OS_EVT_MUTEX) {
    *perr = OS_E_EVENT_KIND;
    return;
  }
  if (OS_IntLevel()) {
    *perr = OS_E_PEND_IN_ISR;
    return;
  }
  if (OSLockNesting != 0u) {
    *perr = OS_E_PEND_LOCKED;
    return;
  }
  // A mutex is owned by a task: before the start there is none to own it or to wait.
  // Refused like any pend that would have to wait then, nothing changed.
  if (OSTCBCur == nullptr) {
    *perr = OS_E_PEND_NOT_RUNNING;
    return;
  }
  OS_MutexPendInline(pevent, timeout, perr);
}

[[gnu::noinline]] INT8U(OSMutexPost)(OS_EVENT *pevent) {
  if (pevent->OSEventType != OS_EVT_MUTEX) {
    return OS_E_EVENT_KIND;
  }
  if (OS_IntLevel()) {  // a handler owns nothing, whatever task it interrupted
    return OS_E_MUTEX_IN_ISR;
  }
  return OS_MutexPostInline(pevent);
}

BOOLEAN OSMutexAccept(OS_EVENT *pevent, INT8U *perr) {
  if (pevent->OSEventType != OS_EVT_MUTEX) {
    *perr = OS_E_EVENT_KIND;
    return 0u;
  }
  if (OS_IntLevel()) {
    *perr = OS_E_MUTEX_IN_ISR;
    return 0u;
  }
  OS_TCB *const ptcb = OSTCBCur;
  if (ptcb == nullptr) {  // before the start: no task to own it (as OSMutexPend)
    *perr = OS_E_PEND_NOT_RUNNING;
    return 0u;
  }
  OS_CriticalSection cs;
  const OS_TCB *const owner = OS_MutexOwner(pevent);
  INT8U err = OS_E_NONE;
  if (OS_TaskOwnPrio(ptcb) <= OS_MutexCeiling(pevent)) {
    err = OS_E_MUTEX_CEILING;
  } else if (owner == ptcb) {
    err = OS_E_MUTEX_OWNED;
  } else if (owner != nullptr) {
    err = OS_E_MUTEX_BUSY;
  } else {
    pevent->OSEventPtr = ptcb;
  }
  *perr = err;
  return err == OS_E_NONE ? 1u : 0u;
}

}  // extern "C"
