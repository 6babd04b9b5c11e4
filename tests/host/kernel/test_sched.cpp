// Scheduler, lock and interrupt nesting: switch requests and their counters, the lock's
// saturation and its effect, OSIntExit at the outermost level only, and the PendSV switch.
#include <string>
#include <vector>

#include "kt_fixture.h"
#include "sim_cpu.h"

namespace {

// Runs short tasks and simulated interrupts against the kernel and compares the order in which
// they got the processor with an expected one. Task bodies and handlers append to a shared log,
// and each test reads it once control is back in the test's own context, which stands for the idle
// task. The bodies are lambdas without captures, so values pass between them and the test through
// static variables. Most tests start the kernel first, so a created task runs inside the create
// call until it blocks or parks.
struct SchedTest : KernelTest {
  static inline std::vector<std::string> log;
  void SetUp() override {
    KernelTest::SetUp();
    log.clear();
  }
};

TEST_F(SchedTest, ReadyingALessUrgentTaskRequestsNoSwitch) {
  // Both samples are taken inside task 10, so the counter can differ only if creating task 20
  // caused a switch.
  static INT32U ctx_before, ctx_after;
  ASSERT_EQ(kt_create(10, [] {
    ctx_before = OSCtxSwCtr;
    ASSERT_EQ(kt_create(20, [] { log.push_back("20"); kt_park(); }), OS_E_NONE);
    ctx_after = OSCtxSwCtr;
    log.push_back("10 after create 20");
    ASSERT_EQ(kt_create(5, [] { log.push_back("5"); kt_park(); }), OS_E_NONE);
    log.push_back("10 after create 5");
    kt_park();
  }), OS_E_NONE);
  // Task 10 was created before the start, so its body first runs here; task 20 gets its turn only
  // after 10 parks.
  host_start();
  EXPECT_EQ(ctx_after, ctx_before);
  // The more urgent task runs before the create returns to its caller.
  EXPECT_EQ(log, (std::vector<std::string>{"10 after create 20", "5", "10 after create 5", "20"}));
}

TEST_F(SchedTest, ASwitchRequestCountsOnceForTheTargetTask) {
  host_start();
  static OS_EVENT *sem;
  sem = OSSemCreate(0);
  ASSERT_EQ(kt_create(12, [] {
    for (;;) {
      INT8U err;
      OSSemPend(sem, 0, &err);
      log.push_back("12");
    }
  }), OS_E_NONE);
  // Sampled after task 12 has blocked on the empty semaphore, so its first run is not counted.
  const INT32U total = OSCtxSwCtr;
  const INT32U mine = kt_tcb(12)->OSTCBCtxSwCtr;
  kt_isr([] { (void)OSSemPost(sem); });
  EXPECT_EQ(OSCtxSwCtr, total + 2);             // to 12, then back to idle
  EXPECT_EQ(kt_tcb(12)->OSTCBCtxSwCtr, mine + 1);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(SchedTest, LockedSchedulerNeitherSwitchesNorPicksANewTarget) {
  host_start();
  static OS_TCB *high_before, *high_after;
  static INT8U lock_after_two, lock_after_one;
  ASSERT_EQ(kt_create(20, [] {
    OSSchedLock();
    OSSchedLock();
    high_before = OSTCBHighRdy;
    ASSERT_EQ(kt_create(3, [] { log.push_back("3"); kt_park(); }), OS_E_NONE);
    high_after = OSTCBHighRdy;
    log.push_back("20 locked");
    // Nesting drops from 2 to 1, so task 3 stays ready but does not run.
    OSSchedUnlock();
    lock_after_two = OSLockNesting;
    log.push_back("20 still locked");
    // Nesting reaches 0 and task 3 runs inside this call, which is why "3" is logged before "20
    // unlocked".
    OSSchedUnlock();
    lock_after_one = OSLockNesting;
    log.push_back("20 unlocked");
    kt_park();
  }), OS_E_NONE);
  EXPECT_EQ(high_after, high_before);
  EXPECT_EQ(lock_after_two, 1);
  EXPECT_EQ(lock_after_one, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"20 locked", "20 still locked", "3", "20 unlocked"}));
}

TEST_F(SchedTest, LockSaturatesAndUnbalancedUnlockDoesNothing) {
  host_start();
  static INT8U at_max, after_extra_unlock;
  ASSERT_EQ(kt_create(20, [] {
    // One call more than an INT8U can count: without saturation the nesting would wrap to 0
    // instead of staying at 255.
    for (int i = 0; i < 256; ++i) OSSchedLock();
    at_max = OSLockNesting;
    for (int i = 0; i < 255; ++i) OSSchedUnlock();
    // The nesting is already 0 here; an unguarded decrement would wrap it to 255 and leave the
    // scheduler locked.
    OSSchedUnlock();
    after_extra_unlock = OSLockNesting;
    kt_park();
  }), OS_E_NONE);
  EXPECT_EQ(at_max, 255);
  EXPECT_EQ(after_extra_unlock, 0);
}

TEST_F(SchedTest, LockOperationsDoNothingBeforeTheStartOrAtInterruptLevel) {
  OSSchedLock();
  EXPECT_EQ(OSLockNesting, 0);
  OSIntEnter();
  EXPECT_EQ(OSIntNesting, 0);
  host_start();
  static INT8U lock_in_isr, unlock_in_isr;
  ASSERT_EQ(kt_create(20, [] {
    // Holding one level makes both faults visible: a lock counted in the handler would read 2, an
    // unlock 0.
    OSSchedLock();
    host_isr([] {
      OSIntEnter();
      OSSchedLock();
      lock_in_isr = OSLockNesting;
      OSSchedUnlock();
      unlock_in_isr = OSLockNesting;
      OSIntExit();
    });
    OSSchedUnlock();
    kt_park();
  }), OS_E_NONE);
  EXPECT_EQ(lock_in_isr, 1);
  EXPECT_EQ(unlock_in_isr, 1);
}

TEST_F(SchedTest, OnlyTheOutermostInterruptExitSwitches) {
  host_start();
  static OS_EVENT *sem;
  sem = OSSemCreate(0);
  static bool pending_inside;
  static unsigned sw_inside;
  ASSERT_EQ(kt_create(9, [] {
    INT8U err;
    OSSemPend(sem, 0, &err);
    log.push_back("9");
    kt_park();
  }), OS_E_NONE);
  host_isr([] {
    OSIntEnter();
    host_isr([] {
      OSIntEnter();
      (void)OSSemPost(sem);
      OSIntExit();  // inner: nesting 2 -> 1, no request
    });
    pending_inside = sim_cpu::pendsv_pending;
    sw_inside = kt_hooks.sw;
    log.push_back("outer handler");
    OSIntExit();  // outer: requests the switch, taken after the handler
  });
  EXPECT_FALSE(pending_inside);
  // The two later switches are idle to task 9 and, once it parks, back to idle.
  EXPECT_EQ(sw_inside + 2, kt_hooks.sw);
  EXPECT_EQ(log, (std::vector<std::string>{"outer handler", "9"}));
}

// A handler may post with or without the OSIntEnter/OSIntExit bracket: either way the
// readied task runs once the outermost handler has returned, never inside one, whether the
// posting handler is nested in another (bracketed or not) or not.
TEST_F(SchedTest, PostFromBareOrBracketedHandlersSwitchesAtTheOutermostExit) {
  struct Case {
    const char *name;
    bool outer;            // the post's handler is nested in an outer one
    bool outer_bracket;    // the outer handler brackets its work
    bool inner_bracket;    // the posting handler brackets its work
  };
  static const Case kCases[] = {
      {"bare", false, false, false},
      {"bracketed", false, false, true},
      {"bare in bracketed", true, true, false},
      {"bracketed in bare", true, false, true},
      {"bare in bare", true, false, false},
      {"bracketed in bracketed", true, true, true},
  };
  host_start();
  static OS_EVENT *sem;
  sem = OSSemCreate(0);
  ASSERT_NE(sem, nullptr);
  ASSERT_EQ(kt_create(9, [] {
    for (;;) {
      INT8U err;
      OSSemPend(sem, 0, &err);
      log.push_back("9");
    }
  }), OS_E_NONE);
  static const Case *c;
  for (const Case &each : kCases) {
    SCOPED_TRACE(each.name);
    c = &each;
    log.clear();
    const unsigned sw = kt_hooks.sw;
    static void (*post)();
    post = [] {
      if (c->inner_bracket) OSIntEnter();
      INT8U err = OS_E_NONE;
      OSSemPend(sem, 0, &err);  // interrupt level, bracket or not: no waiting here
      EXPECT_EQ(err, OS_E_PEND_IN_ISR);
      OSTimeDly(5u);  // nor a delay of the interrupted task
      EXPECT_EQ(OSTCBCur->OSTCBDly, 0u);
      (void)OSSemPost(sem);
      log.push_back("posted");
      if (c->inner_bracket) OSIntExit();
    };
    if (each.outer) {
      host_isr([] {
        if (c->outer_bracket) OSIntEnter();
        host_isr(post);
        log.push_back("outer handler");
        if (c->outer_bracket) OSIntExit();
      });
    } else {
      host_isr(post);
    }
    const std::vector<std::string> want =
        each.outer ? std::vector<std::string>{"posted", "outer handler", "9"}
                   : std::vector<std::string>{"posted", "9"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(kt_hooks.sw, sw + 2);  // to the task, and back to the idle task
    EXPECT_EQ(OSIntNesting, 0u);
    EXPECT_EQ(kt_invariants(), "");
  }
}

TEST_F(SchedTest, IntExitWithNestingAlreadyZeroStillReschedules) {
  host_start();
  ASSERT_EQ(kt_create(30, [] {
    (void)OSTaskSuspend(OS_PRIO_CALLER);
    log.push_back("30");
    kt_park();
  }), OS_E_NONE);
  ASSERT_TRUE(log.empty());
  // Readied without scheduling (the ready bitmap's own step), then a plain OSIntExit from
  // a handler that never called OSIntEnter.
  OS_TCB *t = kt_tcb(30);
  t->OSTCBStat = OS_TS_READY;
  OS_RdyEnter(t);
  const unsigned sw = kt_hooks.sw;
  host_isr([] { OSIntExit(); });
  EXPECT_EQ(OSIntNesting, 0);
  EXPECT_GT(kt_hooks.sw, sw);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(kt_tcb(30)->OSTCBStat, OS_TS_SUSPENDED);
}

TEST_F(SchedTest, IntEnterSaturatesAt255) {
  host_start();
  host_isr([] {
    for (int i = 0; i < 300; ++i) OSIntEnter();
    EXPECT_EQ(OSIntNesting, 255);
    // The first 255 exits bring the nesting to 0 and the remaining 45 must leave it there.
    for (int i = 0; i < 300; ++i) OSIntExit();
    EXPECT_EQ(OSIntNesting, 0);
  });
}

TEST_F(SchedTest, SwitchInsideACriticalSectionWaitsForItsEnd) {
  host_start();
  static OS_EVENT *sem;
  sem = OSSemCreate(0);
  ASSERT_EQ(kt_create(4, [] {
    INT8U err;
    OSSemPend(sem, 0, &err);
    log.push_back("4");
    kt_park();
  }), OS_E_NONE);
  ASSERT_EQ(kt_create(8, [] {
    {
      // The switch to task 4 is held back until this object is destroyed at the closing brace, so
      // "4" falls between the two entries of task 8.
      OS_CriticalSection cs;
      (void)OSSemPost(sem);  // requests the switch inside the section
      log.push_back("8 in section");
    }
    log.push_back("8 after section");
    kt_park();
  }), OS_E_NONE);
  EXPECT_EQ(log, (std::vector<std::string>{"8 in section", "4", "8 after section"}));
}

TEST_F(SchedTest, SwitchHookSeesOutgoingAsCurrentAndIncomingAsHighReady) {
  host_start();
  // Drops the switches made during start-up, so that index 0 is the one caused by the create.
  kt_hooks.switches.clear();
  ASSERT_EQ(kt_create(6, [] { OSTimeDly(2); kt_park(); }), OS_E_NONE);
  OS_TCB *idle = kt_tcb(OS_CONF_IDLE_PRIO), *t6 = kt_tcb(6);
  host_tick(2);
  ASSERT_EQ(kt_hooks.switches.size(), 4u);
  EXPECT_EQ(kt_hooks.switches[0], std::make_pair(idle, t6));  // create
  EXPECT_EQ(kt_hooks.switches[1], std::make_pair(t6, idle));  // delay
  EXPECT_EQ(kt_hooks.switches[2], std::make_pair(idle, t6));  // delay over
  EXPECT_EQ(kt_hooks.switches[3], std::make_pair(t6, idle));  // suspended
  EXPECT_EQ(OSPrioCur, OS_CONF_IDLE_PRIO);
}

}  // namespace
