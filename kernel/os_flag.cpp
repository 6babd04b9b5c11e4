// Event-flag groups: the pool, wait-node removal, and create, pend, post, accept, query and
// naming. A waiting task's node lives on its own stack and is chained into its group.
#include "os_hot.h"

#include <cstddef>
#include <cstdint>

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
  return (wait_type & OS_FLAG_WAIT_SET) != 0u ? static_cast<OS_FLAGS>(want & cur)
                                              : static_cast<OS_FLAGS>(want & ~cur);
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

// Takes a node out of the chain of its group pgrp. Caller holds a critical section.
inline void flag_node_out(OS_FLAG_GRP *pgrp, OS_FLAG_NODE *pnode) {
  OS_FLAG_NODE *const pnode_prev = static_cast<OS_FLAG_NODE *>(pnode->OSFlagNodePrev);
  OS_FLAG_NODE *const pnode_next = static_cast<OS_FLAG_NODE *>(pnode->OSFlagNodeNext);
  if (pnode_prev == nullptr) {
    pgrp->OSFlagWaitList = pnode_next;  // it was the first
  } else {
    pnode_prev->OSFlagNodeNext = pnode_next;
  }
  if (pnode_next != nullptr) {
    pnode_next->OSFlagNodePrev = pnode_prev;  // null when it becomes the first
  }
}

// The judgment of a group's waiters. Every waiter the flags satisfy is readied, all of them
// against the same flags (a round), and the consuming ones take their bits, so one change
// readies every waiter it satisfies. When the taking changed the flags, the waiters left
// are judged again against the new ones (another round), until the flags stay as they are:
// any change of a group's flags, a consumption too, judges its waiters. Each further round
// has readied a task, so there are at most as many as waiters.
// It goes one step per critical section: a waiter judged (a satisfied one leaves the chain
// and gives up its bits at once), or the task of the one judged satisfied readied. So the
// time with interrupts masked does not grow with the number of waiters. The round's
// waiters are judged against the flags it started with (OSFlagRoundFlags), and a satisfied
// waiter's bits leave the group's flags as it is judged: the waiters still to judge are in
// the chain, so once it is empty the flags are those the judgment's end shows. A post or
// accept that finds the chain empty can act at once (what is left of the judgment, the
// readying of a task already judged, changes no flags); whatever finds it not empty first
// runs a judgment under way to its end (OS_FlagSettle), so it comes after the one that
// started it, exactly as if that had been done in one step. Only a
// handler can find one under way: the task that starts a judgment holds the scheduler to
// its end (flag_hold), and a handler's ends before it returns. So the services that run at
// task level only (pend, delete, a task's delete) need not look.
// A post to a single waiter (the usual case) judges it in the post's own section and
// readies it in the next, with no judgment state in the group (flag_post_judged).

// Under way: a waiter to judge or a task to ready (either node set).
inline bool flag_judging(const OS_FLAG_GRP *pgrp) {
  return (reinterpret_cast<std::uintptr_t>(pgrp->OSFlagJudgeNext) |
          reinterpret_cast<std::uintptr_t>(pgrp->OSFlagReadyNode)) != 0u;
}

// A judgment of the group's waiters starts against its flags as they are. Caller holds a
// critical section.
inline void flag_judge_start(OS_FLAG_GRP *pgrp) {
  pgrp->OSFlagRoundFlags = pgrp->OSFlagFlags;
  pgrp->OSFlagJudgeNext  = pgrp->OSFlagWaitList;
}

// A task that starts a judgment holds the scheduler from the section that starts it (a post:
// from before it) to the judgment's end (OSLockNesting from 0 to 1; no handler changes it):
// no task runs between two of its steps, so a waiter judged satisfied is readied before any
// less urgent task runs, and the task cannot be deleted with the judgment half done.
// Handlers still come in between; a judgment a handler starts ends before the handler
// returns. True when the hold was taken here (not at interrupt level, before the start, or
// with the scheduler locked already). No section needed: no handler changes OSLockNesting.
inline bool flag_hold() {
  if (OSLockNesting != 0u || OSRunning != 1u || OS_IntLevel()) {
    return false;
  }
  OSLockNesting = 1u;
  return true;
}

// The end of a round, its last waiter judged: if the consumptions changed the flags (now
// `flags`), the next round starts at the head (and ends at once when nobody is left).
inline void flag_round_end(OS_FLAG_GRP *pgrp, OS_FLAGS flags) {
  if (flags != pgrp->OSFlagRoundFlags) {
    pgrp->OSFlagRoundFlags = flags;
    pgrp->OSFlagJudgeNext  = pgrp->OSFlagWaitList;
  }
}

// The task of a waiter judged satisfied, as its node leaves the chain: its timeout
// cancelled, the bits it got stored for its pend. Caller holds a critical section.
inline void flag_task_met(OS_TCB *ptcb, OS_FLAGS got) {
  ptcb->OSTCBDly      = 0u;
  ptcb->OSTCBFlagsRdy = got;
}

// Then its wait is over: ready unless suspended. Caller holds a critical section.
inline void flag_task_rdy(OS_TCB *ptcb) {
  ptcb->OSTCBFlagNode = nullptr;
  const INT8U stat    = static_cast<INT8U>(ptcb->OSTCBStat & ~OS_TS_FLAG);
  os_hot::set_stat_pend(ptcb, stat, OS_PEND_OK);
  if ((stat & OS_TS_SUSPENDED) == 0u) {
    OS_RdyEnter(ptcb);
  }
}

// One step of the judgment under way: the readying of the task judged satisfied last, or
// else the judgment of the waiter at the cursor. The step that leaves no waiter of the
// round to judge and no task to ready ends the round.
// Caller holds a critical section. False when none was under way. (A suspended task
// readied stays out of the ready bitmap.)
bool flag_judge_step(OS_FLAG_GRP *pgrp) {
  OS_FLAG_NODE *const ready = static_cast<OS_FLAG_NODE *>(pgrp->OSFlagReadyNode);
  if (ready != nullptr) {
    pgrp->OSFlagReadyNode = nullptr;
    flag_task_rdy(static_cast<OS_TCB *>(ready->OSFlagNodeTCB));
    if (pgrp->OSFlagJudgeNext == nullptr) {
      flag_round_end(pgrp, pgrp->OSFlagFlags);  // it was the round's last waiter
    }
    return true;
  }
  OS_FLAG_NODE *const pnode = static_cast<OS_FLAG_NODE *>(pgrp->OSFlagJudgeNext);
  if (pnode == nullptr) {
    return false;
  }
  OS_FLAG_NODE *const pnext = static_cast<OS_FLAG_NODE *>(pnode->OSFlagNodeNext);
  pgrp->OSFlagJudgeNext = pnext;
  const INT8U wait_type = pnode->OSFlagNodeWaitType;
  const OS_FLAGS want   = pnode->OSFlagNodeFlags;
  const OS_FLAGS got    = flag_bits(pgrp->OSFlagRoundFlags, want, wait_type);
  if (flag_met(got, want, wait_type)) {
    pgrp->OSFlagFlags = flag_consumed(pgrp->OSFlagFlags, got, wait_type);
    flag_node_out(pgrp, pnode);
    flag_task_met(static_cast<OS_TCB *>(pnode->OSFlagNodeTCB), got);
    pgrp->OSFlagReadyNode = pnode;  // its task is readied in the next step
  } else if (pnext == nullptr) {
    flag_round_end(pgrp, pgrp->OSFlagFlags);
  }
  return true;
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
    flag_judge_start(pgrp);
    judge = true;
  }
  return true;
}

// Enters a critical section in which the group has no judgment under way, running one to
// its end first (OS_FlagEnterSettled). Only a handler that came in between two steps of a
// judgment finds one under way (a task that starts one holds the scheduler to its end).
[[gnu::noinline]] OS_CPU_SR flag_settle_first(OS_FLAG_GRP *pgrp, OS_CPU_SR sr, bool &readied) {
  do {
    OS_CPU_SR_RestoreInline(sr);
    (void)OS_FlagSettle(pgrp);
    readied = true;
    sr = OS_CPU_SR_SaveInline();
  } while (flag_judging(pgrp));
  return sr;
}
inline OS_CPU_SR flag_enter_settled(OS_FLAG_GRP *pgrp, bool &readied) {
  const OS_CPU_SR sr = OS_CPU_SR_SaveInline();
  return flag_judging(pgrp) ? flag_settle_first(pgrp, sr, readied) : sr;
}

// The end of a path that started a judgment (held: with the scheduler held, flag_hold):
// the judgment run, the hold released, and the scheduler run when a task was readied or a
// handler may have made a switch due meanwhile.
[[gnu::noinline]] void flag_judge_run(OS_FLAG_GRP *pgrp, bool held, bool readied) {
  readied = OS_FlagSettle(pgrp) || readied;
  if (held) {
    OSLockNesting = 0u;
    readied = true;
  }
  if (readied) {
    OS_Sched();
  }
}

// OSFlagPost's path when tasks wait or its store without masking was refused (called
// outside a critical section, with the bits to keep and the bits to set; the scheduler is
// held before the group is read, so nothing of the post is done until then): a judgment
// under way comes first, then the change judges the waiters. Returns the flags afterwards.
// The usual case, one waiter, is judged in the post's section and its task readied in the
// next: in between the chain is empty and the flags are those the post leaves, so
// whatever comes in there acts as after the post.
// Between the post's first read of the group and the hold, a more urgent task may have
// run and deleted the group (only a task deletes one); once the scheduler is held none
// can, and a handler, or a task that holds the scheduler already, is never preempted by
// one. So a group found free here was deleted before the post, which is refused as a post
// to it.
[[gnu::noinline]] OS_FLAGS flag_post_judged(OS_FLAG_GRP *pgrp, OS_FLAGS keep, OS_FLAGS set,
                                            INT8U *perr) {
  const bool held = flag_hold();
  if (pgrp->OSFlagType != OS_EVT_FLAG) [[unlikely]] {
    if (held) {
      OSLockNesting = 0u;
      OS_Sched();  // a handler may have made a switch due meanwhile
    }
    *perr = OS_E_EVENT_KIND;
    return 0u;
  }
  bool readied = false;
  const OS_CPU_SR sr = flag_enter_settled(pgrp, readied);
  OS_FLAGS cur = static_cast<OS_FLAGS>((pgrp->OSFlagFlags & keep) | set);
  OS_FLAG_NODE *const pfirst = static_cast<OS_FLAG_NODE *>(pgrp->OSFlagWaitList);
  if (pfirst == nullptr || pfirst->OSFlagNodeNext != nullptr) {
    pgrp->OSFlagFlags = cur;
    flag_judge_start(pgrp);  // nobody to judge if the one under way readied them all
    OS_CPU_SR_RestoreInline(sr);
    (void)OS_FlagSettle(pgrp);
    if (held) {
      OSLockNesting = 0u;
    }
    OS_Sched();  // for the tasks readied, and a switch a handler made due meanwhile
    return pgrp->OSFlagFlags;  // one halfword read: no section needed
  }
  const INT8U wait_type = pfirst->OSFlagNodeWaitType;
  const OS_FLAGS got    = flag_bits(cur, pfirst->OSFlagNodeFlags, wait_type);
  const bool met        = flag_met(got, pfirst->OSFlagNodeFlags, wait_type);
  if (met) {
    cur = flag_consumed(cur, got, wait_type);
    pgrp->OSFlagWaitList = nullptr;
  }
  pgrp->OSFlagFlags = cur;
  OS_CPU_SR_RestoreInline(sr);
  if (met) {
    OS_CriticalSection cs;
    OS_TCB *const ptcb = static_cast<OS_TCB *>(pfirst->OSFlagNodeTCB);
    flag_task_met(ptcb, got);
    flag_task_rdy(ptcb);
  }
  if (held) {
    OSLockNesting = 0u;  // task level, running: a switch is due if the waiter is more urgent
    os_hot::sched_request();
  } else if (met || readied) {
    OS_Sched();
  }
  return cur;
}

// An accept's outcome: the bits that satisfied it, or 0 and OS_E_FLAG_NOT_RDY.
inline OS_FLAGS flag_accept_outcome(bool met, OS_FLAGS got, INT8U *perr) {
  *perr = met ? OS_E_NONE : OS_E_FLAG_NOT_RDY;
  return met ? got : static_cast<OS_FLAGS>(0u);
}

// OSFlagAccept's path for one that takes its bits, or when tasks wait (its arguments
// checked; called outside a critical section): a judgment under way comes first; a
// consumption that changes the flags judges the waiters.
[[gnu::noinline]] OS_FLAGS flag_accept_judged(OS_FLAG_GRP *pgrp, OS_FLAGS flags,
                                              INT8U wait_type, INT8U *perr) {
  bool readied = false;
  bool judge = false;
  const OS_CPU_SR sr = flag_enter_settled(pgrp, readied);
  OS_FLAGS got;
  const bool met = flag_try(pgrp, flags, wait_type, got, judge);
  const bool held = judge && flag_hold();
  OS_CPU_SR_RestoreInline(sr);
  if (judge || readied) {  // a waiter made ready (from a handler: switched at its exit)
    flag_judge_run(pgrp, held, readied);
  }
  return flag_accept_outcome(met, got, perr);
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
  bool ran = false;
  for (;;) {
    const OS_CPU_SR sr = OS_CPU_SR_SaveInline();
    const bool stepped = flag_judge_step(pgrp);
    OS_CPU_SR_RestoreInline(sr);
    if (!stepped) {
      return ran;
    }
    ran = true;
  }
}

OS_CPU_SR OS_FlagEnterSettled(OS_FLAG_GRP *pgrp, bool &readied) {
  return flag_enter_settled(pgrp, readied);
}

extern "C" {

// Its callers end a wait at task level (a task deleted, or every wait of a group ended
// after a judgment under way has run to its end), where no judgment is under way: the task
// that runs one holds the scheduler to its end, and a handler's ends before it returns.
void OS_FlagUnlink(OS_FLAG_NODE *pnode) {
  static_cast<OS_TCB *>(pnode->OSFlagNodeTCB)->OSTCBFlagNode = nullptr;
  flag_node_out(static_cast<OS_FLAG_GRP *>(pnode->OSFlagNodeFlagGrp), pnode);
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
  bool judge = false;
  bool held = false;
  enum { met_at_once, refused, waits } outcome;
  {
    // At task level no judgment is under way (a task that starts one holds the scheduler to
    // its end, a handler's ends before it returns).
    const OS_CPU_SR sr = OS_CPU_SR_SaveInline();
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
  if (outcome != waits) {
    if (judge) {  // the bits taken may satisfy other waiters
      flag_judge_run(pgrp, held, false);
    }
    *perr = outcome == refused ? OS_E_PEND_NOT_RUNNING : OS_E_NONE;
    return outcome == refused ? 0u : got;
  }

  OS_Sched();  // runs again once a post satisfied the wait, it timed out or was readied

  OS_TCB *const ptcb = OSTCBCur;
  // Satisfied: the judgment that readied the task ended its wait whole (node out, wait bit
  // cleared, outcome and bits stored while it was switched away), so nothing is left to
  // undo and no section is needed.
  if (ptcb->OSTCBFlagNode == nullptr &&
      *static_cast<volatile const INT8U *>(&ptcb->OSTCBStatPend) == OS_PEND_OK) {
    *perr = OS_E_NONE;
    return ptcb->OSTCBFlagsRdy;
  }
  // Timed out, aborted, or the group deleted.
  const OS_CPU_SR sr = OS_CPU_SR_SaveInline();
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
  // The flags become (flags & keep) | set; keep's high half is all ones (see below).
  const INT32U keep  = opt == OS_FLAG_SET ? ~0u : ~static_cast<INT32U>(flags);
  const OS_FLAGS set = opt == OS_FLAG_SET ? flags : static_cast<OS_FLAGS>(0u);
  // With no task waiting the flags change in place without masking (os_cpu.h): they are
  // the low half (little-endian) of an aligned word whose high half, OSFlagRoundFlags, keep leaves as
  // read. A task starts to wait, a judgment starts or the group is deleted only in a
  // handler or in another task after a switch, so a store that succeeds saw no change of
  // the chain since its load. A store refused goes the waiters' way, which judges the
  // group's kind and the chain again once it holds the scheduler.
  static_assert(offsetof(OS_FLAG_GRP, OSFlagFlags) % 4u == 0u &&
                offsetof(OS_FLAG_GRP, OSFlagRoundFlags) == offsetof(OS_FLAG_GRP, OSFlagFlags) + 2u);
  const INT32U word = OS_CPU_LoadExcl(&pgrp->OSFlagFlags);
  if (pgrp->OSFlagWaitList == nullptr) {  // else tasks wait, or a judgment is under way
    const INT32U next = (word & keep) | set;
    if (OS_CPU_StoreExcl(&pgrp->OSFlagFlags, next) == 0u) {
      return static_cast<OS_FLAGS>(next);
    }
  }
  return flag_post_judged(pgrp, static_cast<OS_FLAGS>(keep), set, perr);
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
  // An accept that takes nothing only reads the chain's head and then the flags (aligned
  // loads): with the chain empty, nothing can change the flags but a whole post or accept
  // (a handler's, or another task's), so they are as one of those left them.
  if ((wait_type & OS_FLAG_CONSUME) == 0u && pgrp->OSFlagWaitList == nullptr) {
    const OS_FLAGS got = flag_bits(pgrp->OSFlagFlags, flags, wait_type);
    return flag_accept_outcome(flag_met(got, flags, wait_type), got, perr);
  }
  // One that takes its bits reads and writes them in a section; tasks may wait, or a
  // judgment be under way.
  return flag_accept_judged(pgrp, flags, wait_type, perr);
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
