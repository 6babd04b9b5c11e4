#include "kt_fixture.h"

#include <sstream>

#include "sim_cpu.h"

HookLog kt_hooks;

namespace {
OS_STK kt_stacks[OS_PRIO_COUNT][kt_stk_size];
Body kt_bodies[OS_PRIO_COUNT];

void body_task(void *arg) { (*static_cast<Body *>(arg))(); }
}  // namespace

void kt_boot() {
  kt_hooks = HookLog{};
  for (Body &b : kt_bodies) {
    b = nullptr;
  }
  host_boot();
}

OS_STK *kt_stack(INT8U prio) { return kt_stacks[prio]; }

INT8U kt_create(INT8U prio, Body body, INT16U opt) {
  if (prio < OS_PRIO_COUNT && OSTCBPrioTbl[prio] == nullptr) {
    kt_bodies[prio] = std::move(body);
  }
  OS_STK *stk = prio < OS_PRIO_COUNT ? kt_stacks[prio] : kt_stacks[0];
  Body *arg = prio < OS_PRIO_COUNT ? &kt_bodies[prio] : nullptr;
  return OSTaskCreateExt(body_task, arg, &stk[kt_stk_size - 1], prio, prio, &stk[0], kt_stk_size,
                         nullptr, opt);
}

INT8U kt_create_short(INT8U prio, Body body) {
  if (prio < OS_PRIO_COUNT && OSTCBPrioTbl[prio] == nullptr) {
    kt_bodies[prio] = std::move(body);
  }
  OS_STK *stk = prio < OS_PRIO_COUNT ? kt_stacks[prio] : kt_stacks[0];
  Body *arg = prio < OS_PRIO_COUNT ? &kt_bodies[prio] : nullptr;
  return OSTaskCreate(body_task, arg, &stk[kt_stk_size - 1], prio);
}

std::string kt_invariants() {
  std::ostringstream bad;
  // Ready bitmap: group bits match the rows; ready tasks exist, neither wait nor are suspended.
  for (unsigned y = 0; y < OS_RDY_TBL_SIZE; ++y) {
    if (((OSRdyGrp >> y) & 1u) != (OSRdyTbl[y] != 0 ? 1u : 0u)) {
      bad << "OSRdyGrp bit " << y << " does not match row; ";
    }
  }
  for (unsigned p = 0; p < OS_PRIO_COUNT; ++p) {
    OS_TCB *t = OSTCBPrioTbl[p];
    const bool rdy = kt_ready(static_cast<INT8U>(p));
    if (!OS_TCBIsReal(t)) {
      if (rdy) bad << "prio " << p << " ready without a task; ";
      continue;
    }
    if (t->OSTCBPrio != p) bad << "TCB at " << p << " has prio " << int(t->OSTCBPrio) << "; ";
    if (t->OSTCBX != (p & 7) || t->OSTCBY != (p >> 3) || t->OSTCBBitX != (1u << (p & 7)) ||
        t->OSTCBBitY != (1u << (p >> 3)))
      bad << "bitmap fields of " << p << "; ";
    const bool blocked = (t->OSTCBStat & (OS_TS_PEND_ANY | OS_TS_SUSPENDED)) != 0 || t->OSTCBDly != 0;
    if (rdy == blocked) bad << "prio " << p << (rdy ? " ready but blocked; " : " neither ready nor blocked; ");
    if ((t->OSTCBStat & OS_TS_PEND_ANY) != 0 && t->OSTCBEventPtr == nullptr)
      bad << "prio " << p << " waits without an event; ";
    if (t->OSTCBEventPtr != nullptr && !kt_waits(t->OSTCBEventPtr, static_cast<INT8U>(p)))
      bad << "prio " << p << " has an event but is not on its wait list; ";
  }
  // Wait bitmaps: group bits match rows; every waiter exists and names this event.
  unsigned used_events = 0;
  for (OS_EVENT &e : OSEventTbl) {
    if (e.OSEventType == OS_EVT_UNUSED) continue;
    used_events++;
    for (unsigned y = 0; y < OS_EVENT_TBL_SIZE; ++y) {
      if (((e.OSEventGrp >> y) & 1u) != (e.OSEventTbl[y] != 0 ? 1u : 0u))
        bad << "event " << (&e - OSEventTbl) << " group bit " << y << "; ";
      for (unsigned x = 0; x < 8; ++x) {
        if ((e.OSEventTbl[y] >> x) & 1u) {
          OS_TCB *t = OSTCBPrioTbl[y * 8 + x];
          if (!OS_TCBIsReal(t) || t->OSTCBEventPtr != &e)
            bad << "event " << (&e - OSEventTbl) << " lists prio " << (y * 8 + x) << " wrongly; ";
        }
      }
    }
  }
  unsigned free_events = 0;
  for (OS_EVENT *e = OSEventFreeList; e != nullptr && free_events <= OS_CONF_EVENT_POOL;
       e = static_cast<OS_EVENT *>(e->OSEventPtr)) {
    free_events++;
    if (e->OSEventType != OS_EVT_UNUSED) bad << "free event block in use; ";
  }
  if (free_events + used_events != OS_CONF_EVENT_POOL) bad << "event pool count; ";
  // Task list: doubly linked, exactly the tasks of OSTCBPrioTbl, the idle task last.
  unsigned listed = 0;
  OS_TCB *prev = nullptr;
  OS_TCB *last = nullptr;
  for (OS_TCB *t = OSTCBList; t != nullptr && listed <= OS_CONF_TCB_POOL; t = t->OSTCBNext) {
    listed++;
    if (t->OSTCBPrev != prev) bad << "OSTCBPrev of prio " << int(t->OSTCBPrio) << "; ";
    if (t->OSTCBPrio >= OS_PRIO_COUNT || OSTCBPrioTbl[t->OSTCBPrio] != t)
      bad << "listed TCB not in OSTCBPrioTbl; ";
    if (kt_hooks.list_order_by_stamp && prev != nullptr && prev->OSTCBRegTbl[0] <= t->OSTCBRegTbl[0])
      bad << "task list not newest first at prio " << int(t->OSTCBPrio) << "; ";
    prev = t;
    last = t;
  }
  unsigned real = 0;
  for (OS_TCB *t : OSTCBPrioTbl) real += OS_TCBIsReal(t) ? 1u : 0u;
  if (listed != OSTaskCtr || real != OSTaskCtr) bad << "OSTaskCtr " << int(OSTaskCtr) << " vs listed " << listed << " / table " << real << "; ";
  if (last == nullptr || last->OSTCBPrio != OS_CONF_IDLE_PRIO) bad << "idle task not last; ";
  unsigned free_tcbs = 0;
  for (OS_TCB *t = OSTCBFreeList; t != nullptr && free_tcbs <= OS_CONF_TCB_POOL; t = t->OSTCBNext) {
    free_tcbs++;
    if (t < OSTCBTbl || t >= OSTCBTbl + OS_CONF_TCB_POOL) bad << "free TCB outside the pool; ";
    else if (kt_name(t->OSTCBTaskName) != "?") bad << "free TCB keeps a name; ";
  }
  if (free_tcbs + OSTaskCtr != OS_CONF_TCB_POOL) bad << "free list " << free_tcbs << " + tasks " << int(OSTaskCtr) << "; ";
  // The idle task is always ready.
  if (!OS_TCBIsReal(OSTCBPrioTbl[OS_CONF_IDLE_PRIO]) || !kt_ready(OS_CONF_IDLE_PRIO) ||
      OSTCBPrioTbl[OS_CONF_IDLE_PRIO]->OSTCBStat != OS_TS_READY)
    bad << "idle task not ready; ";
  // From the test's own context: no handler, no lock, the idle task current.
  if (!host_in_task() && sim_cpu::handler_depth == 0) {
    if (OSIntNesting != 0) bad << "OSIntNesting " << int(OSIntNesting) << "; ";
    if (OSLockNesting != 0) bad << "OSLockNesting " << int(OSLockNesting) << "; ";
    if (OSRunning == 1 && OSTCBCur != OSTCBPrioTbl[OS_CONF_IDLE_PRIO]) bad << "idle not current; ";
    if (OSRunning == 1 && OSPrioCur != OSTCBCur->OSTCBPrio) bad << "OSPrioCur; ";
  }
  return bad.str();
}

// Every published task is listed, and ready or blocked; OSTaskCtr counts the listed ones.
// Holds at any instant, not only between services.
std::string kt_published_consistent() {
  std::string bad;
  unsigned real = 0, listed = 0;
  for (unsigned p = 0; p < OS_PRIO_COUNT; ++p) {
    OS_TCB *t = OSTCBPrioTbl[p];
    if (!OS_TCBIsReal(t)) continue;
    real++;
    bool on_list = false;
    for (OS_TCB *l = OSTCBList; l != nullptr && !on_list; l = l->OSTCBNext) on_list = l == t;
    if (!on_list) bad += "prio " + std::to_string(p) + " published but not listed; ";
    const bool blocked = (t->OSTCBStat & (OS_TS_PEND_ANY | OS_TS_SUSPENDED)) != 0 || t->OSTCBDly != 0;
    if (kt_ready(static_cast<INT8U>(p)) == blocked) bad += "prio " + std::to_string(p) + " neither ready nor blocked; ";
  }
  for (OS_TCB *l = OSTCBList; l != nullptr && listed <= OS_CONF_TCB_POOL; l = l->OSTCBNext) {
    listed++;
    if (OSTCBPrioTbl[l->OSTCBPrio] != l && OSTCBPrioTbl[l->OSTCBPrio] != OS_TCB_PLACEHOLDER)
      bad += "listed TCB of prio " + std::to_string(l->OSTCBPrio) + " not in the table; ";
  }
  // A task being deleted stays listed and counted behind the placeholder until it is freed.
  if (listed != OSTaskCtr || real > listed)
    bad += "OSTaskCtr " + std::to_string(OSTaskCtr) + " vs " + std::to_string(listed) + " listed, " +
           std::to_string(real) + " published; ";
  return bad;
}

extern "C" {
void App_TCBInitHook(OS_TCB *ptcb) {
  kt_hooks.tcb_init++;
  kt_hooks.reg_at_init = ptcb->OSTCBRegTbl[0];
}
void App_TaskCreateHook(OS_TCB *ptcb) {
  kt_hooks.task_create++;
  ptcb->OSTCBRegTbl[0] = ++kt_hooks.created;
}
void App_TaskDelHook(OS_TCB *ptcb) {
  kt_hooks.task_del++;
  kt_hooks.last_del = ptcb;
}
void App_TaskReturnHook(OS_TCB *ptcb) {
  kt_hooks.task_return++;
  kt_hooks.last_return = ptcb;
}
void App_TaskIdleHook(void) { kt_hooks.idle++; }
void App_TaskStatHook(void) { kt_hooks.stat++; }
void App_TaskSwHook(void) {
  kt_hooks.sw++;
  kt_hooks.switches.emplace_back(OSTCBCur, OSTCBHighRdy);
}
void App_TimeTickHook(void) {
  kt_hooks.tick++;
  if (kt_hooks.on_tick != nullptr) kt_hooks.on_tick();
}
}
