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
