// Task management: create (short and extended form), delete, suspend, naming, stack check,
// and the landing point of a task function that returns.
#include "os.h"

namespace {
// The hot globals through their record, from one base register (os.h).
constexpr os_kernel_hot &hot = OSKernelHot;

INT8U os_name_unset[] = "?";

// Priorities above the lowest would index past OSTCBPrioTbl: refused by every service.
inline bool prio_out_of_range(INT8U prio) { return prio > OS_CONF_LOWEST_PRIO; }

// Replaces OS_PRIO_CALLER by the running task's priority. Before the first task runs there
// is no calling task: the result is then out of range. Caller holds a critical section.
inline INT8U resolve_caller(INT8U prio) {
  if (prio == OS_PRIO_CALLER) {
    return hot.OSTCBCur != nullptr ? hot.OSTCBCur->OSTCBPrio : OS_PRIO_CALLER;
  }
  return prio;
}

// Checks a create request and reserves `prio` for it, in one critical section.
INT8U create_reserve(INT8U prio) {
  OS_CriticalSection cs;
  if (hot.OSIntNesting != 0u) {
    return OS_E_CREATE_IN_ISR;
  }
  if (prio_out_of_range(prio)) {
    return OS_E_PRIO_INVALID;
  }
  if (hot.OSTCBPrioTbl[prio] != nullptr) {
    return OS_E_PRIO_TAKEN;
  }
  hot.OSTCBPrioTbl[prio] = OS_TCB_PLACEHOLDER;
  return OS_E_NONE;
}

// Ends a create: schedules a successful one, or frees the reservation of a failed one.
INT8U create_finish(INT8U prio, INT8U err) {
  if (err == OS_E_NONE) {
    if (hot.OSRunning == 1u) {
      OS_Sched();
    }
    return OS_E_NONE;
  }
  OS_CriticalSection cs;
  hot.OSTCBPrioTbl[prio] = nullptr;
  return err;
}
}  // namespace

extern "C" INT8U OSTaskCreateExt(void (*task)(void *p_arg), void *p_arg, OS_STK *ptos, INT8U prio,
                                 INT16U id, OS_STK *pbos, INT32U stk_size, void *pext,
                                 INT16U opt) {
  const INT8U err = create_reserve(prio);
  if (err != OS_E_NONE) {
    return err;
  }
  OS_TaskStkClr(pbos, stk_size, opt);
  OS_STK *const psp = OSTaskStkInit(task, p_arg, ptos, opt);
  return create_finish(prio, OS_TCBInit(prio, psp, pbos, id, stk_size, pext, opt));
}

extern "C" INT8U OSTaskCreate(void (*task)(void *p_arg), void *p_arg, OS_STK *ptos, INT8U prio) {
  const INT8U err = create_reserve(prio);
  if (err != OS_E_NONE) {
    return err;
  }
  OS_STK *const psp = OSTaskStkInit(task, p_arg, ptos, 0u);
  return create_finish(prio, OS_TCBInit(prio, psp, nullptr, 0u, 0u, nullptr, 0u));
}

extern "C" void OS_TaskStkClr(OS_STK *pbos, INT32U size, INT16U opt) {
  constexpr INT16U both = OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR;
  if ((opt & both) != both) {
    return;
  }
  while (size > 0u) {
    *pbos++ = 0u;
    size--;
  }
}

extern "C" INT8U OSTaskDel(INT8U prio) {
  if (hot.OSIntNesting != 0u) {
    return OS_E_DEL_IN_ISR;
  }
  if (prio == OS_CONF_IDLE_PRIO) {
    return OS_E_DEL_IDLE;
  }
  if (prio_out_of_range(prio) && prio != OS_PRIO_CALLER) {
    return OS_E_PRIO_INVALID;
  }

  OS_CPU_SR cpu_sr = OS_CPU_SR_Save();
  if (prio == OS_PRIO_CALLER) {
    prio = resolve_caller(prio);
    if (prio_out_of_range(prio)) {
      OS_CPU_SR_Restore(cpu_sr);
      return OS_E_PRIO_INVALID;
    }
    if (prio == OS_CONF_IDLE_PRIO) {  // the idle task naming itself
      OS_CPU_SR_Restore(cpu_sr);
      return OS_E_DEL_IDLE;
    }
  }
  OS_TCB *const ptcb = hot.OSTCBPrioTbl[prio];
  if (ptcb == nullptr) {
    OS_CPU_SR_Restore(cpu_sr);
    return OS_E_TASK_MISSING;
  }
  if (ptcb == OS_TCB_PLACEHOLDER) {
    OS_CPU_SR_Restore(cpu_sr);
    return OS_E_DEL_PLACEHOLDER;
  }
  // A task that holds the scheduler lock cannot switch away from its own deletion: it
  // would run on in a freed TCB that the next create hands out again. Refused, nothing
  // changed; the task unlocks first.
  if (ptcb == hot.OSTCBCur && hot.OSLockNesting != 0u) {
    OS_CPU_SR_Restore(cpu_sr);
    return OS_E_SCHED_LOCKED;
  }

  OS_PrioMapClr(hot.OSRdyGrp, hot.OSRdyTbl, ptcb);
  if (ptcb->OSTCBEventPtr != nullptr) {
    OS_EventTaskRemove(ptcb, ptcb->OSTCBEventPtr);
  }
  if (ptcb->OSTCBEventMultiPtr != nullptr) {
    OS_EventTaskRemoveMulti(ptcb, ptcb->OSTCBEventMultiPtr);
  }
  if (ptcb->OSTCBFlagNode != nullptr) {
    OS_FlagUnlink(ptcb->OSTCBFlagNode);
  }
  ptcb->OSTCBDly      = 0u;
  ptcb->OSTCBStat     = OS_TS_READY;
  ptcb->OSTCBStatPend = OS_PEND_OK;

  // Let pending interrupts in while the lock keeps this task running. The lock is lowered
  // only if it was raised here, so a count already at 255 is left exactly as it was.
  // Meanwhile the priority holds the placeholder: a handler in the window finds the task
  // being deleted refused like a create under way, never a task it could still suspend.
  hot.OSTCBPrioTbl[prio] = OS_TCB_PLACEHOLDER;
  const bool raised = (hot.OSLockNesting < 255u);
  if (raised) {
    hot.OSLockNesting++;
  }
  OS_CPU_SR_Restore(cpu_sr);
  OS_Dummy();
  cpu_sr = OS_CPU_SR_Save();
  if (raised && hot.OSLockNesting > 0u) {
    hot.OSLockNesting--;
  }

  OSTaskDelHook(ptcb);
  OSTaskCtr--;
  hot.OSTCBPrioTbl[prio] = nullptr;
  OS_TCB *const next = ptcb->OSTCBNext;  // never null: the idle task stays last
  if (ptcb->OSTCBPrev == nullptr) {
    next->OSTCBPrev = nullptr;
    hot.OSTCBList       = next;
  } else {
    ptcb->OSTCBPrev->OSTCBNext = next;
    next->OSTCBPrev            = ptcb->OSTCBPrev;
  }
  ptcb->OSTCBTaskName = os_name_unset;
  ptcb->OSTCBNext     = OSTCBFreeList;
  OSTCBFreeList       = ptcb;
  OS_CPU_SR_Restore(cpu_sr);

  if (hot.OSRunning == 1u) {
    OS_Sched();
  }
  return OS_E_NONE;
}

extern "C" INT8U OSTaskSuspend(INT8U prio) {
  bool self;
  {
    OS_CriticalSection cs;
    prio = resolve_caller(prio);
    if (prio_out_of_range(prio)) {
      return OS_E_PRIO_INVALID;
    }
    self = hot.OSTCBCur != nullptr && prio == hot.OSTCBCur->OSTCBPrio;
    // The scheduler needs the idle task always ready.
    if (prio == OS_CONF_IDLE_PRIO) {
      return OS_E_PRIO_INVALID;
    }
    OS_TCB *const ptcb = hot.OSTCBPrioTbl[prio];
    if (ptcb == nullptr) {
      return OS_E_SUSPEND_NO_TASK;
    }
    if (ptcb == OS_TCB_PLACEHOLDER) {
      return OS_E_TASK_MISSING;
    }
    OS_PrioMapClr(hot.OSRdyGrp, hot.OSRdyTbl, ptcb);
    ptcb->OSTCBStat = static_cast<INT8U>(ptcb->OSTCBStat | OS_TS_SUSPENDED);
  }
  if (self) {
    OS_Sched();
  }
  return OS_E_NONE;
}

extern "C" void OSTaskNameSet(INT8U prio, INT8U *pname, INT8U *perr) {
  if (hot.OSIntNesting != 0u) {
    *perr = OS_E_NAME_SET_IN_ISR;
    return;
  }
  INT8U err;
  {
    OS_CriticalSection cs;
    prio = resolve_caller(prio);
    if (prio_out_of_range(prio)) {
      err = OS_E_PRIO_INVALID;
    } else if (!OS_TCBIsReal(hot.OSTCBPrioTbl[prio])) {
      err = OS_E_TASK_MISSING;
    } else {
      hot.OSTCBPrioTbl[prio]->OSTCBTaskName = pname;
      err = OS_E_NONE;
    }
  }
  *perr = err;
}

extern "C" INT8U OSTaskStkChk(INT8U prio, OS_STK_DATA *p_stk_data) {
  p_stk_data->OSFree = 0u;
  p_stk_data->OSUsed = 0u;
  INT32U size;
  const OS_STK *pbos;
  INT32U unread = 0u;  // entries at the bottom that are not read
  {
    OS_CriticalSection cs;
    prio = resolve_caller(prio);
    if (prio_out_of_range(prio)) {
      return OS_E_PRIO_INVALID;
    }
    const OS_TCB *const ptcb = hot.OSTCBPrioTbl[prio];
    if (!OS_TCBIsReal(ptcb)) {
      return OS_E_TASK_MISSING;
    }
    if ((ptcb->OSTCBOpt & OS_TOPT_STK_CHECK) == 0u) {
      return OS_E_STK_CHECK_OFF;
    }
    size = ptcb->OSTCBStkSize;
    pbos = ptcb->OSTCBStkBottom;
    // The running task's guard block (port's stack guard) faults on any access. It and
    // what lies below it are untouched, or the task would have faulted: counted free.
    if (OS_CPU_StkGuardOn && ptcb == hot.OSTCBCur) {
      const std::uintptr_t guard_end = OS_CPU_StkGuardBase(pbos) + OS_CPU_STK_GUARD_SIZE;
      unread = static_cast<INT32U>((guard_end - reinterpret_cast<std::uintptr_t>(pbos)) / sizeof(OS_STK));
      unread = unread < size ? unread : size;
    }
  }
  // Untouched entries are at the bottom. The scan stays within the stack even if it was
  // never cleared or has been overwritten up to its top.
  INT32U nfree = unread;
  while (nfree < size && pbos[nfree] == 0u) {
    nfree++;
  }
  p_stk_data->OSFree = nfree;
  p_stk_data->OSUsed = size - nfree;
  return OS_E_NONE;
}

extern "C" void OS_TaskReturn(void) {
  OSTaskReturnHook(hot.OSTCBCur);
  // A task that returns with the scheduler locked is refused the delete. The lock belonged
  // to the task, which ends here and can never unlock it: drop it and delete again. The
  // loop keeps this point from ever running off the end, whatever the switch does.
  for (;;) {
    if (OSTaskDel(OS_PRIO_CALLER) == OS_E_SCHED_LOCKED) {
      OS_CriticalSection cs;
      hot.OSLockNesting = 0u;
    }
  }
}
