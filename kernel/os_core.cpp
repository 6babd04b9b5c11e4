// Kernel core: initialisation and start, the scheduler and its lock, interrupt nesting,
// event wait lists, the idle and statistics tasks.
#include "os.h"
#include "os_hot.h"

#include "cpu.h"
#include "periph.h"

extern "C" void Mem_Init(void);  // memory library (lib_mem)

// This module reaches the hot globals through their record (os.h).
using os_hot::hot;

// ---------------------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------------------
extern "C" {
os_kernel_hot OSKernelHot;

OS_STK           OSTaskIdleStk[OS_CONF_SYS_STK_SIZE];
OS_STK           OSTaskStatStk[OS_CONF_SYS_STK_SIZE];
}

// Each global's own symbol, at its place in OSKernelHot (os.h).
#define OS_HOT_NAME(name) OS_RECORD_SYMBOL(OSKernelHot, os_kernel_hot, name)
namespace {
[[gnu::used]] void os_hot_names() {
  OS_HOT_NAME(OSRdyTbl);
  OS_HOT_NAME(OSTCBCur);
  OS_HOT_NAME(OSTCBHighRdy);
  OS_HOT_NAME(OSPrioCur);
  OS_HOT_NAME(OSPrioHighRdy);
  OS_HOT_NAME(OSRdyGrp);
  OS_HOT_NAME(OSTickStepState);
  OS_HOT_NAME(OSIntNesting);
  OS_HOT_NAME(OSRunning);
  OS_HOT_NAME(OSLockNesting);
  OS_HOT_NAME(OSTaskCtr);
  OS_HOT_NAME(OSStatRdy);
  OS_HOT_NAME(OSTaskRegNextAvailID);
  OS_HOT_NAME(OSCtxSwCtr);
  OS_HOT_NAME(OSTime);
  OS_HOT_NAME(OSIdleCtr);
  OS_HOT_NAME(OSIdleCtrRun);
  OS_HOT_NAME(OSIdleCtrMax);
  OS_HOT_NAME(OSCPUUsage);
  OS_HOT_NAME(OSTCBList);
  OS_HOT_NAME(OSTCBPrioTbl);
  OS_HOT_NAME(OSTCBFreeList);
  OS_HOT_NAME(OSTCBTbl);
  OS_HOT_NAME(OSEventFreeList);
  OS_HOT_NAME(OSEventTbl);
}
}  // namespace
#undef OS_HOT_NAME

namespace {
// Names are never copied, so they live here for the life of the system.
INT8U os_name_unset[]  = "?";
INT8U os_name_idle[]   = "Tezmo Idle";
INT8U os_name_stat[]   = "Tezmo Stat";

static_assert(sizeof(os_kernel_hot) <= 0xFFFFu, "OS_MemClr takes a 16-bit size");

// OSKernelHot's address as a value of its own, for a routine that reaches every member
// from it: the compiler would otherwise load a second address for some of them.
inline os_kernel_hot *os_hot_base() {
  os_kernel_hot *h = &hot;
  __asm("" : "+r"(h));
  return h;
}

// Clears the members of OSKernelHot from `first` up to, not including, `end`.
template <typename A, typename B> void os_hot_clear(A &first, B &end) {
  INT8U *const from = reinterpret_cast<INT8U *>(&first);
  OS_MemClr(from, static_cast<INT16U>(reinterpret_cast<INT8U *>(&end) - from));
}

// Statistics timing: one measuring period, and the poll interval while waiting to start.
inline constexpr INT32U OS_STAT_PERIOD_TICKS = OS_CONF_TICK_HZ / 10u;  // 100 ms
inline constexpr INT32U OS_STAT_WAIT_TICKS   = OS_CONF_TICK_HZ / 5u;   // 200 ms

}  // namespace

// ---------------------------------------------------------------------------------------
// Initialisation and start
// ---------------------------------------------------------------------------------------
// Its last call a plain one: as a tail call (registers restored, then a branch) it would
// take two bytes more.
extern "C" [[gnu::cold, gnu::optimize("no-optimize-sibling-calls")]] void OSInit(void) {
  OSInitHookBegin();
  OS_InitMisc();
  OS_InitRdyList();
  OS_InitTCBList();
  OS_InitEventList();
  OS_FlagInit();
  OS_MemInit();
  OS_QInit();
  OS_InitTaskIdle();
  OS_InitTaskStat();
  OSTmr_Init();
  OSInitHookEnd();
  OSDebugInit();
}

// The first three steps each clear their stretch of OSKernelHot (os.h).
extern "C" [[gnu::cold]] void OS_InitMisc(void) {
  // OSIntNesting, OSRunning, OSLockNesting, the spare byte, OSTaskCtr, OSStatRdy,
  // OSTaskRegNextAvailID, OSCtxSwCtr, OSTime, OSIdleCtr, OSIdleCtrRun and OSIdleCtrMax.
  static_assert(offsetof(os_kernel_hot, OSCPUUsage) == offsetof(os_kernel_hot, OSIdleCtrMax) + 4u);
  os_hot_clear(hot.OSIntNesting, hot.OSCPUUsage);
}

extern "C" [[gnu::cold]] void OS_InitRdyList(void) {
  // OSRdyTbl, OSTCBCur, OSTCBHighRdy, OSPrioCur, OSPrioHighRdy and OSRdyGrp.
  static_assert(offsetof(os_kernel_hot, OSTickStepState) == offsetof(os_kernel_hot, OSRdyGrp) + 1u);
  os_hot_clear(hot.OSRdyTbl, hot.OSTickStepState);
}

// OSTCBList, OSTCBPrioTbl, OSTCBFreeList and the TCB pool cleared, then the free list
// chained from the last TCB down, so each one's successor is the one chained before it and
// the lowest-addressed TCB ends at the head.
extern "C" [[gnu::cold]] void OS_InitTCBList(void) {
  static_assert(offsetof(os_kernel_hot, OSEventFreeList) ==
                offsetof(os_kernel_hot, OSTCBTbl) + sizeof(hot.OSTCBTbl));
  os_kernel_hot *const h = os_hot_base();
  os_hot_clear(h->OSTCBList, h->OSEventFreeList);
  OS_TCB *next = nullptr;
  for (OS_TCB *ptcb = &h->OSTCBTbl[OS_CONF_TCB_POOL]; ptcb-- != h->OSTCBTbl;) {
    ptcb->OSTCBNext     = next;
    ptcb->OSTCBTaskName = os_name_unset;
    next = ptcb;
  }
  h->OSTCBFreeList = next;
}

// The event pool is built like the other pools of control blocks (OS_PoolInit): every
// block cleared (free: OS_EVT_UNUSED), named "?" and chained through OSEventPtr.
extern "C" [[gnu::cold]] void OS_InitEventList(void) {
  static_assert(OS_EVT_UNUSED == 0u && offsetof(OS_EVENT, OSEventType) == 0u);
  constexpr INT32U shape = OS_PoolShape(OS_CONF_EVENT_POOL, sizeof(OS_EVENT),
                                        offsetof(OS_EVENT, OSEventPtr),
                                        offsetof(OS_EVENT, OSEventName), OS_EVT_UNUSED);
  // The pool lies right after its free list's head in OSKernelHot: from the head's
  // address, held as a value of its own, the pool is one short add away.
  static_assert(offsetof(os_kernel_hot, OSEventTbl) ==
                offsetof(os_kernel_hot, OSEventFreeList) + sizeof(OS_EVENT *));
  OS_EVENT **head = &hot.OSEventFreeList;
  __asm("" : "+r"(head));
  OS_PoolInit(reinterpret_cast<OS_EVENT *>(head + 1), shape, os_name_unset, head);
}

// The kernel's own tasks (idle, statistics, timer): each on its stack of
// OS_CONF_SYS_STK_SIZE entries, checked and cleared, and named; the identifier follows
// from the priority (OS_SysTaskId).
extern "C" [[gnu::cold]] void OS_InitTaskSys(void (*task)(void *p_arg), OS_STK *pbos, INT8U prio,
                                             INT8U *pname) {
  alignas(4) INT8U err;  // word-aligned in the frame: its address is one short add from sp
  (void)OSTaskCreateExt(task, nullptr, &pbos[OS_CONF_SYS_STK_SIZE - 1u], prio,
                        OS_SysTaskId(prio), pbos, OS_CONF_SYS_STK_SIZE, nullptr,
                        OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  OSTaskNameSet(prio, pname, &err);
}

extern "C" [[gnu::cold]] void OS_InitTaskIdle(void) {
  static_assert(OS_SysTaskId(OS_CONF_IDLE_PRIO) == 0xFFFFu);
  OS_InitTaskSys(OS_TaskIdle, OSTaskIdleStk, OS_CONF_IDLE_PRIO, os_name_idle);
}

extern "C" [[gnu::cold]] void OS_InitTaskStat(void) {
  static_assert(OS_SysTaskId(OS_CONF_STAT_PRIO) == 0xFFFEu);
  OS_InitTaskSys(OS_TaskStat, OSTaskStatStk, OS_CONF_STAT_PRIO, os_name_stat);
}

extern "C" [[gnu::cold]] INT8U OS_TCBInit(INT8U prio, OS_STK *ptos, OS_STK *pbos, INT16U id, INT32U stk_size,
                            void *pext, INT16U opt) {
  OS_TCB *ptcb;
  OS_TCB *const creator = hot.OSTCBCur;  // the calling task; null before the start
  {
    OS_CriticalSection cs;
    ptcb = hot.OSTCBFreeList;
    if (ptcb == nullptr) {
      return OS_E_NO_FREE_TCB;
    }
    hot.OSTCBFreeList = ptcb->OSTCBNext;
    // Noted in the creating task's TCB until it is published (os_task.cpp), so that
    // deleting the creator meanwhile returns it to the free list.
    if (creator != nullptr) {
      creator->OSTCBCreateTCB  = ptcb;
      creator->OSTCBCreateStep = OS_CREATE_TCB;
    }
  }

  // The TCB is private until it is published below; the priority stays reserved by the
  // placeholder meanwhile, so every other service refuses it as a create under way.
  // The first six fields from the arguments, then the rest cleared (no event, message,
  // delay, counters or registers; no predecessor on the task list), then the fields of the
  // rest that start non-zero. The arguments are stored before the call, so they need not
  // be kept across it.
  ptcb->OSTCBStkPtr        = ptos;
  ptcb->OSTCBExtPtr        = pext;
  ptcb->OSTCBStkBottom     = pbos;
  ptcb->OSTCBStkSize       = stk_size;
  ptcb->OSTCBOpt           = opt;
  ptcb->OSTCBId            = id;
  constexpr std::size_t rest = offsetof(OS_TCB, OSTCBId) + sizeof(INT16U);  // from OSTCBNext
  static_assert(offsetof(OS_TCB, OSTCBNext) >= rest && offsetof(OS_TCB, OSTCBNext) < rest + 8u);
  OS_MemClr(reinterpret_cast<INT8U *>(ptcb) + rest, static_cast<INT16U>(sizeof(OS_TCB) - rest));
  static_assert(OS_TS_READY == 0u && OS_PEND_OK == 0u, "a cleared TCB is ready, its last wait ok");
  // OSTCBPrio, OSTCBX, OSTCBY and OSTCBBitX side by side, built as one word (little-
  // endian); then OSTCBBitY.
  static_assert(offsetof(OS_TCB, OSTCBX) == offsetof(OS_TCB, OSTCBPrio) + 1u &&
                offsetof(OS_TCB, OSTCBY) == offsetof(OS_TCB, OSTCBPrio) + 2u &&
                offsetof(OS_TCB, OSTCBBitX) == offsetof(OS_TCB, OSTCBPrio) + 3u);
  const unsigned x = prio & 0x07u;
  const unsigned y = prio >> 3u;
  const INT32U prio_xy = prio | x << 8u | y << 16u | (1u << x) << 24u;
  __builtin_memcpy(&ptcb->OSTCBPrio, &prio_xy, sizeof prio_xy);
  ptcb->OSTCBBitY          = static_cast<OS_PRIO>(1u << y);
  ptcb->OSTCBTaskName      = os_name_unset;

  // Both hooks run before the task is published: after it, a more urgent task may already
  // have deleted it. Publishing, linking, counting and readying are one critical section,
  // so no caller at any level ever sees a task that is in OSTCBPrioTbl but not yet on
  // OSTCBList, counted and ready.
  OSTCBInitHook(ptcb);
  OSTaskCreateHook(ptcb);
  if (creator != nullptr) {
    creator->OSTCBCreateStep = OS_CREATE_HOOKED;  // a byte store: no section needed
  }
  {
    OS_CriticalSection cs;
    if (creator != nullptr) {
      creator->OSTCBCreateStep = OS_CREATE_NONE;
    }
    hot.OSTCBPrioTbl[prio] = ptcb;
    ptcb->OSTCBNext = hot.OSTCBList;
    if (hot.OSTCBList != nullptr) {
      hot.OSTCBList->OSTCBPrev = ptcb;
    }
    hot.OSTCBList = ptcb;
    OS_PrioMapSet(hot.OSRdyGrp, hot.OSRdyTbl, ptcb);
    hot.OSTaskCtr++;
  }
  return OS_E_NONE;
}

extern "C" [[gnu::cold]] void OSStart(void) {
  if (hot.OSRunning != 0u) {
    return;
  }
  OS_SchedNew();
  hot.OSPrioCur    = hot.OSPrioHighRdy;
  hot.OSTCBHighRdy = hot.OSTCBPrioTbl[hot.OSPrioHighRdy];
  hot.OSTCBCur     = hot.OSTCBHighRdy;

  SysTickIntRegister(OS_CPU_SysTickHandler);
  SysTickPeriodSet(SysCtlClockGet() / OS_CONF_TICK_HZ);
  CPU_Init();
  Mem_Init();
  SysTickEnable();
  OSStartHighRdy();
}

// From the end down: the count is the index, and the loop keeps no pointer of its own
// (a signed index: a size of 0 starts it at -1, so nothing is cleared).
extern "C" [[gnu::cold]] void OS_MemClr(INT8U *pdest, INT16U size) {
  for (int n = size - 1; n >= 0; --n) {
    pdest[n] = 0u;
  }
}

// ---------------------------------------------------------------------------------------
// Scheduler, locking and interrupt nesting
// ---------------------------------------------------------------------------------------
// Out of line: OSStart calls it, so every image keeps it.
extern "C" [[gnu::noinline]] void OS_SchedNew(void) { (void)os_hot::sched_new(); }

namespace {
// The end of OS_Sched and OSIntExit, one copy for both: the pick, the switch request (the
// port's store inlined; from a task and from a handler it is the same request) and the end
// of the critical section that the caller entered with sr. A leaf that saves no register:
// a task switched away in OS_Sched resumes at its return. h is OSKernelHot, whose address
// the caller holds already. It shares OS_Sched's section (both are in every image), so
// that OS_Sched's tail call to it is a short branch.
[[gnu::noipa, gnu::section(".text.OS_Sched")]] void os_sched_pick_leave(os_kernel_hot &h, OS_CPU_SR sr) {
  if (os_hot::sched_pick(h)) {
    OS_CPU_CtxSwRequest();
  }
  OS_CPU_SR_RestoreInline(sr);
}
}  // namespace

// Before the first task runs there is no context to switch from: an interrupt handler
// posting an event in that window (interrupts unmasked before OSStart) must not pend a
// switch that would start a task early, so OSRunning is part of the test.
// The kernel's hot paths use the same steps inline (os_hot::sched).
extern "C" [[gnu::noinline, gnu::section(".text.OS_Sched")]] void OS_Sched(void) {
  if (os_hot::may_switch()) {
    os_sched_pick_leave(hot, OS_CPU_SR_SaveInline());
  }
}

extern "C" void OSIntEnter(void) { OSIntEnterInline(); }

// The tick handler counts its nesting even before the first task starts; the count is
// lowered then too, or a tick taken just before the start would leave the kernel at
// interrupt level for good. Nothing is scheduled before the start.
extern "C" void OSIntExit(void) {
  const OS_CPU_SR sr = OS_CPU_SR_SaveInline();
  // The record's address, in the register that hands it to os_sched_pick_leave.
  os_kernel_hot *const h = os_hot_base();
  // The nesting count is the low byte of the word of os_hot::may_switch: lowered there,
  // the word tells at once whether this is task level again, unlocked and running.
  const INT32U word = os_hot::run_word(*h);
  // The common case first, the outermost handler ending with the scheduler unlocked: the
  // word less its expected value is the nesting count to store.
  const INT32U rest = os_hot::run_word_past_outermost(word);
  if (rest == 0u) {
    h->OSIntNesting = static_cast<INT8U>(rest);
  } else if ((word & 0xFFu) != 0u) {
    // Lowered, and not to task level unlocked (rest would be 0): no switch. The low
    // byte of rest is the count less one, as the low byte of 0x101 is 1.
    h->OSIntNesting = static_cast<INT8U>(rest);
    OS_CPU_SR_RestoreInline(sr);
    return;
  } else if (rest != OS_HOT_RUN_WORD - (OS_HOT_RUN_WORD + 1u)) {
    // The count was 0 already, so nothing to lower, and the word is not OS_HOT_RUN_WORD
    // (rest, the word less 0x101, would be all ones): locked or not running.
    OS_CPU_SR_RestoreInline(sr);
    return;
  }
  os_sched_pick_leave(*h, sr);
}

extern "C" void OSSchedLock(void) {
  if (hot.OSRunning == 1u) {
    OS_CriticalSection cs;
    if (hot.OSIntNesting == 0u && hot.OSLockNesting < 255u) {
      hot.OSLockNesting++;
    }
  }
}

extern "C" void OSSchedUnlock(void) {
  if (hot.OSRunning != 1u) {
    return;
  }
  const OS_CPU_SR sr = OS_CPU_SR_SaveInline();
  const unsigned lock = hot.OSLockNesting;
  if (hot.OSIntNesting == 0u && lock > 0u) {
    const unsigned rest = lock - 1u;  // 0..254: a byte as it is
    hot.OSLockNesting = static_cast<INT8U>(rest);
    if (rest == 0u) {  // unlocked: the section ends, then the scheduler runs
      OS_CPU_SR_RestoreInline(sr);
      OS_Sched();
      return;
    }
  }
  OS_CPU_SR_RestoreInline(sr);
}

// ---------------------------------------------------------------------------------------
// Event wait lists (callers hold a critical section)
// ---------------------------------------------------------------------------------------
// OSEventGrp and OSEventTbl cleared together with the padding up to OSEventName, in
// aligned stores: a halfword at the group's offset (2 more than a multiple of 4), then
// words. Byte by byte the board would need a byte store and two unaligned word stores.
extern "C" [[gnu::cold]] void OS_EventWaitListInit(OS_EVENT *pevent) {
  constexpr std::size_t from = offsetof(OS_EVENT, OSEventGrp);
  constexpr std::size_t end  = offsetof(OS_EVENT, OSEventName);
  static_assert(offsetof(OS_EVENT, OSEventTbl) == from + 1u && from % 4u == 2u &&
                end % 4u == 0u && alignof(OS_EVENT) % 4u == 0u);
  INT8U *const grp = reinterpret_cast<INT8U *>(pevent) + from;
  __builtin_memset(grp, 0, 2u);
  __builtin_memset(__builtin_assume_aligned(grp + 2u, 4u), 0, end - from - 2u);
}

// The exported routine serves the rare waits (a waiter of several events); the post paths
// hand over with the inline steps (os_hot::event_task_rdy), so this one is built for size.
extern "C" [[gnu::cold]] INT8U OS_EventTaskRdy(OS_EVENT *pevent, void *pmsg, INT8U msk,
                                               INT8U pend_stat) {
  const os_hot::event_waiter w = os_hot::event_top_waiter(pevent);
  OS_TCB *const ptcb = w.ptcb;
  ptcb->OSTCBDly      = 0u;
  ptcb->OSTCBMsg      = pmsg;
  const INT8U stat = static_cast<INT8U>(ptcb->OSTCBStat & ~msk);
  os_hot::set_stat_pend(ptcb, stat, pend_stat);
  if ((stat & OS_TS_SUSPENDED) == 0u) {
    OS_PrioMapSet(hot.OSRdyGrp, hot.OSRdyTbl, ptcb);
  }
  OS_EventTaskRemove(ptcb, pevent);
  OS_EVENT **const multi = ptcb->OSTCBEventMultiPtr;
  if (multi != nullptr) {
    OS_EventTaskRemoveMulti(ptcb, multi);
    ptcb->OSTCBEventPtr = pevent;
  }
  return static_cast<INT8U>(w.prio);
}

extern "C" [[gnu::cold]] void OS_EventTaskWait(OS_EVENT *pevent) { os_hot::event_task_wait(pevent); }

extern "C" [[gnu::noinline, gnu::cold]] void OS_EventTaskRemove(OS_TCB *ptcb, OS_EVENT *pevent) {
  OS_PrioMapClr(pevent->OSEventGrp, pevent->OSEventTbl, ptcb);
  ptcb->OSTCBEventPtr = nullptr;
}

// One removal per event; the task's OSTCBEventPtr is left as it was.
extern "C" [[gnu::cold]] void OS_EventTaskRemoveMulti(OS_TCB *ptcb, OS_EVENT **pevents_multi) {
  OS_EVENT *const kept = ptcb->OSTCBEventPtr;
  for (OS_EVENT **pp = pevents_multi; *pp != nullptr; ++pp) {
    OS_EventTaskRemove(ptcb, *pp);
  }
  ptcb->OSTCBEventPtr = kept;
}

extern "C" [[gnu::cold]] void OSEventNameSet(OS_EVENT *pevent, INT8U *pname, INT8U *perr) {
  INT8U err = OS_E_NAME_SET_IN_ISR;
  if (hot.OSIntNesting == 0u) {
    err = OS_E_EVENT_KIND;
    if (static_cast<INT8U>(pevent->OSEventType - 1u) < 4u) {  // kinds 1 to 4
      // One aligned word store: a reader sees the old name or the new one, never a mix,
      // so no critical section is needed.
      pevent->OSEventName = pname;
      err = OS_E_NONE;
    }
  }
  *perr = err;
}

// ---------------------------------------------------------------------------------------
// Idle and statistics tasks
// ---------------------------------------------------------------------------------------
extern "C" void OS_TaskIdle(void *p_arg) {
  (void)p_arg;
  for (;;) {
    {
      OS_CriticalSection cs;
      hot.OSIdleCtr = hot.OSIdleCtr + 1u;
    }
    OSTaskIdleHook();
  }
}

extern "C" [[gnu::cold]] void OS_TaskStat(void *p_arg) {
  (void)p_arg;
  while (hot.OSStatRdy == 0u) {
    OSTimeDly(OS_STAT_WAIT_TICKS);
  }
  const INT32U ref = hot.OSIdleCtrMax;
  const INT32U max = ref / 100u;
  hot.OSIdleCtrMax = max;
  // A reference below 100 loops gives no usable unit. There is no resume service, so
  // the suspend is for good; the loop only guards against a division by zero below.
  while (hot.OSIdleCtrMax == 0u) {
    hot.OSCPUUsage = 0u;
    (void)OSTaskSuspend(OS_PRIO_CALLER);
  }
  // The first period reports 0 %: the count starts at the reference, at least 100 units.
  // One word store: the idle task's count (raised in a critical section) is replaced
  // whole, before or after a raise, so no section is needed.
  hot.OSIdleCtr = ref;
  for (;;) {
    {
      OS_CriticalSection cs;
      hot.OSIdleCtrRun = hot.OSIdleCtr;
      hot.OSIdleCtr    = 0u;
    }
    // More idle loops than the reference allows mean an idle period: clamp at 0 %.
    const INT32U idle_pct = hot.OSIdleCtrRun / hot.OSIdleCtrMax;
    hot.OSCPUUsage = static_cast<INT8U>(100u - (idle_pct < 100u ? idle_pct : 100u));
    OSTaskStatHook();
    OS_TaskStatStkChk();
    OSTimeDly(OS_STAT_PERIOD_TICKS);
  }
}

extern "C" [[gnu::cold]] void OS_TaskStatStkChk(void) {
  // The priority table's own address, held as a value: each entry is then one indexed load.
  OS_TCB **prio_tbl = hot.OSTCBPrioTbl;
  __asm("" : "+r"(prio_tbl));
  for (INT8U prio = 0u; prio <= OS_CONF_LOWEST_PRIO; ++prio) {
    OS_STK_DATA stk_data;
    if (OSTaskStkChk(prio, &stk_data) == OS_E_NONE) {
      OS_TCB *const ptcb = prio_tbl[prio];
      if (OS_TCBIsReal(ptcb)) {
        ptcb->OSTCBStkBase = ptcb->OSTCBStkBottom + ptcb->OSTCBStkSize;
        ptcb->OSTCBStkUsed = stk_data.OSUsed;
      }
    }
  }
}

extern "C" void OS_Dummy(void) {}
