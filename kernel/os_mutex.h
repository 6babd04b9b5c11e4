// Mutexes: mutual exclusion between tasks, with the priority inversion bounded by a ceiling
// priority reserved at create (os_mutex.cpp, os_mutex_del.cpp, os_mutex_query.cpp).
#pragma once

#include "os.h"

// Snapshot returned by OSMutexQuery.
struct os_mutex_data {
  OS_PRIO OSEventTbl[OS_EVENT_TBL_SIZE];  // the waiters, as the wait list holds them
  OS_PRIO OSEventGrp;
  BOOLEAN OSValue;      // 1 when free
  INT8U   OSOwnerPrio;  // the owner's own priority (raised or not); 255 when free
  INT8U   OSMutexPIP;   // the ceiling priority
};
typedef struct os_mutex_data OS_MUTEX_DATA;

#ifdef __cplusplus
extern "C" {
#endif
// Task level. prio: the ceiling, a free priority more urgent than every task that will use
// the mutex; it stays reserved until the mutex is deleted. Null on a refusal, with *perr:
// OS_E_CREATE_IN_ISR, OS_E_PRIO_INVALID, OS_E_PRIO_TAKEN, OS_E_NO_FREE_EVENT.
CPU_NODISCARD OS_EVENT *OSMutexCreate(INT8U prio, INT8U *perr);
// Task level. timeout in ticks, 0 waits for ever. *perr: OS_E_NONE (the caller owns the
// mutex), OS_E_EVENT_KIND, OS_E_PEND_IN_ISR, OS_E_PEND_LOCKED, OS_E_MUTEX_CEILING,
// OS_E_MUTEX_OWNED, OS_E_TIMEOUT, OS_E_PEND_DELETED.
void OSMutexPend(OS_EVENT *pevent, INT32U timeout, INT8U *perr);
// Task level, by the owner: OS_E_NONE, OS_E_EVENT_KIND, OS_E_MUTEX_IN_ISR,
// OS_E_MUTEX_NOT_OWNER.
INT8U OSMutexPost(OS_EVENT *pevent);
// Task level, never waits: 1 when the caller now owns the mutex. *perr: OS_E_NONE,
// OS_E_EVENT_KIND, OS_E_MUTEX_IN_ISR, OS_E_MUTEX_CEILING, OS_E_MUTEX_OWNED, OS_E_MUTEX_BUSY.
CPU_NODISCARD BOOLEAN OSMutexAccept(OS_EVENT *pevent, INT8U *perr);
// Task level. opt: OS_DEL_NO_PEND or OS_DEL_ALWAYS (every waiter readied with
// OS_E_PEND_DELETED). Null once deleted; pevent on a refusal, with *perr: OS_E_EVENT_KIND,
// OS_E_DEL_IN_ISR, OS_E_OPT_INVALID, OS_E_TASK_WAITING.
OS_EVENT *OSMutexDel(OS_EVENT *pevent, INT8U opt, INT8U *perr);
// Task or interrupt level: OS_E_NONE or OS_E_EVENT_KIND.
INT8U OSMutexQuery(OS_EVENT *pevent, OS_MUTEX_DATA *p_mutex_data);
// The slow paths of the inline pend and post below, entered inside the critical section
// the fast path took (cpu_sr its saved mask), which they end: the pend of an owned mutex
// or by a caller not plainly below the ceiling, the post by a task that does not own the
// mutex or of a mutex that tasks wait on.
// The pend's slow path is rare beside the free mutex's take (a mutex guards short
// stretches), and waits or refuses when it runs: laid out of the way of the take.
__attribute__((cold)) void OS_MutexPendSlow(OS_EVENT *pevent, INT32U timeout, INT8U *perr,
                                            OS_CPU_SR cpu_sr);
INT8U OS_MutexPostSlow(OS_EVENT *pevent, OS_CPU_SR cpu_sr);
// The inline pend's refused case (another kind, interrupt level, a locked scheduler, no
// task before the start): the routine, which reports the refusal in its order. Rare, so
// it is laid out of the way of the take, as the semaphore's (os_sem.h).
__attribute__((cold)) void OS_MutexPendRefused(OS_EVENT *pevent, INT32U timeout, INT8U *perr);
#ifdef __cplusplus
}
#endif

// The fast paths of OSMutexPend and OSMutexPost in place, for C and C++, as the
// semaphore's (os_sem.h): the lock of a free mutex and the unlock without waiters are a
// few instructions in the caller, everything else is out of line; the exported routines
// are the same steps. A free mutex's OSEventPtr names its own block (never a task), an
// owned one's the owner's TCB; OSEventCnt's low byte is the ceiling.
__attribute__((always_inline)) static inline void OS_MutexPendInline(OS_EVENT *pevent,
                                                                     INT32U timeout, INT8U *perr) {
  OS_TCB *const ptcb = OSTCBCur;
  // The level and the lock in one test, as either refuses.
  if (pevent->OSEventType != OS_EVT_MUTEX || (OS_CPU_IntActive() | OSLockNesting) != 0u ||
      ptcb == NULL) {
    OS_MutexPendRefused(pevent, timeout, perr);
    return;
  }
  const OS_CPU_SR cpu_sr = OS_CPU_SR_SaveInline();
  // Free and the caller below the ceiling at its present priority (so at its own too: a
  // mutex only raises): taken. Anything else the slow path judges.
  if (pevent->OSEventPtr != (void *)pevent || ptcb->OSTCBPrio <= (INT8U)pevent->OSEventCnt) {
    OS_MutexPendSlow(pevent, timeout, perr, cpu_sr);
    return;
  }
  pevent->OSEventPtr = ptcb;
  OS_CPU_SR_RestoreInline(cpu_sr);
  *perr = OS_E_NONE;
}

__attribute__((always_inline)) static inline INT8U OS_MutexPostInline(OS_EVENT *pevent) {
  // Another kind or interrupt level: refused by the routine, in its order. Both in one
  // test, as either refuses.
  if (((pevent->OSEventType ^ OS_EVT_MUTEX) | OS_CPU_IntActive()) == 0u) {
    const OS_CPU_SR cpu_sr = OS_CPU_SR_SaveInline();
    // Owned by the caller and nobody waits: the release changes no priority.
    if (pevent->OSEventPtr == (void *)OSTCBCur && pevent->OSEventGrp == 0u) {
      pevent->OSEventPtr = pevent;
      OS_CPU_SR_RestoreInline(cpu_sr);
      return OS_E_NONE;
    }
    return OS_MutexPostSlow(pevent, cpu_sr);
  }
  return OSMutexPost(pevent);  // the refusals, in their order
}

#define OSMutexPend(pevent, timeout, perr) OS_MutexPendInline(pevent, timeout, perr)
#define OSMutexPost(pevent) OS_MutexPostInline(pevent)
