// Task management: create (short and extended form), delete, suspend, naming, stack check
// (also the statistics task's), and the landing point of a task function that returns.
#include "os_hot.h"
#include "os_task_del.h"

#include <bit>
#include <cstddef>

namespace {

// True when an OSTCBPrioTbl entry names a task (OS_TCBIsReal): neither null nor the
// placeholder, the pointer value 1. Those are the two lowest values: one unsigned compare.
inline bool names_task(const OS_TCB *entry) {
  const OS_TCB *const reserved = OS_TCB_PLACEHOLDER;
  return reinterpret_cast<std::uintptr_t>(entry) > reinterpret_cast<std::uintptr_t>(reserved);
}

// Sets OS_TS_SUSPENDED in OSTCBStat, changed together with OSTCBStatPend, the byte above
// it, which keeps its value. Caller holds a critical section.
inline void set_suspended(OS_TCB *ptcb) {
  static_assert(offsetof(OS_TCB, OSTCBStatPend) == offsetof(OS_TCB, OSTCBStat) + 1u &&
                offsetof(OS_TCB, OSTCBStat) % 2u == 0u);
  static_assert(std::endian::native == std::endian::little);  // OSTCBStat is the low byte
  using half [[gnu::may_alias]] = INT16U;
  half *const stat = reinterpret_cast<half *>(&ptcb->OSTCBStat);
  *stat = static_cast<INT16U>(*stat | OS_TS_SUSPENDED);
}

// A create called by a running task notes in the caller's TCB what it holds (the reserved
// priority, then the TCB taken: OS_TCBInit), so that OSTaskDel gives it back should a more
// urgent task delete the caller in the middle of it. Before the start there is no caller,
// and nothing can delete one. Caller holds a critical section.
inline void creator_note(INT8U prio) {
  OS_TCB *const cur = OSTCBCur;
  if (cur != nullptr) {
    cur->OSTCBCreatePrio = prio;
    cur->OSTCBCreateStep = OS_CREATE_PRIO;
  }
}
inline void creator_done() {
  OS_TCB *const cur = OSTCBCur;
  if (cur != nullptr) {
    cur->OSTCBCreateStep = OS_CREATE_NONE;
  }
}

// What a create cut short by the deletion of its caller ptcb holds goes back: the TCB taken
// (after the delete hook, if the create hook has run for it) and the reserved priority.
// Caller holds a critical section.
void creator_release(OS_TCB *ptcb) {
  const INT8U step = ptcb->OSTCBCreateStep;
  if (step == OS_CREATE_NONE) {
    return;
  }
  if (step >= OS_CREATE_TCB) {
    OS_TCB *const taken = ptcb->OSTCBCreateTCB;
    if (step == OS_CREATE_HOOKED) {
      OSTaskDelHook(taken);
    }
    taken->OSTCBTaskName = OS_NameUnset;
    taken->OSTCBNext     = OSTCBFreeList;
    OSTCBFreeList        = taken;
  }
  OSTCBPrioTbl[ptcb->OSTCBCreatePrio] = nullptr;
  ptcb->OSTCBCreateStep = OS_CREATE_NONE;
}

// OS_TaskStkClr's steps, which the extended create takes in place: a stack created with
// both OS_TOPT_STK_CHECK and OS_TOPT_STK_CLEAR is cleared, from the top down.
inline void stk_clr(OS_STK *pbos, INT32U size, INT16U opt) {
  static_assert((OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR) == 3u);
  if ((~INT32U{opt} << 30u) != 0u) {  // not both of the two lowest bits set
    return;
  }
  for (INT32U i = size; i != 0u; --i) {  // from the top down
    pbos[i - 1u] = 0u;
  }
}

// Both create forms, each inlined into its own entry point. The short form, which
// applications call at start-up while interrupts may already be taken, so keeps its stack
// as shallow as its own body needs (a call of the extended form would add that frame).
// Ext: the extended form, which also clears the stack.
template <bool Ext>
inline INT8U task_create(void (*task)(void *p_arg), void *p_arg, OS_STK *ptos, INT8U prio,
                         INT16U id, OS_STK *pbos, INT32U stk_size, void *pext, INT16U opt) {
  OS_TCB **slot;
  {
    // Checks the request and reserves `prio` for it.
    OS_CriticalSection cs;
    if (OS_IntLevel()) {
      return OS_E_CREATE_IN_ISR;
    }
    if (prio > OS_CONF_LOWEST_PRIO) {
      return OS_E_PRIO_INVALID;
    }
    slot = &OSTCBPrioTbl[prio];
    if (*slot != nullptr) {
      return OS_E_PRIO_TAKEN;
    }
    *slot = OS_TCB_PLACEHOLDER;
    creator_note(prio);
  }
  if constexpr (Ext) {
    stk_clr(pbos, stk_size, opt);
  }
  OS_STK *const psp = OSTaskStkInit(task, p_arg, ptos, opt);
  const INT8U err = OS_TCBInit(prio, psp, pbos, id, stk_size, pext, opt);
  if (err != OS_E_NONE) {
    OS_CriticalSection cs;
    *slot = nullptr;  // the priority is free again
    creator_done();
    return err;
  }
  OS_Sched();  // schedules only once running (before OSStart it does nothing)
  return OS_E_NONE;
}
}  // namespace

// Every service refuses a priority out of range (it would index past the table), and
// OS_PRIO_CALLER before the first task runs, as there is no calling task then.
extern "C" OS_TCB **OS_TaskSlot(INT8U prio) {
  if (prio == OS_PRIO_CALLER) {
    if (OSTCBCur == nullptr) {
      return nullptr;
    }
    prio = OSTCBCur->OSTCBPrio;
  }
  return prio <= OS_CONF_LOWEST_PRIO ? &OSTCBPrioTbl[prio] : nullptr;
}

extern "C" INT8U OSTaskCreateExt(void (*task)(void *p_arg), void *p_arg, OS_STK *ptos, INT8U prio,
                                 INT16U id, OS_STK *pbos, INT32U stk_size, void *pext,
                                 INT16U opt) {
  return task_create<true>(task, p_arg, ptos, prio, id, pbos, stk_size, pext, opt);
}

// No stack clearing, the frame built with options 0, no stack bottom, size, id or extension.
extern "C" INT8U OSTaskCreate(void (*task)(void *p_arg), void *p_arg, OS_STK *ptos, INT8U prio) {
  return task_create<false>(task, p_arg, ptos, prio, 0u, nullptr, 0u, nullptr, 0u);
}

extern "C" void OS_TaskStkClr(OS_STK *pbos, INT32U size, INT16U opt) { stk_clr(pbos, size, opt); }

// The delete that knows no mutexes. A weak definition: the mutex module, when an image links
// it, brings the same delete with its mutexes' steps in (os_task_del.h), which the linker
// takes instead; an image without mutexes keeps this one and carries none of their code.
extern "C" [[gnu::weak]] INT8U OSTaskDel(INT8U prio) {
  return os_task_del<false, creator_release>(prio, OS_NameUnset);
}

extern "C" void OS_TaskCreatorRelease(OS_TCB *ptcb) { creator_release(ptcb); }

extern "C" INT8U OSTaskSuspend(INT8U prio) {
  bool self;
  {
    OS_CriticalSection cs;
    OS_TCB **const slot = OS_TaskSlot(prio);
    // The scheduler needs the idle task always ready: it is refused like a priority out
    // of range.
    if (slot == nullptr || slot == &OSTCBPrioTbl[OS_CONF_IDLE_PRIO]) {
      return OS_E_PRIO_INVALID;
    }
    OS_TCB *const ptcb = *slot;
    if (ptcb == nullptr) {
      return OS_E_SUSPEND_NO_TASK;
    }
    if (ptcb == OS_TCB_PLACEHOLDER) {
      return OS_E_TASK_MISSING;
    }
    self = ptcb == OSTCBCur;
    os_ready_clear(ptcb);
    set_suspended(ptcb);
  }
  if (self) {
    OS_Sched();
  }
  return OS_E_NONE;
}

extern "C" void OSTaskNameSet(INT8U prio, const char *pname, INT8U *perr) {
  INT8U err = OS_E_NAME_SET_IN_ISR;
  if (!OS_IntLevel()) {
    OS_CriticalSection cs;
    OS_TCB **const slot = OS_TaskSlot(prio);
    if (slot == nullptr) {
      err = OS_E_PRIO_INVALID;
    } else if (!names_task(*slot)) {
      err = OS_E_TASK_MISSING;
    } else {
      (*slot)->OSTCBTaskName = pname;
      err = OS_E_NONE;
    }
  }
  *perr = err;
}

namespace {
// A stack's measure: the task measured, its stack's size and the untouched entries at its
// bottom.
struct stk_count {
  OS_TCB *ptcb;
  INT32U  size;
  INT32U  nfree;
};

// The stack check of OSTaskStkChk and of the statistics task. In a critical section: the
// OSTCBPrioTbl entry slot_of() gives (null: OS_E_PRIO_INVALID), refused unless it names a
// real task created with OS_TOPT_STK_CHECK, that stack's bottom and size read. Then the
// scan, with interrupts enabled; OS_E_NONE with `count` set.
template <typename SlotOf>
inline INT8U stk_chk(SlotOf slot_of, stk_count &count) {
  const OS_STK *pbos;
  INT32U size;
  INT32U unread = 0u;  // entries at the bottom that are not read
  {
    OS_CriticalSection cs;
    OS_TCB **const slot = slot_of();
    if (slot == nullptr) {
      return OS_E_PRIO_INVALID;
    }
    OS_TCB *const ptcb = *slot;
    if (!names_task(ptcb)) {
      return OS_E_TASK_MISSING;
    }
    if ((ptcb->OSTCBOpt & OS_TOPT_STK_CHECK) == 0u) {
      return OS_E_STK_CHECK_OFF;
    }
    count.ptcb = ptcb;
    size = ptcb->OSTCBStkSize;
    pbos = ptcb->OSTCBStkBottom;
    // The running task's guard block (port's stack guard) faults on any access. It and
    // what lies below it are untouched, or the task would have faulted: counted free.
    if (ptcb == OSTCBCur && OS_CPU_StkGuardOn) {
      // The guard block starts at pbos rounded up to a whole block (OS_CPU_StkGuardBase):
      // the distance to there is that to the next block boundary, counted in whole
      // entries.
      static_assert((OS_CPU_STK_GUARD_SIZE & (OS_CPU_STK_GUARD_SIZE - 1u)) == 0u);
      constexpr std::uintptr_t guard_entries = OS_CPU_STK_GUARD_SIZE / sizeof(OS_STK);
      const std::uintptr_t gap =
          ((0u - reinterpret_cast<std::uintptr_t>(pbos)) / sizeof(OS_STK)) % guard_entries;
      unread = static_cast<INT32U>(gap + guard_entries);
      unread = unread < size ? unread : size;
    }
  }
  // Untouched entries are at the bottom. The scan stays within the stack even if it was
  // never cleared or has been overwritten up to its top.
  INT32U nfree = unread;
  for (; nfree < size; nfree++) {
    if (pbos[nfree] != 0u) {
      break;
    }
  }
  count.size  = size;
  count.nfree = nfree;
  return OS_E_NONE;
}
}  // namespace

extern "C" INT8U OSTaskStkChk(INT8U prio, OS_STK_DATA *p_stk_data) {
  p_stk_data->OSFree = 0u;
  p_stk_data->OSUsed = 0u;
  stk_count count;
  const INT8U err = stk_chk([prio] { return OS_TaskSlot(prio); }, count);
  if (err == OS_E_NONE) {
    p_stk_data->OSFree = count.nfree;
    p_stk_data->OSUsed = count.size - count.nfree;
  }
  return err;
}

// The statistics task's round over every priority: each task created with
// OS_TOPT_STK_CHECK gets the stack check's figures, one past its stack's top in
// OSTCBStkBase and the entries in use in OSTCBStkUsed, if its priority still names the TCB
// measured once the scan is done (a task deleted meanwhile, and one created at its
// priority, get none). The check's own steps: no priority to resolve, no result record.
extern "C" void OS_TaskStatStkChk(void) {
  for (INT8U prio = 0u; prio <= OS_CONF_LOWEST_PRIO; ++prio) {
    stk_count count;
    if (stk_chk([prio] { return &OSTCBPrioTbl[prio]; }, count) == OS_E_NONE) {
      OS_TCB *const ptcb = count.ptcb;
      if (OSTCBPrioTbl[prio] == ptcb) {
        ptcb->OSTCBStkBase = ptcb->OSTCBStkBottom + ptcb->OSTCBStkSize;
        ptcb->OSTCBStkUsed = count.size - count.nfree;
      }
    }
  }
}

extern "C" void OS_TaskReturn(void) {
  OSTaskReturnHook(OSTCBCur);
  // The task has ended, so a scheduler lock it still holds can never be released: it is
  // dropped (a byte store, which no handler races: handlers leave the count alone). The
  // delete is then refused only at interrupt level or for the idle task, neither of which
  // returns here; it switches away for good.
  OSLockNesting = 0u;
  (void)OSTaskDel(OS_PRIO_CALLER);
  // Not reached. Should the delete ever be refused, the task stays suspended; resumed, it
  // suspends itself again, so its code never runs again and every other task keeps running.
  for (;;) {
    (void)OSTaskSuspend(OS_PRIO_CALLER);
  }
}
