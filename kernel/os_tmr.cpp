// Software timers: pool and wheel set-up, the timer task, linking on the wheel, and the
// timer services.
//
// The timer task changes the wheel and the records without critical sections: it holds the
// scheduler lock while it does, and interrupt handlers never touch timers. The services
// make their changes in a critical section, which keeps the timer task (and every other
// task) away; from a callback they run inside the timer task's walk, which is built to
// survive any change a callback makes.
#include "os_kernel.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace {

// The names, in one block: a routine that uses several reaches them from one address.
struct {
  char sem[2][16];  // the lock's, then the signal's
  char task[10];
} os_tmr_names = {{"Tezmo TmrLock", "Tezmo TmrSignal"}, "Tezmo Tmr"};

constexpr INT16U OS_TMR_TASK_ID = 0xFFFDu;

template <typename T>
INT8U *os_tmr_bytes(T &obj) {
  return reinterpret_cast<INT8U *>(&obj);
}

inline OS_TMR_WHEEL &os_tmr_spoke(INT32U match) {
  return OSTmrWheelTbl[match % OS_CONF_TMR_SPOKES];
}

// OSTmr_InitTask's body, also inlined into OSTmr_Init.
inline void tmr_task_create() {
  static_assert(OS_SysTaskId(OS_CONF_TMR_PRIO) == OS_TMR_TASK_ID);
  OS_InitTaskSys(OSTmr_Task, OSTmrTaskStk, OS_CONF_TMR_PRIO, os_tmr_names.task);
}

}  // namespace

// The service's globals in the order defined (no_reorder), the small ones together: the
// wheel first, then the counts, the clock and the semaphores, then the pool and the stack.
extern "C" {
[[gnu::no_reorder]] OS_TMR_WHEEL  OSTmrWheelTbl[OS_CONF_TMR_SPOKES];
[[gnu::no_reorder]] OS_TMR       *OSTmrFreeList;
[[gnu::no_reorder]] INT16U        OSTmrFree;
[[gnu::no_reorder]] INT16U        OSTmrUsed;
[[gnu::no_reorder]] INT32U        OSTmrTime;
[[gnu::no_reorder]] OS_EVENT     *OSTmrSem;
[[gnu::no_reorder]] OS_EVENT     *OSTmrSemSignal;
[[gnu::no_reorder]] OS_TMR        OSTmrTbl[OS_CONF_TMR_POOL];
[[gnu::no_reorder]] OS_STK        OSTmrTaskStk[OS_CONF_SYS_STK_SIZE];
}  // extern "C"

extern "C" {

[[gnu::cold]] void OSTmr_Init(void) {
  static_assert(offsetof(OS_TMR, OSTmrType) == 0u && OS_TMRS_UNUSED == 0u);
  constexpr INT32U shape = OS_PoolShape(OS_CONF_TMR_POOL, sizeof(OS_TMR),
                                        offsetof(OS_TMR, OSTmrNext),
                                        offsetof(OS_TMR, OSTmrName), OS_EVT_TMR);
  // The wheel and the timer clock zeroed, then the pool cleared and built: every record's
  // state is OS_TMRS_UNUSED (0).
  OS_MemClr(os_tmr_bytes(OSTmrWheelTbl), sizeof(OSTmrWheelTbl));
  OSTmrTime = 0u;
  OSTmrUsed = 0u;
  OS_PoolInit(OSTmrTbl, shape, OS_NameUnset, &OSTmrFreeList);
  OSTmrFree = OS_CONF_TMR_POOL;

  // The lock (count 1), then the signal (count 0), each created and named in turn.
  for (INT32U i = 0u; i < 2u; ++i) {
    OS_EVENT *const psem = OSSemCreate(static_cast<INT16U>(1u - i));
    (i == 0u ? OSTmrSem : OSTmrSemSignal) = psem;
    INT8U err;
    OSEventNameSet(psem, os_tmr_names.sem[i], &err);
  }

  tmr_task_create();  // OSTmr_InitTask
}

void OSTmr_InitTask(void) { tmr_task_create(); }

INT8U OSTmrSignal(void) {
  return (OSSemPost)(OSTmrSemSignal);  // the routines, not their inline steps: cold code
}

// Runs once per timer tick, but is small: optimised for size, as cold code is.
[[gnu::cold]] void OSTmr_Task(void *p_arg) {
  (void)p_arg;
  for (;;) {
    INT8U err;
    (OSSemPend)(OSTmrSemSignal, 0u, &err);  // one pending timer tick
    OSSchedLock();
    INT32U now = ++OSTmrTime;
    OS_TMR_WHEEL &spoke = os_tmr_spoke(now);
    OS_TMR *ptmr = spoke.OSTmrFirst;
    while (ptmr != nullptr) {
      if (ptmr->OSTmrMatch != now) {
        ptmr = static_cast<OS_TMR *>(ptmr->OSTmrNext);  // a later revolution
        continue;
      }
      OSTmr_Unlink(ptmr);
      if (ptmr->OSTmrOpt == OS_TMRO_PERIODIC) {
        OSTmr_Link(ptmr, OS_TLINK_RELOAD);
      } else {
        ptmr->OSTmrState = OS_TMRS_COMPLETED;
      }
      if (ptmr->OSTmrCallback != nullptr) {
        ptmr->OSTmrCallback(ptmr, ptmr->OSTmrCallbackArg);
      }
      // The callback may have stopped, deleted or started any timer, on this spoke too, so
      // no pointer saved across it is trusted: walk the spoke again from its head, with the
      // timer clock read again. A timer that expired no longer matches (a re-link lies at
      // least one timer tick ahead), so each expires once and the walk ends. Between two
      // callbacks nothing else runs that could change the clock or the spoke.
      ptmr = spoke.OSTmrFirst;
      now  = OSTmrTime;
    }
    OSSchedUnlock();
  }
}

void OSTmr_Link(OS_TMR *ptmr, INT8U type) {
  ptmr->OSTmrState = OS_TMRS_RUNNING;
  ptmr->OSTmrPrev  = nullptr;  // it goes first on its spoke
  // A first start goes by the delay unless it is 0; a reload, or a first start without a
  // delay, by the period. A distance of 0 would name the timer tick just processed, which
  // the wheel visits again only after the timer clock wraps (2^32 timer ticks); the next
  // one is taken instead (create refuses the records that could have one).
  INT32U dist = type == OS_TLINK_RELOAD ? 0u : ptmr->OSTmrDly;
  if (dist == 0u) {
    dist = ptmr->OSTmrPeriod;
    if (dist == 0u) {
      dist = 1u;
    }
  }
  const INT32U match = OSTmrTime + dist;  // wraps modulo 2^32
  ptmr->OSTmrMatch = match;
  OS_TMR_WHEEL &spoke = os_tmr_spoke(match);
  OS_TMR *const pfirst = spoke.OSTmrFirst;
  ptmr->OSTmrNext = pfirst;
  if (pfirst != nullptr) {
    pfirst->OSTmrPrev = ptmr;
  }
  spoke.OSTmrFirst = ptmr;
  spoke.OSTmrEntries++;  // 0 while the spoke is empty: now 1
}

void OSTmr_Unlink(OS_TMR *ptmr) {
  // Exactly the running timers are on the wheel; any other is left as it is.
  if (ptmr->OSTmrState != OS_TMRS_RUNNING) {
    return;
  }
  OS_TMR *const pprev = static_cast<OS_TMR *>(ptmr->OSTmrPrev);
  OS_TMR *const pnext = static_cast<OS_TMR *>(ptmr->OSTmrNext);
  OS_TMR_WHEEL &spoke = os_tmr_spoke(ptmr->OSTmrMatch);
  spoke.OSTmrEntries--;
  if (pprev != nullptr) {
    pprev->OSTmrNext = pnext;
  } else {
    spoke.OSTmrFirst = pnext;  // a spoke's first timer has no predecessor
  }
  if (pnext != nullptr) {
    pnext->OSTmrPrev = pprev;
  }
  ptmr->OSTmrState = OS_TMRS_STOPPED;
  ptmr->OSTmrNext  = nullptr;
  ptmr->OSTmrPrev  = nullptr;
}

// ---------------------------------------------------------------------------------------
// Timer services
// ---------------------------------------------------------------------------------------
namespace {
// The checks of every service on an existing timer: a timer record, at task level. A
// record's kind is set when the pool is built and the level is the caller's own, so the
// services make these checks before their critical section.
inline INT8U tmr_check(const OS_TMR *ptmr) {
  if (ptmr->OSTmrType != OS_EVT_TMR) {
    return OS_E_EVENT_KIND;
  }
  if (OS_IntLevel()) {
    return OS_E_TMR_IN_ISR;
  }
  return OS_E_NONE;
}

// A checked timer's state judged for start, stop and delete, a running one taken off the
// wheel (`ran` tells whether it was running). Caller holds a critical section.
inline INT8U tmr_take_off(OS_TMR *ptmr, bool &ran) {
  ran = false;
  switch (ptmr->OSTmrState) {
    case OS_TMRS_UNUSED:
      return OS_E_TMR_INACTIVE;
    case OS_TMRS_RUNNING:
      OSTmr_Unlink(ptmr);
      ran = true;
      return OS_E_NONE;
    default:
      return OS_E_NONE;
  }
}

// Timer ticks to the first expiry of a start (OSTmr_Link's first-start distance).
inline INT32U tmr_first_dist(const OS_TMR *ptmr) {
  return ptmr->OSTmrDly != 0u ? ptmr->OSTmrDly : ptmr->OSTmrPeriod;
}
}  // namespace

[[gnu::cold]] OS_TMR *OSTmrCreate(INT32U dly, INT32U period, INT8U opt, OS_TMR_CALLBACK callback,
                    void *callback_arg, INT8U *perr) {
  if (OS_IntLevel()) {
    *perr = OS_E_TMR_IN_ISR;
    return nullptr;
  }
  if (opt == OS_TMRO_PERIODIC) {
    if (period == 0u) {
      *perr = OS_E_TMR_PERIOD;
      return nullptr;
    }
  } else if (opt == OS_TMRO_ONE_SHOT) {
    if (dly == 0u) {
      *perr = OS_E_TMR_DLY;
      return nullptr;
    }
  } else {
    *perr = OS_E_TMR_OPT;
    return nullptr;
  }
  OS_TMR *ptmr;
  {
    OS_CriticalSection cs;
    ptmr = OSTmrFreeList;
    if (ptmr == nullptr) {
      *perr = OS_E_TMR_NO_FREE;
      return nullptr;
    }
    OSTmrFreeList = static_cast<OS_TMR *>(ptmr->OSTmrNext);
    OSTmrFree--;
    OSTmrUsed++;
    // Filled in before the critical section ends: from then on a stale pointer to this
    // record (a deleted timer's) is accepted by every service, and a start from a task
    // that preempts this create must link a complete record that nothing writes again.
    ptmr->OSTmrCallback    = callback;
    ptmr->OSTmrCallbackArg = callback_arg;
    ptmr->OSTmrNext        = nullptr;
    ptmr->OSTmrPrev        = nullptr;
    ptmr->OSTmrMatch       = 0u;
    ptmr->OSTmrDly         = dly;
    ptmr->OSTmrPeriod      = period;
    ptmr->OSTmrName        = OS_NameUnset;
    ptmr->OSTmrOpt         = opt;
    ptmr->OSTmrState       = OS_TMRS_STOPPED;
  }
  *perr = OS_E_NONE;
  return ptmr;
}

INT8U OSTmrStart(OS_TMR *ptmr) {
  if (const INT8U err = tmr_check(ptmr); err != OS_E_NONE) {
    return err;
  }
  OS_CriticalSection cs;
  bool ran;
  const INT8U err = tmr_take_off(ptmr, ran);
  if (err == OS_E_NONE) {
    OSTmr_Link(ptmr, OS_TLINK_FIRST);
  }
  return err;
}

INT8U OSTmrStop(OS_TMR *ptmr) {
  if (const INT8U err = tmr_check(ptmr); err != OS_E_NONE) {
    return err;
  }
  OS_CriticalSection cs;
  bool ran;
  INT8U err = tmr_take_off(ptmr, ran);
  if (err == OS_E_NONE && !ran) {
    err = OS_E_TMR_STOPPED;
  }
  return err;
}

[[gnu::cold]] INT8U OSTmrDel(OS_TMR *ptmr) {
  if (const INT8U err = tmr_check(ptmr); err != OS_E_NONE) {
    return err;
  }
  OS_CriticalSection cs;
  bool ran;
  const INT8U err = tmr_take_off(ptmr, ran);
  if (err != OS_E_NONE) {
    return err;
  }
  ptmr->OSTmrState       = OS_TMRS_UNUSED;
  ptmr->OSTmrCallback    = nullptr;
  ptmr->OSTmrCallbackArg = nullptr;
  ptmr->OSTmrName        = OS_NameUnset;
  ptmr->OSTmrNext        = OSTmrFreeList;
  OSTmrFreeList       = ptmr;
  OSTmrFree++;
  OSTmrUsed--;
  return OS_E_NONE;
}

[[gnu::cold]] INT32U OSTmrRemainGet(OS_TMR *ptmr, INT8U *perr) {
  const INT8U err = tmr_check(ptmr);
  if (err != OS_E_NONE) {
    *perr = err;
    return 0u;
  }
  OS_CriticalSection cs;
  INT32U remain = 0u;
  *perr = OS_E_NONE;
  switch (ptmr->OSTmrState) {
    case OS_TMRS_UNUSED:
      *perr = OS_E_TMR_INACTIVE;
      break;
    case OS_TMRS_RUNNING:
      remain = ptmr->OSTmrMatch - OSTmrTime;  // modulo 2^32, like the match itself
      break;
    case OS_TMRS_STOPPED:
      remain = tmr_first_dist(ptmr);
      break;
    default:  // a completed one-shot timer
      break;
  }
  return remain;
}

[[gnu::cold]] INT8U OSTmrStateGet(OS_TMR *ptmr, INT8U *perr) {
  const INT8U err = tmr_check(ptmr);
  if (err != OS_E_NONE) {
    *perr = err;
    return OS_TMRS_UNUSED;
  }
  const INT8U state = ptmr->OSTmrState;
  *perr = state == OS_TMRS_UNUSED ? OS_E_TMR_INACTIVE : OS_E_NONE;
  return state;
}

[[gnu::cold]] void OSTmrNameSet(OS_TMR *ptmr, const char *pname, INT8U *perr) {
  if (OS_IntLevel()) {
    *perr = OS_E_NAME_SET_IN_ISR;
    return;
  }
  if (ptmr->OSTmrType != OS_EVT_TMR) {
    *perr = OS_E_EVENT_KIND;
    return;
  }
  OS_CriticalSection cs;
  if (ptmr->OSTmrState == OS_TMRS_UNUSED) {
    *perr = OS_E_TMR_INACTIVE;
    return;
  }
  ptmr->OSTmrName = pname;
  *perr = OS_E_NONE;
}

}  // extern "C"
