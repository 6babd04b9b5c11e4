// Message queues: the control block pool, and create, post (back or front), pend, accept,
// flush and query. A queue never holds messages and waiters at the same time: a post hands
// its message to the most urgent waiter whenever one waits.
#include "os_hot.h"

#include <cstddef>

namespace {

inline OS_Q *q_of(const OS_EVENT *pevent) { return static_cast<OS_Q *>(pevent->OSEventPtr); }

// Takes the oldest message of a queue that holds one. Caller holds a critical section.
inline void *q_take(OS_Q *pq) {
  void *const pmsg = *pq->OSQOut++;
  if (pq->OSQOut == pq->OSQEnd) {
    pq->OSQOut = pq->OSQStart;
  }
  pq->OSQEntries--;
  return pmsg;
}

// The pend's wait, inside the critical section that the pend entered with cpu_sr (the
// queue is empty): the running task waits, the section ends, the scheduler switches away,
// and once the task runs again (posted, timed out or otherwise readied) the outcome is
// decoded. Out of line, so that the taking path saves nothing. Before the start there is
// no task to wait: refused, nothing changed.
[[gnu::noinline]] void *q_pend_wait(OS_EVENT *pevent, INT32U timeout, INT8U *perr,
                                    OS_CPU_SR cpu_sr) {
  if (OSRunning == 0u) [[unlikely]] {
    OS_CPU_SR_RestoreInline(cpu_sr);
    *perr = OS_E_PEND_NOT_RUNNING;
    return nullptr;
  }
  OS_TCB *const ptcb = OSTCBCur;
  OS_TimeoutStart(ptcb, timeout);
  os_hot::set_stat_pend(ptcb, static_cast<INT8U>(ptcb->OSTCBStat | OS_TS_Q), OS_PEND_OK);
  OS_EventTaskWait(pevent);
  OS_CPU_SR_RestoreInline(cpu_sr);

  // The pend's checks made this task level, unlocked and running, and it has left the
  // ready set: the switch away is due. The task runs again once posted, timed out or
  // otherwise readied.
  OS_CPU_CtxSwRequest();

  // Posted (the usual end): the post has handed the message over, left this task ready,
  // its wait bits cleared and off every wait list; the task clears its event pointers and
  // the message slot, single stores that need no section. The outcome was stored by
  // whoever readied the task while it was switched away.
  if (*static_cast<volatile const INT8U *>(&ptcb->OSTCBStatPend) != OS_PEND_OK) {
    OS_CriticalSection cs;
    *perr = OS_EventPendEndOther(ptcb, pevent);
    ptcb->OSTCBMsg = nullptr;
    return nullptr;
  }
  ptcb->OSTCBEventPtr      = nullptr;
  ptcb->OSTCBEventMultiPtr = nullptr;
  void *const pmsg = ptcb->OSTCBMsg;
  ptcb->OSTCBMsg = nullptr;
  *perr = OS_E_NONE;
  return pmsg;
}

// Post to the back or the front; the two entry points differ only in where a stored
// message goes.
template <bool Front>
[[gnu::always_inline]] inline INT8U q_post(OS_EVENT *pevent, void *pmsg) {
  if (pevent->OSEventType != OS_EVT_Q) {
    return OS_E_EVENT_KIND;
  }
  bool most_urgent;
  {
    OS_CriticalSection cs;
    if (pevent->OSEventGrp == 0u) {
      OS_Q *const pq = q_of(pevent);
      if (pq->OSQEntries >= pq->OSQSize) {
        return OS_E_Q_FULL;
      }
      // The slot is worked out from the ring's pointers before the message goes in.
      if (Front) {
        void **out = pq->OSQOut;
        if (out == pq->OSQStart) {
          out = pq->OSQEnd;
        }
        --out;
        *out       = pmsg;
        pq->OSQOut = out;
      } else {
        void **const in = pq->OSQIn;
        void **next     = in + 1;
        if (next == pq->OSQEnd) {
          next = pq->OSQStart;
        }
        *in       = pmsg;
        pq->OSQIn = next;
      }
      pq->OSQEntries++;
      return OS_E_NONE;
    }
    // The most urgent waiter takes the message; the ring is not touched.
    most_urgent = os_hot::event_task_rdy(pevent, pmsg, OS_TS_Q, OS_PEND_OK);  // OS_EventTaskRdy
  }
  if (most_urgent) {  // OS_Sched's switch, due only then
    os_hot::sched_most_urgent();
  }
  return OS_E_NONE;
}
}  // namespace

extern "C" {

OS_Q  OSQTbl[OS_CONF_Q_POOL];
OS_Q *OSQFreeList;

[[gnu::cold]] void OS_QInit(void) {
  // No name and no kind: the null name goes where the link then goes (the last block's
  // link stays null), the kind 0 into the first byte of that link.
  constexpr INT32U shape = OS_PoolShape(OS_CONF_Q_POOL, sizeof(OS_Q), offsetof(OS_Q, OSQPtr),
                                        offsetof(OS_Q, OSQPtr), 0u);
  OS_PoolInit(OSQTbl, shape, nullptr, &OSQFreeList);
}

[[gnu::cold]] OS_EVENT *OSQCreate(void **start, INT16U size) {
  if (OS_IntLevel()) {
    return nullptr;
  }
  // Both blocks or neither: a refused create takes nothing. Taken and made a queue in one
  // critical section: a caller deleted at any instant leaves both free or a whole queue.
  OS_CriticalSection cs;
  OS_EVENT *const pevent = OSEventFreeList;
  OS_Q *const pq         = OSQFreeList;
  if (pevent == nullptr || pq == nullptr) {
    return nullptr;
  }
  OSEventFreeList = static_cast<OS_EVENT *>(pevent->OSEventPtr);
  OSQFreeList     = pq->OSQPtr;
  pq->OSQPtr     = nullptr;
  pq->OSQStart   = start;
  pq->OSQEnd     = start + size;
  pq->OSQIn      = start;
  pq->OSQOut     = start;
  pq->OSQSize    = size;
  pq->OSQEntries = 0u;
  pevent->OSEventType = OS_EVT_Q;
  pevent->OSEventCnt  = 0u;
  pevent->OSEventPtr  = pq;
  pevent->OSEventName = OS_NameUnset;
  OS_EventWaitListInit(pevent);
  return pevent;
}

INT8U OSQPost(OS_EVENT *pevent, void *pmsg) { return q_post<false>(pevent, pmsg); }

INT8U OSQPostFront(OS_EVENT *pevent, void *pmsg) { return q_post<true>(pevent, pmsg); }

void *OSQPend(OS_EVENT *pevent, INT32U timeout, INT8U *perr) {
  if (pevent->OSEventType != OS_EVT_Q) {
    *perr = OS_E_EVENT_KIND;
    return nullptr;
  }
  if (OS_IntLevel()) {
    *perr = OS_E_PEND_IN_ISR;
    return nullptr;
  }
  if (OSLockNesting != 0u) {
    *perr = OS_E_PEND_LOCKED;
    return nullptr;
  }
  const OS_CPU_SR cpu_sr = OS_CPU_SR_SaveInline();
  OS_Q *const pq = q_of(pevent);
  if (pq->OSQEntries == 0u) {
    return q_pend_wait(pevent, timeout, perr, cpu_sr);
  }
  void *const pmsg = q_take(pq);
  OS_CPU_SR_RestoreInline(cpu_sr);
  *perr = OS_E_NONE;
  return pmsg;
}

void *OSQAccept(OS_EVENT *pevent, INT8U *perr) {
  if (pevent->OSEventType != OS_EVT_Q) {
    *perr = OS_E_EVENT_KIND;
    return nullptr;
  }
  OS_CriticalSection cs;
  OS_Q *const pq = q_of(pevent);
  if (pq->OSQEntries == 0u) {
    *perr = OS_E_Q_EMPTY;
    return nullptr;
  }
  *perr = OS_E_NONE;
  return q_take(pq);
}

[[gnu::cold]] INT8U OSQFlush(OS_EVENT *pevent) {
  if (pevent->OSEventType != OS_EVT_Q) {
    return OS_E_EVENT_KIND;
  }
  OS_CriticalSection cs;
  OS_Q *const pq = q_of(pevent);
  pq->OSQIn      = pq->OSQStart;
  pq->OSQOut     = pq->OSQStart;
  pq->OSQEntries = 0u;
  return OS_E_NONE;
}

[[gnu::cold]] INT8U OSQQuery(OS_EVENT *pevent, OS_Q_DATA *p_q_data) {
  if (pevent->OSEventType != OS_EVT_Q) {
    return OS_E_EVENT_KIND;
  }
  OS_CriticalSection cs;
  const OS_Q *const pq = q_of(pevent);
  p_q_data->OSMsg      = pq->OSQEntries > 0u ? *pq->OSQOut : nullptr;
  p_q_data->OSNMsgs    = pq->OSQEntries;
  p_q_data->OSQSize    = pq->OSQSize;
  p_q_data->OSEventGrp = pevent->OSEventGrp;
  for (unsigned y = 0u; y < OS_EVENT_TBL_SIZE; ++y) {
    p_q_data->OSEventTbl[y] = pevent->OSEventTbl[y];
  }
  return OS_E_NONE;
}

}  // extern "C"
