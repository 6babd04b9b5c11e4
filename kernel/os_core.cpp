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

INT8U            OSTaskCtr;
volatile INT32U  OSIdleCtr;
INT32U           OSIdleCtrRun;
INT32U           OSIdleCtrMax;
INT8U            OSCPUUsage;
BOOLEAN          OSStatRdy;
INT8U            OSTaskRegNextAvailID;

OS_EVENT         OSEventTbl[OS_CONF_EVENT_POOL];
OS_EVENT        *OSEventFreeList;

OS_TCB           OSTCBTbl[OS_CONF_TCB_POOL];
OS_TCB          *OSTCBFreeList;

OS_STK           OSTaskIdleStk[OS_CONF_SYS_STK_SIZE];
OS_STK           OSTaskStatStk[OS_CONF_SYS_STK_SIZE];
}

// Each hot global's own symbol, at its place in OSKernelHot. The directives are emitted
// from a function that is never called (they define symbols in OSKernelHot's section, so
// the function itself may be discarded at link time).
#define OS_HOT_NAME(name)                                                                 \
  __asm__(".global " #name "\n\t.type " #name ", %%object\n\t.size " #name ", %c0\n\t"     \
          ".set " #name ", OSKernelHot + %c1"                                             \
          : : "i"(sizeof(os_kernel_hot::name)), "i"(offsetof(os_kernel_hot, name)))
namespace {
[[gnu::used]] void os_hot_names() {
  OS_HOT_NAME(OSTCBCur);
  OS_HOT_NAME(OSTCBHighRdy);
  OS_HOT_NAME(OSPrioCur);
  OS_HOT_NAME(OSPrioHighRdy);
  OS_HOT_NAME(OSRdyGrp);
  OS_HOT_NAME(OSTickStepState);
  OS_HOT_NAME(OSIntNesting);
  OS_HOT_NAME(OSLockNesting);
  OS_HOT_NAME(OSRunning);
  OS_HOT_NAME(OSRdyTbl);
  OS_HOT_NAME(OSTime);
  OS_HOT_NAME(OSCtxSwCtr);
  OS_HOT_NAME(OSTCBList);
  OS_HOT_NAME(OSTCBPrioTbl);
}
}  // namespace
#undef OS_HOT_NAME

namespace {
// Names are never copied, so they live here for the life of the system.
INT8U os_name_unset[]  = "?";
INT8U os_name_idle[]   = "Tezmo Idle";
INT8U os_name_stat[]   = "Tezmo Stat";

static_assert(sizeof(OSTCBTbl) <= 0xFFFFu && sizeof(OSEventTbl) <= 0xFFFFu &&
              sizeof(hot.OSTCBPrioTbl) <= 0xFFFFu, "OS_MemClr takes a 16-bit size");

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
  hot.OSTime               = 0u;
  hot.OSIntNesting         = 0u;
  hot.OSLockNesting        = 0u;
  OSTaskCtr            = 0u;
  hot.OSRunning            = 0u;
  hot.OSHotSpare           = 0u;
  hot.OSCtxSwCtr           = 0u;
  OSIdleCtr            = 0u;
  OSIdleCtrRun         = 0u;
  OSIdleCtrMax         = 0u;
  OSStatRdy            = 0u;
  OSTaskRegNextAvailID = 0u;
}

extern "C" [[gnu::cold]] void OS_InitRdyList(void) {
  hot.OSRdyGrp = 0u;
  __builtin_memset(hot.OSRdyTbl, 0, sizeof hot.OSRdyTbl);
  hot.OSPrioCur     = 0u;
  hot.OSPrioHighRdy = 0u;
  hot.OSTCBCur      = nullptr;
  hot.OSTCBHighRdy  = nullptr;
}

// The free lists are chained from the last element down, so each element's successor is
// the one chained before it and the lowest-addressed element ends at the head.
extern "C" [[gnu::cold]] void OS_InitTCBList(void) {
  OS_MemClr(reinterpret_cast<INT8U *>(OSTCBTbl), sizeof(OSTCBTbl));
  OS_MemClr(reinterpret_cast<INT8U *>(hot.OSTCBPrioTbl), sizeof(hot.OSTCBPrioTbl));
  OS_TCB *next = nullptr;
  for (OS_TCB *ptcb = &OSTCBTbl[OS_CONF_TCB_POOL]; ptcb-- != OSTCBTbl;) {
    ptcb->OSTCBNext     = next;
    ptcb->OSTCBTaskName = os_name_unset;
    next = ptcb;
  }
  OSTCBFreeList = next;
  hot.OSTCBList = nullptr;
}

extern "C" [[gnu::cold]] void OS_InitEventList(void) {
  OS_MemClr(reinterpret_cast<INT8U *>(OSEventTbl), sizeof(OSEventTbl));
  static_assert(OS_EVT_UNUSED == 0u, "a cleared event block is free");
  OS_EVENT *next = nullptr;
  for (OS_EVENT *pevent = &OSEventTbl[OS_CONF_EVENT_POOL]; pevent-- != OSEventTbl;) {
    pevent->OSEventPtr  = next;
    pevent->OSEventName = os_name_unset;
    next = pevent;
  }
  OSEventFreeList = next;
}

// The kernel's own tasks (idle, statistics, timer): each on its stack of
// OS_CONF_SYS_STK_SIZE entries, checked and cleared, and named.
extern "C" [[gnu::cold]] void OS_InitTaskSys(void (*task)(void *p_arg), OS_STK *pbos, INT8U prio,
                                             INT16U id, INT8U *pname) {
  INT8U err;
  (void)OSTaskCreateExt(task, nullptr, &pbos[OS_CONF_SYS_STK_SIZE - 1u], prio, id, pbos,
                        OS_CONF_SYS_STK_SIZE, nullptr, OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  OSTaskNameSet(prio, pname, &err);
}

extern "C" [[gnu::cold]] void OS_InitTaskIdle(void) {
  OS_InitTaskSys(OS_TaskIdle, OSTaskIdleStk, OS_CONF_IDLE_PRIO, 0xFFFFu, os_name_idle);
}

extern "C" [[gnu::cold]] void OS_InitTaskStat(void) {
  OS_InitTaskSys(OS_TaskStat, OSTaskStatStk, OS_CONF_STAT_PRIO, 0xFFFEu, os_name_stat);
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
  }

  // The TCB is private until it is published below; the priority stays reserved by the
  // placeholder meanwhile, so every other service refuses it as a create under way.
  // Cleared whole, word by word (no event, message, delay, counters or registers), then
  // the fields that start non-zero.
  typedef INT32U tcb_word __attribute__((may_alias));
  static_assert(sizeof(OS_TCB) % sizeof(tcb_word) == 0u && alignof(OS_TCB) >= alignof(tcb_word));
  tcb_word *const w = reinterpret_cast<tcb_word *>(ptcb);
  for (unsigned i = 0u; i < sizeof(OS_TCB) / sizeof(tcb_word); ++i) {
    w[i] = 0u;
  }
  __asm volatile("" ::: "memory");
  static_assert(OS_TS_READY == 0u && OS_PEND_OK == 0u, "a cleared TCB is ready, its last wait ok");
  ptcb->OSTCBStkPtr        = ptos;
  ptcb->OSTCBPrio          = prio;
  ptcb->OSTCBExtPtr        = pext;
  ptcb->OSTCBStkSize       = stk_size;
  ptcb->OSTCBStkBottom     = pbos;
  ptcb->OSTCBOpt           = opt;
  ptcb->OSTCBId            = id;
  ptcb->OSTCBX             = static_cast<INT8U>(prio & 0x07u);
  ptcb->OSTCBY             = static_cast<INT8U>(prio >> 3u);
  ptcb->OSTCBBitX          = static_cast<OS_PRIO>(1u << ptcb->OSTCBX);
  ptcb->OSTCBBitY          = static_cast<OS_PRIO>(1u << ptcb->OSTCBY);
  ptcb->OSTCBTaskName      = os_name_unset;

  // Both hooks run before the task is published: after it, a more urgent task may already
  // have deleted it. Publishing, linking, counting and readying are one critical section,
  // so no caller at any level ever sees a task that is in OSTCBPrioTbl but not yet on
  // OSTCBList, counted and ready.
  OSTCBInitHook(ptcb);
  OSTaskCreateHook(ptcb);
  {
    OS_CriticalSection cs;
    hot.OSTCBPrioTbl[prio] = ptcb;
    ptcb->OSTCBPrev = nullptr;
    ptcb->OSTCBNext = hot.OSTCBList;
    if (hot.OSTCBList != nullptr) {
      hot.OSTCBList->OSTCBPrev = ptcb;
    }
    hot.OSTCBList = ptcb;
    OS_PrioMapSet(hot.OSRdyGrp, hot.OSRdyTbl, ptcb);
    OSTaskCtr++;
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

extern "C" [[gnu::cold]] void OS_MemClr(INT8U *pdest, INT16U size) {
  while (size > 0u) {
    *pdest++ = 0u;
    size--;
  }
}

// ---------------------------------------------------------------------------------------
// Scheduler, locking and interrupt nesting
// ---------------------------------------------------------------------------------------
// Out of line: OSStart calls it, so every image keeps it.
extern "C" [[gnu::noinline]] void OS_SchedNew(void) { (void)os_hot::sched_new(); }

// Before the first task runs there is no context to switch from: an interrupt handler
// posting an event in that window (interrupts unmasked before OSStart) must not pend a
// switch that would start a task early, so OSRunning is part of the test.
// The kernel's hot paths use the same steps inline (os_hot::sched). The switch request is
// the port's store inlined (OSCtxSw stays exported), so this routine is a leaf that saves
// no register: a task switched away in here resumes at its return.
extern "C" [[gnu::noinline]] void OS_Sched(void) {
  if (os_hot::may_switch()) {
    OS_CriticalLeaf([] {
      if (os_hot::sched_pick()) {
        OS_CPU_CtxSwRequest();
      }
    });
  }
}

extern "C" void OSIntEnter(void) { OSIntEnterInline(); }

// The tick handler counts its nesting even before the first task starts; the count is
// lowered then too, or a tick taken just before the start would leave the kernel at
// interrupt level for good. Nothing is scheduled before the start.
extern "C" void OSIntExit(void) {
  OS_CriticalLeaf([] {
    // The nesting count is the low byte of the word of os_hot::may_switch: lowered there,
    // the word tells at once whether this is task level again, unlocked and running.
    INT32U word = os_hot::run_word();
    // The common case first, the outermost handler ending with the scheduler unlocked:
    // the word less its expected value is the nesting count to store (the barrier keeps
    // the compiler from trading the subtraction for a compare and a constant).
    INT32U rest = word - (OS_HOT_RUN_WORD + 1u);
    __asm("" : "+r"(rest));
    if (rest == 0u) {
      hot.OSIntNesting = static_cast<INT8U>(rest);
    } else if ((word & 0xFFu) != 0u) {
      // Lowered, and not to task level unlocked (rest would be 0): no switch. The low
      // byte of rest is the count less one, as the low byte of 0x101 is 1.
      hot.OSIntNesting = static_cast<INT8U>(rest);
      return;
    } else if (word != OS_HOT_RUN_WORD) {
      return;  // already 0: nothing to lower; locked or not running
    }
    if (os_hot::sched_pick()) {
      OS_CPU_IntCtxSwRequest();
    }
  });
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
  bool unlocked = false;
  {
    OS_CriticalSection cs;
    if (hot.OSIntNesting == 0u && hot.OSLockNesting > 0u) {
      hot.OSLockNesting--;
      unlocked = (hot.OSLockNesting == 0u);
    }
  }
  if (unlocked) {
    OS_Sched();
  }
}

// ---------------------------------------------------------------------------------------
// Event wait lists (callers hold a critical section)
// ---------------------------------------------------------------------------------------
extern "C" [[gnu::cold]] void OS_EventWaitListInit(OS_EVENT *pevent) {
  pevent->OSEventGrp = 0u;
  __builtin_memset(pevent->OSEventTbl, 0, sizeof pevent->OSEventTbl);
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

extern "C" void OS_EventTaskWait(OS_EVENT *pevent) { os_hot::event_task_wait(pevent); }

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
      OS_CriticalSection cs;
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
      OSIdleCtr = OSIdleCtr + 1u;
    }
    OSTaskIdleHook();
  }
}

extern "C" [[gnu::cold]] void OS_TaskStat(void *p_arg) {
  (void)p_arg;
  while (OSStatRdy == 0u) {
    OSTimeDly(OS_STAT_WAIT_TICKS);
  }
  OSIdleCtrMax = OSIdleCtrMax / 100u;
  // A reference below 100 loops gives no usable unit. There is no resume service, so
  // the suspend is for good; the loop only guards against a division by zero below.
  while (OSIdleCtrMax == 0u) {
    OSCPUUsage = 0u;
    (void)OSTaskSuspend(OS_PRIO_CALLER);
  }
  {
    OS_CriticalSection cs;
    OSIdleCtr = OSIdleCtrMax * 100u;  // the first period reports 0 %
  }
  for (;;) {
    {
      OS_CriticalSection cs;
      OSIdleCtrRun = OSIdleCtr;
      OSIdleCtr    = 0u;
    }
    // More idle loops than the reference allows mean an idle period: clamp at 0 %.
    const INT32U idle_pct = OSIdleCtrRun / OSIdleCtrMax;
    OSCPUUsage = (idle_pct >= 100u) ? INT8U{0u} : static_cast<INT8U>(100u - idle_pct);
    OSTaskStatHook();
    OS_TaskStatStkChk();
    OSTimeDly(OS_STAT_PERIOD_TICKS);
  }
}

extern "C" [[gnu::cold]] void OS_TaskStatStkChk(void) {
  for (unsigned prio = 0u; prio <= OS_CONF_LOWEST_PRIO; ++prio) {
    OS_STK_DATA stk_data;
    if (OSTaskStkChk(static_cast<INT8U>(prio), &stk_data) == OS_E_NONE) {
      OS_TCB *const ptcb = hot.OSTCBPrioTbl[prio];
      if (OS_TCBIsReal(ptcb)) {
        ptcb->OSTCBStkBase = ptcb->OSTCBStkBottom + ptcb->OSTCBStkSize;
        ptcb->OSTCBStkUsed = stk_data.OSUsed;
      }
    }
  }
}

extern "C" void OS_Dummy(void) {}
