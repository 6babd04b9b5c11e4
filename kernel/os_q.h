// Message queues: a ring of pointer-sized messages over a caller's array, with a wait list
// of tasks for messages. A queue is an event block (kind OS_EVT_Q) holding an OS_Q.
#pragma once

#include "os.h"

// Snapshot returned by OSQQuery.
struct os_q_data {
  void   *OSMsg;                         // the message the next pend or accept gets, or null
  INT16U  OSNMsgs;                       // messages held
  INT16U  OSQSize;                       // capacity in messages
  OS_PRIO OSEventGrp;                    // wait list, as in the event block
  OS_PRIO OSEventTbl[OS_EVENT_TBL_SIZE];
};
typedef struct os_q_data OS_Q_DATA;

#ifdef __cplusplus
extern "C" {
#endif
// Task level. A queue of `size` messages over start[0 .. size-1], which the caller keeps
// for the life of the queue. Takes an event block and a queue control block; null when
// called at interrupt level or when either pool is exhausted. A queue of size 0 holds no
// message: it only hands a post to a task already waiting.
CPU_NODISCARD OS_EVENT *OSQCreate(void **start, INT16U size);
// Task or interrupt level. Hands pmsg to the most urgent waiter, or stores it: at the back
// (OSQPost, first in first out) or at the front (OSQPostFront, the next one taken).
// OS_E_Q_FULL when nobody waits and the queue holds its size.
INT8U OSQPost(OS_EVENT *pevent, void *pmsg);
INT8U OSQPostFront(OS_EVENT *pevent, void *pmsg);
// Task level. The oldest message, waiting at most `timeout` ticks (0: for ever) when the
// queue is empty; null with a code other than OS_E_NONE when none came.
void *OSQPend(OS_EVENT *pevent, INT32U timeout, INT8U *perr);
// Task or interrupt level. The oldest message without waiting; null and OS_E_Q_EMPTY when
// the queue holds none.
void *OSQAccept(OS_EVENT *pevent, INT8U *perr);
// Task or interrupt level. Drops every message held; waiters keep waiting.
INT8U OSQFlush(OS_EVENT *pevent);
// Task or interrupt level.
INT8U OSQQuery(OS_EVENT *pevent, OS_Q_DATA *p_q_data);
// Task level. Deletes the queue and returns its event block and control block to their
// pools. OS_DEL_NO_PEND deletes only an idle queue: refused with OS_E_TASK_WAITING while
// tasks wait, with OS_E_Q_NOT_EMPTY while it holds messages (so none is lost unseen).
// OS_DEL_ALWAYS readies every waiter, whose pend reports OS_E_PEND_DELETED, and drops the
// messages held, as OSQFlush does (the caller's array keeps them where they were). Null
// once deleted, else pevent with the refusal in *perr.
OS_EVENT *OSQDel(OS_EVENT *pevent, INT8U opt, INT8U *perr);
// Task or interrupt level. Ends the wait of the most urgent waiter (OS_PEND_OPT_NONE) or of
// every waiter (OS_PEND_OPT_BROADCAST) without a message: their pend reports
// OS_E_PEND_ABORTED and returns null. Returns how many waits were ended.
INT8U OSQPendAbort(OS_EVENT *pevent, INT8U opt, INT8U *perr);
#ifdef __cplusplus
}
#endif
