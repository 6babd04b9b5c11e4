// Mutex deletion: only while no task waits, or always, every waiter readied with the
// outcome "deleted". The owner comes down from the ceiling, the ceiling priority is free
// again and the block returns to the event pool.
#include "os_hot.h"
#include "os_mutex_prio.h"

// Checks, in this order: the kind, interrupt level, the option (OS_DelRefusal), and
// (OS_DEL_NO_PEND) waiters.
extern "C" [[gnu::cold]] OS_EVENT *OSMutexDel(OS_EVENT *pevent, INT8U opt, INT8U *perr) {
  const INT8U refused = OS_DelRefusal(pevent->OSEventType, OS_EVT_MUTEX, opt);
  if (refused != OS_E_NONE) {
    *perr = refused;
    return pevent;
  }
  OS_CPU_SR cpu_sr = OS_CPU_SR_SaveInline();
  if (pevent->OSEventGrp != 0u && opt == OS_DEL_NO_PEND) {
    OS_CPU_SR_RestoreInline(cpu_sr);
    *perr = OS_E_TASK_WAITING;
    return pevent;
  }
  OS_TCB *const owner = OS_MutexOwner(pevent);
  if (pevent->OSEventGrp != 0u) {
    OS_MutexHeldDrop(pevent, owner);
  }
  (void)OS_EventWaitEnd(pevent, OS_PEND_DEL, 1u);
  // Nobody waits now: an owned mutex like any uncontended one while its owner comes down
  // to the priority its other mutexes give it, in steps with interrupts let in between
  // (the scheduler held); then the ceiling's entry holds the placeholder again, which the
  // delete frees with the block.
  if (owner != nullptr) {
    const OS_MutexSchedHold hold;
    OSMutexBusy = pevent;
    cpu_sr = OS_MutexSettleSteps(owner, cpu_sr);
    OSMutexBusy = nullptr;
    hold.release();
  }
  OSTCBPrioTbl[OS_MutexCeiling(pevent)] = nullptr;
  OS_EventFree(pevent);
  OS_CPU_SR_RestoreInline(cpu_sr);
  OS_Sched();  // the waiters readied, or a task a handler readied between the steps
  *perr = OS_E_NONE;
  return nullptr;
}
