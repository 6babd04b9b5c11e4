// Event-flag group and message-queue control blocks: the pools built at start-up, and the
// removal of a task's flag wait node when the task is deleted.
#pragma once

#include "os.h"

struct os_flag_grp {
  INT8U    OSFlagType;      // OS_EVT_UNUSED while free
  void    *OSFlagWaitList;  // free: next free group; in use: first OS_FLAG_NODE, or null
  OS_FLAGS OSFlagFlags;
  INT8U   *OSFlagName;      // caller-owned, never copied; "?" until named
};
using OS_FLAG_GRP = os_flag_grp;

// One task's wait on a flag group.
struct os_flag_node {
  void    *OSFlagNodeNext;     // next node of the same group, or null
  void    *OSFlagNodePrev;     // previous node, or null for the group's first
  void    *OSFlagNodeTCB;      // the waiting OS_TCB; its OSTCBFlagNode points back here
  void    *OSFlagNodeFlagGrp;  // the OS_FLAG_GRP waited on
  OS_FLAGS OSFlagNodeFlags;    // flag bits waited for
  INT8U    OSFlagNodeWaitType; // how they are waited for
};
using OS_FLAG_NODE = os_flag_node;

struct os_q {
  struct os_q *OSQPtr;  // next free control block while free
  void       **OSQStart;
  void       **OSQEnd;
  void       **OSQIn;
  void       **OSQOut;
  INT16U       OSQSize;
  INT16U       OSQEntries;
};
using OS_Q = os_q;

// Layouts on the 32-bit target, as a debugger reads them.
static_assert(sizeof(void *) != 4 ||
              (sizeof(OS_FLAG_GRP) == 16 && sizeof(OS_FLAG_NODE) == 20 && sizeof(OS_Q) == 24));

extern "C" {
extern OS_FLAG_GRP  OSFlagTbl[OS_CONF_FLAG_POOL];
extern OS_FLAG_GRP *OSFlagFreeList;
extern OS_Q         OSQTbl[OS_CONF_Q_POOL];
extern OS_Q        *OSQFreeList;

void OS_FlagInit(void);
void OS_QInit(void);
// Takes a task's wait node out of its group. The caller holds a critical section.
void OS_FlagUnlink(OS_FLAG_NODE *pnode);
void OSDebugInit(void);
}
