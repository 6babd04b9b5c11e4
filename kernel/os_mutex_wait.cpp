// Mutex pend, the path that looks further than a free mutex and a caller plainly below the
// ceiling: the refusals, and the wait.
#include "os_hot.h"
#include "os_mutex_prio.h"

extern "C" void OS_MutexPendSlow(OS_EVENT *pevent, INT32U timeout, INT8U *perr,
                                 OS_CPU_SR cpu_sr) {
  OS_TCB *const ptcb = OSTCBCur;
  OS_TCB *const owner = OS_MutexOwner(pevent);
  INT8U err = OS_E_NONE;
  if (OS_TaskOwnPrio(ptcb) <= OS_MutexCeiling(pevent)) {
    err = OS_E_MUTEX_CEILING;
  } else if (owner == ptcb) {
    err = OS_E_MUTEX_OWNED;  // it would wait for itself for ever
  } else if (owner == nullptr) {
    pevent->OSEventPtr = ptcb;  // free: taken by a caller that some mutex raises
  } else {
    OS_TimeoutStart(ptcb, timeout);
    os_hot::set_stat_pend(ptcb, static_cast<INT8U>(ptcb->OSTCBStat | OS_TS_MUTEX), OS_PEND_OK);
    OS_EventTaskWait(pevent);
    OS_MutexRaise(pevent);  // the owner to the ceiling if the caller is more urgent
    OS_CPU_SR_RestoreInline(cpu_sr);

    OS_Sched();  // runs again once the mutex is handed over, the wait timed out, or deleted

    OS_CriticalSection cs;
    err = OS_EventPendEnd(ptcb, pevent);  // a deleted mutex's block is not looked at
    if (err == OS_E_TIMEOUT) {
      OS_MutexSettle(OS_MutexOwner(pevent));  // one waiter less: the owner may come down
    }
    *perr = err;
    return;
  }
  OS_CPU_SR_RestoreInline(cpu_sr);
  *perr = err;
}
