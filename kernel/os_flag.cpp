// Event-flag groups: the pool, wait-node removal, and create, pend, post, accept, query and
// naming. A waiting task's node lives on its own stack and is chained into its group.
#include "os_hot.h"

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

// Takes a node out of its group's chain. Caller holds a critical section.
inline void flag_node_out(OS_FLAG_NODE *pnode) {
  OS_FLAG_NODE *const pnode_prev = static_cast<OS_FLAG_NODE *>(pnode->OSFlagNodePrev);
  OS_FLAG_NODE *const pnode_next = static_cast<OS_FLAG_NODE *>(pnode->OSFlagNodeNext);
  if (pnode_prev == nullptr) {
    // First node of its group.
    static_cast<OS_FLAG_GRP *>(pnode->OSFlagNodeFlagGrp)->OSFlagWaitList = pnode_next;
  } else {
    pnode_prev->OSFlagNodeNext = pnode_next;
  }
  if (pnode_next != nullptr) {
    pnode_next->OSFlagNodePrev = pnode_prev;  // null when it becomes the first
  }
}

// The judgment of a group's waiters. Every waiter the flags satisfy is readied, all of them
// against the same flags, and then the bits of the consuming ones are taken, so one change
// readies every waiter it satisfies. When the taking changes the flags, the waiters left
// are judged again against the new ones (another round), until the flags stay as they are:
// any change of a group's flags, a consumption too, judges its waiters. Each further round
// has readied a task, so there are at most as many as waiters.
// It goes one step per critical section: a waiter judged (a satisfied one leaves the chain
// at once), or the task of the one judged satisfied readied. So the time with interrupts
// masked does not grow with the number of waiters. Its state is in the group
// (OSFlagJudgeNext, OSFlagReadyNode, ...); the flags stay those of the round until it ends.
// Whatever reads or changes the flags, ends waits as a whole (abort, delete) or reads the
// outcome of its own wait first runs a judgment under way to its end (OS_FlagSettle), so
// it comes after the one that started it, exactly as if that had been done in one step. A
// node taken out meanwhile by a task delete moves the judgment past it (OS_FlagUnlink):
// that wait ended before the judgment reached it.

// Under way: a waiter to judge or to ready, or a round's end that takes bits.
inline bool flag_judging(const OS_FLAG_GRP *pgrp) {
  return pgrp->OSFlagJudgeNext != nullptr || pgrp->OSFlagReadyNode != nullptr ||
         (pgrp->OSFlagTakeSet | pgrp->OSFlagTakeClr) != 0u;
}

// Tasks wait, or a judgment is still under way: a judgment takes a satisfied waiter out of
// the chain before it readies the task and ends the round, so an empty chain alone does not
// mean the flags are settled. Only a group that is neither may be read or changed directly.
// (A waiter still to judge is in the chain, so the cursor needs no test of its own.)
inline bool flag_busy(const OS_FLAG_GRP *pgrp) {
  return pgrp->OSFlagWaitList != nullptr || pgrp->OSFlagReadyNode != nullptr ||
         (pgrp->OSFlagTakeSet | pgrp->OSFlagTakeClr) != 0u;
}

// A task that starts a judgment holds the scheduler from the section that starts it to the
// judgment's end (OSLockNesting from 0 to 1; no handler changes it): no task runs between
// two of its steps, so a waiter judged satisfied is readied before any less urgent task
// runs, and the task cannot be deleted with the judgment half done. Handlers still come in
// between; a judgment a handler starts ends before the handler returns. True when the hold
// was taken here (not at interrupt level, before the start, or with the scheduler locked
// already). Caller holds a critical section.
inline bool flag_hold() {
  if (OSLockNesting != 0u || OSRunning != 1u || OS_IntLevel()) {
    return false;
  }
  OSLockNesting = 1u;
  return true;
}

// The end of a round, a step of its own once every waiter is judged and readied: the taken
// bits leave the flags; if that changed them, the next round starts at the head.
inline void flag_round_end(OS_FLAG_GRP *pgrp) {
  const OS_FLAGS cur = pgrp->OSFlagFlags;
  const OS_FLAGS next = static_cast<OS_FLAGS>((cur & ~pgrp->OSFlagTakeSet) | pgrp->OSFlagTakeClr);
  pgrp->OSFlagTakeSet = 0u;
  pgrp->OSFlagTakeClr = 0u;
  if (next != cur) {
    pgrp->OSFlagFlags = next;
    pgrp->OSFlagJudgeNext = pgrp->OSFlagWaitList;
  }
}

// One step of the judgment under way: the readying of the task judged satisfied last, or
// else the judgment of the waiter at the cursor, or else the round's end. Caller holds a
// critical section. True when it readied a task (a suspended one stays out of the ready
// bitmap).
bool flag_judge_step(OS_FLAG_GRP *pgrp) {
  OS_FLAG_NODE *const ready = static_cast<OS_FLAG_NODE *>(pgrp->OSFlagReadyNode);
  if (ready != nullptr) {
    pgrp->OSFlagReadyNode = nullptr;
    OS_TCB *const ptcb  = static_cast<OS_TCB *>(ready->OSFlagNodeTCB);
    ptcb->OSTCBDly      = 0u;
    ptcb->OSTCBFlagsRdy = pgrp->OSFlagReadyGot;
    ptcb->OSTCBFlagNode = nullptr;
    const INT8U stat    = static_cast<INT8U>(ptcb->OSTCBStat & ~OS_TS_FLAG);
    os_hot::set_stat_pend(ptcb, stat, OS_PEND_OK);
    if ((stat & OS_TS_SUSPENDED) == 0u) {
      OS_RdyEnter(ptcb);
    }
    return true;
  }
  OS_FLAG_NODE *const pnode = static_cast<OS_FLAG_NODE *>(pgrp->OSFlagJudgeNext);
  if (pnode != nullptr) {
    OS_FLAG_NODE *const pnext = static_cast<OS_FLAG_NODE *>(pnode->OSFlagNodeNext);
    pgrp->OSFlagJudgeNext = pnext;
    const INT8U wait_type = pnode->OSFlagNodeWaitType;
    const OS_FLAGS got = flag_bits(pgrp->OSFlagFlags, pnode->OSFlagNodeFlags, wait_type);
    if (flag_met(got, pnode->OSFlagNodeFlags, wait_type)) {
      if ((wait_type & OS_FLAG_CONSUME) != 0u) {
        if ((wait_type & OS_FLAG_WAIT_SET) != 0u) {
          pgrp->OSFlagTakeSet = static_cast<OS_FLAGS>(pgrp->OSFlagTakeSet | got);
        } else {
          pgrp->OSFlagTakeClr = static_cast<OS_FLAGS>(pgrp->OSFlagTakeClr | got);
        }
      }
      flag_node_out(pnode);  // its task is readied in the next step
      pgrp->OSFlagReadyNode = pnode;
      pgrp->OSFlagReadyGot  = got;
    }
    return false;
  }
  flag_round_end(pgrp);
  return false;
}

// A satisfied or refused check shared by pend and accept, for a caller that takes the bits
// without waiting, on a group with no judgment under way. Caller holds a critical section.
// True when met; the group has then given up the bits of a consuming wait, and if that
// changed its flags, a judgment of its waiters has started (`judge`; the caller runs it,
// OS_FlagSettle, once its section has ended).
inline bool flag_try(OS_FLAG_GRP *pgrp, OS_FLAGS flags, INT8U wait_type, OS_FLAGS &got,
                     bool &judge) {
  const OS_FLAGS cur = pgrp->OSFlagFlags;
  got = flag_bits(cur, flags, wait_type);
  if (!flag_met(got, flags, wait_type)) {
    return false;
  }
  const OS_FLAGS left = flag_consumed(cur, got, wait_type);
  pgrp->OSFlagFlags = left;
  if (left != cur && pgrp->OSFlagWaitList != nullptr) {
    pgrp->OSFlagJudgeNext = pgrp->OSFlagWaitList;
    judge = true;
  }
  return true;
}

// Enters a critical section in which the group has no judgment under way, running one to
// its end first. Returns the section's saved mask; `readied` is set when a task was made
// ready meanwhile.
// flag_settled: the same from within the section entered with sr.
OS_CPU_SR flag_settled(OS_FLAG_GRP *pgrp, OS_CPU_SR sr, bool &readied) {
  while (flag_judging(pgrp)) {
    OS_CPU_SR_RestoreInline(sr);
    readied = OS_FlagSettle(pgrp) || readied;
    sr = OS_CPU_SR_SaveInline();
  }
  return sr;
}
inline OS_CPU_SR flag_enter_settled(OS_FLAG_GRP *pgrp, bool &readied) {
  return flag_settled(pgrp, OS_CPU_SR_SaveInline(), readied);
}

// OSFlagPost's path when tasks wait, in the section the post entered with sr: a judgment
// under way comes first, then the change judges the waiters. Returns the flags afterwards.
[[gnu::noinline]] OS_FLAGS flag_post_judged(OS_FLAG_GRP *pgrp, OS_FLAGS flags, INT8U opt,
                                            OS_CPU_SR sr) {
  bool readied = false;
  sr = flag_settled(pgrp, sr, readied);
  pgrp->OSFlagFlags = opt == OS_FLAG_SET ? static_cast<OS_FLAGS>(pgrp->OSFlagFlags | flags)
                                         : static_cast<OS_FLAGS>(pgrp->OSFlagFlags & ~flags);
  pgrp->OSFlagJudgeNext = pgrp->OSFlagWaitList;  // null if the one under way readied them all
  const bool held = flag_hold();
  OS_CPU_SR_RestoreInline(sr);
  readied = OS_FlagSettle(pgrp) || readied;
  if (held) {
    OSLockNesting = 0u;  // then the scheduler, for a switch a handler made due meanwhile
    readied = true;
  }
  if (readied) {
    OS_Sched();
  }
  return pgrp->OSFlagFlags;  // one halfword read: no section needed
}

// OSFlagAccept's path when tasks wait (its arguments checked; called outside a critical
// section): a judgment under way comes first; a consumption that changes the flags judges
// the waiters.
[[gnu::noinline]] OS_FLAGS flag_accept_judged(OS_FLAG_GRP *pgrp, OS_FLAGS flags,
                                              INT8U wait_type, INT8U *perr) {
  bool readied = false;
  bool judge = false;
  const OS_CPU_SR sr = flag_enter_settled(pgrp, readied);
  OS_FLAGS got;
  const bool met = flag_try(pgrp, flags, wait_type, got, judge);
  const bool held = judge && flag_hold();
  OS_CPU_SR_RestoreInline(sr);
  if (judge) {
    readied = OS_FlagSettle(pgrp) || readied;
  }
  if (held) {
    OSLockNesting = 0u;
    readied = true;
  }
  if (readied) {  // a waiter made ready (from a handler: switched at its exit)
    OS_Sched();
  }
  *perr = met ? OS_E_NONE : OS_E_FLAG_NOT_RDY;
  return met ? got : 0u;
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

}  // extern "C"

[[gnu::noinline]] bool OS_FlagSettle(OS_FLAG_GRP *pgrp) {
  bool readied = false;
  for (;;) {
    const OS_CPU_SR sr = OS_CPU_SR_SaveInline();
    if (!flag_judging(pgrp)) {
      OS_CPU_SR_RestoreInline(sr);
      return readied;
    }
    readied = flag_judge_step(pgrp) || readied;
    OS_CPU_SR_RestoreInline(sr);
  }
}

OS_CPU_SR OS_FlagEnterSettled(OS_FLAG_GRP *pgrp, bool &readied) {
  return flag_enter_settled(pgrp, readied);
}

extern "C" {

// A node still to be judged moves the cursor on; the node of a task judged satisfied but
// not yet readied has left the chain already, and the readying is dropped.
void OS_FlagUnlink(OS_FLAG_NODE *pnode) {
  OS_FLAG_GRP *const pgrp = static_cast<OS_FLAG_GRP *>(pnode->OSFlagNodeFlagGrp);
  static_cast<OS_TCB *>(pnode->OSFlagNodeTCB)->OSTCBFlagNode = nullptr;
  if (pgrp->OSFlagReadyNode == pnode) {
    pgrp->OSFlagReadyNode = nullptr;
    return;
  }
  flag_node_out(pnode);
  if (pgrp->OSFlagJudgeNext == pnode) {
    pgrp->OSFlagJudgeNext = pnode->OSFlagNodeNext;
  }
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
  // OSFlagJudgeNext null, OSFlagTakeSet and OSFlagTakeClr 0: as the pool or a delete left them.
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
  bool judge = false;
  bool held = false;
  enum { met_at_once, refused, waits } outcome;
  {
    const OS_CPU_SR sr = flag_enter_settled(pgrp, readied);
    if (flag_try(pgrp, flags, wait_type, got, judge)) {
      outcome = met_at_once;
      held = judge && flag_hold();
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
    OS_CPU_SR_RestoreInline(sr);
  }
  if (judge) {
    readied = OS_FlagSettle(pgrp) || readied;
  }
  if (held) {
    OSLockNesting = 0u;
    readied = true;
  }
  if (outcome != waits) {
    if (readied) {  // the bits taken satisfied another waiter (or a judgment under way did)
      OS_Sched();
    }
    *perr = outcome == refused ? OS_E_PEND_NOT_RUNNING : OS_E_NONE;
    return outcome == refused ? 0u : got;
  }

  OS_Sched();  // runs again once a post satisfied the wait, it timed out or was readied

  OS_TCB *const ptcb = OSTCBCur;
  // Not readied by a judgment (timed out, or readied otherwise): one under way may still be
  // to judge or ready this task, and comes first.
  const OS_CPU_SR sr = ptcb->OSTCBFlagNode != nullptr ? flag_enter_settled(pgrp, readied)
                                                      : OS_CPU_SR_SaveInline();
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
  OS_CPU_SR_RestoreInline(sr);
  if (readied) {
    OS_Sched();
  }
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
  *perr = OS_E_NONE;
  const OS_CPU_SR sr = OS_CPU_SR_SaveInline();
  if (flag_busy(pgrp)) {
    return flag_post_judged(pgrp, flags, opt, sr);
  }
  const OS_FLAGS cur = opt == OS_FLAG_SET ? static_cast<OS_FLAGS>(pgrp->OSFlagFlags | flags)
                                          : static_cast<OS_FLAGS>(pgrp->OSFlagFlags & ~flags);
  pgrp->OSFlagFlags = cur;
  OS_CPU_SR_RestoreInline(sr);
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
  const OS_CPU_SR sr = OS_CPU_SR_SaveInline();
  if (flag_busy(pgrp)) {
    OS_CPU_SR_RestoreInline(sr);  // the accept starts again in the path that judges
    return flag_accept_judged(pgrp, flags, wait_type, perr);
  }
  const OS_FLAGS cur = pgrp->OSFlagFlags;
  const OS_FLAGS got = flag_bits(cur, flags, wait_type);
  const bool met = flag_met(got, flags, wait_type);
  if (met) {
    pgrp->OSFlagFlags = flag_consumed(cur, got, wait_type);
  }
  OS_CPU_SR_RestoreInline(sr);
  if (!met) {
    *perr = OS_E_FLAG_NOT_RDY;
    return 0u;
  }
  *perr = OS_E_NONE;
  return got;
}

// The flags as a judgment under way leaves them.
[[gnu::cold]] OS_FLAGS OSFlagQuery(OS_FLAG_GRP *pgrp, INT8U *perr) {
  if (pgrp->OSFlagType != OS_EVT_FLAG) {
    *perr = OS_E_EVENT_KIND;
    return 0u;
  }
  if (OS_FlagSettle(pgrp)) {
    OS_Sched();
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
