// Mutexes: create, pend, post and accept, and the task delete of an image that links them,
// which hands a deleted owner's mutexes on. A mutex's ceiling priority is reserved at create;
// its owner is raised to it while a more urgent task waits (os_mutex_prio.h).
#include "os_hot.h"
#include "os_mutex_prio.h"
#include "os_task_del.h"


namespace {
// The mutex to its most urgent waiter, which is readied (unless suspended) and now owns it.
// Caller holds a critical section and settles the new owner and schedules after.
void hand_over(OS_EVENT *pevent) {
  const os_hot::event_waiter w = os_hot::event_top_waiter(pevent);
  if (w.ptcb->OSTCBEventMultiPtr != nullptr) [[unlikely]] {
    (void)OS_EventTaskRdy(pevent, nullptr, OS_TS_MUTEX, OS_PEND_OK);  // a waiter of several events
  } else {
    os_hot::event_hand_over(pevent, w, nullptr, OS_TS_MUTEX, OS_PEND_OK);
  }
  pevent->OSEventPtr = w.ptcb;
}

// The owner releases a mutex: the most urgent waiter, if any, owns it next. The old owner,
// if raised, may come down (first: it may leave the ceiling that the new one is raised
// to); the new one may be raised by the waiters left. Caller holds a critical section and
// schedules after.
void release(OS_EVENT *pevent, OS_TCB *owner) {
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

// The pend's path when the mutex is owned or the caller's priority is not plainly below
// the ceiling, inside the critical section that OSMutexPend entered with cpu_sr. Out of
// line, so that the taking path saves nothing.
[[gnu::noinline]] void mutex_pend_slow(OS_EVENT *pevent, INT32U timeout, INT8U *perr,
                                       OS_CPU_SR cpu_sr) {
  OS_TCB *const ptcb = OSTCBCur;
  OS_TCB *const owner = OS_MutexOwner(pevent);
  INT8U err = OS_E_NONE;
  if (OS_TaskOwnPrio(ptcb) <= OS_MutexCeiling(pevent)) {
    err = OS_E_MUTEX_CEILING;
  } else if (owner == ptcb) {
    err = OS_E_MUTEX_OWNED;  // it would wait for itself for ever
  } else if (owner == nullptr) {
    pevent->OSEventPtr = ptcb;  // free: taken by a caller that some mutex raises
  } else {
    os_hot::set_stat_pend(ptcb, static_cast<INT8U>(ptcb->OSTCBStat | OS_TS_MUTEX), OS_PEND_OK);
    OS_TimeoutStart(ptcb, timeout);
    OS_EventTaskWait(pevent);
    OS_MutexRaise(pevent);  // the owner to the ceiling if the caller is more urgent
    OS_CPU_SR_RestoreInline(cpu_sr);

    OS_Sched();  // runs again once the mutex is handed over, the wait timed out, or deleted

    OS_CriticalSection cs;
    err = OS_EventPendEnd(ptcb, pevent);  // a deleted mutex's block is not looked at
    if (err == OS_E_TIMEOUT) {
      OS_MutexSettle(OS_MutexOwner(pevent));  // one waiter less: the owner may come down
    }
    *perr = err;
    return;
  }
  OS_CPU_SR_RestoreInline(cpu_sr);
  *perr = err;
}

// The post's path when tasks wait, inside the critical section OSMutexPost entered.
[[gnu::noinline]] INT8U mutex_post_slow(OS_EVENT *pevent, OS_CPU_SR cpu_sr) {
  release(pevent, OSTCBCur);
  OS_CPU_SR_RestoreInline(cpu_sr);
  OS_Sched();
  return OS_E_NONE;
}
}  // namespace

extern "C" {

[[gnu::cold]] OS_EVENT *OSMutexCreate(INT8U prio, INT8U *perr) {
  if (OSIntNesting != 0u) {
    *perr = OS_E_CREATE_IN_ISR;
    return nullptr;
  }
  if (prio > OS_CONF_LOWEST_PRIO) {
    *perr = OS_E_PRIO_INVALID;
    return nullptr;
  }
  OS_EVENT *pevent;
  {
    OS_CriticalSection cs;
    if (OSTCBPrioTbl[prio] != nullptr) {
      *perr = OS_E_PRIO_TAKEN;
      return nullptr;
    }
    pevent = OSEventFreeList;
    if (pevent == nullptr) {
      *perr = OS_E_NO_FREE_EVENT;
      return nullptr;
    }
    OSEventFreeList = static_cast<OS_EVENT *>(pevent->OSEventPtr);
    OSTCBPrioTbl[prio] = OS_TCB_PLACEHOLDER;  // the ceiling, reserved until the delete
  }
  // The block is private now; its kind last, so that it is a mutex only once complete.
  pevent->OSEventPtr  = nullptr;
  pevent->OSEventCnt  = prio;
  pevent->OSEventName = OS_NameUnset;
  OS_EventWaitListInit(pevent);
  pevent->OSEventType = OS_EVT_MUTEX;
  *perr = OS_E_NONE;
  return pevent;
}

void OSMutexPend(OS_EVENT *pevent, INT32U timeout, INT8U *perr) {
  if (pevent->OSEventType != OS_EVT_MUTEX) {
    *perr = OS_E_EVENT_KIND;
    return;
  }
  if (OSIntNesting != 0u) {
    *perr = OS_E_PEND_IN_ISR;
    return;
  }
  if (OSLockNesting != 0u) {
    *perr = OS_E_PEND_LOCKED;
    return;
  }
  // A mutex is owned by a task: before the start there is none to own it or to wait.
  // Refused like any pend that would have to wait then, nothing changed.
  OS_TCB *const ptcb = OSTCBCur;
  if (ptcb == nullptr) {
    *perr = OS_E_PEND_NOT_RUNNING;
    return;
  }
  const OS_CPU_SR cpu_sr = OS_CPU_SR_SaveInline();
  // A caller below the ceiling at its present priority is below it at its own too (a
  // mutex only raises); any other is judged by the slow path.
  if (pevent->OSEventPtr != nullptr || ptcb->OSTCBPrio <= OS_MutexCeiling(pevent)) {
    mutex_pend_slow(pevent, timeout, perr, cpu_sr);
    return;
  }
  pevent->OSEventPtr = ptcb;
  OS_CPU_SR_RestoreInline(cpu_sr);
  *perr = OS_E_NONE;
}

INT8U OSMutexPost(OS_EVENT *pevent) {
  if (pevent->OSEventType != OS_EVT_MUTEX) {
    return OS_E_EVENT_KIND;
  }
  if (OSIntNesting != 0u) {  // a handler owns nothing, whatever task it interrupted
    return OS_E_MUTEX_IN_ISR;
  }
  const OS_CPU_SR cpu_sr = OS_CPU_SR_SaveInline();
  if (pevent->OSEventPtr != OSTCBCur) {
    OS_CPU_SR_RestoreInline(cpu_sr);
    return OS_E_MUTEX_NOT_OWNER;
  }
  // Without a waiter the mutex raised nobody: its release changes no priority.
  if (pevent->OSEventGrp != 0u) {
    return mutex_post_slow(pevent, cpu_sr);
  }
  pevent->OSEventPtr = nullptr;
  OS_CPU_SR_RestoreInline(cpu_sr);
  return OS_E_NONE;
}

BOOLEAN OSMutexAccept(OS_EVENT *pevent, INT8U *perr) {
  if (pevent->OSEventType != OS_EVT_MUTEX) {
    *perr = OS_E_EVENT_KIND;
    return 0u;
  }
  if (OSIntNesting != 0u) {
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

OS_TCB **OS_MutexTaskGone(OS_TCB *ptcb) {
  OS_EVENT *const waited = ptcb->OSTCBEventPtr;
  if (waited != nullptr && waited->OSEventType == OS_EVT_MUTEX) {
    OS_EventTaskRemove(ptcb, waited);
    OS_MutexSettle(OS_MutexOwner(waited));  // one waiter less
  }
  for (OS_EVENT &e : OSEventTbl) {
    if (e.OSEventType == OS_EVT_MUTEX && OS_MutexOwner(&e) == ptcb) {
      release(&e, ptcb);
    }
  }
  return &OSTCBPrioTbl[ptcb->OSTCBPrio];  // settled at its own priority: it owns nothing
}

// The task delete of an image with mutexes, taken by the linker instead of the task
// module's weak one (os_task.cpp).
INT8U OSTaskDel(INT8U prio) { return os_task_del<true, OS_TaskCreatorRelease>(prio, OS_NameUnset); }

}  // extern "C"
