// Randomized run: long sequences of creates, deletes, suspends and resumes, priority
// changes, delete requests, delays, pends and posts on semaphores and mutexes, semaphores
// and mutexes deleted and replaced and semaphore waits aborted (task and interrupt level,
// including interrupts inside kernel services) and ticks, with the kernel's invariants
// checked after every step (among them: a mutex owner runs raised exactly while a more
// urgent task waits on one of its mutexes). Each task follows its own
// pseudo-random program and checks the times its delays and waits took; tasks create and
// delete other tasks too, and interrupts probe every priority at any instant, inside those
// creates and deletes included. The seed is fixed; TEZMO_SEED=<n> picks another,
// TEZMO_STEPS=<n> the number of steps (a long run: tests/host/kernel/long-random).
#include <cstdint>
#include <string>

#include "kt_fixture.h"
#include "test_env.h"

namespace {

struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t next() {  // xorshift64*
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return static_cast<std::uint32_t>((s * 0x2545F4914F6CDD1Dull) >> 32);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

constexpr unsigned kSems = 3;
constexpr unsigned kMutexes = 2;  // ceilings 0 and 1: every task is less urgent
constexpr INT8U kAppPrios = 61;  // 0..60; the kernel's tasks are left alone

OS_EVENT *g_sem[kSems];
OS_EVENT *g_mutex[kMutexes];
unsigned g_mutex_gen;           // mutex deletes so far (each recreates the mutex)
unsigned g_mutex_held, g_prio_changes, g_del_reqs_honoured, g_task_resumes;
bool g_resumed[OS_CONF_TCB_POOL];  // a delay or wait of the task (by TCB) was cut short
std::string g_fault;            // first fault a task noticed
Rng g_rng(1);
// Interrupt probes: how many found a priority reserved (a create or delete under way).
unsigned g_probes, g_probes_reserved, g_task_creates, g_task_deletes;
// Armed interrupts that found a task between the two sections of its blocking pend.
unsigned g_in_pend_window;
// Waits ended by an abort or by the deletion of the object, as the pends reported them.
unsigned g_waits_aborted, g_waits_deleted;

void fault(const std::string &what) {
  if (g_fault.empty()) g_fault = what;
}

// A task's own entry of g_resumed: by TCB, as its priority may change meanwhile.
bool &resumed_of(const OS_TCB *t) { return g_resumed[t - OSTCBTbl]; }
bool &resumed_self() { return resumed_of(OSTCBCur); }

void mark_resume(INT8U p) {
  if (OS_TCBIsReal(OSTCBPrioTbl[p]) && OSTCBPrioTbl[p]->OSTCBDly != 0) resumed_of(OSTCBPrioTbl[p]) = true;
}

// What a task service must answer for a priority entry that is empty or reserved.
INT8U refusal_of(const OS_TCB *entry) {
  return entry == nullptr ? OS_E_TASK_MISSING : OS_E_PRIO_RESERVED;
}

Body program(std::uint64_t seed);

// Replaces semaphore i by a new one and deletes the old: the new one is in place before
// the old goes, so no task ever pends on a deleted one. A delete refused because tasks
// wait is repeated with OS_DEL_ALWAYS, which readies them with the delete's outcome. Does
// nothing when the event pool is empty. Returns whether a semaphore was deleted.
bool sem_replace(unsigned i, bool always, INT16U cnt) {
  OS_EVENT *const fresh = OSSemCreate(cnt);
  if (fresh == nullptr) return false;
  OS_EVENT *const old = g_sem[i];
  g_sem[i] = fresh;
  INT8U err = 0xEE;
  if (OSSemDel(old, always ? OS_DEL_ALWAYS : OS_DEL_NO_PEND, &err) != nullptr) {
    if (always || err != OS_E_TASK_WAITING) fault("semaphore delete returned " + std::to_string(err));
    if (OSSemDel(old, OS_DEL_ALWAYS, &err) != nullptr) fault("semaphore delete returned " + std::to_string(err));
  }
  return true;
}

// Aborts the waits on semaphore i: the most urgent one or all.
void sem_abort(unsigned i, bool all) {
  INT8U err = 0xEE;
  const INT8U n = OSSemPendAbort(g_sem[i], all ? OS_PEND_OPT_BROADCAST : OS_PEND_OPT_NONE, &err);
  if (err != OS_E_NONE || (!all && n > 1)) fault("abort returned " + std::to_string(err) + ", " + std::to_string(n));
}

// Whether a task is between the two sections of its blocking pend (waiting, still ready).
bool pend_window_now() {
  for (OS_TCB *t : OSTCBPrioTbl) {
    if (OS_TCBIsReal(t) && kt_pend_window(t)) return true;
  }
  return false;
}

// An interrupt at any instant: checks what holds there, and what a handler may do to a
// priority: its answers must match what the priority holds at that instant. Creates and
// deletes from a handler are refused before anything is looked at.
void isr_probe(void *arg) {
  OSIntEnter();
  Rng r(reinterpret_cast<std::uintptr_t>(arg));
  g_probes++;
  g_in_pend_window += pend_window_now() ? 1u : 0u;
  const std::string broken = kt_published_consistent();
  if (!broken.empty()) fault("inside a service: " + broken);
  // A priority under creation or deletion (or a raised task's own) when there is one, else
  // any; the mutexes' ceilings are reserved for good.
  INT8U p = static_cast<INT8U>(r.below(kAppPrios));
  for (INT8U q = kMutexes; q < kAppPrios; ++q) {
    if (OSTCBPrioTbl[q] == OS_TCB_PLACEHOLDER) p = q;
  }
  OS_TCB *const entry = OSTCBPrioTbl[p];
  const bool reserved = entry == OS_TCB_PLACEHOLDER;
  g_probes_reserved += reserved;
  const std::string at = " at prio " + std::to_string(p);
  OS_STK_DATA d;
  const INT8U stk = OSTaskStkChk(p, &d);
  if (entry == nullptr || reserved ? stk != OS_E_TASK_MISSING
                                   : stk != OS_E_NONE && stk != OS_E_STK_CHECK_OFF)
    fault("isr stack check " + std::to_string(stk) + at);
  mark_resume(p);
  const INT8U res = OSTimeDlyResume(p);
  if (OS_TCBIsReal(entry) ? res != OS_E_NONE && res != OS_E_NOT_DELAYED : res != OS_E_TASK_MISSING)
    fault("isr resume " + std::to_string(res) + at);
  if (r.below(8) == 0) {
    const INT8U sus = OSTaskSuspend(p);
    const INT8U want = entry == nullptr ? OS_E_SUSPEND_NO_TASK : reserved ? OS_E_TASK_MISSING : OS_E_NONE;
    if (sus != want) fault("isr suspend " + std::to_string(sus) + at);
  }
  OS_TCB copy;
  const INT8U query = OSTaskQuery(p, &copy);
  if (OS_TCBIsReal(entry) ? query != OS_E_NONE || copy.OSTCBPrio != p : query != refusal_of(entry))
    fault("isr query " + std::to_string(query) + at);
  if (r.below(4) == 0) {
    const bool sus = OS_TCBIsReal(entry) && (entry->OSTCBStat & OS_TS_SUSPENDED) != 0;
    const INT8U res2 = OSTaskResume(p);
    if (OS_TCBIsReal(entry) ? res2 != (sus ? OS_E_NONE : OS_E_TASK_NOT_SUSPENDED) : res2 != refusal_of(entry))
      fault("isr task resume " + std::to_string(res2) + at);
  }
  if (r.below(6) == 0 && p >= kMutexes) {
    const INT8U to = static_cast<INT8U>(kMutexes + r.below(kAppPrios - kMutexes));
    const INT8U want = !OS_TCBIsReal(entry) ? refusal_of(entry)
                       : OSTCBPrioTbl[to] != nullptr ? OS_E_PRIO_TAKEN : OS_E_NONE;
    const INT8U chg = OSTaskChangePrio(p, to);
    if (chg != want) fault("isr priority change " + std::to_string(chg) + at + " to " + std::to_string(to));
    g_prio_changes += chg == OS_E_NONE;
  }
  if (kt_create(p, [] {}) != OS_E_CREATE_IN_ISR) fault("create from an interrupt");
  if (OSTaskDel(p) != OS_E_DEL_IN_ISR) fault("delete from an interrupt");
  INT8U err = 0xEE;
  if (OSSemDel(g_sem[0], OS_DEL_ALWAYS, &err) != g_sem[0] || err != OS_E_DEL_IN_ISR)
    fault("semaphore delete from an interrupt");
  if (r.below(4) == 0) sem_abort(r.below(kSems), r.below(2) == 0);
  if (r.below(4) == 0) (void)OSSemAccept(g_sem[r.below(kSems)]);
  (void)OSSemPost(g_sem[r.below(kSems)]);  // wakes tasks, which may create and delete
  OSIntExit();
}


// A task takes a mutex (waiting with a timeout, or not at all), sometimes a second one
// inside, keeps them across delays, posts and ticks, and releases them in either order.
// A mutex deleted meanwhile (and created anew) refuses the release.
void mutex_section(Rng &r) {
  OS_EVENT *held[2] = {};
  unsigned n = 0;
  const unsigned gen = g_mutex_gen;
  for (unsigned i = r.below(kMutexes); n < 1 + r.below(2) && n < 2; i = (i + 1) % kMutexes) {
    OS_EVENT *const m = g_mutex[i];
    INT8U err = 0xEE;
    const INT32U timeout = r.below(5);
    resumed_self() = false;
    const INT32U t0 = OSTimeGet();
    // Inside a mutex delete, a readied task finds the mutex not yet created anew.
    const bool gone = m->OSEventType != OS_EVT_MUTEX;
    if (r.below(4) == 0) {
      (void)OSMutexAccept(m, &err);
      if (err != OS_E_NONE && err != OS_E_MUTEX_BUSY && !(gone && err == OS_E_EVENT_KIND))
        fault("mutex accept returned " + std::to_string(err));
    } else {
      OSMutexPend(m, timeout, &err);
      if (err == OS_E_TIMEOUT) {
        if (timeout == 0) fault("mutex timeout on an endless wait");
        if (!resumed_self() && OSTimeGet() - t0 < timeout) fault("mutex wait timed out early");
      } else if (err != OS_E_NONE && err != OS_E_PEND_DELETED && !(gone && err == OS_E_EVENT_KIND)) {
        fault("mutex pend returned " + std::to_string(err));
      }
      if (OSTCBCur->OSTCBEventPtr != nullptr || OSTCBCur->OSTCBStat != OS_TS_READY)
        fault("mutex pend left wait state behind");
    }
    if (err != OS_E_NONE) break;
    // (Handed over while suspended, it may have lost it to a delete before its resume.)
    if (m->OSEventPtr != OSTCBCur && gen == g_mutex_gen) fault("mutex taken but not owned");
    held[n++] = m;
    g_mutex_held++;
    switch (r.below(4)) {
      case 0: OSTimeDly(1 + r.below(2)); break;
      case 1: (void)OSSemPost(g_sem[r.below(kSems)]); break;
      case 2: host_tick(1); break;
      default: break;
    }
  }
  if (n == 2 && r.below(2) == 0) std::swap(held[0], held[1]);
  for (unsigned k = n; k-- > 0;) {
    const INT8U err = OSMutexPost(held[k]);
    if (err != OS_E_NONE &&
        !(gen != g_mutex_gen && (err == OS_E_MUTEX_NOT_OWNER || err == OS_E_EVENT_KIND)))
      fault("mutex post returned " + std::to_string(err));
  }
  if (OSTCBCur->OSTCBMutexRaise != 0) fault("raised after releasing every mutex");
}

// The program of a task: mostly waiting and signalling, now and then ending itself.
Body program(std::uint64_t seed) {
  return [seed] {
    Rng r(seed);
    auto me = [] { return std::to_string(OSTCBCur->OSTCBPrio); };
    unsigned busy = 0;
    for (;;) {
      const std::uint32_t op = r.below(138);
      if (OSTaskDelReq(OS_PRIO_CALLER) == OS_E_DEL_REQUESTED) {  // asked to end: it does
        g_del_reqs_honoured++;
        (void)OSTaskDel(OS_PRIO_CALLER);
        fault("task deleted on request ran again");
      }
      if (busy >= 6) {  // never spin: a task that did not wait for a while delays
        resumed_self() = false;
        OSTimeDly(1);
        busy = 0;
        continue;
      }
      if (op < 30) {
        const INT32U k = 1 + r.below(6);
        resumed_self() = false;
        const INT32U t0 = OSTimeGet();
        OSTimeDly(k);
        const INT32U took = OSTimeGet() - t0;
        // A woken task may wait for the processor, never wake early.
        if (!resumed_self() && took < k)
          fault("prio " + me() + " delayed " + std::to_string(k) + " woke after " + std::to_string(took));
        busy = 0;
      } else if (op < 60) {
        const unsigned i = r.below(kSems);
        const INT32U timeout = r.below(7);
        resumed_self() = false;
        const INT32U t0 = OSTimeGet();
        INT8U err = 0xEE;
        OSSemPend(g_sem[i], timeout, &err);  // read here: no switch before the pend's section
        const INT32U took = OSTimeGet() - t0;
        if (err == OS_E_TIMEOUT) {
          if (timeout == 0) fault("timeout on an endless wait");
          if (!resumed_self() && took < timeout) fault("wait of " + std::to_string(timeout) + " timed out after " + std::to_string(took));
        } else if (err == OS_E_PEND_ABORTED) {
          g_waits_aborted++;
        } else if (err == OS_E_PEND_DELETED) {
          g_waits_deleted++;
        } else if (err != OS_E_NONE) {
          fault("pend returned " + std::to_string(err));
        }
        if (OSTCBCur->OSTCBEventPtr != nullptr || OSTCBCur->OSTCBStat != OS_TS_READY)
          fault("pend left wait state behind");
        busy = took == 0 ? busy + 1 : 0;
      } else if (op < 78) {
        const unsigned k = r.below(kSems);
        OS_EVENT *const posted = g_sem[k];
        const INT8U err = OSSemPost(posted);
        // A long run can fill a count that nobody takes from (65535): the post is then
        // refused, as the step's own posts may be. (The count cannot be checked here: a
        // handler in the post's window may have woken a task that took from it since.)
        // A task woken in that window may also have replaced the semaphore and deleted it:
        // the post then comes after the delete and is refused as a post to a deleted one.
        const bool deleted = g_sem[k] != posted && err == OS_E_EVENT_KIND;
        if (err != OS_E_NONE && err != OS_E_SEM_OVERFLOW && !deleted)
          fault("post returned " + std::to_string(err));
        busy++;
      } else if (op < 84) {
        OSSchedLock();
        (void)OSSemPost(g_sem[r.below(kSems)]);
        OSTimeDly(3);  // ignored while locked
        OSSchedUnlock();
        busy++;
      } else if (op < 90) {
        const INT8U p = static_cast<INT8U>(r.below(kAppPrios));
        mark_resume(p);  // before the call: a more urgent task runs inside it
        (void)OSTimeDlyResume(p);
        busy++;
      } else if (op < 94) {
        host_tick(1);  // an interrupt arriving in the middle of the task
        busy++;
      } else if (op < 96) {
        (void)OSTaskSuspend(OS_PRIO_CALLER);  // until a resume, if any
        if ((OSTCBCur->OSTCBStat & OS_TS_SUSPENDED) != 0) fault("suspended task runs");
        busy = 0;
      } else if (op < 98) {
        (void)OSTaskDel(OS_PRIO_CALLER);
        fault("deleted task ran again");
      } else if (op < 100) {
        return;  // through OS_TaskReturn
      } else if (op < 104) {
        // Another task: a more urgent one runs before the create returns.
        const INT8U p = static_cast<INT8U>(r.below(kAppPrios));
        const INT8U err = r.below(4) == 0 ? kt_create_short(p, program(r.next()))
                                           : kt_create(p, program(r.next()));
        if (err != OS_E_NONE && err != OS_E_PRIO_TAKEN && err != OS_E_NO_FREE_TCB)
          fault("task create returned " + std::to_string(err));
        g_task_creates += err == OS_E_NONE;
        busy++;
      } else if (op < 107) {
        const INT8U p = static_cast<INT8U>(r.below(kAppPrios));
        if (p != OSTCBCur->OSTCBPrio) {
          const INT8U err = OSTaskDel(p);
          if (err != OS_E_NONE && err != OS_E_TASK_MISSING && err != OS_E_DEL_PLACEHOLDER)
            fault("task delete returned " + std::to_string(err));
          g_task_deletes += err == OS_E_NONE;
        }
        busy++;
      } else if (op < 108) {
        OSSchedLock();  // its own delete is refused while it holds the lock
        const INT8U err = OSTaskDel(OS_PRIO_CALLER);
        OSSchedUnlock();
        if (err != OS_E_SCHED_LOCKED) fault("locked self-delete returned " + std::to_string(err));
        busy++;
      } else if (op < 112) {
        sem_abort(r.below(kSems), r.below(2) == 0);
        busy++;
      } else if (op < 116) {
        (void)sem_replace(r.below(kSems), r.below(2) == 0, static_cast<INT16U>(r.below(2)));
        busy++;
      } else if (op < 118) {
        (void)OSSemAccept(g_sem[r.below(kSems)]);
        busy++;
      } else if (op < 120) {
        const INT16U cnt = static_cast<INT16U>(r.below(3));
        INT8U err = 0xEE;
        OSSemSet(g_sem[r.below(kSems)], cnt, &err);
        if (err != OS_E_NONE && (err != OS_E_TASK_WAITING || cnt == 0))
          fault("semaphore set to " + std::to_string(cnt) + " returned " + std::to_string(err));
        busy++;
      } else if (op < 132) {
        mutex_section(r);
        busy = 0;
      } else if (op < 135) {
        // Another task's or its own priority; a more urgent task may run inside the call.
        const INT8U from = r.below(2) == 0 ? OS_PRIO_CALLER : static_cast<INT8U>(r.below(kAppPrios));
        const INT8U to = static_cast<INT8U>(r.below(kAppPrios));
        const INT8U err = OSTaskChangePrio(from, to);
        if (err != OS_E_NONE && err != OS_E_PRIO_TAKEN && err != OS_E_TASK_MISSING &&
            err != OS_E_PRIO_RESERVED)
          fault("priority change returned " + std::to_string(err));
        g_prio_changes += err == OS_E_NONE;
        busy++;
      } else {
        const INT8U p = static_cast<INT8U>(r.below(kAppPrios));
        const INT8U err = r.below(2) == 0 ? OSTaskDelReq(p) : OSTaskResume(p);
        if (err != OS_E_NONE && err != OS_E_TASK_MISSING && err != OS_E_PRIO_RESERVED &&
            err != OS_E_TASK_NOT_SUSPENDED)
          fault("delete request or resume returned " + std::to_string(err));
        busy++;
      }
    }
  };
}

void isr_post(void *arg) {
  OSIntEnter();
  g_in_pend_window += pend_window_now() ? 1u : 0u;
  (void)OSSemPost(g_sem[reinterpret_cast<std::uintptr_t>(arg)]);
  OSIntExit();
}

struct RandomTest : KernelTest {};

TEST_F(RandomTest, InvariantsHoldAfterEveryStep) {
  const std::uint64_t seed = env_or("TEZMO_SEED", 20261220);
  const std::uint64_t steps = env_or("TEZMO_STEPS", 20000);
  SCOPED_TRACE("TEZMO_SEED=" + std::to_string(seed));
  g_rng = Rng(seed);
  g_fault.clear();
  g_probes = g_probes_reserved = g_task_creates = g_task_deletes = g_in_pend_window = 0;
  g_mutex_gen = g_mutex_held = g_prio_changes = g_del_reqs_honoured = g_task_resumes = 0;
  g_waits_aborted = g_waits_deleted = 0;
  kt_hooks.list_order_by_stamp = false;  // tasks' creates preempt each other
  for (bool &b : g_resumed) b = false;
  for (OS_EVENT *&e : g_sem) e = OSSemCreate(static_cast<INT16U>(g_rng.below(2)));
  for (unsigned i = 0; i < kMutexes; ++i) {
    INT8U err = 0xEE;
    g_mutex[i] = OSMutexCreate(static_cast<INT8U>(i), &err);
    ASSERT_EQ(err, OS_E_NONE);
  }
  OSTimeSet(0xFFFFFF00u);  // pass the wrap of OSTime during the run
  for (int i = 0; i < 6; ++i) (void)kt_create(static_cast<INT8U>(g_rng.below(kAppPrios)), program(g_rng.next()));
  host_start();
  ASSERT_EQ(kt_invariants(), "");

  unsigned creates = 0, deletes = 0, suspends = 0, ticks = 0, sem_deletes = 0, mutex_dels = 0;
  for (std::uint64_t step = 0; step < steps; ++step) {
    const std::uint32_t op = g_rng.below(116);
    const INT8U p = static_cast<INT8U>(g_rng.below(kAppPrios));
    std::string what;
    if (op >= 104) {
      OS_TCB *const entry = OSTCBPrioTbl[p];
      if (op < 108) {
        what = "task resume " + std::to_string(p);
        const bool sus = OS_TCBIsReal(entry) && (entry->OSTCBStat & OS_TS_SUSPENDED) != 0;
        const INT8U want = !OS_TCBIsReal(entry) ? refusal_of(entry) : sus ? OS_E_NONE : OS_E_TASK_NOT_SUSPENDED;
        ASSERT_EQ(OSTaskResume(p), want) << what << " at step " << step;
        g_task_resumes += want == OS_E_NONE;
      } else if (op < 111) {
        const INT8U to = static_cast<INT8U>(g_rng.below(kAppPrios));
        what = "priority change " + std::to_string(p) + " to " + std::to_string(to);
        const INT8U want = !OS_TCBIsReal(entry) ? refusal_of(entry)
                           : OSTCBPrioTbl[to] != nullptr ? OS_E_PRIO_TAKEN : OS_E_NONE;
        ASSERT_EQ(OSTaskChangePrio(p, to), want) << what << " at step " << step;
        g_prio_changes += want == OS_E_NONE;
      } else if (op < 113) {
        what = "delete request " + std::to_string(p);
        ASSERT_EQ(OSTaskDelReq(p), OS_TCBIsReal(entry) ? OS_E_NONE : refusal_of(entry)) << what;
      } else {
        const unsigned i = g_rng.below(kMutexes);
        OS_EVENT *const m = g_mutex[i];
        const bool waiters = m->OSEventGrp != 0;
        const INT8U opt = g_rng.below(2) == 0 ? OS_DEL_NO_PEND : OS_DEL_ALWAYS;
        what = std::string("mutex delete ") + (opt == OS_DEL_ALWAYS ? "always" : "no pend");
        g_mutex_gen++;
        // Locked, so that the readied waiters run only once the mutex exists again (one
        // of them could take the free ceiling priority meanwhile).
        OSSchedLock();
        INT8U err = 0xEE;
        OS_EVENT *const left = OSMutexDel(m, opt, &err);
        if (opt == OS_DEL_NO_PEND && waiters) {
          ASSERT_EQ(err, OS_E_TASK_WAITING);
          ASSERT_EQ(left, m);
        } else {
          ASSERT_EQ(err, OS_E_NONE);
          ASSERT_EQ(left, nullptr);
          ASSERT_EQ(OSTCBPrioTbl[i], nullptr);
          g_mutex[i] = OSMutexCreate(static_cast<INT8U>(i), &err);
          ASSERT_EQ(err, OS_E_NONE) << what;
          mutex_dels++;
        }
        OSSchedUnlock();
      }
    } else if (op < 22) {
      what = "create " + std::to_string(p);
      const bool free_prio = OSTCBPrioTbl[p] == nullptr;
      const bool pool_empty = OSTCBFreeList == nullptr;
      const INT8U err = g_rng.below(4) == 0 ? kt_create_short(p, program(g_rng.next()))
                                             : kt_create(p, program(g_rng.next()));
      const INT8U want = !free_prio ? OS_E_PRIO_TAKEN : pool_empty ? OS_E_NO_FREE_TCB : OS_E_NONE;
      ASSERT_EQ(err, want) << what << " at step " << step;
      creates += err == OS_E_NONE;
    } else if (op < 26) {
      what = "create out of range";
      ASSERT_EQ(kt_create(static_cast<INT8U>(64 + g_rng.below(192)), [] {}), OS_E_PRIO_INVALID);
    } else if (op < 34) {
      what = "delete " + std::to_string(p);
      const OS_TCB *const entry = OSTCBPrioTbl[p];
      const bool exists = OS_TCBIsReal(entry);
      ASSERT_EQ(OSTaskDel(p), exists ? OS_E_NONE : entry == nullptr ? OS_E_TASK_MISSING : OS_E_DEL_PLACEHOLDER)
          << what << " at step " << step;
      deletes += exists;
    } else if (op < 38) {
      what = "suspend " + std::to_string(p);
      const OS_TCB *const entry = OSTCBPrioTbl[p];
      const bool exists = OS_TCBIsReal(entry);
      ASSERT_EQ(OSTaskSuspend(p), exists ? OS_E_NONE : entry == nullptr ? OS_E_SUSPEND_NO_TASK : OS_E_TASK_MISSING)
          << what;
      suspends += exists;
    } else if (op < 62) {
      const unsigned n = 1 + g_rng.below(4);
      what = "tick x" + std::to_string(n);
      host_tick(n);
      ticks += n;
    } else if (op < 72) {
      what = "isr post";
      host_isr(isr_post, reinterpret_cast<void *>(std::uintptr_t{g_rng.below(kSems)}));
    } else if (op < 80) {
      what = "armed isr post";  // lands inside whatever kernel service runs next
      host_isr_at_unmask(1 + g_rng.below(6), isr_post,
                         reinterpret_cast<void *>(std::uintptr_t{g_rng.below(kSems)}));
      host_tick(1);
    } else if (op < 84) {
      what = "armed probe";  // deeper: inside the tasks' own creates and deletes
      host_isr_at_unmask(1 + g_rng.below(24), isr_probe, reinterpret_cast<void *>(std::uintptr_t{g_rng.next()}));
      host_tick(1);
    } else if (op < 86) {
      what = "post";
      const INT8U err = OSSemPost(g_sem[g_rng.below(kSems)]);
      ASSERT_TRUE(err == OS_E_NONE || err == OS_E_SEM_OVERFLOW);
    } else if (op < 92) {
      what = "resume " + std::to_string(p);
      mark_resume(p);
      const INT8U err = OSTimeDlyResume(p);
      ASSERT_TRUE(err == OS_E_NONE || err == OS_E_NOT_DELAYED || err == OS_E_TASK_MISSING) << what;
    } else if (op < 96) {
      what = "idle";
      host_idle_loops(1 + g_rng.below(3));
    } else if (op < 100) {
      what = "suspend idle";
      ASSERT_EQ(OSTaskSuspend(OS_CONF_IDLE_PRIO), OS_E_PRIO_INVALID);
    } else if (op < 102) {
      what = "semaphore replaced";
      sem_deletes += sem_replace(g_rng.below(kSems), g_rng.below(2) == 0,
                                 static_cast<INT16U>(g_rng.below(2)));
    } else {
      what = "armed semaphore delete";  // an interrupt inside the delete, or in its waiters
      host_isr_at_unmask(1 + g_rng.below(4), isr_probe, reinterpret_cast<void *>(std::uintptr_t{g_rng.next()}));
      sem_deletes += sem_replace(g_rng.below(kSems), true, 0);
    }
    host_isr_at_unmask(0, nullptr);
    const std::string broken = kt_invariants();
    ASSERT_EQ(broken, "") << "after step " << step << " (" << what << ")";
    ASSERT_EQ(g_fault, "") << "after step " << step << " (" << what << ")";
  }
  // The run did exercise the kernel.
  EXPECT_GT(creates, steps / 20);
  EXPECT_GT(deletes, steps / 100);
  EXPECT_GT(suspends, 0u);
  EXPECT_GT(ticks, steps / 2);
  EXPECT_GT(kt_hooks.task_return, 0u);
  EXPECT_GT(g_task_creates, steps / 100);
  EXPECT_GT(g_task_deletes, steps / 400);
  EXPECT_GT(g_probes, steps / 200) << g_probes_reserved << " reserved";
  EXPECT_GT(g_probes_reserved, 0u);
  EXPECT_GT(g_in_pend_window, 0u);  // interrupts landed in the pend's window
  EXPECT_GT(g_mutex_held, steps / 50);
  EXPECT_GT(mutex_dels, 0u);
  EXPECT_GT(g_prio_changes, steps / 100);
  EXPECT_GT(g_task_resumes, 0u);
  EXPECT_GT(g_del_reqs_honoured, 0u);
  EXPECT_GT(sem_deletes, steps / 100);
  EXPECT_GT(g_waits_aborted, steps / 400);
  EXPECT_GT(g_waits_deleted, steps / 400);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The same kind of run over message queues, event flags and software timers: tasks pend
// on and post to queues and flag groups, interrupts and the test post, accept and flush,
// timers are created, started, stopped and deleted by the test, by tasks and by timer
// callbacks; queues and flag groups are deleted and replaced, and their waits aborted, by
// the test, by tasks and by interrupts. Besides the kernel's invariants: every message
// posted is taken or flushed or still held or dropped by a delete, every satisfied flag
// wait got what it asked for, and every timer expires exactly at the timer tick its start
// or its period named.
namespace {

constexpr unsigned kQs = 2;
constexpr unsigned kGrps = 2;
// Each queue control block's messages: a queue gets the storage of the block it is given,
// so old and new queues of a slot never share one while both exist.
void *g_q_store[OS_CONF_Q_POOL][3];
OS_EVENT *g_q[kQs];
OS_FLAG_GRP *g_grp[kGrps];
std::uint64_t g_q_posted, g_q_taken, g_q_flushed;  // flushed: by OSQFlush or a delete
unsigned g_svc_deletes, g_svc_aborted, g_svc_deleted;  // objects deleted; waits so ended
INT32U g_tmr_due[OS_CONF_TMR_POOL];  // expected expiry (timer clock) of a running timer
bool g_tmr_armed[OS_CONF_TMR_POOL];
unsigned g_tmr_fired;
Rng g_svc_rng(1);

unsigned tmr_index(const OS_TMR *t) { return static_cast<unsigned>(t - OSTmrTbl); }

// The timer operations record their effect before they call the service: a task can be
// preempted only where the service's critical section ends, and a more urgent task may
// then operate on the same timer. Recorded afterwards, the older effect would overwrite
// the newer one; recorded before, each record is written in the same uninterrupted
// stretch as the change it describes.

// Starts (or restarts) a timer and records when it must expire.
void svc_tmr_start(OS_TMR *t) {
  const bool used = t->OSTmrState != OS_TMRS_UNUSED;
  if (used) {
    g_tmr_due[tmr_index(t)] = OSTmrTime + (t->OSTmrDly != 0 ? t->OSTmrDly : t->OSTmrPeriod);
    g_tmr_armed[tmr_index(t)] = true;
  }
  const INT8U err = OSTmrStart(t);
  if (!used) {
    if (err != OS_E_TMR_INACTIVE) fault("start of a free timer returned " + std::to_string(err));
    return;
  }
  if (err != OS_E_NONE) fault("timer start returned " + std::to_string(err));
}

// One random operation on a random timer record: create, start, stop or delete.
void svc_tmr_op(Rng &r) {
  OS_TMR *t = &OSTmrTbl[r.below(OS_CONF_TMR_POOL)];
  const unsigned i = tmr_index(t);
  switch (r.below(4)) {
    case 0: {
      const bool periodic = r.below(2) == 0;
      INT8U err = 0xEE;
      OS_TMR *const head = OSTmrFreeList;  // the record a create hands out, stopped
      if (head != nullptr) g_tmr_armed[tmr_index(head)] = false;
      OS_TMR *n = OSTmrCreate(1 + r.below(9), periodic ? 1 + r.below(9) : 0,
                              periodic ? OS_TMRO_PERIODIC : OS_TMRO_ONE_SHOT,
                              [](void *ptmr, void *) {
                                auto *self = static_cast<OS_TMR *>(ptmr);
                                const unsigned k = tmr_index(self);
                                if (!g_tmr_armed[k] || g_tmr_due[k] != OSTmrTime)
                                  fault("timer " + std::to_string(k) + " expired at " + std::to_string(OSTmrTime));
                                g_tmr_fired++;
                                g_tmr_armed[k] = self->OSTmrOpt == OS_TMRO_PERIODIC;
                                g_tmr_due[k] += self->OSTmrPeriod;
                                if (g_svc_rng.below(3) == 0) svc_tmr_op(g_svc_rng);  // on any timer, itself included
                              },
                              nullptr, &err);
      if ((n == nullptr) != (err != OS_E_NONE) || (n == nullptr && err != OS_E_TMR_NO_FREE))
        fault("timer create returned " + std::to_string(err));
      if (n != head) fault("timer create did not hand out the head of the free list");
      break;
    }
    case 1:
      svc_tmr_start(t);
      break;
    case 2: {
      const INT8U state = t->OSTmrState;
      g_tmr_armed[i] = false;
      const INT8U err = OSTmrStop(t);
      const INT8U want = state == OS_TMRS_UNUSED    ? OS_E_TMR_INACTIVE
                         : state == OS_TMRS_RUNNING ? OS_E_NONE
                                                    : OS_E_TMR_STOPPED;
      if (err != want) fault("timer stop returned " + std::to_string(err));
      break;
    }
    default: {
      const bool used = t->OSTmrState != OS_TMRS_UNUSED;
      g_tmr_armed[i] = false;
      if (OSTmrDel(t) != (used ? OS_E_NONE : OS_E_TMR_INACTIVE)) fault("timer delete");
      break;
    }
  }
}

void svc_q_post(Rng &r) {
  OS_EVENT *q = g_q[r.below(kQs)];
  const INT8U err = r.below(3) == 0 ? OSQPostFront(q, nullptr) : OSQPost(q, nullptr);
  if (err == OS_E_NONE) g_q_posted++;
  else if (err != OS_E_Q_FULL) fault("queue post returned " + std::to_string(err));
}

void svc_q_accept(Rng &r) {
  INT8U err = 0xEE;
  (void)OSQAccept(g_q[r.below(kQs)], &err);
  if (err == OS_E_NONE) g_q_taken++;
  else if (err != OS_E_Q_EMPTY) fault("queue accept returned " + std::to_string(err));
}

void svc_flag_post(Rng &r) {
  INT8U err = 0xEE;
  const unsigned k = r.below(kGrps);
  OS_FLAG_GRP *const posted = g_grp[k];
  (void)OSFlagPost(posted, static_cast<OS_FLAGS>(1u << r.below(4)),
                   r.below(2) == 0 ? OS_FLAG_SET : OS_FLAG_CLR, &err);
  // A more urgent task may have replaced the group and deleted it while the post ran: the
  // post is then refused as one to a deleted group.
  const bool deleted = g_grp[k] != posted && err == OS_E_EVENT_KIND;
  if (err != OS_E_NONE && !deleted) fault("flag post returned " + std::to_string(err));
}

// A queue for slot i (1 or 3 messages), or null when a pool is empty.
OS_EVENT *svc_q_create(unsigned i) {
  const OS_Q *const next = OSQFreeList;  // the control block the create takes
  if (next == nullptr) return nullptr;
  return OSQCreate(g_q_store[next - OSQTbl], static_cast<INT16U>(1 + 2 * i));
}

// Replaces a random queue or flag group by a new one and deletes the old, as the semaphore
// run does: the new object is in place first, and a delete refused without OS_DEL_ALWAYS
// (tasks wait, or messages are held) is repeated with it. The messages a delete drops
// count as flushed. Does nothing when a pool is empty.
void svc_replace(Rng &r) {
  const bool always = r.below(2) == 0;
  const INT8U opt = always ? OS_DEL_ALWAYS : OS_DEL_NO_PEND;
  INT8U err = 0xEE;
  if (r.below(2) == 0) {
    const unsigned i = r.below(kQs);
    OS_EVENT *const fresh = svc_q_create(i);
    if (fresh == nullptr) return;
    OS_EVENT *const old = g_q[i];
    g_q[i] = fresh;
    // Nobody else reaches the old queue now: what it holds stays until the delete.
    const unsigned held = static_cast<OS_Q *>(old->OSEventPtr)->OSQEntries;
    if (OSQDel(old, opt, &err) != nullptr) {
      if (always || (err != OS_E_TASK_WAITING && err != OS_E_Q_NOT_EMPTY))
        fault("queue delete returned " + std::to_string(err));
      if (OSQDel(old, OS_DEL_ALWAYS, &err) != nullptr) fault("queue delete returned " + std::to_string(err));
    }
    g_q_flushed += held;
  } else {
    const unsigned i = r.below(kGrps);
    OS_FLAG_GRP *const fresh = OSFlagCreate(0);
    if (fresh == nullptr) return;
    OS_FLAG_GRP *const old = g_grp[i];
    g_grp[i] = fresh;
    if (OSFlagDel(old, opt, &err) != nullptr) {
      if (always || err != OS_E_TASK_WAITING) fault("flag delete returned " + std::to_string(err));
      if (OSFlagDel(old, OS_DEL_ALWAYS, &err) != nullptr) fault("flag delete returned " + std::to_string(err));
    }
  }
  g_svc_deletes++;
}

// Aborts the waits on a random queue or flag group: the most urgent one or all.
void svc_abort(Rng &r) {
  const bool all = r.below(2) == 0;
  const INT8U opt = all ? OS_PEND_OPT_BROADCAST : OS_PEND_OPT_NONE;
  INT8U err = 0xEE;
  const INT8U n = r.below(2) == 0 ? OSQPendAbort(g_q[r.below(kQs)], opt, &err)
                                  : OSFlagPendAbort(g_grp[r.below(kGrps)], opt, &err);
  if (err != OS_E_NONE || (!all && n > 1)) fault("abort returned " + std::to_string(err) + ", " + std::to_string(n));
}

// Interrupt-level operations: queue posts and accepts, flag posts, aborts; a delete is
// refused there.
void isr_services(void *arg) {
  OSIntEnter();
  Rng r(reinterpret_cast<std::uintptr_t>(arg));
  switch (r.below(5)) {
    case 0: svc_q_post(r); break;
    case 1: svc_q_accept(r); break;
    case 2: svc_abort(r); break;
    case 3: {
      INT8U err = 0xEE;
      if (OSQDel(g_q[0], OS_DEL_ALWAYS, &err) != g_q[0] || err != OS_E_DEL_IN_ISR ||
          OSFlagDel(g_grp[0], OS_DEL_ALWAYS, &err) != g_grp[0] || err != OS_E_DEL_IN_ISR)
        fault("delete from an interrupt");
      break;
    }
    default: svc_flag_post(r); break;
  }
  OSIntExit();
}

// A flag wait that reported success got what it asked for.
bool flag_wait_met(OS_FLAGS got, OS_FLAGS want, INT8U type) {
  if ((got & ~want) != 0) return false;
  return (type & OS_FLAG_WAIT_SET_ANY & 1u) != 0 ? got != 0 : got == want;
}

Body program_services(std::uint64_t seed) {
  return [seed] {
    Rng r(seed);
    const INT8U me = OSTCBCur->OSTCBPrio;
    unsigned busy = 0;
    for (;;) {
      const std::uint32_t op = r.below(108);
      if (busy >= 6) {
        OSTimeDly(1);
        busy = 0;
        continue;
      }
      const INT32U timeout = r.below(7);
      const INT32U t0 = OSTimeGet();
      if (op < 25) {
        INT8U err = 0xEE;
        (void)OSQPend(g_q[r.below(kQs)], timeout, &err);
        if (err == OS_E_NONE) g_q_taken++;
        else if (err == OS_E_PEND_ABORTED) g_svc_aborted++;
        else if (err == OS_E_PEND_DELETED) g_svc_deleted++;
        else if (err != OS_E_TIMEOUT || timeout == 0) fault("queue pend returned " + std::to_string(err));
        else if (OSTimeGet() - t0 < timeout) fault("queue pend timed out early");
        if (OSTCBCur->OSTCBEventPtr != nullptr || OSTCBCur->OSTCBStat != OS_TS_READY || OSTCBCur->OSTCBMsg != nullptr)
          fault("queue pend left wait state behind");
        busy = OSTimeGet() == t0 ? busy + 1 : 0;
      } else if (op < 40) {
        svc_q_post(r);
        busy++;
      } else if (op < 45) {
        svc_q_accept(r);
        busy++;
      } else if (op < 65) {
        const OS_FLAGS want = static_cast<OS_FLAGS>(1 + r.below(15));
        const INT8U type = static_cast<INT8U>(r.below(4) | (r.below(2) == 0 ? OS_FLAG_CONSUME : 0));
        INT8U err = 0xEE;
        const OS_FLAGS got = OSFlagPend(g_grp[r.below(kGrps)], want, type, timeout, &err);
        if (err == OS_E_NONE) {
          if (!flag_wait_met(got, want, type)) fault("flag pend got " + std::to_string(got) + " for " + std::to_string(want) + " type " + std::to_string(type));
        } else if (err == OS_E_PEND_ABORTED || err == OS_E_PEND_DELETED) {
          (err == OS_E_PEND_ABORTED ? g_svc_aborted : g_svc_deleted)++;
          if (got != 0) fault("an ended flag wait returned flags");
        } else if (err != OS_E_TIMEOUT || timeout == 0) {
          fault("flag pend returned " + std::to_string(err));
        } else if (OSTimeGet() - t0 < timeout) {
          fault("flag pend timed out early");
        }
        if (OSTCBCur->OSTCBFlagNode != nullptr || OSTCBCur->OSTCBStat != OS_TS_READY)
          fault("flag pend left wait state behind");
        busy = OSTimeGet() == t0 ? busy + 1 : 0;
      } else if (op < 80) {
        svc_flag_post(r);
        busy++;
      } else if (op < 84) {
        INT8U err = 0xEE;
        (void)OSFlagAccept(g_grp[r.below(kGrps)], static_cast<OS_FLAGS>(1 + r.below(15)),
                           static_cast<INT8U>(r.below(4)), &err);
        if (err != OS_E_NONE && err != OS_E_FLAG_NOT_RDY) fault("flag accept returned " + std::to_string(err));
        busy++;
      } else if (op < 90) {
        OSTimeDly(1 + r.below(3));
        busy = 0;
      } else if (op < 93) {
        host_tick(1);
        busy++;
      } else if (op < 97) {
        svc_tmr_op(r);
        busy++;
      } else if (op < 99) {
        (void)OSTaskDel(OS_PRIO_CALLER);
        fault("deleted task " + std::to_string(me) + " ran again");
      } else if (op < 100) {
        return;
      } else if (op < 104) {
        svc_abort(r);
        busy++;
      } else {
        svc_replace(r);
        busy++;
      }
    }
  };
}

std::string svc_accounting() {
  std::uint64_t held = 0;
  for (OS_EVENT *q : g_q) held += static_cast<OS_Q *>(q->OSEventPtr)->OSQEntries;
  if (g_q_posted != g_q_taken + g_q_flushed + held)
    return "messages: posted " + std::to_string(g_q_posted) + " taken " + std::to_string(g_q_taken) +
           " flushed " + std::to_string(g_q_flushed) + " held " + std::to_string(held);
  for (unsigned i = 0; i < OS_CONF_TMR_POOL; ++i) {
    const OS_TMR &t = OSTmrTbl[i];
    if (g_tmr_armed[i] != (t.OSTmrState == OS_TMRS_RUNNING)) return "timer " + std::to_string(i) + " armed vs state";
    if (g_tmr_armed[i] && t.OSTmrMatch != g_tmr_due[i]) return "timer " + std::to_string(i) + " due";
  }
  return "";
}

TEST_F(RandomTest, ServicesKeepTheInvariantsAfterEveryStep) {
  const std::uint64_t seed = env_or("TEZMO_SEED", 20261221);
  const std::uint64_t steps = env_or("TEZMO_STEPS", 20000);
  SCOPED_TRACE("TEZMO_SEED=" + std::to_string(seed));
  g_rng = Rng(seed);
  g_svc_rng = Rng(seed + 1);
  g_fault.clear();
  g_q_posted = g_q_taken = g_q_flushed = 0;
  g_svc_deletes = g_svc_aborted = g_svc_deleted = 0;
  g_tmr_fired = 0;
  for (bool &b : g_tmr_armed) b = false;
  for (unsigned i = 0; i < kQs; ++i) g_q[i] = svc_q_create(i);
  for (OS_FLAG_GRP *&g : g_grp) g = OSFlagCreate(0);
  for (int i = 0; i < 6; ++i) (void)kt_create(static_cast<INT8U>(g_rng.below(kAppPrios)), program_services(g_rng.next()));
  host_start();
  ASSERT_EQ(kt_invariants(), "");

  unsigned creates = 0, flushes = 0;
  for (std::uint64_t step = 0; step < steps; ++step) {
    const std::uint32_t op = g_rng.below(108);
    const INT8U p = static_cast<INT8U>(g_rng.below(kAppPrios));
    std::string what;
    if (op < 12) {
      what = "create " + std::to_string(p);
      creates += kt_create(p, program_services(g_rng.next())) == OS_E_NONE;
    } else if (op < 18) {
      what = "delete " + std::to_string(p);
      (void)OSTaskDel(p);
    } else if (op < 48) {
      const unsigned n = 1 + g_rng.below(8);
      what = "tick x" + std::to_string(n);
      host_tick(n);
    } else if (op < 58) {
      what = "isr";
      host_isr(isr_services, reinterpret_cast<void *>(std::uintptr_t{g_rng.next()}));
    } else if (op < 64) {
      what = "armed isr";
      host_isr_at_unmask(1 + g_rng.below(6), isr_services, reinterpret_cast<void *>(std::uintptr_t{g_rng.next()}));
      host_tick(1);
    } else if (op < 68) {
      what = "flush";
      OS_EVENT *q = g_q[g_rng.below(kQs)];
      g_q_flushed += static_cast<OS_Q *>(q->OSEventPtr)->OSQEntries;
      ASSERT_EQ(OSQFlush(q), OS_E_NONE);
      flushes++;
    } else if (op < 80) {
      what = "timer op";
      svc_tmr_op(g_rng);
    } else if (op < 88) {
      what = "flag post";
      svc_flag_post(g_rng);
    } else if (op < 96) {
      what = "queue post";
      svc_q_post(g_rng);
    } else if (op < 100) {
      what = "idle";
      host_idle_loops(1 + g_rng.below(3));
    } else if (op < 103) {
      what = "replace";
      svc_replace(g_rng);
    } else if (op < 105) {
      what = "armed replace";  // an interrupt inside the delete, or in its waiters
      host_isr_at_unmask(1 + g_rng.below(4), isr_services, reinterpret_cast<void *>(std::uintptr_t{g_rng.next()}));
      svc_replace(g_rng);
    } else {
      what = "abort";
      svc_abort(g_rng);
    }
    host_isr_at_unmask(0, nullptr);
    ASSERT_EQ(kt_invariants(), "") << "after step " << step << " (" << what << ")";
    ASSERT_EQ(g_fault, "") << "after step " << step << " (" << what << ")";
    ASSERT_EQ(svc_accounting(), "") << "after step " << step << " (" << what << ")";
  }
  EXPECT_GT(creates, steps / 50);
  EXPECT_GT(flushes, 0u);
  EXPECT_GT(g_q_taken, steps / 10);
  EXPECT_GT(g_tmr_fired, 50u);
  EXPECT_GT(g_svc_deletes, steps / 50);
  EXPECT_GT(g_svc_aborted, steps / 400);
  EXPECT_GT(g_svc_deleted, steps / 400);
}

}  // namespace
