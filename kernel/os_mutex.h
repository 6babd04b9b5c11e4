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
#ifdef __cplusplus
}
#endif
