// Software timers: pool and wheel set-up, the timer task, linking on the wheel, and the
// timer services.
//
// The timer task changes the wheel and the records without critical sections: it holds the
// scheduler lock while it does, and interrupt handlers never touch timers. The services
// make their changes in a critical section, which keeps the timer task (and every other
// task) away; from a callback they run inside the timer task's walk, which is built to
// survive any change a callback makes.
#include "os.h"

namespace {

INT8U os_tmr_unnamed[]     = "?";
INT8U os_tmr_lock_name[]   = "Tezmo TmrLock";
INT8U os_tmr_signal_name[] = "Tezmo TmrSignal";
INT8U os_tmr_task_name[]   = "Tezmo Tmr";

constexpr INT16U OS_TMR_TASK_ID = 0xFFFDu;

template <typename T>
INT8U *os_tmr_bytes(T &obj) {
  return reinterpret_cast<INT8U *>(&obj);
}

inline OS_TMR_WHEEL &os_tmr_spoke(INT32U match) {
  return OSTmrWheelTbl[match % OS_CONF_TMR_SPOKES];
}

static_assert(sizeof(OSTmrTbl) <= 0xFFFFu && sizeof(OSTmrWheelTbl) <= 0xFFFFu,
              "OS_MemClr takes a 16-bit size");

}  // namespace

extern "C" {

OS_TMR        OSTmrTbl[OS_CONF_TMR_POOL];
OS_TMR_WHEEL  OSTmrWheelTbl[OS_CONF_TMR_SPOKES];
OS_TMR       *OSTmrFreeList;
INT16U        OSTmrFree;
INT16U        OSTmrUsed;
INT32U        OSTmrTime;
OS_EVENT     *OSTmrSem;
OS_EVENT     *OSTmrSemSignal;
OS_STK        OSTmrTaskStk[OS_CONF_SYS_STK_SIZE];

void OSTmr_Init(void) {
  OS_MemClr(os_tmr_bytes(OSTmrTbl), static_cast<INT16U>(sizeof(OSTmrTbl)));
  OS_MemClr(os_tmr_bytes(OSTmrWheelTbl), static_cast<INT16U>(sizeof(OSTmrWheelTbl)));
  for (INT16U i = 0; i < OS_CONF_TMR_POOL; ++i) {
    OS_TMR &tmr    = OSTmrTbl[i];
    tmr.OSTmrType  = OS_EVT_TMR;
    tmr.OSTmrState = OS_TMRS_UNUSED;
    tmr.OSTmrName  = os_tmr_unnamed;
    tmr.OSTmrNext  = (i + 1u < OS_CONF_TMR_POOL) ? &OSTmrTbl[i + 1u] : nullptr;
  }
  OSTmrFreeList = &OSTmrTbl[0];
  OSTmrUsed     = 0u;
  OSTmrFree     = OS_CONF_TMR_POOL;
  OSTmrTime     = 0u;

  OSTmrSem       = OSSemCreate(1u);
  OSTmrSemSignal = OSSemCreate(0u);
  INT8U err;
  OSEventNameSet(OSTmrSem, os_tmr_lock_name, &err);
  OSEventNameSet(OSTmrSemSignal, os_tmr_signal_name, &err);

  OSTmr_InitTask();
}

void OSTmr_InitTask(void) {
  OS_InitTaskSys(OSTmr_Task, OSTmrTaskStk, OS_CONF_TMR_PRIO, OS_TMR_TASK_ID, os_tmr_task_name);
}

INT8U OSTmrSignal(void) {
  return OSSemPost(OSTmrSemSignal);
}

void OSTmr_Task(void *p_arg) {
  (void)p_arg;
  for (;;) {
    INT8U err;
    OSSemPend(OSTmrSemSignal, 0u, &err);  // one pending timer tick
    OSSchedLock();
    OSTmrTime++;
    OS_TMR_WHEEL &spoke = os_tmr_spoke(OSTmrTime);
    OS_TMR *ptmr = spoke.OSTmrFirst;
    while (ptmr != nullptr) {
      if (ptmr->OSTmrMatch != OSTmrTime) {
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
      // no pointer saved across it is trusted: walk the spoke again from its head. A timer
      // that expired no longer matches (a re-link lies at least one timer tick ahead), so
      // each expires once and the walk ends.
      ptmr = spoke.OSTmrFirst;
    }
    OSSchedUnlock();
  }
}

void OSTmr_Link(OS_TMR *ptmr, INT8U type) {
  ptmr->OSTmrState = OS_TMRS_RUNNING;
  INT32U dist;
  if (type == OS_TLINK_RELOAD) {
    dist = ptmr->OSTmrPeriod;
  } else if (ptmr->OSTmrDly != 0u) {
    dist = ptmr->OSTmrDly;
  } else {
    dist = ptmr->OSTmrPeriod;
  }
  // A distance of 0 would name the timer tick just processed, which the wheel visits
  // again only after the timer clock wraps (2^32 timer ticks); take the next one instead.
  if (dist == 0u) {
    dist = 1u;
  }
  ptmr->OSTmrMatch = OSTmrTime + dist;  // wraps modulo 2^32
  OS_TMR_WHEEL &spoke = os_tmr_spoke(ptmr->OSTmrMatch);
  OS_TMR *pfirst = spoke.OSTmrFirst;
  ptmr->OSTmrNext = pfirst;
  if (pfirst != nullptr) {
    pfirst->OSTmrPrev = ptmr;
    spoke.OSTmrEntries++;
  } else {
    spoke.OSTmrEntries = 1u;
  }
  ptmr->OSTmrPrev  = nullptr;
  spoke.OSTmrFirst = ptmr;
}

void OSTmr_Unlink(OS_TMR *ptmr) {
  OS_TMR_WHEEL &spoke = os_tmr_spoke(ptmr->OSTmrMatch);
  OS_TMR *pnext = static_cast<OS_TMR *>(ptmr->OSTmrNext);
  if (spoke.OSTmrFirst == ptmr) {
    spoke.OSTmrFirst = pnext;
    if (pnext != nullptr) {
      pnext->OSTmrPrev = nullptr;
    }
  } else {
    OS_TMR *pprev = static_cast<OS_TMR *>(ptmr->OSTmrPrev);
    pprev->OSTmrNext = pnext;
    if (pnext != nullptr) {
      pnext->OSTmrPrev = pprev;
    }
  }
  ptmr->OSTmrState = OS_TMRS_STOPPED;
  ptmr->OSTmrNext  = nullptr;
  ptmr->OSTmrPrev  = nullptr;
  spoke.OSTmrEntries--;
}

// ---------------------------------------------------------------------------------------
// Timer services
// ---------------------------------------------------------------------------------------
namespace {
// The checks of every service on an existing timer: a timer record, at task level.
inline INT8U tmr_check(const OS_TMR *ptmr) {
  if (ptmr->OSTmrType != OS_EVT_TMR) {
    return OS_E_EVENT_KIND;
  }
  if (OSIntNesting != 0u) {
    return OS_E_TMR_IN_ISR;
  }
  return OS_E_NONE;
}

// The checks of start, stop and delete, then a running timer taken off the wheel (`ran`
// tells whether it was running). Caller holds a critical section.
inline INT8U tmr_take_off(OS_TMR *ptmr, bool &ran) {
  ran = false;
  const INT8U err = tmr_check(ptmr);
  if (err != OS_E_NONE) {
    return err;
  }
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

OS_TMR *OSTmrCreate(INT32U dly, INT32U period, INT8U opt, OS_TMR_CALLBACK callback,
                    void *callback_arg, INT8U *perr) {
  if (OSIntNesting != 0u) {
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
    ptmr->OSTmrName        = os_tmr_unnamed;
    ptmr->OSTmrOpt         = opt;
    ptmr->OSTmrState       = OS_TMRS_STOPPED;
  }
  *perr = OS_E_NONE;
  return ptmr;
}

INT8U OSTmrStart(OS_TMR *ptmr) {
  OS_CriticalSection cs;
  bool ran;
  const INT8U err = tmr_take_off(ptmr, ran);
  if (err == OS_E_NONE) {
    OSTmr_Link(ptmr, OS_TLINK_FIRST);
  }
  return err;
}

INT8U OSTmrStop(OS_TMR *ptmr) {
  OS_CriticalSection cs;
  bool ran;
  INT8U err = tmr_take_off(ptmr, ran);
  if (err == OS_E_NONE && !ran) {
    err = OS_E_TMR_STOPPED;
  }
  return err;
}

INT8U OSTmrDel(OS_TMR *ptmr) {
  OS_CriticalSection cs;
  bool ran;
  const INT8U err = tmr_take_off(ptmr, ran);
  if (err != OS_E_NONE) {
    return err;
  }
  ptmr->OSTmrState       = OS_TMRS_UNUSED;
  ptmr->OSTmrCallback    = nullptr;
  ptmr->OSTmrCallbackArg = nullptr;
  ptmr->OSTmrName        = os_tmr_unnamed;
  ptmr->OSTmrNext        = OSTmrFreeList;
  OSTmrFreeList          = ptmr;
  OSTmrFree++;
  OSTmrUsed--;
  return OS_E_NONE;
}

INT32U OSTmrRemainGet(OS_TMR *ptmr, INT8U *perr) {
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

INT8U OSTmrStateGet(OS_TMR *ptmr, INT8U *perr) {
  const INT8U err = tmr_check(ptmr);
  if (err != OS_E_NONE) {
    *perr = err;
    return OS_TMRS_UNUSED;
  }
  const INT8U state = ptmr->OSTmrState;
  *perr = state == OS_TMRS_UNUSED ? OS_E_TMR_INACTIVE : OS_E_NONE;
  return state;
}

void OSTmrNameSet(OS_TMR *ptmr, INT8U *pname, INT8U *perr) {
  if (OSIntNesting != 0u) {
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
