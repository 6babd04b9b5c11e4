// Clock tick and time services: delays of one tick and none, refusals, suspended and
// delayed tasks, tick stepping, the tick before the start, HMSM arithmetic, early resume
// and its codes, OSTime wrap-around, get and set.
#include <string>
#include <vector>

#include "kt_fixture.h"

namespace {

struct TimeTest : LogSemTest {
  void SetUp() override {
    LogSemTest::SetUp();
    host_start();
  }
  // Delays by its argument, logs, and parks.
  static Body sleeper(INT32U ticks, std::string tag) {
    return [ticks, tag] {
      OSTimeDly(ticks);
      log.push_back(tag);
      kt_park();
    };
  }
};

TEST_F(TimeTest, DelayOfOneTickEndsOnTheNextTick) {
  ASSERT_EQ(kt_create(10, sleeper(1, "woke")), OS_E_NONE);
  EXPECT_FALSE(kt_ready(10));
  EXPECT_EQ(kt_tcb(10)->OSTCBDly, 1u);
  host_tick();
  EXPECT_EQ(log, std::vector<std::string>{"woke"});
  EXPECT_EQ(kt_tcb(10)->OSTCBStatPend, OS_PEND_OK);
}

TEST_F(TimeTest, DelayThatCannotBeHonouredReturnsAtOnce) {
  static INT8U rows[3];
  ASSERT_EQ(kt_create(10, [] {
    OSTimeDly(0);
    rows[0] = OSRdyTbl[1];
    OSSchedLock();
    OSTimeDly(5);
    rows[1] = OSRdyTbl[1];
    OSSchedUnlock();
    host_isr([] {
      OSIntEnter();
      OSTimeDly(5);  // the interrupted task is not delayed
      OSIntExit();
    });
    rows[2] = OSRdyTbl[1];
    log.push_back("done");
    kt_park();
  }), OS_E_NONE);
  EXPECT_EQ(log, std::vector<std::string>{"done"});
  for (INT8U r : rows) EXPECT_EQ(r, 0x04);
  EXPECT_EQ(kt_tcb(10)->OSTCBDly, 0u);
}

TEST_F(TimeTest, DelayedThenSuspendedTaskStaysOutWhenTheDelayEnds) {
  ASSERT_EQ(kt_create(10, sleeper(3, "woke")), OS_E_NONE);
  ASSERT_EQ(OSTaskSuspend(10), OS_E_NONE);
  host_tick(5);
  OS_TCB *t = kt_tcb(10);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(kt_ready(10));
  EXPECT_EQ(t->OSTCBDly, 0u);
  EXPECT_EQ(t->OSTCBStatPend, OS_PEND_OK);
  EXPECT_EQ(t->OSTCBStat, OS_TS_SUSPENDED);
}

TEST_F(TimeTest, SemaphoreTimeoutReadiesOnTheLastTickWhileStillListed) {
  static INT8U err;
  ASSERT_EQ(kt_create(10, [] {
    OSSemPend(sem, 3, &err);
    log.push_back("back");
    kt_park();
  }), OS_E_NONE);
  host_tick(2);
  EXPECT_EQ(kt_tcb(10)->OSTCBDly, 1u);
  static bool ok;
  host_isr([] {
    OS_CPU_SysTickHandler();
    OS_TCB *t = kt_tcb(10);
    ok = kt_ready(10) && (t->OSTCBStat & OS_TS_SEM) == 0 && t->OSTCBStatPend == OS_PEND_TIMEOUT &&
         t->OSTCBEventPtr == sem && kt_waits(sem, 10) && t->OSTCBDly == 0;
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(err, OS_E_TIMEOUT);
  EXPECT_FALSE(kt_waits(sem, 10));
}

TEST_F(TimeTest, TickSteppingHoldsCountdownsButNotTime) {
  ASSERT_EQ(kt_create(10, sleeper(2, "woke")), OS_E_NONE);
  const INT32U t0 = OSTime;
  OSTickStepState = OS_STEP_HELD;
  host_tick(5);
  EXPECT_EQ(OSTime, t0 + 5);
  EXPECT_EQ(kt_tcb(10)->OSTCBDly, 2u);
  OSTickStepState = OS_STEP_ONE;
  host_tick(3);  // one counts down, then held again
  EXPECT_EQ(kt_tcb(10)->OSTCBDly, 1u);
  EXPECT_EQ(OSTickStepState, OS_STEP_HELD);
  OSTickStepState = 7;  // unknown: processed and reset to free
  host_tick();
  EXPECT_EQ(OSTickStepState, OS_STEP_FREE);
  EXPECT_EQ(log, std::vector<std::string>{"woke"});
  EXPECT_EQ(OSTime, t0 + 9);
}

TEST_F(TimeTest, HMSMAddsItsPartsAndChecksLevelThenLock) {
  struct Case { INT8U h, m, s; INT16U ms; INT32U ticks; };
  static INT8U codes[7];
  ASSERT_EQ(kt_create(10, [] {
    const Case cases[] = {{0, 0, 1, 500, 1500}, {0, 90, 0, 0, 5400000}, {0, 0, 0, 2500, 2500},
                          {1, 1, 1, 1, 3661001}, {255, 255, 255, 65535, 933620535}};
    for (unsigned i = 0; i < 5; ++i) {
      codes[i] = OSTimeDlyHMSM(cases[i].h, cases[i].m, cases[i].s, cases[i].ms);
    }
    codes[5] = OSTimeDlyHMSM(0, 0, 0, 0);  // no delay at all
    OSSchedLock();
    codes[6] = OSTimeDlyHMSM(0, 0, 1, 0);
    OSSchedUnlock();
    log.push_back("done");
    kt_park();
  }), OS_E_NONE);
  // The task is delayed by each case in turn; read the count and resume it.
  const Case want[] = {{0, 0, 1, 500, 1500}, {0, 90, 0, 0, 5400000}, {0, 0, 0, 2500, 2500},
                       {1, 1, 1, 1, 3661001}, {255, 255, 255, 65535, 933620535}};
  for (unsigned i = 0; i < 5; ++i) {
    EXPECT_EQ(kt_tcb(10)->OSTCBDly, want[i].ticks) << i;
    ASSERT_EQ(OSTimeDlyResume(10), OS_E_NONE);
  }
  EXPECT_EQ(log, std::vector<std::string>{"done"});
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(codes[i], OS_E_NONE);
  EXPECT_EQ(codes[6], OS_E_SCHED_LOCKED);
  static INT8U isr_code;
  kt_isr([] {
    OSSchedLock();  // no effect at interrupt level: the level check comes first anyway
    isr_code = OSTimeDlyHMSM(0, 0, 1, 0);
  });
  EXPECT_EQ(isr_code, OS_E_DELAY_IN_ISR);
}

TEST_F(TimeTest, ResumeCodesInCheckOrder) {
  for (unsigned p : {63u, 64u, 100u, 254u, 255u}) {
    EXPECT_EQ(OSTimeDlyResume(static_cast<INT8U>(p)), OS_E_PRIO_INVALID) << p;
  }
  EXPECT_EQ(OSTimeDlyResume(30), OS_E_TASK_MISSING);
  OSTCBPrioTbl[30] = OS_TCB_PLACEHOLDER;
  EXPECT_EQ(OSTimeDlyResume(30), OS_E_TASK_MISSING);
  OSTCBPrioTbl[30] = nullptr;
  ASSERT_EQ(kt_create(10, [] { kt_park(); }), OS_E_NONE);
  EXPECT_EQ(OSTimeDlyResume(10), OS_E_NOT_DELAYED);  // suspended, not delayed
  EXPECT_EQ(OSTimeDlyResume(OS_CONF_STAT_PRIO), OS_E_NONE);  // the statistics task polls
}

TEST_F(TimeTest, ResumeEndsADelayOrAWaitEarly) {
  ASSERT_EQ(kt_create(10, sleeper(1000, "woke")), OS_E_NONE);
  EXPECT_EQ(OSTimeDlyResume(10), OS_E_NONE);
  EXPECT_EQ(log, std::vector<std::string>{"woke"});
  EXPECT_EQ(kt_tcb(10)->OSTCBStatPend, OS_PEND_OK);
  // A wait with a timeout cut short is reported as a timeout.
  static INT8U err;
  ASSERT_EQ(kt_create(11, [] { OSSemPend(sem, 50, &err); log.push_back("11"); kt_park(); }), OS_E_NONE);
  EXPECT_EQ(OSTimeDlyResume(11), OS_E_NONE);
  EXPECT_EQ(err, OS_E_TIMEOUT);
  EXPECT_EQ(sem->OSEventGrp, 0);
  // A wait without timeout is not a delay.
  ASSERT_EQ(kt_create(12, [] { OSSemPend(sem, 0, &err); kt_park(); }), OS_E_NONE);
  EXPECT_EQ(OSTimeDlyResume(12), OS_E_NOT_DELAYED);
  // A suspended delayed task loses its delay but stays out.
  ASSERT_EQ(kt_create(13, sleeper(1000, "13")), OS_E_NONE);
  ASSERT_EQ(OSTaskSuspend(13), OS_E_NONE);
  EXPECT_EQ(OSTimeDlyResume(13), OS_E_NONE);
  EXPECT_EQ(kt_tcb(13)->OSTCBDly, 0u);
  EXPECT_FALSE(kt_ready(13));
  ASSERT_EQ(OSTaskDel(12), OS_E_NONE);
}

TEST_F(TimeTest, TimeWrapsWithoutDisturbingDelays) {
  OSTimeSet(0xFFFFFFFEu);
  EXPECT_EQ(OSTimeGet(), 0xFFFFFFFEu);
  ASSERT_EQ(kt_create(10, sleeper(4, "woke")), OS_E_NONE);
  host_tick(3);
  EXPECT_EQ(OSTime, 1u);
  EXPECT_TRUE(log.empty());
  host_tick();
  EXPECT_EQ(log, std::vector<std::string>{"woke"});
  EXPECT_EQ(OSTimeGet(), 2u);
}

TEST_F(TimeTest, TickCallsTheHookFirstAndSkipsTheIdleTask) {
  static INT32U time_in_hook;
  kt_hooks.on_tick = [] { time_in_hook = OSTime; };
  const INT32U t0 = OSTime;
  OSTCBPrioTbl[OS_CONF_IDLE_PRIO]->OSTCBDly = 1;  // never examined by the walk
  host_tick();
  EXPECT_EQ(time_in_hook, t0);
  EXPECT_EQ(OSTime, t0 + 1);
  EXPECT_EQ(OSTCBPrioTbl[OS_CONF_IDLE_PRIO]->OSTCBDly, 1u);
  OSTCBPrioTbl[OS_CONF_IDLE_PRIO]->OSTCBDly = 0;
  kt_hooks.on_tick = nullptr;
}

TEST_F(TimeTest, TimerTaskIsSignalledEveryHundredTicks) {
  host_tick(1000);
  EXPECT_EQ(kt_hooks.tick, 1000u);
  EXPECT_EQ(OSTmrTime, 10u);
}

}  // namespace
