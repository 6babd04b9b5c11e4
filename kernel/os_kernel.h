// Kernel-internal interface: the routines the kernel's modules share, the operations on
// the priority bitmaps and the end of a wait. Applications and modules include "os.h".
#pragma once

#include "os.h"

// How far a task create has come, in its caller's OSTCBCreateStep; each step holds what
// the ones before it hold.
inline constexpr INT8U OS_CREATE_NONE   = 0u;  // no create under way
inline constexpr INT8U OS_CREATE_PRIO   = 1u;  // OSTCBCreatePrio holds the placeholder
inline constexpr INT8U OS_CREATE_TCB    = 2u;  // OSTCBCreateTCB is off the free list
inline constexpr INT8U OS_CREATE_HOOKED = 3u;  // and the create hook has run for it

// True when an OSTCBPrioTbl entry names a real task (neither empty nor reserved).
inline bool OS_TCBIsReal(const OS_TCB *ptcb) {
  return ptcb != nullptr && ptcb != static_cast<OS_TCB *>(OS_TCB_PLACEHOLDER);
}

// The two operations on a priority bitmap (the ready bitmap, or an event's wait list):
// enter the task of ptcb, or take it out, clearing the group bit only once its row is
// empty. Callers hold a critical section.
// The TCB fields are read once into locals: the bitmaps' byte stores may alias them.
// OSTCBY, OSTCBBitX and OSTCBBitY are read in one aligned word (little-endian): OSTCBY is
// its low byte, OSTCBBitX its second, OSTCBBitY its third. OS_MapBitX and OS_MapBitY leave
// the word's higher bytes above the bit; the bitmaps' byte stores drop them, and below a
// bit cleared out of a byte they are zero.
static_assert(offsetof(OS_TCB, OSTCBY) % 4u == 0u &&
              offsetof(OS_TCB, OSTCBBitX) == offsetof(OS_TCB, OSTCBY) + 1u &&
              offsetof(OS_TCB, OSTCBBitY) == offsetof(OS_TCB, OSTCBY) + 2u);
inline INT32U OS_TCBMapWord(const OS_TCB *ptcb) {
  INT32U w;
  __builtin_memcpy(&w, &ptcb->OSTCBY, sizeof w);
  return w;
}
inline unsigned OS_MapY(INT32U w) { return w & 0xFFu; }
inline INT32U OS_MapBitX(INT32U w) { return w >> 8u; }
inline INT32U OS_MapBitY(INT32U w) { return w >> 16u; }

// Sets a task's priority and its bitmap fields: OSTCBPrio, OSTCBX, OSTCBY and OSTCBBitX
// side by side as one word (little-endian); then OSTCBBitY. OS_TCBInit and the priority
// change use it.
// The bitmaps and OSTCBPrioTbl are the caller's.
inline void OS_TCBSetPrio(OS_TCB *ptcb, unsigned prio) {
  static_assert(offsetof(OS_TCB, OSTCBX) == offsetof(OS_TCB, OSTCBPrio) + 1u &&
                offsetof(OS_TCB, OSTCBY) == offsetof(OS_TCB, OSTCBPrio) + 2u &&
                offsetof(OS_TCB, OSTCBBitX) == offsetof(OS_TCB, OSTCBPrio) + 3u);
  const unsigned x = prio & 7u;
  const unsigned y = prio >> 3u;
  const INT32U prio_xy = prio | x << 8u | y << 16u | (1u << x) << 24u;
  __builtin_memcpy(&ptcb->OSTCBPrio, &prio_xy, sizeof prio_xy);
  ptcb->OSTCBBitY = static_cast<OS_PRIO>(1u << y);
}

inline void OS_PrioMapSet(OS_PRIO &grp, OS_PRIO (&tbl)[OS_RDY_TBL_SIZE], const OS_TCB *ptcb) {
  const INT32U w = OS_TCBMapWord(ptcb);
  const unsigned y = OS_MapY(w);
  grp = static_cast<OS_PRIO>(grp | OS_MapBitY(w));
  tbl[y] = static_cast<OS_PRIO>(tbl[y] | OS_MapBitX(w));
}
inline void OS_PrioMapClr(OS_PRIO &grp, OS_PRIO (&tbl)[OS_RDY_TBL_SIZE], const OS_TCB *ptcb) {
  const INT32U w = OS_TCBMapWord(ptcb);
  const unsigned y = OS_MapY(w);
  const unsigned row = tbl[y] & ~OS_MapBitX(w);  // a byte: the higher bits are 0
  tbl[y] = static_cast<OS_PRIO>(row);
  if (row == 0u) {
    grp = static_cast<OS_PRIO>(grp & ~OS_MapBitY(w));
  }
}
static_assert(OS_EVENT_TBL_SIZE == OS_RDY_TBL_SIZE, "wait lists are laid out like the ready bitmap");

// The most urgent priority of the ready bitmap (meaningless when it is empty, which it
// never is once the idle task exists). Read as a 64-bit number in memory order (little-
// endian), the bitmap has priority 8y + x at bit 8y + x (row y, bit x), so the most
// urgent ready priority is its count of trailing zeros: the low word's, which is 32 when
// no priority below 32 is ready, plus then the high word's.
static_assert(OS_RDY_TBL_SIZE == 8u && std::endian::native == std::endian::little);
inline unsigned OS_RdyHighest() {
  INT32U low;
  __builtin_memcpy(&low, &OSRdyTbl[0], sizeof low);
  unsigned prio = static_cast<unsigned>(std::countr_zero(low));
  if (low == 0u) {
    INT32U high;
    __builtin_memcpy(&high, &OSRdyTbl[4], sizeof high);
    prio += static_cast<unsigned>(std::countr_zero(high));
  }
  return prio;
}

// The ready bitmap's two operations for a task (callers hold a critical section). They
// keep OSPrioHighRdy the most urgent ready priority at all times: entering a task is one
// compare, taking one out searches again only when it was the most urgent. So the
// scheduler decides a switch by comparing OSPrioHighRdy with OSPrioCur. Every change of
// the ready bitmap goes through these (or sets OSPrioHighRdy from OS_RdyHighest).
extern "C" void OS_SchedNew(void);

// The caller runs at interrupt level: a handler, bracketed or not (the processor says so).
inline bool OS_IntLevel() { return OS_CPU_IntActive() != 0u; }

// A task of priority prio has become ready: OSPrioHighRdy stays the most urgent.
inline void OS_RdyHighLower(INT8U prio) {
  if (prio < OSPrioHighRdy) {
    OSPrioHighRdy = prio;
  }
}
inline void OS_RdyEnter(const OS_TCB *ptcb) {
  OS_PrioMapSet(OSRdyGrp, OSRdyTbl, ptcb);
  OS_RdyHighLower(ptcb->OSTCBPrio);
}
inline void OS_RdyLeave(const OS_TCB *ptcb) {
  OS_PrioMapClr(OSRdyGrp, OSRdyTbl, ptcb);
  if (ptcb->OSTCBPrio == OSPrioHighRdy) {
    OS_SchedNew();
  }
}

// The list of counting tasks (OSTCBDlyList), so that the tick visits only those: every
// task whose OSTCBDly is not 0 is on it. A countdown that ends other than by the tick (a
// post, an abort, a resume) only zeroes OSTCBDly; the next tick drops that task from the
// list. A deleted task is taken off at once. Callers hold a critical section.
// OS_DlyStart (os_time.cpp): a countdown of `ticks` (not 0) for a task that has none; the
// task joins at the head unless a tick has not yet dropped it after its last countdown.
extern "C" void OS_DlyStart(OS_TCB *ptcb, INT32U ticks);
// The timeout of a wait that starts: 0 waits without one.
inline void OS_TimeoutStart(OS_TCB *ptcb, INT32U timeout) {
  if (timeout != 0u) {
    OS_DlyStart(ptcb, timeout);
  }
}
// Takes a task off the list of counting tasks (it must be on it); returns the task that
// followed it.
inline OS_TCB *OS_DlyDrop(OS_TCB *ptcb) {
  OS_TCB **const link = ptcb->OSTCBDlyLink;
  OS_TCB *const next = ptcb->OSTCBDlyNext;
  *link = next;
  if (next != nullptr) {
    next->OSTCBDlyLink = link;
  }
  ptcb->OSTCBDlyLink = nullptr;
  return next;
}

// The identifier of the kernel task at priority prio (idle 63: 65535, statistics 62: 65534,
// timer 61: 65533).
constexpr INT16U OS_SysTaskId(INT8U prio) {
  return static_cast<INT16U>(0xFFFFu - (OS_CONF_LOWEST_PRIO - prio));
}

extern "C" {
// The name "?" of every unnamed object (os_core.cpp).
extern const char OS_NameUnset[2];

// Initialisation (os_core.cpp)
INT8U OS_TCBInit(INT8U prio, OS_STK *ptos, OS_STK *pbos, INT16U id, INT32U stk_size, void *pext,
                 INT16U opt);
void  OS_MemClr(INT8U *pdest, INT16U size);
void  OS_InitMisc(void);
void  OS_InitRdyList(void);
void  OS_InitTCBList(void);
void  OS_InitEventList(void);
void  OS_InitTaskIdle(void);
void  OS_InitTaskStat(void);
void  OS_InitTaskSys(void (*task)(void *p_arg), OS_STK *pbos, INT8U prio, const char *pname);

// Scheduler (os_core.cpp)
void  OS_SchedNew(void);
void  OS_Sched(void);
// The pick and switch request of OS_Sched, for a caller that knows a switch may be made
// (task level, unlocked, running); sr is the mask of the section it entered and that ends.
void  OS_SchedPickLeave(OS_CPU_SR sr);

// Event wait lists (os_core.cpp; callers hold a critical section)
void  OS_EventWaitListInit(OS_EVENT *pevent);
INT8U OS_EventTaskRdy(OS_EVENT *pevent, void *pmsg, INT8U msk, INT8U pend_stat);
void  OS_EventTaskWait(OS_EVENT *pevent);
void  OS_EventTaskRemove(OS_TCB *ptcb, OS_EVENT *pevent);
void  OS_EventTaskRemoveMulti(OS_TCB *ptcb, OS_EVENT **pevents_multi);

// Idle and statistics tasks (os_core.cpp)
void  OS_TaskIdle(void *p_arg);
void  OS_TaskStat(void *p_arg);
void  OS_Dummy(void);

// Task management (os_task.cpp)
void  OS_TaskStkClr(OS_STK *pbos, INT32U size, INT16U opt);
void  OS_TaskReturn(void);
// The statistics task's stack check of every task (OSTCBStkBase, OSTCBStkUsed).
void  OS_TaskStatStkChk(void);
// The OSTCBPrioTbl entry a task service names (OS_PRIO_CALLER: the running task); null for
// a priority out of range, or for OS_PRIO_CALLER before the first task runs. Caller holds
// a critical section.
OS_TCB **OS_TaskSlot(INT8U prio);
// Moves a task to priority prio (os_task_prio.cpp): its ready bit, its bit in the wait
// list of the event it waits on (or still sits on after a timeout), the bitmap fields of
// its TCB, OSPrioCur or OSPrioHighRdy when they name it. OSTCBPrioTbl is the caller's.
// Caller holds a critical section.
void  OS_TaskPrioMove(OS_TCB *ptcb, INT8U prio);

// The pools of the other modules, built by OSInit
void  OS_FlagInit(void);
void  OS_QInit(void);
void  OS_MemInit(void);
void  OSTmr_Init(void);
void  OSDebugInit(void);
// Takes a task's wait node out of its group (os_flag.cpp), for a wait that ends other than
// by a judgment, where none is under way. Caller holds a critical section.
void  OS_FlagUnlink(OS_FLAG_NODE *pnode);

// Object deletion and aborted waits (os_event_del.cpp)
// Ends the wait of the most urgent waiter of an event block (all 0) or of every waiter
// with the outcome pend_stat (OS_PEND_ABORT, OS_PEND_DEL): each is readied unless
// suspended and taken off the list. Returns how many waits it ended. Caller holds a
// critical section and calls OS_Sched after it when the count is not 0.
INT8U OS_EventWaitEnd(OS_EVENT *pevent, INT8U pend_stat, BOOLEAN all);
// The delete of an event block at task level, waiters or not: every waiter's wait ended with
// OS_PEND_DEL (readied unless suspended), two short critical sections per waiter, then the
// block freed (OS_EventFree). The caller holds the section it entered with sr; it is ended
// on return. The scheduler is held from the first unmask on and let go without a switch,
// so the caller calls OS_Sched after it in any case: besides the waiters, a handler in
// between may have readied a task or suspended the caller.
void OS_EventDelAll(OS_EVENT *pevent, OS_CPU_SR sr);
// Puts a deleted event block, its wait list empty, back on the free list. Caller holds a
// critical section.
void  OS_EventFree(OS_EVENT *pevent);
// The refusals every object delete makes first, in their order: an object whose kind byte
// `type` is not `kind` (OS_E_EVENT_KIND), at interrupt level (OS_E_DEL_IN_ISR), an option
// other than OS_DEL_NO_PEND and OS_DEL_ALWAYS (OS_E_OPT_INVALID); OS_E_NONE when none
// applies.
INT8U OS_DelRefusal(INT8U type, INT8U kind, INT8U opt);
// The same for a pend abort, which handlers may call too: the kind, then an option other
// than OS_PEND_OPT_NONE and OS_PEND_OPT_BROADCAST.
INT8U OS_AbortRefusal(INT8U type, INT8U kind, INT8U opt);
// A pend abort of an event block of the kind `kind` (OSSemPendAbort, OSQPendAbort).
INT8U OS_EventPendAbort(OS_EVENT *pevent, INT8U kind, INT8U opt, INT8U *perr);
}  // extern "C"

// Runs the judgment of a flag group's waiters under way, if any, to its end (os_flag.cpp),
// one step per critical section of its own; called outside one. True when one was under
// way (it may have readied tasks: the caller runs the scheduler).
bool OS_FlagSettle(OS_FLAG_GRP *pgrp);
// Enters a critical section in which the group has no judgment under way, running one to
// its end first; returns the section's saved mask. `readied` is set when one was run: it
// may have readied tasks, and the caller runs the scheduler once its section has ended.
OS_CPU_SR OS_FlagEnterSettled(OS_FLAG_GRP *pgrp, bool &readied);

// The code of an outcome that another task gives a wait (an abort, a deletion): the
// outcome with the bits 0x0C added, so that one step maps both and the result is a byte.
inline INT8U OS_PendEndedErr(INT8U pend_stat) {
  constexpr INT8U ended = 0x0Cu;
  static_assert((OS_PEND_ABORT | ended) == OS_E_PEND_ABORTED &&
                (OS_PEND_DEL | ended) == OS_E_PEND_DELETED &&
                ((OS_PEND_ABORT | OS_PEND_DEL) & ended) == 0u);
  return static_cast<INT8U>(pend_stat | ended);
}

// The end of a task's wait on an event block, once the task runs again: the code of the
// wait's outcome, with the task's wait state cleared. A task whose wait timed out is still
// on the wait list (the tick readied it but left it there) and is taken off; an aborted or
// deleted wait was taken off by the service that ended it (the block may be free by now).
// Caller holds a critical section.
// The usual outcome, a post that handed the event over, here; the others out of line
// (OS_EventPendEndOther, os_core.cpp).
extern "C" INT8U OS_EventPendEndOther(OS_TCB *ptcb, OS_EVENT *pevent);
inline INT8U OS_EventPendEnd(OS_TCB *ptcb, OS_EVENT *pevent) {
  if (ptcb->OSTCBStatPend != OS_PEND_OK) [[unlikely]] {
    return OS_EventPendEndOther(ptcb, pevent);
  }
  ptcb->OSTCBStat          = OS_TS_READY;
  ptcb->OSTCBEventPtr      = nullptr;
  ptcb->OSTCBEventMultiPtr = nullptr;
  return OS_E_NONE;
}

// ---------------------------------------------------------------------------------------
// Control-block pools (os_mem.cpp) and the timer module's insides (os_tmr.cpp)
// ---------------------------------------------------------------------------------------
// The shape word of OS_PoolInit: block count (1..255) and size in bytes (whole words, up
// to 255), the offsets of the link and of the name in pointers (below 16 and 32), and the
// kind byte (below 128). A shape out of these ranges does not compile.
void OS_PoolShapeOutOfRange();
consteval INT32U OS_PoolShape(unsigned count, unsigned size, unsigned link_at, unsigned name_at,
                              INT8U kind) {
  constexpr unsigned ptr = sizeof(void *);
  if (count == 0u || count > 255u || size > 255u || size % 4u != 0u || link_at % ptr != 0u ||
      name_at % ptr != 0u || link_at / ptr > 15u || name_at / ptr > 31u || kind > 127u) {
    OS_PoolShapeOutOfRange();
  }
  return count | size << 8u | (link_at / ptr) << 16u | (name_at / ptr) << 20u |
         INT32U{kind} << 25u;
}

extern "C" {
// Builds a pool of control blocks at `tbl` (kernel-internal: the TCB, event, partition,
// flag, queue and timer pools): every byte zeroed, then in each block the byte at offset 0
// set to the shape's kind, the pointer at its name offset to `name` and the pointer at its
// link offset to the following block (the last one's stays null); *head = the first block.
// The name is stored before the link, so both offsets may be the same.
void OS_PoolInit(void *tbl, INT32U shape, const char *name, void *head);

// Length of a zero-terminated name, in bytes before the terminator; saturates at 255.
[[nodiscard]] INT8U OS_StrLen(const char *psrc);
}

// Link kinds of OSTmr_Link: a reload re-arms from the period; any other value is a first start.
inline constexpr INT8U OS_TLINK_FIRST  = 0u;
inline constexpr INT8U OS_TLINK_RELOAD = 1u;

extern "C" {
void  OSTmr_InitTask(void);
void  OSTmr_Task(void *p_arg);
// Wheel operations. Callers keep the timer task from running while they use them.
// Link: first start at OSTmrTime + OSTmrDly (or + OSTmrPeriod when OSTmrDly is 0), reload
// at OSTmrTime + OSTmrPeriod; a distance of 0 counts as 1. Unlink: ptmr must be linked.
void  OSTmr_Link(OS_TMR *ptmr, INT8U type);
void  OSTmr_Unlink(OS_TMR *ptmr);
}
