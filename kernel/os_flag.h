// Event-flag groups and message-queue control blocks: the pools built at start-up, the
// removal of a task's flag wait node when the task is deleted, and the event-flag services.
#pragma once

#include "os.h"

struct os_flag_grp {
  INT8U    OSFlagType;      // OS_EVT_UNUSED while free
  void    *OSFlagWaitList;  // free: next free group; in use: first OS_FLAG_NODE, or null
  OS_FLAGS OSFlagFlags;
  // The judgment of the waiters under way (os_flag.cpp), one step per critical section:
  // the flags the waiters of the round are judged against, the next node to judge (null:
  // the round is over) and a satisfied node whose task is still to be readied. None under
  // way: both nodes null.
  OS_FLAGS OSFlagRoundFlags;
  const char *OSFlagName;   // caller-owned, never copied; "?" until named
  void    *OSFlagJudgeNext;
  void    *OSFlagReadyNode;
};
typedef struct os_flag_grp OS_FLAG_GRP;

// One task's wait on a flag group.
struct os_flag_node {
  void    *OSFlagNodeNext;     // next node of the same group, or null
  void    *OSFlagNodePrev;     // previous node, or null for the group's first
  void    *OSFlagNodeTCB;      // the waiting OS_TCB; its OSTCBFlagNode points back here
  void    *OSFlagNodeFlagGrp;  // the OS_FLAG_GRP waited on
  OS_FLAGS OSFlagNodeFlags;    // flag bits waited for
  INT8U    OSFlagNodeWaitType; // how they are waited for
};
typedef struct os_flag_node OS_FLAG_NODE;

struct os_q {
  struct os_q *OSQPtr;  // next free control block while free
  void       **OSQStart;
  void       **OSQEnd;
  void       **OSQIn;
  void       **OSQOut;
  INT16U       OSQSize;
  INT16U       OSQEntries;
};
typedef struct os_q OS_Q;

// Layouts on the 32-bit target, as a debugger reads them.
static_assert(sizeof(void *) != 4 ||
              (sizeof(OS_FLAG_GRP) == 24 && sizeof(OS_FLAG_NODE) == 20 && sizeof(OS_Q) == 24),
              "layouts on the 32-bit target, as a debugger reads them");

#ifdef __cplusplus
extern "C" {
#endif
extern OS_FLAG_GRP  OSFlagTbl[OS_CONF_FLAG_POOL];
extern OS_FLAG_GRP *OSFlagFreeList;
extern OS_Q         OSQTbl[OS_CONF_Q_POOL];
extern OS_Q        *OSQFreeList;

#ifdef __cplusplus
}
#endif

// Wait types of OSFlagPend and OSFlagAccept: all or any of the bits named, set or clear;
// OS_FLAG_CONSUME added takes the bits that satisfied the wait (clears the set ones, sets
// the clear ones) in the same critical section.
#ifdef __cplusplus
inline constexpr INT8U OS_FLAG_WAIT_CLR_ALL = 0u;
inline constexpr INT8U OS_FLAG_WAIT_CLR_ANY = 1u;
inline constexpr INT8U OS_FLAG_WAIT_SET_ALL = 2u;
inline constexpr INT8U OS_FLAG_WAIT_SET_ANY = 3u;
inline constexpr INT8U OS_FLAG_CONSUME      = 0x80u;
#else
#define OS_FLAG_WAIT_CLR_ALL ((INT8U)0u)
#define OS_FLAG_WAIT_CLR_ANY ((INT8U)1u)
#define OS_FLAG_WAIT_SET_ALL ((INT8U)2u)
#define OS_FLAG_WAIT_SET_ANY ((INT8U)3u)
#define OS_FLAG_CONSUME      ((INT8U)0x80u)
#endif

// Options of OSFlagPost.
#ifdef __cplusplus
inline constexpr INT8U OS_FLAG_CLR = 0u;
inline constexpr INT8U OS_FLAG_SET = 1u;
#else
#define OS_FLAG_CLR ((INT8U)0u)
#define OS_FLAG_SET ((INT8U)1u)
#endif

#ifdef __cplusplus
extern "C" {
#endif
// Task level. A group with the initial flags; null at interrupt level or when the pool is
// exhausted.
CPU_NODISCARD OS_FLAG_GRP *OSFlagCreate(OS_FLAGS flags);
// Task level. Waits at most `timeout` ticks (0: for ever) until the group's flags satisfy
// `wait_type` for the bits of `flags`. Returns the bits that satisfied the wait (as they
// were before a consumption), 0 with a code other than OS_E_NONE when it was not met.
OS_FLAGS OSFlagPend(OS_FLAG_GRP *pgrp, OS_FLAGS flags, INT8U wait_type, INT32U timeout,
                    INT8U *perr);
// Task or interrupt level. Sets (OS_FLAG_SET) or clears (OS_FLAG_CLR) the bits of `flags`
// and readies every waiter the new flags satisfy; the bits of the consuming ones are taken
// once all of them have been readied. Returns the group's flags afterwards.
OS_FLAGS OSFlagPost(OS_FLAG_GRP *pgrp, OS_FLAGS flags, INT8U opt, INT8U *perr);
// Task or interrupt level. OSFlagPend without the wait: OS_E_FLAG_NOT_RDY and 0 when the
// condition is not met.
OS_FLAGS OSFlagAccept(OS_FLAG_GRP *pgrp, OS_FLAGS flags, INT8U wait_type, INT8U *perr);
// Task or interrupt level. The group's flags.
OS_FLAGS OSFlagQuery(OS_FLAG_GRP *pgrp, INT8U *perr);
// Task level, like OSEventNameSet: the name is never copied.
void OSFlagNameSet(OS_FLAG_GRP *pgrp, const char *pname, INT8U *perr);
// Task level. Deletes the group and returns it to the pool: with OS_DEL_NO_PEND only when
// no task waits (else OS_E_TASK_WAITING), with OS_DEL_ALWAYS readying every waiter, whose
// pend reports OS_E_PEND_DELETED and returns 0; each waiter's node is taken out of the
// group. Null once deleted, else pgrp with the refusal in *perr.
OS_FLAG_GRP *OSFlagDel(OS_FLAG_GRP *pgrp, INT8U opt, INT8U *perr);
// Task or interrupt level. Ends the wait of the most urgent waiter (OS_PEND_OPT_NONE) or of
// every waiter (OS_PEND_OPT_BROADCAST), whatever the flags: their pend reports
// OS_E_PEND_ABORTED and returns 0. Returns how many waits were ended.
INT8U OSFlagPendAbort(OS_FLAG_GRP *pgrp, INT8U opt, INT8U *perr);
#ifdef __cplusplus
}
#endif
