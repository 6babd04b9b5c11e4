// Event-flag group pool and wait-node removal.
#include "os.h"

namespace {
INT8U os_flag_unnamed[] = "?";
static_assert(sizeof(OSFlagTbl) <= 0xFFFFu, "OS_MemClr takes a 16-bit size");
}  // namespace

extern "C" {

OS_FLAG_GRP  OSFlagTbl[OS_CONF_FLAG_POOL];
OS_FLAG_GRP *OSFlagFreeList;

void OS_FlagInit(void) {
  OS_MemClr(reinterpret_cast<INT8U *>(&OSFlagTbl), static_cast<INT16U>(sizeof(OSFlagTbl)));
  for (INT16U i = 0; i < OS_CONF_FLAG_POOL; ++i) {
    OS_FLAG_GRP &grp   = OSFlagTbl[i];
    grp.OSFlagType     = OS_EVT_UNUSED;
    grp.OSFlagWaitList = (i + 1u < OS_CONF_FLAG_POOL) ? &OSFlagTbl[i + 1u] : nullptr;
    grp.OSFlagName     = os_flag_unnamed;
  }
  OSFlagFreeList = &OSFlagTbl[0];
}

void OS_FlagUnlink(OS_FLAG_NODE *pnode) {
  OS_FLAG_NODE *pnode_prev = static_cast<OS_FLAG_NODE *>(pnode->OSFlagNodePrev);
  OS_FLAG_NODE *pnode_next = static_cast<OS_FLAG_NODE *>(pnode->OSFlagNodeNext);
  if (pnode_prev == nullptr) {
    // First node of its group.
    static_cast<OS_FLAG_GRP *>(pnode->OSFlagNodeFlagGrp)->OSFlagWaitList = pnode_next;
    if (pnode_next != nullptr) {
      pnode_next->OSFlagNodePrev = nullptr;
    }
  } else {
    pnode_prev->OSFlagNodeNext = pnode_next;
    if (pnode_next != nullptr) {
      pnode_next->OSFlagNodePrev = pnode_prev;
    }
  }
  static_cast<OS_TCB *>(pnode->OSFlagNodeTCB)->OSTCBFlagNode = nullptr;
}

}  // extern "C"
