// Software timers: pool and wheel set-up, the timer task, and linking on the wheel.
//
// The wheel and the records are not guarded by critical sections. Only the timer task
// changes them while multitasking runs, and it holds the scheduler lock while it does, so
// code that links or unlinks timers must itself keep the timer task from running.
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
  (void)OSTaskCreateExt(OSTmr_Task, nullptr, &OSTmrTaskStk[OS_CONF_SYS_STK_SIZE - 1u],
                        OS_CONF_TMR_PRIO, OS_TMR_TASK_ID, &OSTmrTaskStk[0],
                        OS_CONF_SYS_STK_SIZE, nullptr, OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  INT8U err;
  OSTaskNameSet(OS_CONF_TMR_PRIO, os_tmr_task_name, &err);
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
    OS_TMR *ptmr = os_tmr_spoke(OSTmrTime).OSTmrFirst;
    while (ptmr != nullptr) {
      // The timer may leave the spoke (or move to the head of it) while it is processed.
      OS_TMR *pnext = static_cast<OS_TMR *>(ptmr->OSTmrNext);
      if (ptmr->OSTmrMatch == OSTmrTime) {
        OSTmr_Unlink(ptmr);
        if (ptmr->OSTmrOpt == OS_TMRO_PERIODIC) {
          OSTmr_Link(ptmr, OS_TLINK_RELOAD);
        } else {
          ptmr->OSTmrState = OS_TMRS_COMPLETED;
        }
        if (ptmr->OSTmrCallback != nullptr) {
          ptmr->OSTmrCallback(ptmr, ptmr->OSTmrCallbackArg);
        }
      }
      ptmr = pnext;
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

}  // extern "C"
