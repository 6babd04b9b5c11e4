// Counting semaphores: the signalling object between tasks and interrupt handlers.
#pragma once

#include "os.h"

// Snapshot returned by OSSemQuery.
struct os_sem_data {
  INT16U  OSCnt;                         // the count
  OS_PRIO OSEventGrp;                    // wait list, as in the event block
  OS_PRIO OSEventTbl[OS_EVENT_TBL_SIZE];
};
typedef struct os_sem_data OS_SEM_DATA;

#ifdef __cplusplus
extern "C" {
#endif
// Task level. Null when called at interrupt level or when the event pool is exhausted.
CPU_NODISCARD OS_EVENT *OSSemCreate(INT16U cnt);
// Task level. timeout in ticks, 0 waits for ever.
void OSSemPend(OS_EVENT *pevent, INT32U timeout, INT8U *perr);
// Task or interrupt level.
INT8U OSSemPost(OS_EVENT *pevent);
// The slow paths of the inline pend and post below. The pend's wait (the count is 0;
// returns the pend's code) is entered inside the critical section the fast path took
// (cpu_sr its saved mask), which it ends. The post's, when a task waits, the count is full
// or the fast path's store was refused, takes the count word as the fast path read it.
INT8U OS_SemPendWait(OS_EVENT *pevent, INT32U timeout, OS_CPU_SR cpu_sr);
INT8U OS_SemPostSlow(OS_EVENT *pevent, INT32U cnt_grp);
// The inline pend's refused case (another kind, interrupt level, a locked scheduler): the
// routine, which reports the refusal in its order. Rare, so it is laid out of the way of
// the take; the routine itself stays an ordinary function (modules and the timer task
// pend through it).
__attribute__((cold)) void OS_SemPendRefused(OS_EVENT *pevent, INT32U timeout, INT8U *perr);
// Task or interrupt level. Takes one from the count without waiting: the count as it was
// (0: nothing taken, also for an event block of another kind).
INT16U OSSemAccept(OS_EVENT *pevent);
// Task or interrupt level. The count and the wait list.
INT8U OSSemQuery(OS_EVENT *pevent, OS_SEM_DATA *p_sem_data);
// Task or interrupt level. Replaces the count; OS_E_TASK_WAITING (nothing changed) for a
// count other than 0 while tasks wait, as a semaphore never has both.
void OSSemSet(OS_EVENT *pevent, INT16U cnt, INT8U *perr);
// Task level. Deletes the semaphore and returns its block to the event pool: with
// OS_DEL_NO_PEND only when no task waits (else OS_E_TASK_WAITING), with OS_DEL_ALWAYS
// readying every waiter, whose pend reports OS_E_PEND_DELETED. Null once deleted, else
// pevent with the refusal in *perr.
OS_EVENT *OSSemDel(OS_EVENT *pevent, INT8U opt, INT8U *perr);
// Task or interrupt level. Ends the wait of the most urgent waiter (OS_PEND_OPT_NONE) or of
// every waiter (OS_PEND_OPT_BROADCAST) without a signal: their pend reports
// OS_E_PEND_ABORTED. Returns how many waits were ended (0: nobody waited).
INT8U OSSemPendAbort(OS_EVENT *pevent, INT8U opt, INT8U *perr);
#ifdef __cplusplus
}
#endif

// The fast paths of OSSemPend and OSSemPost in place, for C and C++: a call of either
// compiles to them (always in the caller), its slow paths out of line; the exported routines are the same steps
// (for modules, function pointers and debuggers: `(OSSemPost)(p)` or `&OSSemPost` names
// the routine). The refused pend goes through the routine, which reports in its order.
// The pend once its refusals are passed: takes from the count, or waits.
__attribute__((always_inline)) static inline void OS_SemPendTake(OS_EVENT *pevent, INT32U timeout, INT8U *perr) {
  const OS_CPU_SR cpu_sr = OS_CPU_SR_SaveInline();
  const INT16U cnt = pevent->OSEventCnt;
  if (cnt == 0u) {
    *perr = OS_SemPendWait(pevent, timeout, cpu_sr);
    return;
  }
  pevent->OSEventCnt = (INT16U)(cnt - 1u);
  OS_CPU_SR_RestoreInline(cpu_sr);
  *perr = OS_E_NONE;
}

__attribute__((always_inline)) static inline void OS_SemPendInline(OS_EVENT *pevent, INT32U timeout, INT8U *perr) {
  // Another kind, interrupt level or a locked scheduler: refused by the routine. The level
  // and the lock in one test, as either refuses.
  if (pevent->OSEventType != OS_EVT_SEM || (OS_CPU_IntActive() | OSLockNesting) != 0u) {
    OS_SemPendRefused(pevent, timeout, perr);
    return;
  }
  OS_SemPendTake(pevent, timeout, perr);
}

__attribute__((always_inline)) static inline INT8U OS_SemPostInline(OS_EVENT *pevent) {
  if (pevent->OSEventType != OS_EVT_SEM) {
    return OS_E_EVENT_KIND;
  }
  // OSEventCnt (low half) and OSEventGrp (third byte) read as one word and the count raised
  // in place without masking (os_cpu.h). A semaphore never holds a count and waiters
  // together, so with no waiter (OSEventGrp 0) the incremented word reaches OSEventGrp's
  // byte only if the count was 65535, and with a waiter the count is 0 and OSEventGrp's
  // byte is non-zero. The slow path takes the word as read, its exclusive access open
  // unless the store was tried and refused (an interrupt came in between).
  const INT32U cnt_grp = OS_CPU_LoadExcl(&pevent->OSEventCnt);
  const INT32U next = cnt_grp + 1u;
  if ((next & 0x00FF0000u) == 0u && OS_CPU_StoreExcl(&pevent->OSEventCnt, next) == 0u) {
    return OS_E_NONE;
  }
  return OS_SemPostSlow(pevent, cnt_grp);  // a task waits, the count is full, or refused
}

#define OSSemPend(pevent, timeout, perr) OS_SemPendInline(pevent, timeout, perr)
#define OSSemPost(pevent) OS_SemPostInline(pevent)
