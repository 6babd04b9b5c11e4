// The timer task on the running kernel: the timer clock driven by the tick hook, expiry of
// one-shot and periodic timers, shared spokes, the wrap of the timer clock, callbacks run
// with the scheduler locked, and catching up on accumulated signals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ks_fixture.h"

namespace {

constexpr unsigned kTicksPerTimerTick = 100;

struct Expiry {
  INT32U time;
  OS_TMR *tmr;
  void *arg;
  INT8U state;
  INT8U lock;
  INT8U cur_prio;
  bool operator==(const Expiry &) const = default;
};

struct TmrTaskTest : KernelTest {
  static inline std::vector<Expiry> expiries;
  static inline std::vector<std::string> log;

  void SetUp() override {
    KernelTest::SetUp();
    expiries.clear();
    log.clear();
  }
  static void record(void *ptmr, void *parg) {
    auto *t = static_cast<OS_TMR *>(ptmr);
    expiries.push_back({OSTmrTime, t, parg, t->OSTmrState, OSLockNesting, OSTCBCur->OSTCBPrio});
  }
  // Sets up and starts a record as a timer service would, with the timer task waiting.
  static OS_TMR *start(int i, INT32U dly, INT32U period, INT8U opt,
                       OS_TMR_CALLBACK cb = record, void *arg = nullptr) {
    OS_TMR *t = &OSTmrTbl[i];
    t->OSTmrCallback = cb;
    t->OSTmrCallbackArg = arg;
    t->OSTmrDly = dly;
    t->OSTmrPeriod = period;
    t->OSTmrOpt = opt;
    OSTmr_Link(t, OS_TLINK_FIRST);
    return t;
  }
  // n timer ticks as the clock delivers them.
  static void timer_ticks(unsigned n) { ks_tick(n * kTicksPerTimerTick); }
  static std::vector<INT32U> times() {
    std::vector<INT32U> v;
    for (const Expiry &e : expiries) v.push_back(e.time);
    return v;
  }
};

TEST_F(TmrTaskTest, TimerClockAdvancesOnEvery100thTick) {
  ks_start();
  ks_tick(99);
  EXPECT_EQ(OSTmrTime, 0u);
  ks_tick(1);
  EXPECT_EQ(OSTmrTime, 1u);
  ks_tick(99);
  EXPECT_EQ(OSTmrTime, 1u);
  ks_tick(801);
  EXPECT_EQ(OSTmrTime, 10u);
  EXPECT_EQ(ks_tick_hook_calls, 1000u);
  EXPECT_EQ(OSTmrSemSignal->OSEventCnt, 0u);  // every signal was consumed
  // The timer task waits on its signal again, nothing else.
  OS_TCB *t = OSTCBPrioTbl[OS_CONF_TMR_PRIO];
  EXPECT_EQ(t->OSTCBEventPtr, OSTmrSemSignal);
  EXPECT_EQ(t->OSTCBDly, 0u);
  EXPECT_EQ(OSLockNesting, 0u);
}

// Every option value other than periodic makes a one-shot timer.
TEST_F(TmrTaskTest, OneShotExpiresOnceAtItsMatch) {
  for (INT8U opt : {OS_TMRO_ONE_SHOT, INT8U{0}, INT8U{3}, INT8U{0xFF}}) {
    SCOPED_TRACE(int(opt));
    ks_boot();
    expiries.clear();
    ks_start();
    timer_ticks(4);  // T = 4
    static int arg;
    OS_TMR *t = start(0, 3, 10, opt, record, &arg);
    timer_ticks(2);
    EXPECT_TRUE(expiries.empty());
    timer_ticks(1);
    ASSERT_EQ(expiries.size(), 1u);
    EXPECT_EQ(expiries[0], (Expiry{7, t, &arg, OS_TMRS_COMPLETED, 1, OS_CONF_TMR_PRIO}));
    EXPECT_EQ(t->OSTmrState, OS_TMRS_COMPLETED);
    EXPECT_EQ(OSTmrWheelTbl[7].OSTmrFirst, nullptr);
    EXPECT_EQ(OSTmrWheelTbl[7].OSTmrEntries, 0u);
    timer_ticks(16);  // two more revolutions: never again
    EXPECT_EQ(expiries.size(), 1u);
  }
}

TEST_F(TmrTaskTest, PeriodicTimersReArmFromThePeriod) {
  struct Case {
    INT32U dly, period;
    std::vector<INT32U> at;  // relative to the start
  };
  const Case cases[] = {
      {0, 5, {5, 10, 15, 20}},
      {2, 5, {2, 7, 12, 17}},
      {0, 8, {8, 16}},   // the re-link lands on the spoke being walked
      {3, 1, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "dly " << c.dly << " period " << c.period);
    ks_boot();
    expiries.clear();
    ks_start();
    timer_ticks(3);
    const INT32U T = OSTmrTime;
    OS_TMR *t = start(0, c.dly, c.period, OS_TMRO_PERIODIC);
    timer_ticks(20);
    std::vector<INT32U> want;
    for (INT32U a : c.at) want.push_back(T + a);
    EXPECT_EQ(times(), want);
    for (const Expiry &e : expiries) {
      EXPECT_EQ(e.state, OS_TMRS_RUNNING);  // re-linked before its callback runs
      EXPECT_EQ(e.tmr, t);
    }
    EXPECT_EQ(t->OSTmrState, OS_TMRS_RUNNING);
  }
}

TEST_F(TmrTaskTest, TimersOfLaterRevolutionsStayOnTheSharedSpoke) {
  ks_start();
  timer_ticks(2);  // T = 2
  OS_TMR *near = start(0, 1, 0, OS_TMRO_ONE_SHOT);
  OS_TMR *far = start(1, 9, 0, OS_TMRO_ONE_SHOT);
  ASSERT_EQ(OSTmrWheelTbl[3].OSTmrFirst, far);
  ASSERT_EQ(OSTmrWheelTbl[3].OSTmrEntries, 2u);
  timer_ticks(1);
  ASSERT_EQ(expiries.size(), 1u);
  EXPECT_EQ(expiries[0].tmr, near);
  EXPECT_EQ(OSTmrWheelTbl[3].OSTmrFirst, far);
  EXPECT_EQ(OSTmrWheelTbl[3].OSTmrEntries, 1u);
  EXPECT_EQ(far->OSTmrPrev, nullptr);
  EXPECT_EQ(far->OSTmrState, OS_TMRS_RUNNING);
  timer_ticks(8);
  ASSERT_EQ(expiries.size(), 2u);
  EXPECT_EQ(expiries[1].tmr, far);
  EXPECT_EQ(expiries[1].time, 11u);
}

TEST_F(TmrTaskTest, MatchPastTheWrapOfTheTimerClock) {
  ks_start();
  OSTmrTime = 0xFFFFFFFDu;
  OS_TMR *one = start(0, 5, 0, OS_TMRO_ONE_SHOT);     // match 2
  OS_TMR *per = start(1, 0, 2, OS_TMRO_PERIODIC);     // 0xFFFFFFFF, 1, 3, ...
  EXPECT_EQ(one->OSTmrMatch, 2u);
  timer_ticks(6);
  ASSERT_EQ(times(), (std::vector<INT32U>{0xFFFFFFFFu, 1u, 2u, 3u}));
  EXPECT_EQ(expiries[2].tmr, one);
  EXPECT_EQ(expiries[3].tmr, per);
}

// Callbacks run in the timer task with the scheduler locked: they cannot wait, and a task
// they make ready runs only once the whole spoke has been processed.
TEST_F(TmrTaskTest, CallbacksRunWithTheSchedulerLocked) {
  static OS_EVENT *wake, *other;
  wake = OSSemCreate(0);
  other = OSSemCreate(0);
  ks_task(10, [](void *) {
    INT8U err;
    OSSemPend(wake, 0, &err);
    log.push_back("task 10 runs");
    ks_park();
  });
  ks_start();
  auto first = [](void *, void *) {
    INT8U err = 0xEE;
    OSSemPend(other, 5, &err);
    log.push_back("cb1 pend " + std::to_string(err));
    const INT32U t0 = OSTime;
    OSTimeDly(5);
    log.push_back("cb1 delay returned at once " + std::to_string(OSTime == t0 &&
                                                                 OSTCBCur->OSTCBDly == 0));
    (void)OSSemPost(wake);
    log.push_back("cb1 lock " + std::to_string(OSLockNesting) + " in " +
                  std::to_string(OSTCBCur->OSTCBPrio));
  };
  auto second = [](void *, void *) { log.push_back("cb2"); };
  // Both on spoke 1, expiring together: the most recently started runs first.
  (void)start(0, 1, 0, OS_TMRO_ONE_SHOT, second);
  (void)start(1, 1, 0, OS_TMRO_ONE_SHOT, first);
  timer_ticks(1);
  EXPECT_EQ(log, (std::vector<std::string>{"cb1 pend 13", "cb1 delay returned at once 1",
                                           "cb1 lock 1 in 61", "cb2", "task 10 runs"}));
  EXPECT_EQ(OSLockNesting, 0u);
  EXPECT_EQ(other->OSEventCnt, 0u);
  EXPECT_EQ(OSTCBPrioTbl[OS_CONF_TMR_PRIO]->OSTCBStat, OS_TS_SEM);  // waiting for the next tick
}

// Signals the timer task could not take yet are counted and processed one by one.
TEST_F(TmrTaskTest, AccumulatedSignalsAreAllProcessed) {
  ks_start();
  (void)start(0, 2, 0, OS_TMRO_ONE_SHOT);
  ks_isr([] {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(OSTmrSignal(), OS_E_NONE);
    EXPECT_EQ(OSTmrTime, 0u);  // nothing runs before the handler has left
  });
  EXPECT_EQ(OSTmrTime, 3u);
  EXPECT_EQ(times(), std::vector<INT32U>{2u});
  EXPECT_EQ(OSTmrSemSignal->OSEventCnt, 0u);
}

TEST_F(TmrTaskTest, SignalReportsOverflowOfPendingTimerTicks) {
  OSTmrSemSignal->OSEventCnt = 65534;  // the timer task has not run yet
  EXPECT_EQ(OSTmrSignal(), OS_E_NONE);
  EXPECT_EQ(OSTmrSignal(), OS_E_SEM_OVERFLOW);
  EXPECT_EQ(OSTmrSemSignal->OSEventCnt, 65535u);
}

}  // namespace
