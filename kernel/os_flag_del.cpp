// Event-flag group deletion and aborted waits: a group back to its pool, its waiters
// readied with an outcome of their own and their nodes taken out; waits ended unmet.
#include "os_hot.h"

namespace {
inline OS_FLAG_NODE *first_node(const OS_FLAG_GRP *pgrp) {
  return static_cast<OS_FLAG_NODE *>(pgrp->OSFlagWaitList);
}

// Ends the wait of a node's task with an outcome that is not a satisfied wait: its timeout
// cancelled, its wait bits cleared, no flags handed over, ready unless suspended, and the
// node (on the waiter's stack) out of the group, so its pend touches the group no more. A
// waiter whose wait timed out but which has not run yet is still in the group and ends the
// same way. Caller holds a critical section.
void flag_wait_end(OS_FLAG_NODE *pnode, INT8U pend_stat) {
  OS_TCB *const ptcb  = static_cast<OS_TCB *>(pnode->OSFlagNodeTCB);
  ptcb->OSTCBDly      = 0u;
  ptcb->OSTCBFlagsRdy = 0u;
  const INT8U stat    = static_cast<INT8U>(ptcb->OSTCBStat & OS_TS_PEND_CLR);
  os_hot::set_stat_pend(ptcb, stat, pend_stat);
  if ((stat & OS_TS_SUSPENDED) == 0u) {
    OS_RdyEnter(ptcb);
  }
  OS_FlagUnlink(pnode);
}
}  // namespace

extern "C" {

OS_FLAG_GRP *OSFlagDel(OS_FLAG_GRP *pgrp, INT8U opt, INT8U *perr) {
  const INT8U refused = OS_DelRefusal(pgrp->OSFlagType, OS_EVT_FLAG, opt);
  if (refused != OS_E_NONE) {
    *perr = refused;
    return pgrp;
  }
  bool waited;
  {
    // At task level no judgment is under way (a task that starts one holds the scheduler to
    // its end, a handler's ends before it returns).
    const OS_CPU_SR sr = OS_CPU_SR_SaveInline();
    waited = first_node(pgrp) != nullptr;
    if (waited && opt == OS_DEL_NO_PEND) {
      OS_CPU_SR_RestoreInline(sr);
      *perr = OS_E_TASK_WAITING;
      return pgrp;
    }
    for (OS_FLAG_NODE *pnode = first_node(pgrp); pnode != nullptr; pnode = first_node(pgrp)) {
      flag_wait_end(pnode, OS_PEND_DEL);
    }
    // The group as OS_FlagInit leaves a free one, at the head of the free list.
    pgrp->OSFlagType     = OS_EVT_UNUSED;
    pgrp->OSFlagFlags    = 0u;
    pgrp->OSFlagName     = OS_NameUnset;
    pgrp->OSFlagWaitList = OSFlagFreeList;
    OSFlagFreeList       = pgrp;
    OS_CPU_SR_RestoreInline(sr);
  }
  *perr = OS_E_NONE;
  if (waited) {
    OS_Sched();
  }
  return nullptr;
}

INT8U OSFlagPendAbort(OS_FLAG_GRP *pgrp, INT8U opt, INT8U *perr) {
  const INT8U refused = OS_AbortRefusal(pgrp->OSFlagType, OS_EVT_FLAG, opt);
  if (refused != OS_E_NONE) {
    *perr = refused;
    return 0u;
  }
  INT8U ended = 0u;
  bool readied = false;
  {
    const OS_CPU_SR sr = OS_FlagEnterSettled(pgrp, readied);  // a judgment under way first
    if (opt == OS_PEND_OPT_BROADCAST) {
      for (OS_FLAG_NODE *pnode = first_node(pgrp); pnode != nullptr; pnode = first_node(pgrp)) {
        flag_wait_end(pnode, OS_PEND_ABORT);
        ended++;
      }
    } else if (first_node(pgrp) != nullptr) {
      // The chain is in the order of the waits (newest first): the most urgent waiter is
      // the one with the lowest priority number on it.
      OS_FLAG_NODE *urgent = first_node(pgrp);
      for (OS_FLAG_NODE *pnode = urgent; pnode != nullptr;
           pnode = static_cast<OS_FLAG_NODE *>(pnode->OSFlagNodeNext)) {
        if (static_cast<OS_TCB *>(pnode->OSFlagNodeTCB)->OSTCBPrio <
            static_cast<OS_TCB *>(urgent->OSFlagNodeTCB)->OSTCBPrio) {
          urgent = pnode;
        }
      }
      flag_wait_end(urgent, OS_PEND_ABORT);
      ended = 1u;
    }
    OS_CPU_SR_RestoreInline(sr);
  }
  *perr = OS_E_NONE;
  if (ended != 0u || readied) {
    OS_Sched();
  }
  return ended;
}

}  // extern "C"
