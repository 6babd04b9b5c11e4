// Kernel-internal: how a mutex keeps its owner's priority (os_mutex_prio.cpp), for the
// mutex services and the task services that change priorities or delete tasks.
//
// A mutex is an event block of kind OS_EVT_MUTEX: OSEventPtr is its owner's TCB (null while
// free), OSEventCnt its ceiling priority, reserved in OSTCBPrioTbl by the placeholder from
// create to delete. The owner runs at the ceiling exactly while a task more urgent than the
// owner's own priority waits on the mutex, at its own priority otherwise; with several
// mutexes, at the most urgent of the ceilings that so apply. Its own priority stays
// reserved by the placeholder while it is raised.
#pragma once

#include "os_kernel.h"

inline OS_TCB *OS_MutexOwner(const OS_EVENT *pevent) {
  return static_cast<OS_TCB *>(pevent->OSEventPtr);
}
inline INT8U OS_MutexCeiling(const OS_EVENT *pevent) {
  return static_cast<INT8U>(pevent->OSEventCnt);
}
// The task's own priority, raised or not.
inline unsigned OS_TaskOwnPrio(const OS_TCB *ptcb) {
  return unsigned{ptcb->OSTCBPrio} + ptcb->OSTCBMutexRaise;
}

extern "C" {
// The least urgent ceiling of the mutexes the task owns or waits on (-1 when there is
// none): a priority the task may take lies below it. Caller holds a critical section.
int  OS_MutexCeilingOf(const OS_TCB *ptcb);
// Brings the task to the priority its mutexes give it (above), moving it and its
// OSTCBPrioTbl entries; when it moved and waits on a mutex itself, that mutex's owner
// follows, and so on along the chain. Caller holds a critical section and schedules after.
void OS_MutexSettle(OS_TCB *ptcb);
// OS_MutexSettle for the owner of the mutex the task waits on, if it waits on one.
void OS_MutexSettleWaited(const OS_TCB *ptcb);
// The owner of pevent after a task joined its wait list (or became its owner with tasks
// waiting): raised to the ceiling if the most urgent waiter is more urgent than the
// owner's own priority, and so on along the chain of owners waiting on mutexes. Only
// raises, so it needs no look at the owner's other mutexes. Caller holds a critical
// section and schedules after.
void OS_MutexRaise(const OS_EVENT *pevent);
// The owner releases a mutex: the most urgent waiter, if any, owns it next (readied). The
// old owner, if raised, may come down; the new one may be raised by the waiters left.
// Caller holds a critical section and schedules after.
void OS_MutexRelease(OS_EVENT *pevent, OS_TCB *owner);
// OSMutexPend's path when the mutex is owned or the caller's priority is not plainly below
// the ceiling, inside the critical section that OSMutexPend entered with cpu_sr, which it
// ends (os_mutex_wait.cpp).
void OS_MutexPendSlow(OS_EVENT *pevent, INT32U timeout, INT8U *perr, OS_CPU_SR cpu_sr);
}
