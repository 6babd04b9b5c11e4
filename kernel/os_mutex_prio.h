// Kernel-internal: how a mutex keeps its owner's priority (os_mutex_prio.cpp), for the
// mutex services and the task services that change priorities or delete tasks.
//
// A mutex is an event block of kind OS_EVT_MUTEX: OSEventPtr is its owner's TCB, or the
// block itself while free (never a task, not even the null OSTCBCur before the start);
// OSEventCnt's low byte is its ceiling priority, reserved in OSTCBPrioTbl by the
// placeholder from create to delete. The owner runs at the ceiling exactly while a task
// more urgent than the owner's own priority waits on the mutex, at its own priority
// otherwise; with several mutexes, at the most urgent of the ceilings that so apply. Its
// own priority stays reserved by the placeholder while it is raised.
//
// Only a mutex that tasks wait on can raise its owner, so each task keeps those it owns in
// a list of its own, its held list: OSTCBMutexHeld names the first, OSEventCnt's high byte
// of each the next (1 + the index in OSEventTbl, 0 ends the list). A mutex joins its
// owner's list with its first waiter and leaves it with its last one or at its release;
// the priority an owner is due comes from that list alone, never from the event pool. The
// uncontended lock and unlock touch no list.
#pragma once

#include "os_kernel.h"

static_assert(OS_CONF_EVENT_POOL <= 255u, "a held list's link is a byte");

inline OS_TCB *OS_MutexOwner(const OS_EVENT *pevent) {
  void *const p = pevent->OSEventPtr;
  return p == pevent ? nullptr : static_cast<OS_TCB *>(p);
}
// The mutex free: no owner, on no held list.
inline void OS_MutexSetFree(OS_EVENT *pevent) { pevent->OSEventPtr = pevent; }
inline INT8U OS_MutexCeiling(const OS_EVENT *pevent) {
  return static_cast<INT8U>(pevent->OSEventCnt);
}
// The task's own priority, raised or not.
inline unsigned OS_TaskOwnPrio(const OS_TCB *ptcb) {
  return unsigned{ptcb->OSTCBPrio} + ptcb->OSTCBMutexRaise;
}

// Held lists. A link is 1 + the index of the mutex's block in OSEventTbl, 0 for none.
inline unsigned OS_MutexLink(const OS_EVENT *pevent) {
  return static_cast<unsigned>(pevent - OSEventTbl) + 1u;
}
inline OS_EVENT *OS_MutexAt(unsigned link) { return &OSEventTbl[link - 1u]; }
inline unsigned OS_MutexNextHeld(const OS_EVENT *pevent) { return pevent->OSEventCnt >> 8u; }

extern "C" {
// The mutex whose post or pend is under way with interrupts let in between its steps (null
// when none is): the service holds the scheduler lock meanwhile, so only handlers run in
// between, and finishes before it lets go. Between its steps, and only then, the priorities
// of the caller and of the chain of owners from this mutex's owner on (owner, the owner of
// the mutex it waits on, ...) may lag what their mutexes give them, the caller may hold
// this mutex's ceiling, the mutex may be on no held list or on the caller's, and a task
// of the chain (or the caller) that moves may be out of the ready bitmap though not blocked.
extern OS_EVENT *OSMutexBusy;

// The least urgent ceiling of the mutexes the task owns or waits on (-1 when there is
// none): a priority the task may take lies below it. Caller holds a critical section.
int  OS_MutexCeilingOf(const OS_TCB *ptcb);
// Brings the task to the priority its mutexes give it (above), moving it and its
// OSTCBPrioTbl entries; when it moved and waits on a mutex itself, that mutex's owner
// follows, and so on along the chain. Caller holds a critical section and schedules after.
void OS_MutexSettle(OS_TCB *ptcb);
// OS_MutexSettle for the owner of the mutex the task waits on, if it waits on one.
void OS_MutexSettleWaited(const OS_TCB *ptcb);
// OS_MutexSettle in steps, each in a critical section of its own: entered in the critical
// section saved in cpu_sr and left in one, whose saved mask it returns; interrupts come in
// before each step. Caller holds the scheduler lock and has set OSMutexBusy.
OS_CPU_SR OS_MutexSettleSteps(OS_TCB *ptcb, OS_CPU_SR cpu_sr);
// A mutex's held-list bookkeeping: the mutex joins the list of ptcb (its owner) with its
// first waiter, and leaves it with its last one or at its release. Caller holds a critical
// section.
void OS_MutexHeldAdd(OS_EVENT *pevent, OS_TCB *ptcb);
void OS_MutexHeldDrop(OS_EVENT *pevent, OS_TCB *ptcb);
// The owner releases a mutex: the most urgent waiter, if any, owns it next, its wait
// ended, then readied unless suspended; with cpu_sr (the critical section the caller saved
// there, updated), interrupts come in between the two, the new owner out of the ready
// bitmap meanwhile. Held lists and priorities are left to the caller. Returns the new
// owner (null: the mutex is free now). Caller holds a critical section.
OS_TCB *OS_MutexHandOver(OS_EVENT *pevent, OS_CPU_SR *cpu_sr);
// A release in one critical section: OS_MutexHandOver, the mutex off the old owner's held
// list and onto the new owner's if tasks still wait, then the old owner settled and the
// new one (in that order: the old may leave the ceiling the new one takes). Caller holds a
// critical section and schedules after.
void OS_MutexRelease(OS_EVENT *pevent, OS_TCB *owner);
}

// Lets interrupts in: ends the critical section saved in cpu_sr and enters a new one,
// whose saved mask it returns.
inline OS_CPU_SR OS_MutexWindow(OS_CPU_SR cpu_sr) {
  OS_CPU_SR_RestoreInline(cpu_sr);
  return OS_CPU_SR_SaveInline();
}

// The scheduler held by a mutex service across its steps (as OSTaskDel's window does): a
// count already at 255 is not raised; no handler changes the count, so the release puts
// it back as it was.
struct OS_MutexSchedHold {
  INT8U lock = OSLockNesting;
  OS_MutexSchedHold() {
    if (lock < 255u) {
      OSLockNesting = static_cast<INT8U>(lock + 1u);
    }
  }
  void release() const { OSLockNesting = lock; }
};
