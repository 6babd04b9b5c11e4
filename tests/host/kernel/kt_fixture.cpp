#include "kt_fixture.h"

#include <sstream>
#include <vector>
#include <algorithm>

#include "sim_cpu.h"
#include "os_mutex_prio.h"

HookLog kt_hooks;

namespace {
// A stack and a body for each priority, and as many spares: a task moved to another
// priority keeps its own, and a task created at its old priority takes a spare.
constexpr unsigned kStacks = 2u * OS_PRIO_COUNT;
OS_STK kt_stacks[kStacks][kt_stk_size];
Body kt_bodies[kStacks];
bool kt_reserved[kStacks];  // taken by a create under way (creates nest, never interleave)

void body_task(void *arg) { (*static_cast<Body *>(arg))(); }

// Whether a listed task's frame lies in stack i.
bool stack_in_use(unsigned i) {
  if (kt_reserved[i]) return true;
  const OS_STK *lo = kt_stacks[i], *hi = kt_stacks[i] + kt_stk_size;
  unsigned n = 0;
  for (const OS_TCB *t = OSTCBList; t != nullptr && n++ <= OS_CONF_TCB_POOL; t = t->OSTCBNext)
    if (t->OSTCBStkPtr >= lo && t->OSTCBStkPtr < hi) return true;
  return false;
}

// Creates through create(stack, body) with the stack of prio, or a spare one when a task
// that has moved away from prio still uses it.
template <class Create>
INT8U create_with_stack(INT8U prio, Body body, Create create) {
  unsigned i = prio < OS_PRIO_COUNT ? prio : 0u;
  if (prio < OS_PRIO_COUNT && OSTCBPrioTbl[prio] == nullptr && stack_in_use(i)) {
    for (i = OS_PRIO_COUNT; i + 1 < kStacks && stack_in_use(i); ++i) {
    }
  }
  const bool fresh = prio < OS_PRIO_COUNT && OSTCBPrioTbl[prio] == nullptr && !kt_reserved[i];
  if (fresh) kt_bodies[i] = std::move(body);
  const bool was = kt_reserved[i];
  kt_reserved[i] = true;
  const INT8U err = create(kt_stacks[i], prio < OS_PRIO_COUNT ? &kt_bodies[i] : nullptr);
  kt_reserved[i] = was;
  return err;
}
}  // namespace

void kt_boot() {
  kt_hooks = HookLog{};
  for (Body &b : kt_bodies) {
    b = nullptr;
  }
  for (bool &r : kt_reserved) r = false;
  host_boot();
}

OS_STK *kt_stack(INT8U prio) { return kt_stacks[prio]; }

INT8U kt_create(INT8U prio, Body body, INT16U opt) {
  return create_with_stack(prio, std::move(body), [prio, opt](OS_STK *stk, Body *arg) {
    return OSTaskCreateExt(body_task, arg, &stk[kt_stk_size - 1], prio, prio, &stk[0], kt_stk_size,
                           nullptr, opt);
  });
}

INT8U kt_create_short(INT8U prio, Body body) {
  return create_with_stack(prio, std::move(body), [prio](OS_STK *stk, Body *arg) {
    return OSTaskCreate(body_task, arg, &stk[kt_stk_size - 1], prio);
  });
}

std::string kt_invariants() {
  std::ostringstream bad;
  // Ready bitmap: group bits match the rows; ready tasks exist, neither wait nor are suspended.
  for (unsigned y = 0; y < OS_RDY_TBL_SIZE; ++y) {
    if (((OSRdyGrp >> y) & 1u) != (OSRdyTbl[y] != 0 ? 1u : 0u)) {
      bad << "OSRdyGrp bit " << y << " does not match row; ";
    }
  }
  // The scheduler compares OSPrioHighRdy with OSPrioCur: every readying and unreadying path
  // keeps it the most urgent ready priority.
  for (unsigned p = 0; p < OS_PRIO_COUNT; ++p) {
    if (kt_ready(static_cast<INT8U>(p))) {
      if (OSPrioHighRdy != p) {
        bad << "OSPrioHighRdy " << int(OSPrioHighRdy) << " but " << p << " is the most urgent ready; ";
      }
      break;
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
    if (rdy == blocked && !(rdy ? kt_pend_window(t) : kt_mutex_lagging(t)))
      bad << "prio " << p << (rdy ? " ready but blocked; " : " neither ready nor blocked; ");
    // A flag wait has no event block: its node is checked with the flag groups.
    if ((t->OSTCBStat & OS_TS_PEND_ANY & ~OS_TS_FLAG) != 0 && t->OSTCBEventPtr == nullptr)
      bad << "prio " << p << " waits without an event; ";
    if (t->OSTCBEventPtr != nullptr && !kt_waits(t->OSTCBEventPtr, static_cast<INT8U>(p)))
      bad << "prio " << p << " has an event but is not on its wait list; ";
    if (t->OSTCBEventPtr != nullptr && t->OSTCBEventPtr->OSEventType == OS_EVT_UNUSED)
      bad << "prio " << p << " waits on a deleted event block; ";
  }
  // Wait bitmaps: group bits match rows; every waiter exists and names this event.
  unsigned used_events = 0;
  for (OS_EVENT &e : OSEventTbl) {
    if (e.OSEventType == OS_EVT_UNUSED) continue;
    used_events++;
    // OSSemPost tests the count and the group byte as one word: that relies on a semaphore
    // never holding a count and waiters together.
    if (e.OSEventType == OS_EVT_SEM && e.OSEventCnt != 0 && e.OSEventGrp != 0)
      bad << "semaphore " << (&e - OSEventTbl) << " holds a count and waiters; ";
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
    // A deleted block is as good as one never used: no waiter, no count, no name.
    bool listed_waiter = e->OSEventGrp != 0;
    for (OS_PRIO row : e->OSEventTbl) listed_waiter = listed_waiter || row != 0;
    if (listed_waiter || e->OSEventCnt != 0 || kt_name(e->OSEventName) != "?")
      bad << "free event block " << (e - OSEventTbl) << " not clean; ";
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
  // List of counting tasks: each entry's link points at it, entries are published tasks,
  // and every task that counts down is on it (one whose countdown ended may still be).
  unsigned counting = 0;
  OS_TCB **link = &OSTCBDlyList;
  for (OS_TCB *t = OSTCBDlyList; t != nullptr && counting <= OS_CONF_TCB_POOL; t = t->OSTCBDlyNext) {
    counting++;
    if (t->OSTCBDlyLink != link) bad << "OSTCBDlyLink of a counting task; ";
    if (t < OSTCBTbl || t >= OSTCBTbl + OS_CONF_TCB_POOL || t->OSTCBPrio >= OS_PRIO_COUNT ||
        OSTCBPrioTbl[t->OSTCBPrio] != t)
      bad << "counting TCB not a published task; ";
    link = &t->OSTCBDlyNext;
  }
  if (counting > OS_CONF_TCB_POOL) bad << "list of counting tasks loops; ";
  for (const OS_TCB &t : OSTCBTbl) {
    if (t.OSTCBDly != 0u && t.OSTCBDlyLink == nullptr && OSTCBPrioTbl[t.OSTCBPrio] == &t)
      bad << "prio " << int(t.OSTCBPrio) << " counts down off the list; ";
  }
  // The idle task is always ready.
  if (!OS_TCBIsReal(OSTCBPrioTbl[OS_CONF_IDLE_PRIO]) || !kt_ready(OS_CONF_IDLE_PRIO) ||
      OSTCBPrioTbl[OS_CONF_IDLE_PRIO]->OSTCBStat != OS_TS_READY)
    bad << "idle task not ready; ";
  // From the test's own context: no handler, no lock, the idle task current.
  if (!host_in_task() && sim_cpu::handler_depth == 0) {
    if (OSIntNesting != 0) bad << "OSIntNesting " << int(OSIntNesting) << "; ";
    if (OSLockNesting != 0) bad << "OSLockNesting " << int(OSLockNesting) << "; ";
    if (OSRunning == 1 && OSTCBCur != OSTCBPrioTbl[OS_CONF_IDLE_PRIO]) bad << "idle not current; ";
    if (OSRunning == 1 && OSPrioCur != OSTCBCur->OSTCBPrio && !kt_mutex_lagging(OSTCBCur)) bad << "OSPrioCur; ";
  }
  bad << kt_invariants_services();
  return bad.str();
}

std::string kt_invariants_services() {
  std::ostringstream bad;
  bad << kt_invariants_mutexes();
  // Queues: each in-use control block belongs to one queue event; the ring's positions and
  // count agree; a queue never holds messages while a task is on its wait list.
  unsigned used_qs = 0;
  for (OS_EVENT &e : OSEventTbl) {
    if (e.OSEventType != OS_EVT_Q) continue;
    used_qs++;
    const auto *q = static_cast<const OS_Q *>(e.OSEventPtr);
    if (q < OSQTbl || q >= OSQTbl + OS_CONF_Q_POOL) {
      bad << "queue event without a control block; ";
      continue;
    }
    const long size = q->OSQEnd - q->OSQStart;
    if (size != q->OSQSize || q->OSQEntries > q->OSQSize) bad << "queue size or count; ";
    if (size > 0) {
      const long in = q->OSQIn - q->OSQStart, out = q->OSQOut - q->OSQStart;
      if (in < 0 || in >= size || out < 0 || out >= size) bad << "queue position outside; ";
      else if ((out + q->OSQEntries) % size != in) bad << "queue positions vs count; ";
    }
    if (q->OSQEntries > 0 && e.OSEventGrp != 0) bad << "queue holds messages and waiters; ";
  }
  unsigned free_qs = 0;
  for (OS_Q *q = OSQFreeList; q != nullptr && free_qs <= OS_CONF_Q_POOL; q = q->OSQPtr) {
    free_qs++;
    if (q->OSQStart != nullptr || q->OSQEnd != nullptr || q->OSQIn != nullptr || q->OSQOut != nullptr ||
        q->OSQSize != 0 || q->OSQEntries != 0)
      bad << "free queue control block not clean; ";
  }
  if (free_qs + used_qs != OS_CONF_Q_POOL) bad << "queue pool count; ";
  // Flag groups: every node chain doubly linked, each node's task real and pointing back;
  // every task waiting on flags has its node in a chain.
  unsigned used_grps = 0, nodes = 0;
  for (OS_FLAG_GRP &g : OSFlagTbl) {
    if (g.OSFlagType != OS_EVT_FLAG) continue;
    used_grps++;
    // A task that starts a judgment holds the scheduler to its end, a handler's ends before it
    // returns: at task level none is ever under way (pend, delete and a task's delete rely on it).
    if (g.OSFlagJudgeNext != nullptr || g.OSFlagReadyNode != nullptr) bad << "flag judgment left under way; ";
    const OS_FLAG_NODE *prev = nullptr;
    unsigned n = 0;
    for (auto *p = static_cast<const OS_FLAG_NODE *>(g.OSFlagWaitList);
         p != nullptr && n <= OS_CONF_TCB_POOL; p = static_cast<const OS_FLAG_NODE *>(p->OSFlagNodeNext)) {
      n++;
      const auto *t = static_cast<const OS_TCB *>(p->OSFlagNodeTCB);
      if (p->OSFlagNodePrev != prev || p->OSFlagNodeFlagGrp != &g) bad << "flag node links; ";
      if (t < OSTCBTbl || t >= OSTCBTbl + OS_CONF_TCB_POOL || OSTCBPrioTbl[t->OSTCBPrio] != t ||
          t->OSTCBFlagNode != p)
        bad << "flag node of no waiting task; ";
      prev = p;
    }
    nodes += n;
  }
  unsigned flag_waiters = 0;
  for (OS_TCB *t : OSTCBPrioTbl) {
    if (!OS_TCBIsReal(t)) continue;
    if ((t->OSTCBStat & OS_TS_FLAG) != 0 && t->OSTCBFlagNode == nullptr)
      bad << "prio " << int(t->OSTCBPrio) << " waits on flags without a node; ";
    if ((t->OSTCBStat & OS_TS_Q) != 0 &&
        (t->OSTCBEventPtr == nullptr || t->OSTCBEventPtr->OSEventType != OS_EVT_Q))
      bad << "prio " << int(t->OSTCBPrio) << " waits on a queue that is none; ";
    flag_waiters += t->OSTCBFlagNode != nullptr ? 1u : 0u;
    if (t->OSTCBFlagNode != nullptr &&
        static_cast<const OS_FLAG_GRP *>(t->OSTCBFlagNode->OSFlagNodeFlagGrp)->OSFlagType != OS_EVT_FLAG)
      bad << "prio " << int(t->OSTCBPrio) << " waits on a deleted flag group; ";
  }
  if (flag_waiters != nodes) bad << "flag nodes " << nodes << " vs tasks with one " << flag_waiters << "; ";
  unsigned free_grps = 0;
  for (auto *g = OSFlagFreeList; g != nullptr && free_grps <= OS_CONF_FLAG_POOL;
       g = static_cast<OS_FLAG_GRP *>(g->OSFlagWaitList)) {
    free_grps++;
    if (g->OSFlagType != OS_EVT_UNUSED || g->OSFlagFlags != 0 || kt_name(g->OSFlagName) != "?")
      bad << "free flag group not clean; ";
  }
  if (free_grps + used_grps != OS_CONF_FLAG_POOL) bad << "flag pool count; ";
  // Timers: spokes doubly linked with their counts, holding exactly the running timers,
  // each on the spoke of its match; the free list holds the unused records.
  unsigned linked = 0;
  for (unsigned s = 0; s < OS_CONF_TMR_SPOKES; ++s) {
    const OS_TMR *prev = nullptr;
    unsigned n = 0;
    for (const OS_TMR *t = OSTmrWheelTbl[s].OSTmrFirst; t != nullptr && n <= OS_CONF_TMR_POOL;
         t = static_cast<const OS_TMR *>(t->OSTmrNext)) {
      n++;
      if (t->OSTmrPrev != prev) bad << "spoke " << s << " links; ";
      if (t->OSTmrState != OS_TMRS_RUNNING || t->OSTmrMatch % OS_CONF_TMR_SPOKES != s)
        bad << "spoke " << s << " holds a timer not running there; ";
      prev = t;
    }
    if (n != OSTmrWheelTbl[s].OSTmrEntries) bad << "spoke " << s << " count; ";
    linked += n;
  }
  unsigned running = 0, unused = 0;
  for (const OS_TMR &t : OSTmrTbl) {
    running += t.OSTmrState == OS_TMRS_RUNNING ? 1u : 0u;
    unused += t.OSTmrState == OS_TMRS_UNUSED ? 1u : 0u;
  }
  if (running != linked) bad << "running timers " << running << " vs linked " << linked << "; ";
  unsigned free_tmrs = 0;
  for (const OS_TMR *t = OSTmrFreeList; t != nullptr && free_tmrs <= OS_CONF_TMR_POOL;
       t = static_cast<const OS_TMR *>(t->OSTmrNext)) {
    free_tmrs++;
    if (t->OSTmrState != OS_TMRS_UNUSED) bad << "free timer in use; ";
  }
  if (free_tmrs != OSTmrFree || unused != OSTmrFree || OSTmrFree + OSTmrUsed != OS_CONF_TMR_POOL)
    bad << "timer pool counts; ";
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
    const bool rdy = kt_ready(static_cast<INT8U>(p));
    if (rdy == blocked && !(rdy ? kt_pend_window(t) : kt_mutex_lagging(t)))
      bad += "prio " + std::to_string(p) + (rdy ? " ready but blocked; " : " neither ready nor blocked; ");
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
void App_TaskStatHook(void) {
  kt_hooks.stat++;
  if (kt_hooks.on_stat != nullptr) kt_hooks.on_stat();
}
void App_TaskSwHook(void) {
  kt_hooks.sw++;
  kt_hooks.switches.emplace_back(OSTCBCur, OSTCBHighRdy);
}
void App_TimeTickHook(void) {
  kt_hooks.tick++;
  if (kt_hooks.on_tick != nullptr) kt_hooks.on_tick();
}
}

// The tasks a mutex post or pend under way (OSMutexBusy) may leave lagging between its
// steps: the caller, and the chain of owners from that mutex's owner on.
bool kt_pend_window(const OS_TCB *t) {
  if (!host_in_task() && sim_cpu::handler_depth == 0) return false;
  const OS_EVENT *e = t->OSTCBEventPtr;
  return t->OSTCBStat == OS_TS_SEM && e != nullptr &&
         e->OSEventType == OS_EVT_SEM && kt_waits(e, t->OSTCBPrio) && kt_ready(t->OSTCBPrio);
}

bool kt_mutex_lagging(const OS_TCB *t) {
  const OS_EVENT *busy = OSMutexBusy;
  if (busy == nullptr || t == nullptr) return false;
  if (t == OSTCBCur) return true;
  const OS_EVENT *e = busy;
  for (unsigned n = 0; e != nullptr && n < OS_CONF_TCB_POOL; ++n) {
    const OS_TCB *o = e->OSEventPtr == e ? nullptr : static_cast<const OS_TCB *>(e->OSEventPtr);
    if (o == nullptr) return false;
    if (o == t) return true;
    e = o->OSTCBEventPtr;
    if (e != nullptr && e->OSEventType != OS_EVT_MUTEX) return false;
  }
  return false;
}

// Mutexes: the ceiling reserved (or held by the raised owner); the owner a real task (a
// free mutex names itself); no waiter on a free mutex; each task's held list exactly the
// mutexes it owns that tasks wait on; every task at the priority its mutexes give it,
// raised exactly while a more urgent task than it waits on one of them, its own priority
// reserved then. Between the steps of a post or pend under way (OSMutexBusy, the scheduler
// locked), the caller and the chain of owners from that mutex's owner on may lag, the caller
// may hold that mutex's ceiling, and the mutex may sit on no held list or on the caller's.
std::string kt_invariants_mutexes() {
  std::ostringstream bad;
  auto top = [](const OS_EVENT &e) {
    const unsigned y = OSUnMapTbl[e.OSEventGrp];
    return (y << 3) + OSUnMapTbl[e.OSEventTbl[y]];
  };
  auto owner_of = [](const OS_EVENT &e) {
    return e.OSEventPtr == &e ? nullptr : static_cast<const OS_TCB *>(e.OSEventPtr);
  };
  const OS_EVENT *busy = OSMutexBusy;
  if (busy != nullptr && OSLockNesting == 0) bad << "mutex service under way without the scheduler lock; ";
  auto lags = kt_mutex_lagging;
  unsigned on_lists[OS_CONF_EVENT_POOL] = {};  // how many held lists hold each block
  for (unsigned p = 0; p < OS_PRIO_COUNT; ++p) {
    const OS_TCB *t = OSTCBPrioTbl[p];
    if (!OS_TCBIsReal(t) || t->OSTCBPrio != p) continue;
    unsigned n = 0;
    for (unsigned link = t->OSTCBMutexHeld; link != 0 && n <= OS_CONF_EVENT_POOL; ++n) {
      if (link > OS_CONF_EVENT_POOL) { bad << "held list of " << p << ": link " << link << "; "; break; }
      const OS_EVENT &e = OSEventTbl[link - 1];
      on_lists[link - 1]++;
      const bool in_transit = &e == busy && t == OSTCBCur;
      if (e.OSEventType != OS_EVT_MUTEX || ((owner_of(e) != t || e.OSEventGrp == 0) && !in_transit))
        bad << "held list of " << p << ": block " << link - 1 << " not its mutex with waiters; ";
      link = e.OSEventCnt >> 8;
    }
    if (n > OS_CONF_EVENT_POOL) bad << "held list of " << p << " loops; ";
  }
  for (unsigned i = 0; i < OS_CONF_EVENT_POOL; ++i) {
    const OS_EVENT &e = OSEventTbl[i];
    const bool mutex = e.OSEventType == OS_EVT_MUTEX;
    const auto *owner = mutex ? owner_of(e) : nullptr;
    const unsigned want = owner != nullptr && e.OSEventGrp != 0 ? 1 : 0;
    if (on_lists[i] != want && !(&e == busy && on_lists[i] <= 1))
      bad << "block " << i << " on " << on_lists[i] << " held lists; ";
    if (!mutex) continue;
    const unsigned ceil = e.OSEventCnt & 0xFF;
    if (ceil >= OS_PRIO_COUNT) { bad << "mutex ceiling " << ceil << "; "; continue; }
    const OS_TCB *at_ceil = OSTCBPrioTbl[ceil];
    if (at_ceil != OS_TCB_PLACEHOLDER && (owner == nullptr || at_ceil != owner) && !lags(at_ceil))
      bad << "mutex ceiling " << ceil << " not reserved; ";
    if (owner == nullptr && e.OSEventGrp != 0) bad << "free mutex with waiters; ";
    if (owner == nullptr && (e.OSEventCnt >> 8) != 0) bad << "free mutex linked; ";
    if (owner != nullptr && (!OS_TCBIsReal(owner) || OSTCBPrioTbl[owner->OSTCBPrio] != owner))
      bad << "mutex owner not a task; ";
  }
  for (unsigned p = 0; p < OS_PRIO_COUNT; ++p) {
    const OS_TCB *t = OSTCBPrioTbl[p];
    if (!OS_TCBIsReal(t) || t->OSTCBPrio != p) continue;
    const unsigned own = p + t->OSTCBMutexRaise;
    unsigned want = own;
    for (const OS_EVENT &e : OSEventTbl)
      if (e.OSEventType == OS_EVT_MUTEX && owner_of(e) == t && e.OSEventGrp != 0 && top(e) < own &&
          (e.OSEventCnt & 0xFF) < want)
        want = e.OSEventCnt & 0xFF;
    if (want != p && !lags(t)) bad << "prio " << p << " (own " << own << ") should run at " << want << "; ";
    if (t->OSTCBMutexRaise != 0 && (own >= OS_PRIO_COUNT || OSTCBPrioTbl[own] != OS_TCB_PLACEHOLDER))
      bad << "own priority " << own << " of a raised task not reserved; ";
  }
  return bad.str();
}
