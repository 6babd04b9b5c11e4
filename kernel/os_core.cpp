// Kernel core: initialisation and start, the scheduler and its lock, interrupt nesting,
// event wait lists, the idle and statistics tasks.
#include "os_hot.h"

#include "cpu.h"
#include "periph.h"

extern "C" void Mem_Init(void);  // memory library (lib_mem)

// ---------------------------------------------------------------------------------------
// Globals, each its own object. On the board the kernel's modules are compiled as one
// unit (kernel/CMakeLists.txt) with its variables in one section, so every routine of them
// reaches these from one anchor address. They lie in the order defined (no_reorder): the
// scheduler's bytes and words first, within reach of the short loads and stores, then the
// task bookkeeping, the pools and the stacks. The PendSV handler relies on OSTCBHighRdy,
// OSPrioCur, OSPrioHighRdy, OSCtxSwCtr and OSTCBPrioTbl at 4, 8, 9, 20 and 52 past
// OSTCBCur (the link checks it).
// ---------------------------------------------------------------------------------------
extern "C" {
[[gnu::no_reorder]] OS_PRIO          OSRdyTbl[OS_RDY_TBL_SIZE];
[[gnu::no_reorder]] OS_TCB          *OSTCBCur;
[[gnu::no_reorder]] OS_TCB          *OSTCBHighRdy;
[[gnu::no_reorder]] INT8U            OSPrioCur;
[[gnu::no_reorder]] INT8U            OSPrioHighRdy;
[[gnu::no_reorder]] OS_PRIO          OSRdyGrp;
[[gnu::no_reorder]] INT8U            OSIntNesting;
[[gnu::no_reorder]] INT8U            OSLockNesting;
[[gnu::no_reorder]] BOOLEAN          OSRunning;
[[gnu::no_reorder]] INT8U            OSTickStepState;
[[gnu::no_reorder]] INT8U            OSTaskCtr;
[[gnu::no_reorder]] BOOLEAN          OSStatRdy;
[[gnu::no_reorder]] INT8U            OSTaskRegNextAvailID;
[[gnu::no_reorder]] INT8U            OSCPUUsage;
[[gnu::no_reorder]] INT32U           OSCtxSwCtr;
[[gnu::no_reorder]] volatile INT32U  OSTime;
[[gnu::no_reorder]] volatile INT32U  OSIdleCtr;
[[gnu::no_reorder]] INT32U           OSIdleCtrRun;
[[gnu::no_reorder]] INT32U           OSIdleCtrMax;
[[gnu::no_reorder]] OS_TCB          *OSTCBList;
[[gnu::no_reorder]] OS_TCB          *OSTCBFreeList;
[[gnu::no_reorder]] OS_EVENT        *OSEventFreeList;
[[gnu::no_reorder]] OS_TCB          *OSTCBPrioTbl[OS_PRIO_COUNT];
[[gnu::no_reorder]] OS_TCB          *OSTCBDlyList;
[[gnu::no_reorder]] OS_TCB           OSTCBTbl[OS_CONF_TCB_POOL];
[[gnu::no_reorder]] OS_EVENT         OSEventTbl[OS_CONF_EVENT_POOL];
[[gnu::no_reorder]] OS_STK           OSTaskIdleStk[OS_CONF_SYS_STK_SIZE];
[[gnu::no_reorder]] OS_STK           OSTaskStatStk[OS_CONF_SYS_STK_SIZE];
}

// The name of everything unnamed (a free block, a task not named yet), shared by the
// modules that reset a name. Names are never copied, so they live for the life of the system.
extern "C" {
const char OS_NameUnset[] = "?";
}

namespace {
const char os_name_idle[] = "Tezmo Idle";
const char os_name_stat[] = "Tezmo Stat";

template <typename T> void os_clear(T &obj) {
  static_assert(sizeof(T) <= 0xFFFFu, "OS_MemClr takes a 16-bit size");
  OS_MemClr(reinterpret_cast<INT8U *>(&obj), static_cast<INT16U>(sizeof(T)));
}

// The TCB that records what a create under way holds (os_task.cpp): the running task's,
// which is the creator whenever a create runs. Before the start there is none, and nothing
// that could delete one: OS_TCBInit then notes its steps in the new TCB itself, private
// until it is published and cleared of them by then.
inline OS_TCB *creator_record(OS_TCB *ptcb) {
  OS_TCB *const cur = OSTCBCur;
  return cur != nullptr ? cur : ptcb;
}

// Statistics timing: one measuring period, and the poll interval while waiting to start.
inline constexpr INT32U OS_STAT_PERIOD_TICKS = OS_CONF_TICK_HZ / 10u;  // 100 ms
inline constexpr INT32U OS_STAT_WAIT_TICKS   = OS_CONF_TICK_HZ / 5u;   // 200 ms

}  // namespace

// ---------------------------------------------------------------------------------------
// Initialisation and start
// ---------------------------------------------------------------------------------------
extern "C" [[gnu::cold]] void OSInit(void) {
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

extern "C" [[gnu::cold]] void OS_InitMisc(void) {
  OSTime               = 0u;
  OSIntNesting         = 0u;
  OSLockNesting        = 0u;
  OSTaskCtr            = 0u;
  OSRunning            = 0u;
  OSCtxSwCtr           = 0u;
  OSIdleCtr            = 0u;
  OSIdleCtrRun         = 0u;
  OSIdleCtrMax         = 0u;
  OSStatRdy            = 0u;
  OSTaskRegNextAvailID = 0u;
}

extern "C" [[gnu::cold]] void OS_InitRdyList(void) {
  OSRdyGrp = 0u;
  __builtin_memset(OSRdyTbl, 0, sizeof OSRdyTbl);
  OSPrioCur     = 0u;
  OSPrioHighRdy = 0u;
  OSTCBCur      = nullptr;
  OSTCBHighRdy  = nullptr;
}

// The priority table cleared, then the TCB pool built like the other pools of control
// blocks (OS_PoolInit): every TCB cleared, named "?" and chained through OSTCBNext, the
// lowest-addressed one at the head.
extern "C" [[gnu::cold]] void OS_InitTCBList(void) {
  os_clear(OSTCBPrioTbl);
  constexpr INT32U shape = OS_PoolShape(OS_CONF_TCB_POOL, sizeof(OS_TCB),
                                        offsetof(OS_TCB, OSTCBNext),
                                        offsetof(OS_TCB, OSTCBTaskName), 0u);
  OS_PoolInit(OSTCBTbl, shape, OS_NameUnset, &OSTCBFreeList);
  OSTCBList    = nullptr;
  OSTCBDlyList = nullptr;
}

// The event pool is built like the other pools of control blocks (OS_PoolInit): every
// block cleared (free: OS_EVT_UNUSED), named "?" and chained through OSEventPtr.
extern "C" [[gnu::cold]] void OS_InitEventList(void) {
  static_assert(OS_EVT_UNUSED == 0u && offsetof(OS_EVENT, OSEventType) == 0u);
  constexpr INT32U shape = OS_PoolShape(OS_CONF_EVENT_POOL, sizeof(OS_EVENT),
                                        offsetof(OS_EVENT, OSEventPtr),
                                        offsetof(OS_EVENT, OSEventName), OS_EVT_UNUSED);
  OS_PoolInit(OSEventTbl, shape, OS_NameUnset, &OSEventFreeList);
}

// The kernel's own tasks (idle, statistics, timer): each on its stack of
// OS_CONF_SYS_STK_SIZE entries, checked and cleared, and named; the identifier follows
// from the priority (OS_SysTaskId). Created at task level before the start, so the name is
// the new TCB's to set (what OSTaskNameSet would check holds).
extern "C" [[gnu::cold]] void OS_InitTaskSys(void (*task)(void *p_arg), OS_STK *pbos, INT8U prio,
                                             const char *pname) {
  if (OSTaskCreateExt(task, nullptr, &pbos[OS_CONF_SYS_STK_SIZE - 1u], prio, OS_SysTaskId(prio),
                      pbos, OS_CONF_SYS_STK_SIZE, nullptr,
                      OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR) == OS_E_NONE) {
    OSTCBPrioTbl[prio]->OSTCBTaskName = pname;
  }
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
  {
    OS_CriticalSection cs;
    ptcb = OSTCBFreeList;
    if (ptcb == nullptr) {
      return OS_E_NO_FREE_TCB;
    }
    OSTCBFreeList = ptcb->OSTCBNext;
    // Noted in the creating task's TCB until it is published (os_task.cpp), so that
    // deleting the creator meanwhile returns it to the free list.
    OS_TCB *const rec = creator_record(ptcb);
    rec->OSTCBCreateTCB  = ptcb;
    rec->OSTCBCreateStep = OS_CREATE_TCB;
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
  OS_TCBSetPrio(ptcb, prio);
  ptcb->OSTCBTaskName      = OS_NameUnset;

  // Both hooks run before the task is published: after it, a more urgent task may already
  // have deleted it. Publishing, linking, counting and readying are one critical section,
  // so no caller at any level ever sees a task that is in OSTCBPrioTbl but not yet on
  // OSTCBList, counted and ready.
  OSTCBInitHook(ptcb);
  OSTaskCreateHook(ptcb);
  OS_TCB *const rec = creator_record(ptcb);
  rec->OSTCBCreateStep = OS_CREATE_HOOKED;  // a byte store: no section needed
  {
    OS_CriticalSection cs;
    rec->OSTCBCreateStep = OS_CREATE_NONE;
    OSTCBPrioTbl[prio] = ptcb;
    ptcb->OSTCBNext = OSTCBList;
    if (OSTCBList != nullptr) {
      OSTCBList->OSTCBPrev = ptcb;
    }
    OSTCBList = ptcb;
    OS_PrioMapSet(OSRdyGrp, OSRdyTbl, ptcb);
    OS_SchedNew();  // searched: the first task has nothing to compare with
    OSTaskCtr++;
  }
  return OS_E_NONE;
}

extern "C" [[gnu::cold]] void OSStart(void) {
  if (OSRunning != 0u) {
    return;
  }
  OS_SchedNew();
  OSPrioCur    = OSPrioHighRdy;
  OSTCBHighRdy = OSTCBPrioTbl[OSPrioHighRdy];
  OSTCBCur     = OSTCBHighRdy;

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

// Ends the critical section that the caller entered with sr, then requests the switch if
// one is due: for a caller whose own checks made a switch possible (task level, unlocked,
// running). The request is the port's routine: a task switched away resumes at its return.
extern "C" [[gnu::noinline]] void OS_SchedPickLeave(OS_CPU_SR sr) {
  OS_CPU_SR_RestoreInline(sr);
  if (OSPrioHighRdy != OSPrioCur) {
    OSCtxSw();
  }
}

// Before the first task runs there is no context to switch from: an interrupt handler
// posting an event in that window (interrupts unmasked before OSStart) must not pend a
// switch that would start a task early, so OSRunning is part of the test.
// The kernel's hot paths use the same steps inline (os_hot::sched).
extern "C" [[gnu::noinline]] void OS_Sched(void) { os_hot::sched(); }

extern "C" void OSIntEnter(void) { OSIntEnterInline(); }

// The tick handler counts its nesting even before the first task starts; the count is
// lowered then too, or a tick taken just before the start would leave the kernel at
// interrupt level for good. Nothing is scheduled before the start.
// OSPrioHighRdy is current (OS_RdyEnter), so the outermost exit only lowers the count and
// compares, and requests the switch when one is due. No step needs a critical section: a
// handler that preempts this one leaves the count as it found it, one that readies a task
// after the compare requests its own switch (the count is lowered by then, or it is bare),
// and the PendSV handler goes to the most urgent ready task as it is when it runs.
extern "C" void OSIntExit(void) {
  const unsigned nesting = OSIntNesting;
  if (nesting > 1u) {  // an inner exit: the outermost one decides
    OSIntNesting = static_cast<INT8U>(nesting - 1u);
    return;
  }
  OSIntNesting = 0u;  // the outermost exit (or a count already 0)
  if (OSPrioHighRdy != OSPrioCur && OSLockNesting == 0u && OSRunning == 1u) {
    OS_CPU_IntCtxSwRequest();
  }
}

// The lock pair, and the semaphore services below, are one copy each for every caller in the
// kernel and outside it, and are kept in every image for modules and debuggers.
extern "C" [[gnu::noinline]] void OSSchedLock(void) {
  if (OSRunning == 1u) {
    OS_CriticalSection cs;
    if (!OS_IntLevel() && OSLockNesting < 255u) {
      OSLockNesting++;
    }
  }
}

extern "C" [[gnu::noinline]] void OSSchedUnlock(void) {
  if (OSRunning != 1u) {
    return;
  }
  const OS_CPU_SR sr = OS_CPU_SR_SaveInline();
  const unsigned lock = OSLockNesting;
  if (!OS_IntLevel() && lock > 0u) {
    const unsigned rest = lock - 1u;  // 0..254: a byte as it is
    OSLockNesting = static_cast<INT8U>(rest);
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
// hand over with the inline steps (os_hot::event_task_rdy). Where it is the only code that
// enters a task into the ready set out of line, the entry's steps are in place in it.
extern "C" INT8U OS_EventTaskRdy(OS_EVENT *pevent, void *pmsg, INT8U msk,
                                               INT8U pend_stat) {
  const os_hot::event_waiter w = os_hot::event_top_waiter(pevent);
  OS_TCB *const ptcb = w.ptcb;
  ptcb->OSTCBDly      = 0u;
  ptcb->OSTCBMsg      = pmsg;
  const INT8U stat = static_cast<INT8U>(ptcb->OSTCBStat & ~msk);
  os_hot::set_stat_pend(ptcb, stat, pend_stat);
  if ((stat & OS_TS_SUSPENDED) == 0u) {
    OS_RdyEnter(ptcb);
  }
  OS_EventTaskRemove(ptcb, pevent);
  OS_EVENT **const multi = ptcb->OSTCBEventMultiPtr;
  if (multi != nullptr) {
    OS_EventTaskRemoveMulti(ptcb, multi);
    ptcb->OSTCBEventPtr = pevent;
  }
  return static_cast<INT8U>(w.prio);
}

// A wait that did not end by a post (OS_EventPendEnd): timed out, still on the wait list,
// and taken off now; aborted or deleted, taken off by the service that ended it (the
// block may be free by now). The task's wait state cleared.
extern "C" [[gnu::cold]] INT8U OS_EventPendEndOther(OS_TCB *ptcb, OS_EVENT *pevent) {
  const INT8U pend_stat = ptcb->OSTCBStatPend;
  INT8U err;
  if (pend_stat == OS_PEND_TIMEOUT) {
    OS_EventTaskRemove(ptcb, pevent);
    err = OS_E_TIMEOUT;
  } else {
    err = OS_PendEndedErr(pend_stat);
  }
  ptcb->OSTCBStat          = OS_TS_READY;
  ptcb->OSTCBStatPend      = OS_PEND_OK;
  ptcb->OSTCBEventPtr      = nullptr;
  ptcb->OSTCBEventMultiPtr = nullptr;
  return err;
}

// The queue pend's wait (and the modules'). The semaphore pend takes the same two steps in
// two critical sections of its own, so an image's own code may not call this: the link
// keeps it in every image (kernel/CMakeLists.txt).
extern "C" [[gnu::cold]] void OS_EventTaskWait(OS_EVENT *pevent) {
  OS_TCB *const ptcb = OSTCBCur;
  os_hot::event_wait_enter(ptcb, pevent);
  os_ready_clear(ptcb);
}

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

extern "C" [[gnu::cold]] void OSEventNameSet(OS_EVENT *pevent, const char *pname, INT8U *perr) {
  INT8U err = OS_E_NAME_SET_IN_ISR;
  if (!OS_IntLevel()) {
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
      // Asleep until an interrupt is pending; it is taken when the section ends. The
      // count is of SysTick clocks asleep, the statistics task's measure of idle time.
      OS_CriticalSection cs;
      OSIdleCtr = OSIdleCtr + OS_CPU_IdleSleep();
    }
    OSTaskIdleHook();
  }
}

extern "C" [[gnu::cold]] void OS_TaskStat(void *p_arg) {
  (void)p_arg;
  while (OSStatRdy == 0u) {
    OSTimeDly(OS_STAT_WAIT_TICKS);
  }
  const INT32U ref = OSIdleCtrMax;
  const INT32U max = ref / 100u;
  OSIdleCtrMax = max;
  // A reference below 100 loops gives no usable unit. There is no resume service, so
  // the suspend is for good; the loop only guards against a division by zero below.
  while (OSIdleCtrMax == 0u) {
    OSCPUUsage = 0u;
    (void)OSTaskSuspend(OS_PRIO_CALLER);
  }
  // The first period reports 0 %: the count starts at the reference, at least 100 units.
  // One word store: the idle task's count (raised in a critical section) is replaced
  // whole, before or after a raise, so no section is needed.
  OSIdleCtr = ref;
  for (;;) {
    {
      OS_CriticalSection cs;
      OSIdleCtrRun = OSIdleCtr;
      OSIdleCtr    = 0u;
    }
    // More idle loops than the reference allows mean an idle period: clamp at 0 %.
    const INT32U idle_pct = OSIdleCtrRun / OSIdleCtrMax;
    OSCPUUsage = static_cast<INT8U>(100u - (idle_pct < 100u ? idle_pct : 100u));
    OSTaskStatHook();
    OS_TaskStatStkChk();
    OSTimeDly(OS_STAT_PERIOD_TICKS);
  }
}

extern "C" void OS_Dummy(void) {}
