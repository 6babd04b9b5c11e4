// Randomized run: long sequences of creates, deletes, suspends, delays, resumes, pends and
// posts (task and interrupt level, including interrupts inside kernel services) and ticks,
// with the kernel's invariants checked after every step. Each task follows its own
// pseudo-random program and checks the times its delays and waits took; tasks create and
// delete other tasks too, and interrupts probe every priority at any instant, inside those
// creates and deletes included. The seed is fixed; TEZMO_SEED=<n> picks another,
// TEZMO_STEPS=<n> the number of steps (a long run: tests/host/kernel/long-random).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kt_fixture.h"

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
constexpr INT8U kAppPrios = 61;  // 0..60; the kernel's tasks are left alone

OS_EVENT *g_sem[kSems];
bool g_resumed[OS_PRIO_COUNT];  // a delay or wait of the task was cut short
std::string g_fault;            // first fault a task noticed
Rng g_rng(1);
// Interrupt probes: how many found a priority reserved (a create or delete under way).
unsigned g_probes, g_probes_reserved, g_task_creates, g_task_deletes;

void fault(const std::string &what) {
  if (g_fault.empty()) g_fault = what;
}

void mark_resume(INT8U p) {
  if (OS_TCBIsReal(OSTCBPrioTbl[p]) && OSTCBPrioTbl[p]->OSTCBDly != 0) g_resumed[p] = true;
}

Body program(std::uint64_t seed);

// An interrupt at any instant: checks what holds there, and what a handler may do to a
// priority: its answers must match what the priority holds at that instant. Creates and
// deletes from a handler are refused before anything is looked at.
void isr_probe(void *arg) {
  OSIntEnter();
  Rng r(reinterpret_cast<std::uintptr_t>(arg));
  g_probes++;
  const std::string broken = kt_published_consistent();
  if (!broken.empty()) fault("inside a service: " + broken);
  // A priority under creation or deletion when there is one, else any.
  INT8U p = static_cast<INT8U>(r.below(kAppPrios));
  for (INT8U q = 0; q < kAppPrios; ++q) {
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
  if (kt_create(p, [] {}) != OS_E_CREATE_IN_ISR) fault("create from an interrupt");
  if (OSTaskDel(p) != OS_E_DEL_IN_ISR) fault("delete from an interrupt");
  (void)OSSemPost(g_sem[r.below(kSems)]);  // wakes tasks, which may create and delete
  OSIntExit();
}


// The program of a task: mostly waiting and signalling, now and then ending itself.
Body program(std::uint64_t seed) {
  return [seed] {
    Rng r(seed);
    const INT8U me = OSTCBCur->OSTCBPrio;
    unsigned busy = 0;
    for (;;) {
      const std::uint32_t op = r.below(108);
      if (busy >= 6) {  // never spin: a task that did not wait for a while delays
        g_resumed[me] = false;
        OSTimeDly(1);
        busy = 0;
        continue;
      }
      if (op < 30) {
        const INT32U k = 1 + r.below(6);
        g_resumed[me] = false;
        const INT32U t0 = OSTimeGet();
        OSTimeDly(k);
        const INT32U took = OSTimeGet() - t0;
        // A woken task may wait for the processor, never wake early.
        if (!g_resumed[me] && took < k)
          fault("prio " + std::to_string(me) + " delayed " + std::to_string(k) + " woke after " + std::to_string(took));
        busy = 0;
      } else if (op < 60) {
        OS_EVENT *e = g_sem[r.below(kSems)];
        const INT32U timeout = r.below(7);
        g_resumed[me] = false;
        const INT32U t0 = OSTimeGet();
        INT8U err = 0xEE;
        OSSemPend(e, timeout, &err);
        const INT32U took = OSTimeGet() - t0;
        if (err == OS_E_TIMEOUT) {
          if (timeout == 0) fault("timeout on an endless wait");
          if (!g_resumed[me] && took < timeout) fault("wait of " + std::to_string(timeout) + " timed out after " + std::to_string(took));
        } else if (err != OS_E_NONE) {
          fault("pend returned " + std::to_string(err));
        }
        if (OSTCBCur->OSTCBEventPtr != nullptr || OSTCBCur->OSTCBStat != OS_TS_READY)
          fault("pend left wait state behind");
        busy = took == 0 ? busy + 1 : 0;
      } else if (op < 78) {
        const INT8U err = OSSemPost(g_sem[r.below(kSems)]);
        if (err != OS_E_NONE) fault("post returned " + std::to_string(err));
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
        (void)OSTaskSuspend(OS_PRIO_CALLER);  // for good: there is no resume
        fault("suspended task ran again");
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
        if (p != me) {
          const INT8U err = OSTaskDel(p);
          if (err != OS_E_NONE && err != OS_E_TASK_MISSING && err != OS_E_DEL_PLACEHOLDER)
            fault("task delete returned " + std::to_string(err));
          g_task_deletes += err == OS_E_NONE;
        }
        busy++;
      } else {
        OSSchedLock();  // its own delete is refused while it holds the lock
        const INT8U err = OSTaskDel(OS_PRIO_CALLER);
        OSSchedUnlock();
        if (err != OS_E_SCHED_LOCKED) fault("locked self-delete returned " + std::to_string(err));
        busy++;
      }
    }
  };
}

void isr_post(void *arg) {
  OSIntEnter();
  (void)OSSemPost(g_sem[reinterpret_cast<std::uintptr_t>(arg)]);
  OSIntExit();
}

std::uint64_t env_or(const char *name, std::uint64_t dflt) {
  const char *v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::strtoull(v, nullptr, 0) : dflt;
}

struct RandomTest : KernelTest {};

TEST_F(RandomTest, InvariantsHoldAfterEveryStep) {
  const std::uint64_t seed = env_or("TEZMO_SEED", 20261220);
  const std::uint64_t steps = env_or("TEZMO_STEPS", 20000);
  SCOPED_TRACE("TEZMO_SEED=" + std::to_string(seed));
  g_rng = Rng(seed);
  g_fault.clear();
  g_probes = g_probes_reserved = g_task_creates = g_task_deletes = 0;
  kt_hooks.list_order_by_stamp = false;  // tasks' creates preempt each other
  for (bool &b : g_resumed) b = false;
  for (OS_EVENT *&e : g_sem) e = OSSemCreate(static_cast<INT16U>(g_rng.below(2)));
  OSTimeSet(0xFFFFFF00u);  // pass the wrap of OSTime during the run
  for (int i = 0; i < 6; ++i) (void)kt_create(static_cast<INT8U>(g_rng.below(kAppPrios)), program(g_rng.next()));
  host_start();
  ASSERT_EQ(kt_invariants(), "");

  unsigned creates = 0, deletes = 0, suspends = 0, ticks = 0;
  for (std::uint64_t step = 0; step < steps; ++step) {
    const std::uint32_t op = g_rng.below(100);
    const INT8U p = static_cast<INT8U>(g_rng.below(kAppPrios));
    std::string what;
    if (op < 22) {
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
      const bool exists = OS_TCBIsReal(OSTCBPrioTbl[p]);
      ASSERT_EQ(OSTaskDel(p), exists ? OS_E_NONE : OS_E_TASK_MISSING) << what << " at step " << step;
      deletes += exists;
    } else if (op < 38) {
      what = "suspend " + std::to_string(p);
      const bool exists = OS_TCBIsReal(OSTCBPrioTbl[p]);
      ASSERT_EQ(OSTaskSuspend(p), exists ? OS_E_NONE : OS_E_SUSPEND_NO_TASK) << what;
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
    } else {
      what = "suspend idle";
      ASSERT_EQ(OSTaskSuspend(OS_CONF_IDLE_PRIO), OS_E_PRIO_INVALID);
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
}

}  // namespace
