// Tickless idle, the kernel's side: the sleep chosen from every source of wake-up (delays,
// wait timeouts, the timer task's next signal) within SysTick's 24 bits, and the ticks
// slept through, counted at once, leaving the kernel as the same ticks one by one would.
#include "kt_fixture.h"
#include "os_tickless.h"

extern "C" INT16U OSTmrCtr;  // the port's timer divider: ticks to the next timer signal

namespace {

constexpr INT32U kClocks80MHz = 80000u;  // clocks per tick at 80 MHz
constexpr INT32U kMax24 = 1u << 24;

struct TicklessTest : KernelTest {
  void SetUp() override {
    KernelTest::SetUp();
    for (INT8U prio : {10, 11, 12}) {
      ASSERT_EQ(kt_create(prio, [] { kt_park(); }), OS_E_NONE);
    }
    host_start();
  }
  static INT32U ticks_for(INT32U clocks) {
    OS_CPU_SR sr = OS_CPU_SR_Save();
    const INT32U n = OS_TicklessTicks(clocks);
    OS_CPU_SR_Restore(sr);
    return n;
  }
  // A countdown of a parked task set by hand, on the list of counting tasks as a delay
  // would put it; 0 ends it (the next tick drops the task from the list).
  static void count_down(INT8U prio, INT32U ticks) {
    OS_CPU_SR sr = OS_CPU_SR_Save();
    if (ticks != 0u) {
      OS_DlyStart(kt_tcb(prio), ticks);
    } else {
      kt_tcb(prio)->OSTCBDly = 0u;
    }
    OS_CPU_SR_Restore(sr);
  }
};

TEST(TicklessLimit, SysTicksTwentyFourBits) {
  EXPECT_EQ(OS_TicklessLimit(kClocks80MHz), 210u);  // 1 + 2^24 / 80000
  EXPECT_EQ(OS_TicklessLimit(16000u), 1049u);       // 16 MHz
  EXPECT_EQ(OS_TicklessLimit(kMax24), 2u);
  EXPECT_EQ(OS_TicklessLimit(kMax24 / 2u + 1u), 2u);
  EXPECT_EQ(OS_TicklessLimit(1u), kMax24 + 1u);
}

TEST_F(TicklessTest, SleepEndsAtTheEarliestWakeUp) {
  struct Case {
    const char *what;
    INT32U dly10, dly11, dly12;  // OSTCBDly of tasks 10-12 (0: not counting down)
    INT32U to_signal;            // ticks to the next timer signal (OSTmrCtr)
    INT32U clocks;               // clocks per tick
    INT8U step;                  // OSTickStepState
    INT32U want;
  };
  const Case cases[] = {
      {"nothing counts down: the timer signal", 0, 0, 0, 100, kClocks80MHz, OS_STEP_FREE, 100},
      {"timer signal half-way", 0, 0, 0, 50, kClocks80MHz, OS_STEP_FREE, 50},
      {"timer signal on the next tick", 0, 0, 0, 1, kClocks80MHz, OS_STEP_FREE, 1},
      {"the shortest delay", 70, 30, 0, 100, kClocks80MHz, OS_STEP_FREE, 30},
      {"a delay of one tick", 1, 500, 0, 100, kClocks80MHz, OS_STEP_FREE, 1},
      {"a delay beyond the signal", 0, 0, 400, 90, kClocks80MHz, OS_STEP_FREE, 90},
      {"a delay equal to the signal", 0, 0, 40, 40, kClocks80MHz, OS_STEP_FREE, 40},
      {"24 bits at 200000 clocks per tick: 84", 5000, 0, 0, 100, 200000u, OS_STEP_FREE, 84},
      {"24 bits at 1 MHz ticks of 2^23 clocks", 0, 9, 0, 100, kMax24 / 2u, OS_STEP_FREE, 3},
      {"24 bits at ticks of 2^24 clocks", 0, 9, 0, 100, kMax24, OS_STEP_FREE, 2},
      {"24 bits just below 2^24 per tick", 0, 0, 9, 100, kMax24 - 1u, OS_STEP_FREE, 2},
      {"tick stepping held", 0, 50, 0, 100, kClocks80MHz, OS_STEP_HELD, 1},
      {"tick stepping one", 0, 50, 0, 100, kClocks80MHz, OS_STEP_ONE, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OSTmrCtr = static_cast<INT16U>(c.to_signal);
    OSTickStepState = c.step;
    count_down(10, c.dly10);
    count_down(11, c.dly11);
    count_down(12, c.dly12);
    EXPECT_EQ(ticks_for(c.clocks), c.want);
  }
  OSTickStepState = OS_STEP_FREE;
  for (INT8U prio : {10, 11, 12}) {
    count_down(prio, 0u);
  }
}

// The statistics task's poll and a semaphore wait with a timeout count too: with the
// kernel's own tasks alone the timer signal comes first, a shorter timeout before it.
TEST_F(TicklessTest, WaitTimeoutsAndTheKernelsOwnTasksCount) {
  EXPECT_EQ(ticks_for(kClocks80MHz), 100u);  // the statistics task polls at 200
  OS_EVENT *sem = OSSemCreate(0);
  ASSERT_EQ(kt_create(13, [sem] {
              INT8U err;
              OSSemPend(sem, 37u, &err);
              kt_park();
            }),
            OS_E_NONE);
  EXPECT_EQ(ticks_for(kClocks80MHz), 37u);
  host_tick(30);
  EXPECT_EQ(ticks_for(kClocks80MHz), 7u);
}

// n - 1 ticks counted at once and the n-th as an interrupt leave the kernel exactly where n
// interrupts leave it: time, delays, timeouts, the timer divider, who is ready.
TEST_F(TicklessTest, AnnouncedTicksThenTheTickAreTheTicksOneByOne) {
  host_tick(15);  // timer divider at 85 after the start
  OS_EVENT *sem = OSSemCreate(0);
  ASSERT_EQ(kt_create(20, [] {
              OSTimeDly(45u);
              kt_park();
            }),
            OS_E_NONE);
  ASSERT_EQ(kt_create(21, [sem] {
              INT8U err;
              OSSemPend(sem, 60u, &err);
              EXPECT_EQ(err, OS_E_TIMEOUT);
              kt_park();
            }),
            OS_E_NONE);
  const INT32U t0 = OSTime;
  const INT32U n = ticks_for(kClocks80MHz);
  ASSERT_EQ(n, 45u);
  {
    OS_CPU_SR sr = OS_CPU_SR_Save();
    OS_TicklessAnnounce(n - 1u);
    OS_CPU_SR_Restore(sr);
  }
  EXPECT_EQ(OSTime, t0 + 44u);
  EXPECT_EQ(OSTmrCtr, 41u);
  EXPECT_EQ(kt_tcb(20)->OSTCBDly, 1u);
  EXPECT_EQ(kt_tcb(21)->OSTCBDly, 16u);
  EXPECT_FALSE(kt_ready(20));
  host_tick();
  EXPECT_EQ(OSTime, t0 + 45u);
  EXPECT_EQ(kt_tcb(20)->OSTCBDly, 0u);  // its delay ended on the 45th tick, as it would
  EXPECT_EQ(kt_tcb(20)->OSTCBStatPend, OS_PEND_OK);
  EXPECT_EQ(ticks_for(kClocks80MHz), 15u);  // the timeout of 21, then the signal at 100
  {
    OS_CPU_SR sr = OS_CPU_SR_Save();
    OS_TicklessAnnounce(14u);
    OS_CPU_SR_Restore(sr);
  }
  host_tick();
  EXPECT_EQ(kt_tcb(21)->OSTCBDly, 0u);
  EXPECT_EQ(kt_tcb(21)->OSTCBStat, OS_TS_SUSPENDED);  // its pend timed out, then it parked
  EXPECT_EQ(ticks_for(kClocks80MHz), 25u);         // the timer signal at 100 after the start
  EXPECT_EQ(OSTmrCtr, 25u);
}

}  // namespace
