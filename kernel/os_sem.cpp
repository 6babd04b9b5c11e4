// Counting semaphores. A semaphore never holds a count and waiters at the same time: a pend
// takes from the count only when it is non-zero, a post hands its signal to the most urgent
// waiter whenever one waits.
#include "os.h"

// This module reaches the hot globals through their record (os.h).
static constexpr os_kernel_hot &hot = OSKernelHot;

namespace {
INT8U os_sem_unnamed[] = "?";
constexpr INT16U OS_SEM_CNT_MAX = 0xFFFFu;
}  // namespace

extern "C" {

OS_EVENT *OSSemCreate(INT16U cnt) {
  if (hot.OSIntNesting != 0u) {
    return nullptr;
  }
  OS_EVENT *pevent;
  {
    OS_CriticalSection cs;
    pevent = OSEventFreeList;
    if (pevent != nullptr) {
      OSEventFreeList = static_cast<OS_EVENT *>(pevent->OSEventPtr);
    }
  }
  if (pevent == nullptr) {
    return nullptr;
  }
  // The block is private now.
  pevent->OSEventType = OS_EVT_SEM;
  pevent->OSEventCnt  = cnt;
  pevent->OSEventPtr  = nullptr;
  pevent->OSEventName = os_sem_unnamed;
  OS_EventWaitListInit(pevent);
  return pevent;
}

void OSSemPend(OS_EVENT *pevent, INT32U timeout, INT8U *perr) {
  if (pevent->OSEventType != OS_EVT_SEM) {
    *perr = OS_E_EVENT_KIND;
    return;
  }
  if (hot.OSIntNesting != 0u) {
    *perr = OS_E_PEND_IN_ISR;
    return;
  }
  if (hot.OSLockNesting != 0u) {
    *perr = OS_E_PEND_LOCKED;
    return;
  }

  bool taken;
  {
    OS_CriticalSection cs;
    taken = pevent->OSEventCnt > 0u;
    if (taken) {
      pevent->OSEventCnt--;
    } else {
      OS_TCB *ptcb        = hot.OSTCBCur;
      ptcb->OSTCBDly      = timeout;
      ptcb->OSTCBStatPend = OS_PEND_OK;
      ptcb->OSTCBStat    |= OS_TS_SEM;
      OS_EventTaskWait(pevent);
    }
  }
  if (taken) {
    *perr = OS_E_NONE;
    return;
  }

  OS_Sched();  // runs again once posted, timed out or otherwise readied

  OS_CriticalSection cs;
  *perr = OS_EventPendEnd(hot.OSTCBCur, pevent);
}

INT8U OSSemPost(OS_EVENT *pevent) {
  if (pevent->OSEventType != OS_EVT_SEM) {
    return OS_E_EVENT_KIND;
  }
  {
    OS_CriticalSection cs;
    if (pevent->OSEventGrp == 0u) {
      if (pevent->OSEventCnt < OS_SEM_CNT_MAX) {
        pevent->OSEventCnt++;
        return OS_E_NONE;
      }
      return OS_E_SEM_OVERFLOW;
    }
    // The most urgent waiter takes the signal; the count is not touched.
    (void)OS_EventTaskRdy(pevent, nullptr, OS_TS_SEM, OS_PEND_OK);
  }
  OS_Sched();
  return OS_E_NONE;
}

}  // extern "C"
