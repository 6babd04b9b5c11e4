// Mutex pend, the path that looks further than a free mutex and a caller plainly below the
// ceiling: the refusals, and the wait.
#include "os_hot.h"
#include "os_mutex_prio.h"

namespace {
// The wait, in steps with interrupts let in before each while the scheduler stays with
// this task: the caller onto the wait list (the mutex onto its owner's held list with its
// first waiter) while it stays ready, like a waiter whose wait ended but which has not run
// yet; the owner to the ceiling if the caller is more urgent, and so along the chain of
// owners; then the caller's wait armed and the caller out of the ready bitmap. The owner
// cannot change meanwhile (only tasks release); the caller's priority can until it is on
// the wait list (a handler's OSTaskChangePrio, which refuses a waiter the ceiling), so the
// ceiling is judged again once the lock holds.
void mutex_wait(OS_EVENT *pevent, OS_TCB *owner, INT32U timeout, INT8U *perr, OS_CPU_SR cpu_sr) {
  OS_TCB *const ptcb = OSTCBCur;
  const OS_MutexSchedHold hold;
  OSMutexBusy = pevent;
  cpu_sr = OS_MutexWindow(cpu_sr);
  if (OS_TaskOwnPrio(ptcb) <= OS_MutexCeiling(pevent)) {  // a handler moved the caller
    OSMutexBusy = nullptr;
    hold.release();
    OS_CPU_SR_RestoreInline(cpu_sr);
    *perr = OS_E_MUTEX_CEILING;
    OS_Sched();  // that handler may also have suspended the caller or readied a task
    return;
  }
  const bool first = pevent->OSEventGrp == 0u;
  ptcb->OSTCBEventPtr = pevent;
  OS_PrioMapSet(pevent->OSEventGrp, pevent->OSEventTbl, ptcb);
  if (first) {
    cpu_sr = OS_MutexWindow(cpu_sr);
    OS_MutexHeldAdd(pevent, owner);
  }
  cpu_sr = OS_MutexSettleSteps(owner, cpu_sr);
  cpu_sr = OS_MutexWindow(cpu_sr);
  OS_TimeoutStart(ptcb, timeout);
  os_hot::set_stat_pend(ptcb, static_cast<INT8U>(ptcb->OSTCBStat | OS_TS_MUTEX), OS_PEND_OK);
  OS_RdyLeave(ptcb);
  OS_CPU_SR_RestoreInline(cpu_sr);
  OSMutexBusy = nullptr;  // all settled: handlers may find it so from here on
  hold.release();

  OS_Sched();  // runs again once the mutex is handed over, the wait timed out, or deleted

  cpu_sr = OS_CPU_SR_SaveInline();
  const INT8U err = OS_EventPendEnd(ptcb, pevent);  // a deleted mutex's block is not looked at
  if (err != OS_E_TIMEOUT) {
    OS_CPU_SR_RestoreInline(cpu_sr);
    *perr = err;
    return;
  }
  // One waiter less (the mutex is still owned: a hand-over would have ended the wait
  // otherwise): off the owner's held list with the last one, and the owner may come down,
  // in steps as above.
  OS_TCB *const holder = OS_MutexOwner(pevent);
  if (pevent->OSEventGrp == 0u) {
    OS_MutexHeldDrop(pevent, holder);
  }
  const OS_MutexSchedHold again;
  OSMutexBusy = pevent;
  cpu_sr = OS_MutexSettleSteps(holder, cpu_sr);
  OS_CPU_SR_RestoreInline(cpu_sr);
  OSMutexBusy = nullptr;
  again.release();
  OS_Sched();  // a handler between the steps may have readied a more urgent task
  *perr = err;
}
}  // namespace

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
    mutex_wait(pevent, owner, timeout, perr, cpu_sr);
    return;
  }
  OS_CPU_SR_RestoreInline(cpu_sr);
  *perr = err;
}
