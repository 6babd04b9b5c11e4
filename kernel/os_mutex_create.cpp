// Mutex create, and the task delete of an image that creates mutexes: it hands a deleted
// owner's mutexes on. The ceiling priority is reserved from create to delete.
#include "os_hot.h"
#include "os_mutex_prio.h"
#include "os_task_del.h"

extern "C" {

[[gnu::cold]] OS_EVENT *OSMutexCreate(INT8U prio, INT8U *perr) {
  if (OS_IntLevel()) {
    *perr = OS_E_CREATE_IN_ISR;
    return nullptr;
  }
  if (prio > OS_CONF_LOWEST_PRIO) {
    *perr = OS_E_PRIO_INVALID;
    return nullptr;
  }
  // The block taken, the ceiling reserved and the mutex made in one critical section: a
  // caller deleted at any instant leaves both free or a whole mutex, never taken and unmade.
  OS_CriticalSection cs;
  if (OSTCBPrioTbl[prio] != nullptr) {
    *perr = OS_E_PRIO_TAKEN;
    return nullptr;
  }
  OS_EVENT *const pevent = OSEventFreeList;
  if (pevent == nullptr) {
    *perr = OS_E_NO_FREE_EVENT;
    return nullptr;
  }
  OSEventFreeList = static_cast<OS_EVENT *>(pevent->OSEventPtr);
  OSTCBPrioTbl[prio] = OS_TCB_PLACEHOLDER;  // the ceiling, reserved until the delete
  OS_MutexSetFree(pevent);
  pevent->OSEventCnt  = prio;  // the ceiling; its held-list link 0
  pevent->OSEventName = OS_NameUnset;
  OS_EventWaitListInit(pevent);
  pevent->OSEventType = OS_EVT_MUTEX;
  *perr = OS_E_NONE;
  return pevent;
}

OS_TCB **OS_MutexTaskGone(OS_TCB *ptcb) {
  OS_EVENT *const waited = ptcb->OSTCBEventPtr;
  if (waited != nullptr && waited->OSEventType == OS_EVT_MUTEX &&
      (waited->OSEventTbl[ptcb->OSTCBY] & ptcb->OSTCBBitX) != 0u) {
    OS_EventTaskRemove(ptcb, waited);  // one waiter less
    if (waited->OSEventGrp == 0u) {
      OS_MutexHeldDrop(waited, OS_MutexOwner(waited));
    }
    OS_MutexSettle(OS_MutexOwner(waited));
  }
  for (OS_EVENT &e : OSEventTbl) {
    if (e.OSEventType == OS_EVT_MUTEX && OS_MutexOwner(&e) == ptcb) {
      OS_MutexRelease(&e, ptcb);
    }
  }
  return &OSTCBPrioTbl[ptcb->OSTCBPrio];  // settled at its own priority: it owns nothing
}

// The task delete of an image with mutexes, taken by the linker instead of the task
// module's weak one (os_task.cpp).
INT8U OSTaskDel(INT8U prio) { return os_task_del<true, OS_TaskCreatorRelease>(prio, OS_NameUnset); }

}  // extern "C"
