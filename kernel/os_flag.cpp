// Event-flag groups: the pool, wait-node removal, and create, pend, post, accept, query and
// naming. A waiting task's node lives on its own stack and is chained into its group.
#include "os_kernel.h"

#include <cstddef>

namespace {

constexpr INT8U OS_FLAG_WAIT_SET = 0x02u;  // wait-type bit: the bits are waited for set
constexpr INT8U OS_FLAG_WAIT_ANY = 0x01u;  // wait-type bit: one of them is enough
constexpr INT8U OS_FLAG_WAIT_KIND = OS_FLAG_WAIT_SET | OS_FLAG_WAIT_ANY;
static_assert(OS_FLAG_WAIT_SET_ANY == (OS_FLAG_WAIT_SET | OS_FLAG_WAIT_ANY) &&
              OS_FLAG_WAIT_CLR_ALL == 0u && (OS_FLAG_CONSUME & OS_FLAG_WAIT_KIND) == 0u);

inline bool flag_wait_type_bad(INT8U wait_type) {
  return (wait_type & static_cast<INT8U>(~(OS_FLAG_WAIT_KIND | OS_FLAG_CONSUME))) != 0u;
}

// The bits of `want` that are in the state the wait asks for.
inline OS_FLAGS flag_bits(OS_FLAGS cur, OS_FLAGS want, INT8U wait_type) {
  const OS_FLAGS seen = (wait_type & OS_FLAG_WAIT_SET) != 0u ? cur : static_cast<OS_FLAGS>(~cur);
  return static_cast<OS_FLAGS>(seen & want);
}

inline bool flag_met(OS_FLAGS got, OS_FLAGS want, INT8U wait_type) {
  return (wait_type & OS_FLAG_WAIT_ANY) != 0u ? got != 0u : got == want;
}

// The group's flags once a satisfied wait has taken its bits.
inline OS_FLAGS flag_consumed(OS_FLAGS cur, OS_FLAGS got, INT8U wait_type) {
  if ((wait_type & OS_FLAG_CONSUME) == 0u) {
    return cur;
  }
  return (wait_type & OS_FLAG_WAIT_SET) != 0u ? static_cast<OS_FLAGS>(cur & ~got)
                                              : static_cast<OS_FLAGS>(cur | got);
}

// Readies the task of a satisfied node and takes the node out of its group. Caller holds
// a critical section. A suspended task stays out of the ready bitmap.
inline void flag_task_rdy(OS_FLAG_NODE *pnode, OS_FLAGS got) {
  OS_TCB *const ptcb  = static_cast<OS_TCB *>(pnode->OSFlagNodeTCB);
  ptcb->OSTCBDly      = 0u;
  ptcb->OSTCBFlagsRdy = got;
  ptcb->OSTCBStat     = static_cast<INT8U>(ptcb->OSTCBStat & ~OS_TS_FLAG);
  ptcb->OSTCBStatPend = OS_PEND_OK;
  if ((ptcb->OSTCBStat & OS_TS_SUSPENDED) == 0u) {
    OS_RdyEnter(ptcb);
  }
  OS_FlagUnlink(pnode);
}

// Judges the group's waiters against its flags. Every waiter the flags satisfy is readied,
// all of them against the same flags, and then the bits of the consuming ones are taken, so
// one change readies every waiter it satisfies. When the taking changes the flags, the
// waiters left are judged again against the new ones, until the flags stay as they are: any
// change of a group's flags, a consumption too, judges its waiters. Each further round has
// readied a task, so there are at most as many as waiters; none once the list is empty.
// Caller holds a critical section. True when a task was readied.
bool flag_judge(OS_FLAG_GRP *pgrp) {
  bool readied = false;
  OS_FLAGS cur = pgrp->OSFlagFlags;
  for (;;) {
    OS_FLAGS taken_set = 0u;  // set bits consumed: cleared afterwards
    OS_FLAGS taken_clr = 0u;  // clear bits consumed: set afterwards
    OS_FLAG_NODE *pnode = static_cast<OS_FLAG_NODE *>(pgrp->OSFlagWaitList);
    while (pnode != nullptr) {
      OS_FLAG_NODE *const pnext = static_cast<OS_FLAG_NODE *>(pnode->OSFlagNodeNext);
      const INT8U wait_type = pnode->OSFlagNodeWaitType;
      const OS_FLAGS got = flag_bits(cur, pnode->OSFlagNodeFlags, wait_type);
      if (flag_met(got, pnode->OSFlagNodeFlags, wait_type)) {
        if ((wait_type & OS_FLAG_CONSUME) != 0u) {
          if ((wait_type & OS_FLAG_WAIT_SET) != 0u) {
            taken_set = static_cast<OS_FLAGS>(taken_set | got);
          } else {
            taken_clr = static_cast<OS_FLAGS>(taken_clr | got);
          }
        }
        flag_task_rdy(pnode, got);
        readied = true;
      }
      pnode = pnext;
    }
    const OS_FLAGS next = static_cast<OS_FLAGS>((cur & ~taken_set) | taken_clr);
    pgrp->OSFlagFlags = next;
    if (next == cur || pgrp->OSFlagWaitList == nullptr) {
      return readied;
    }
    cur = next;
  }
}

// A satisfied or refused check shared by pend and accept, for a caller that takes the bits
// without waiting. Caller holds a critical section. True when met; the group has then given
// up the bits of a consuming wait, and if that changed its flags, its waiters have been
// judged: `readied` tells whether one was made ready (the caller then runs the scheduler
// once its section has ended).
inline bool flag_try(OS_FLAG_GRP *pgrp, OS_FLAGS flags, INT8U wait_type, OS_FLAGS &got,
                     bool &readied) {
  const OS_FLAGS cur = pgrp->OSFlagFlags;
  got = flag_bits(cur, flags, wait_type);
  if (!flag_met(got, flags, wait_type)) {
    return false;
  }
  const OS_FLAGS left = flag_consumed(cur, got, wait_type);
  pgrp->OSFlagFlags = left;
  readied = left != cur && pgrp->OSFlagWaitList != nullptr && flag_judge(pgrp);
  return true;
}
}  // namespace

extern "C" {

OS_FLAG_GRP  OSFlagTbl[OS_CONF_FLAG_POOL];
OS_FLAG_GRP *OSFlagFreeList;

[[gnu::cold]] void OS_FlagInit(void) {
  static_assert(offsetof(OS_FLAG_GRP, OSFlagType) == 0u, "the pool's kind byte");
  constexpr INT32U shape = OS_PoolShape(OS_CONF_FLAG_POOL, sizeof(OS_FLAG_GRP),
                                        offsetof(OS_FLAG_GRP, OSFlagWaitList),
                                        offsetof(OS_FLAG_GRP, OSFlagName), OS_EVT_UNUSED);
  OS_PoolInit(OSFlagTbl, shape, OS_NameUnset, &OSFlagFreeList);
}

void OS_FlagUnlink(OS_FLAG_NODE *pnode) {
  OS_FLAG_NODE *pnode_prev = static_cast<OS_FLAG_NODE *>(pnode->OSFlagNodePrev);
  OS_FLAG_NODE *pnode_next = static_cast<OS_FLAG_NODE *>(pnode->OSFlagNodeNext);
  if (pnode_prev == nullptr) {
    // First node of its group.
    static_cast<OS_FLAG_GRP *>(pnode->OSFlagNodeFlagGrp)->OSFlagWaitList = pnode_next;
  } else {
    pnode_prev->OSFlagNodeNext = pnode_next;
  }
  if (pnode_next != nullptr) {
    pnode_next->OSFlagNodePrev = pnode_prev;  // null when it becomes the first
  }
  static_cast<OS_TCB *>(pnode->OSFlagNodeTCB)->OSTCBFlagNode = nullptr;
}

[[gnu::cold]] OS_FLAG_GRP *OSFlagCreate(OS_FLAGS flags) {
  if (OS_IntLevel()) {
    return nullptr;
  }
  // Taken and made a group in one critical section: a caller deleted at any instant
  // leaves the block either free or a whole group, never taken and unmade.
  OS_CriticalSection cs;
  OS_FLAG_GRP *const pgrp = OSFlagFreeList;
  if (pgrp == nullptr) {
    return nullptr;
  }
  OSFlagFreeList = static_cast<OS_FLAG_GRP *>(pgrp->OSFlagWaitList);
  pgrp->OSFlagType     = OS_EVT_FLAG;
  pgrp->OSFlagFlags    = flags;
  pgrp->OSFlagWaitList = nullptr;
  pgrp->OSFlagName     = OS_NameUnset;
  return pgrp;
}

OS_FLAGS OSFlagPend(OS_FLAG_GRP *pgrp, OS_FLAGS flags, INT8U wait_type, INT32U timeout,
                    INT8U *perr) {
  if (pgrp->OSFlagType != OS_EVT_FLAG) {
    *perr = OS_E_EVENT_KIND;
    return 0u;
  }
  if (OS_IntLevel()) {
    *perr = OS_E_PEND_IN_ISR;
    return 0u;
  }
  if (OSLockNesting != 0u) {
    *perr = OS_E_PEND_LOCKED;
    return 0u;
  }
  if (flag_wait_type_bad(wait_type)) {
    *perr = OS_E_FLAG_WAIT_TYPE;
    return 0u;
  }

  OS_FLAG_NODE node;
  OS_FLAGS got;
  bool readied = false;
  enum { met_at_once, refused, waits } outcome;
  {
    OS_CriticalSection cs;
    if (flag_try(pgrp, flags, wait_type, got, readied)) {
      outcome = met_at_once;
    } else if (OSRunning == 0u) {
      outcome = refused;  // before the start there is no task to wait; nothing changed
    } else {
      outcome = waits;
      OS_TCB *const ptcb = OSTCBCur;
      OS_FLAG_NODE *const pfirst = static_cast<OS_FLAG_NODE *>(pgrp->OSFlagWaitList);
      node.OSFlagNodeNext     = pfirst;
      node.OSFlagNodePrev     = nullptr;
      node.OSFlagNodeTCB      = ptcb;
      node.OSFlagNodeFlagGrp  = pgrp;
      node.OSFlagNodeFlags    = flags;
      node.OSFlagNodeWaitType = wait_type;
      if (pfirst != nullptr) {
        pfirst->OSFlagNodePrev = &node;
      }
      pgrp->OSFlagWaitList = &node;
      ptcb->OSTCBFlagNode  = &node;
      OS_TimeoutStart(ptcb, timeout);
      ptcb->OSTCBStatPend  = OS_PEND_OK;
      ptcb->OSTCBStat     |= OS_TS_FLAG;
      OS_RdyLeave(ptcb);
    }
  }
  if (outcome == refused) {
    *perr = OS_E_PEND_NOT_RUNNING;
    return 0u;
  }
  if (outcome == met_at_once) {
    if (readied) {  // the bits taken satisfied another waiter
      OS_Sched();
    }
    *perr = OS_E_NONE;
    return got;
  }

  OS_Sched();  // runs again once a post satisfied the wait, it timed out or was readied

  OS_CriticalSection cs;
  OS_TCB *const ptcb = OSTCBCur;
  got = 0u;
  switch (ptcb->OSTCBStatPend) {
    case OS_PEND_OK:
      got   = ptcb->OSTCBFlagsRdy;
      *perr = OS_E_NONE;
      break;
    case OS_PEND_TIMEOUT:
      *perr = OS_E_TIMEOUT;
      break;
    default:  // aborted, or the group deleted
      *perr = OS_PendEndedErr(ptcb->OSTCBStatPend);
      break;
  }
  // A satisfied, aborted or deleted wait's node was taken out by the service that ended
  // it; a timed-out one is still in the group.
  if (ptcb->OSTCBFlagNode != nullptr) {
    OS_FlagUnlink(ptcb->OSTCBFlagNode);
  }
  ptcb->OSTCBStat     = OS_TS_READY;
  ptcb->OSTCBStatPend = OS_PEND_OK;
  return got;
}

OS_FLAGS OSFlagPost(OS_FLAG_GRP *pgrp, OS_FLAGS flags, INT8U opt, INT8U *perr) {
  if (pgrp->OSFlagType != OS_EVT_FLAG) {
    *perr = OS_E_EVENT_KIND;
    return 0u;
  }
  if (opt != OS_FLAG_SET && opt != OS_FLAG_CLR) {
    *perr = OS_E_FLAG_OPT;
    return 0u;
  }
  bool readied;
  OS_FLAGS cur;
  {
    OS_CriticalSection cs;
    pgrp->OSFlagFlags = opt == OS_FLAG_SET ? static_cast<OS_FLAGS>(pgrp->OSFlagFlags | flags)
                                           : static_cast<OS_FLAGS>(pgrp->OSFlagFlags & ~flags);
    readied = pgrp->OSFlagWaitList != nullptr && flag_judge(pgrp);  // nobody waits: no call
    cur = pgrp->OSFlagFlags;
  }
  if (readied) {
    OS_Sched();
  }
  *perr = OS_E_NONE;
  return cur;
}

OS_FLAGS OSFlagAccept(OS_FLAG_GRP *pgrp, OS_FLAGS flags, INT8U wait_type, INT8U *perr) {
  if (pgrp->OSFlagType != OS_EVT_FLAG) {
    *perr = OS_E_EVENT_KIND;
    return 0u;
  }
  if (flag_wait_type_bad(wait_type)) {
    *perr = OS_E_FLAG_WAIT_TYPE;
    return 0u;
  }
  OS_FLAGS got;
  bool readied = false;
  bool met;
  {
    OS_CriticalSection cs;
    met = flag_try(pgrp, flags, wait_type, got, readied);
  }
  if (!met) {
    *perr = OS_E_FLAG_NOT_RDY;
    return 0u;
  }
  if (readied) {  // the bits taken satisfied a waiter (from a handler: switched at its exit)
    OS_Sched();
  }
  *perr = OS_E_NONE;
  return got;
}

[[gnu::cold]] OS_FLAGS OSFlagQuery(OS_FLAG_GRP *pgrp, INT8U *perr) {
  if (pgrp->OSFlagType != OS_EVT_FLAG) {
    *perr = OS_E_EVENT_KIND;
    return 0u;
  }
  *perr = OS_E_NONE;
  return pgrp->OSFlagFlags;
}

[[gnu::cold]] void OSFlagNameSet(OS_FLAG_GRP *pgrp, const char *pname, INT8U *perr) {
  if (OS_IntLevel()) {
    *perr = OS_E_NAME_SET_IN_ISR;
    return;
  }
  if (pgrp->OSFlagType != OS_EVT_FLAG) {
    *perr = OS_E_EVENT_KIND;
    return;
  }
  {
    OS_CriticalSection cs;
    pgrp->OSFlagName = pname;
  }
  *perr = OS_E_NONE;
}

}  // extern "C"
