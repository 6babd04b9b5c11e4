// Semaphore deletion and aborted waits: a semaphore back to the event pool, its waiters
// readied with an outcome of their own; waits ended without a signal.
#include "os_kernel.h"

extern "C" {

OS_EVENT *OSSemDel(OS_EVENT *pevent, INT8U opt, INT8U *perr) {
  const INT8U refused = OS_DelRefusal(pevent->OSEventType, OS_EVT_SEM, opt);
  if (refused != OS_E_NONE) {
    *perr = refused;
    return pevent;
  }
  const OS_CPU_SR sr = OS_CPU_SR_SaveInline();
  if (opt == OS_DEL_NO_PEND && pevent->OSEventGrp != 0u) {
    OS_CPU_SR_RestoreInline(sr);
    *perr = OS_E_TASK_WAITING;
    return pevent;
  }
  OS_EventDelAll(pevent, sr);
  *perr = OS_E_NONE;
  // The waiters readied, or a task that a handler readied or suspended (this one among
  // them) while the delete held the scheduler: its own hold ends without a switch, so the
  // scheduler runs here even when nobody waited.
  OS_Sched();
  return nullptr;
}

INT8U OSSemPendAbort(OS_EVENT *pevent, INT8U opt, INT8U *perr) {
  return OS_EventPendAbort(pevent, OS_EVT_SEM, opt, perr);
}

}  // extern "C"
