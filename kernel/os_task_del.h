// Kernel-internal: the steps of OSTaskDel, for its two definitions: the task module's, and
// the mutex module's, which also hands the deleted task's mutexes on (os_mutex.cpp).
#pragma once

#include "os_hot.h"

extern "C" {
// The mutex steps of a task's deletion (os_mutex.cpp): returns the OSTCBPrioTbl entry of
// the task's own priority, where it is now. Caller holds a critical section.
OS_TCB **OS_MutexTaskGone(OS_TCB *ptcb);
// What a create cut short by the deletion of its caller holds goes back (os_task.cpp).
// Caller holds a critical section.
void OS_TaskCreatorRelease(OS_TCB *ptcb);
}

// OSTaskDel. Mutexes: with the mutex steps; CreatorRelease: gives back what a create of
// the deleted task holds; unnamed: the name "?" of a deleted TCB.
template <bool Mutexes, void (*CreatorRelease)(OS_TCB *)>
[[gnu::always_inline]] inline INT8U os_task_del(INT8U prio, const char *unnamed) {
  OS_CPU_SR cpu_sr = OS_CPU_SR_SaveInline();
  OS_TCB **slot;
  OS_TCB *ptcb;
  // The refusals, in their order, with one way out.
  const INT8U err = [&]() -> INT8U {
    if (OS_IntLevel()) {
      return OS_E_DEL_IN_ISR;
    }
    slot = OS_TaskSlot(prio);
    if (slot == &OSTCBPrioTbl[OS_CONF_IDLE_PRIO]) {  // by its number or naming itself
      return OS_E_DEL_IDLE;
    }
    if (slot == nullptr) {
      return OS_E_PRIO_INVALID;
    }
    ptcb = *slot;
    if (ptcb == nullptr) {
      return OS_E_TASK_MISSING;
    }
    if (ptcb == OS_TCB_PLACEHOLDER) {
      return OS_E_DEL_PLACEHOLDER;
    }
    // A task that holds the scheduler lock cannot switch away from its own deletion: it
    // would run on in a freed TCB that the next create hands out again. Refused, nothing
    // changed; the task unlocks first.
    if (ptcb == OSTCBCur && OSLockNesting != 0u) {
      return OS_E_SCHED_LOCKED;
    }
    return OS_E_NONE;
  }();
  if (err != OS_E_NONE) {
    OS_CPU_SR_RestoreInline(cpu_sr);
    return err;
  }
  if constexpr (Mutexes) {
    // Its mutexes go to their most urgent waiters (or are freed), a mutex it waits on no
    // longer counts it, and a raised task is back at its own priority, whose entry the
    // rest deletes.
    slot = OS_MutexTaskGone(ptcb);
  }

  os_ready_clear(ptcb);
  if (ptcb->OSTCBEventPtr != nullptr) {
    OS_EventTaskRemove(ptcb, ptcb->OSTCBEventPtr);
  }
  if (ptcb->OSTCBEventMultiPtr != nullptr) {
    OS_EventTaskRemoveMulti(ptcb, ptcb->OSTCBEventMultiPtr);
  }
  if (ptcb->OSTCBFlagNode != nullptr) {
    OS_FlagUnlink(ptcb->OSTCBFlagNode);
  }
  ptcb->OSTCBDly      = 0u;
  ptcb->OSTCBStat     = OS_TS_READY;
  ptcb->OSTCBStatPend = OS_PEND_OK;
  CreatorRelease(ptcb);

  // Let pending interrupts in while the lock keeps this task running. A count already at
  // 255 is not raised; no handler changes the count, so it is then put back as it was.
  // Meanwhile the priority holds the placeholder: a handler in the window finds the task
  // being deleted refused like a create under way, never a task it could still suspend.
  *slot = OS_TCB_PLACEHOLDER;
  const INT8U lock = OSLockNesting;
  if (lock < 255u) {
    OSLockNesting = static_cast<INT8U>(lock + 1u);
  }
  // The window goes through the port's exported routines, not their inlined form: the
  // kernel's one use of them, which keeps them in every image for the code outside it.
  OS_CPU_SR_Restore(cpu_sr);
  OS_Dummy();
  cpu_sr = OS_CPU_SR_Save();
  OSLockNesting = lock;

  OSTaskDelHook(ptcb);
  OSTaskCtr--;
  *slot = nullptr;
  if (ptcb->OSTCBDlyLink != nullptr) {  // still on it, unless a tick in the window dropped it
    (void)OS_DlyDrop(ptcb);
  }
  OS_TCB *const next = ptcb->OSTCBNext;  // never null: the idle task stays last
  OS_TCB *const prev = ptcb->OSTCBPrev;
  next->OSTCBPrev = prev;
  if (prev == nullptr) {
    OSTCBList = next;
  } else {
    prev->OSTCBNext = next;
  }
  ptcb->OSTCBTaskName = unnamed;
  ptcb->OSTCBNext     = OSTCBFreeList;
  OSTCBFreeList   = ptcb;
  OS_CPU_SR_RestoreInline(cpu_sr);

  // A task that deleted itself switches away for good whatever OSPrioHighRdy says: its
  // priority is free since the section above, and a handler at that section's end may have
  // moved a ready task there (a priority change), which then equals OSPrioCur. It is task
  // level and unlocked (a delete of itself with the scheduler locked is refused). Any other
  // delete only schedules, and only once running.
  if (ptcb == OSTCBCur) {
    OSCtxSw();
  } else {
    OS_Sched();
  }
  return OS_E_NONE;
}
