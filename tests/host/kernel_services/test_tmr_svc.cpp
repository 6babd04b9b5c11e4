// The timer services on the running kernel: create and its refusals, the pool, start,
// stop, delete, remaining time and state; expiry exactly on the timer tick across every
// spoke, periodic timers without drift, callbacks that stop, delete or restart their
// own timer or the next one on the same spoke, and a create preempted by a start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ks_fixture.h"

namespace {

constexpr unsigned kTicksPerTimerTick = OS_CONF_TICK_HZ / OS_TMR_TICKS_PER_SEC;
static_assert(kTicksPerTimerTick == 100);

struct TmrSvcTest : KernelTest {
  struct Fired {
    INT32U tmr_time;
    INT32U os_time;
    OS_TMR *tmr;
    bool operator==(const Fired &) const = default;
  };
  static inline std::vector<Fired> fired;
  // What a callback does to another timer (or its own) when it runs.
  static inline void (*action)(OS_TMR *self) = nullptr;
  static inline OS_TMR *other = nullptr;

  void SetUp() override {
    KernelTest::SetUp();
    fired.clear();
    action = nullptr;
    other = nullptr;
  }
  static void record(void *ptmr, void *) {
    auto *t = static_cast<OS_TMR *>(ptmr);
    fired.push_back({OSTmrTime, OSTime, t});
    if (action != nullptr) action(t);
  }
  static OS_TMR *create(INT32U dly, INT32U period, INT8U opt) {
    INT8U err = 0xEE;
    OS_TMR *t = OSTmrCreate(dly, period, opt, record, nullptr, &err);
    EXPECT_EQ(err, OS_E_NONE);
    EXPECT_NE(t, nullptr);
    return t;
  }
  static OS_TMR *started(INT32U dly, INT32U period, INT8U opt) {
    OS_TMR *t = create(dly, period, opt);
    EXPECT_EQ(OSTmrStart(t), OS_E_NONE);
    return t;
  }
  static void timer_ticks(unsigned n) { ks_tick(n * kTicksPerTimerTick); }
  static std::vector<OS_TMR *> order() {
    std::vector<OS_TMR *> v;
    for (const Fired &f : fired) v.push_back(f.tmr);
    return v;
  }
  static bool on_wheel(const OS_TMR *t) {
    for (const OS_TMR_WHEEL &s : OSTmrWheelTbl)
      for (auto *p = s.OSTmrFirst; p != nullptr; p = static_cast<OS_TMR *>(p->OSTmrNext))
        if (p == t) return true;
    return false;
  }
};

TEST_F(TmrSvcTest, CreateRefusalsInCheckOrderAndPoolExhaustion) {
  struct Case {
    INT32U dly, period;
    INT8U opt, err;
  };
  const Case refused[] = {
      {0, 5, OS_TMRO_ONE_SHOT, OS_E_TMR_DLY},
      {5, 0, OS_TMRO_PERIODIC, OS_E_TMR_PERIOD},
      {0, 0, OS_TMRO_PERIODIC, OS_E_TMR_PERIOD},
      {5, 5, 0, OS_E_TMR_OPT},
      {5, 5, 3, OS_E_TMR_OPT},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(testing::Message() << c.dly << " " << c.period << " " << int(c.opt));
    INT8U err = 0xEE;
    EXPECT_EQ(OSTmrCreate(c.dly, c.period, c.opt, record, nullptr, &err), nullptr);
    EXPECT_EQ(err, c.err);
  }
  INT8U isr_err = 0xEE;
  OSIntNesting = 1;  // the level is checked first
  EXPECT_EQ(OSTmrCreate(0, 0, 0, nullptr, nullptr, &isr_err), nullptr);
  OSIntNesting = 0;
  EXPECT_EQ(isr_err, OS_E_TMR_IN_ISR);
  EXPECT_EQ(OSTmrFree, OS_CONF_TMR_POOL);
  EXPECT_EQ(OSTmrFreeList, &OSTmrTbl[0]);
  // Every record, in pool order, then none.
  static int arg;
  for (unsigned i = 0; i < OS_CONF_TMR_POOL; ++i) {
    INT8U err = 0xEE;
    OS_TMR *t = OSTmrCreate(i + 1, 0, OS_TMRO_ONE_SHOT, record, &arg, &err);
    ASSERT_EQ(t, &OSTmrTbl[i]);
    EXPECT_EQ(err, OS_E_NONE);
    EXPECT_EQ(t->OSTmrState, OS_TMRS_STOPPED);
    EXPECT_EQ(t->OSTmrCallbackArg, &arg);
  }
  EXPECT_EQ(OSTmrFree, 0u);
  EXPECT_EQ(OSTmrUsed, OS_CONF_TMR_POOL);
  INT8U err = 0xEE;
  EXPECT_EQ(OSTmrCreate(1, 0, OS_TMRO_ONE_SHOT, record, nullptr, &err), nullptr);
  EXPECT_EQ(err, OS_E_TMR_NO_FREE);
  // A deleted record is the next one handed out.
  ASSERT_EQ(OSTmrDel(&OSTmrTbl[5]), OS_E_NONE);
  EXPECT_EQ(OSTmrFree, 1u);
  EXPECT_EQ(OSTmrUsed, OS_CONF_TMR_POOL - 1u);
  EXPECT_EQ(OSTmrTbl[5].OSTmrState, OS_TMRS_UNUSED);
  EXPECT_EQ(create(2, 0, OS_TMRO_ONE_SHOT), &OSTmrTbl[5]);
}

TEST_F(TmrSvcTest, ServicesRefuseOtherObjectsInterruptLevelAndFreeRecords) {
  OS_TMR not_a_timer{};  // OSTmrType 0
  OS_TMR *t = create(3, 0, OS_TMRO_ONE_SHOT);
  OS_TMR *free_rec = OSTmrFreeList;
  INT8U err = 0xEE;
  static const char name[] = "t";
  // Another object first of all, then interrupt level, then a free record.
  OSIntNesting = 1;
  EXPECT_EQ(OSTmrStart(&not_a_timer), OS_E_EVENT_KIND);
  EXPECT_EQ(OSTmrStart(free_rec), OS_E_TMR_IN_ISR);
  EXPECT_EQ(OSTmrStop(t), OS_E_TMR_IN_ISR);
  EXPECT_EQ(OSTmrDel(t), OS_E_TMR_IN_ISR);
  EXPECT_EQ(OSTmrRemainGet(t, &err), 0u);
  EXPECT_EQ(err, OS_E_TMR_IN_ISR);
  EXPECT_EQ(OSTmrStateGet(t, &err), OS_TMRS_UNUSED);
  EXPECT_EQ(err, OS_E_TMR_IN_ISR);
  OSTmrNameSet(t, name, &err);
  EXPECT_EQ(err, OS_E_NAME_SET_IN_ISR);
  OSIntNesting = 0;
  EXPECT_EQ(OSTmrStop(&not_a_timer), OS_E_EVENT_KIND);
  EXPECT_EQ(OSTmrDel(&not_a_timer), OS_E_EVENT_KIND);
  EXPECT_EQ(OSTmrRemainGet(&not_a_timer, &err), 0u);
  EXPECT_EQ(err, OS_E_EVENT_KIND);
  OSTmrNameSet(&not_a_timer, name, &err);
  EXPECT_EQ(err, OS_E_EVENT_KIND);
  EXPECT_EQ(OSTmrStart(free_rec), OS_E_TMR_INACTIVE);
  EXPECT_EQ(OSTmrStop(free_rec), OS_E_TMR_INACTIVE);
  EXPECT_EQ(OSTmrDel(free_rec), OS_E_TMR_INACTIVE);
  EXPECT_EQ(OSTmrRemainGet(free_rec, &err), 0u);
  EXPECT_EQ(err, OS_E_TMR_INACTIVE);
  EXPECT_EQ(OSTmrStateGet(free_rec, &err), OS_TMRS_UNUSED);
  EXPECT_EQ(err, OS_E_TMR_INACTIVE);
  OSTmrNameSet(free_rec, name, &err);
  EXPECT_EQ(err, OS_E_TMR_INACTIVE);
  // Nothing changed: the free list and the stopped timer are as they were.
  EXPECT_EQ(OSTmrFreeList, free_rec);
  EXPECT_EQ(OSTmrFree, OS_CONF_TMR_POOL - 1u);
  EXPECT_EQ(t->OSTmrState, OS_TMRS_STOPPED);
  OSTmrNameSet(t, name, &err);
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(t->OSTmrName, name);
}

TEST_F(TmrSvcTest, OneShotLifecycleWithRemainingTimeAndState) {
  ks_start();
  timer_ticks(2);
  OS_TMR *t = create(3, 7, OS_TMRO_ONE_SHOT);
  INT8U err = 0xEE;
  EXPECT_EQ(OSTmrRemainGet(t, &err), 3u);  // what a start would give
  EXPECT_EQ(OSTmrStateGet(t, &err), OS_TMRS_STOPPED);
  EXPECT_EQ(OSTmrStop(t), OS_E_TMR_STOPPED);
  ASSERT_EQ(OSTmrStart(t), OS_E_NONE);
  EXPECT_EQ(OSTmrStateGet(t, &err), OS_TMRS_RUNNING);
  EXPECT_EQ(err, OS_E_NONE);
  for (INT32U left = 3; left > 0; --left) {
    EXPECT_EQ(OSTmrRemainGet(t, &err), left);
    EXPECT_TRUE(fired.empty());
    timer_ticks(1);
  }
  // Expired at the timer tick 3 after its start, on clock tick 500, once.
  EXPECT_EQ(fired, (std::vector<Fired>{{5, 500, t}}));
  EXPECT_EQ(OSTmrStateGet(t, &err), OS_TMRS_COMPLETED);
  EXPECT_EQ(OSTmrRemainGet(t, &err), 0u);
  EXPECT_EQ(OSTmrStop(t), OS_E_TMR_STOPPED);
  timer_ticks(16);
  EXPECT_EQ(fired.size(), 1u);
  // A completed timer starts again; a restart counts from now.
  ASSERT_EQ(OSTmrStart(t), OS_E_NONE);
  timer_ticks(2);
  ASSERT_EQ(OSTmrStart(t), OS_E_NONE);
  EXPECT_EQ(OSTmrRemainGet(t, &err), 3u);
  timer_ticks(3);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[1].tmr_time, 26u);
  // Stopped while running: off the wheel, never fires, a stop again reports it.
  ASSERT_EQ(OSTmrStart(t), OS_E_NONE);
  ASSERT_EQ(OSTmrStop(t), OS_E_NONE);
  EXPECT_FALSE(on_wheel(t));
  EXPECT_EQ(OSTmrStateGet(t, &err), OS_TMRS_STOPPED);
  EXPECT_EQ(OSTmrStop(t), OS_E_TMR_STOPPED);
  // Deleted while running: off the wheel and back in the pool.
  ASSERT_EQ(OSTmrStart(t), OS_E_NONE);
  ASSERT_EQ(OSTmrDel(t), OS_E_NONE);
  EXPECT_FALSE(on_wheel(t));
  EXPECT_EQ(OSTmrFreeList, t);
  timer_ticks(10);
  EXPECT_EQ(fired.size(), 2u);
}

// One timer per delay 1..16: two revolutions of the wheel, every spoke twice.
TEST_F(TmrSvcTest, EachTimerFiresExactlyOnItsTickAcrossTheSpokes) {
  ks_start();
  timer_ticks(5);
  std::vector<OS_TMR *> want;
  for (INT32U d = OS_CONF_TMR_POOL; d >= 1; --d) (void)started(d, 0, OS_TMRO_ONE_SHOT);
  for (INT32U d = 1; d <= OS_CONF_TMR_POOL; ++d) want.push_back(&OSTmrTbl[OS_CONF_TMR_POOL - d]);
  for (INT32U k = 1; k <= OS_CONF_TMR_POOL; ++k) {
    timer_ticks(1);
    ASSERT_EQ(fired.size(), k);
    EXPECT_EQ(fired.back().tmr, want[k - 1]);
    EXPECT_EQ(fired.back().tmr_time, 5 + k);
    EXPECT_EQ(fired.back().os_time, (5 + k) * kTicksPerTimerTick);
  }
}

TEST_F(TmrSvcTest, PeriodicTimersDoNotDrift) {
  ks_start();
  ks_tick(37);  // started between two timer ticks
  OS_TMR *p = started(0, 5, OS_TMRO_PERIODIC);
  OS_TMR *q = started(2, 3, OS_TMRO_PERIODIC);
  timer_ticks(100);
  std::vector<INT32U> at_p, at_q;
  for (const Fired &f : fired) {
    ASSERT_TRUE(f.tmr == p || f.tmr == q);
    (f.tmr == p ? at_p : at_q).push_back(f.os_time);
  }
  ASSERT_EQ(at_p.size(), 20u);
  ASSERT_EQ(at_q.size(), 33u);
  for (unsigned k = 0; k < at_p.size(); ++k) EXPECT_EQ(at_p[k], 500u * (k + 1)) << k;
  for (unsigned k = 0; k < at_q.size(); ++k) EXPECT_EQ(at_q[k], 200u + 300u * k) << k;
  INT8U err;
  EXPECT_EQ(OSTmrRemainGet(p, &err), 5u);
  EXPECT_EQ(OSTmrStateGet(p, &err), OS_TMRS_RUNNING);
}

// Three timers expiring on the same timer tick share a spoke; the walk takes the most
// recently started first: c, b, a. c's callback acts on itself or on b, the next one.
TEST_F(TmrSvcTest, CallbacksStopDeleteOrRestartTheirOwnOrTheNextTimer) {
  struct Case {
    const char *what;
    void (*act)(OS_TMR *self);
    bool b_fires;
    bool c_again;  // c fires again 8 timer ticks later
  };
  const Case cases[] = {
      {"nothing", [](OS_TMR *) {}, true, true},
      {"stop own", [](OS_TMR *self) { EXPECT_EQ(OSTmrStop(self), OS_E_NONE); }, true, false},
      {"delete own", [](OS_TMR *self) { EXPECT_EQ(OSTmrDel(self), OS_E_NONE); }, true, false},
      {"stop next", [](OS_TMR *) { EXPECT_EQ(OSTmrStop(other), OS_E_NONE); }, false, true},
      {"delete next", [](OS_TMR *) { EXPECT_EQ(OSTmrDel(other), OS_E_NONE); }, false, true},
      // b moves to another spoke: the walk must still reach a.
      {"restart next", [](OS_TMR *) { EXPECT_EQ(OSTmrStart(other), OS_E_NONE); }, false, true},
      // b is deleted and its record comes back as a new timer on this very spoke.
      {"delete next, create on this spoke", [](OS_TMR *) {
         EXPECT_EQ(OSTmrDel(other), OS_E_NONE);
         INT8U err;
         OS_TMR *n = OSTmrCreate(8, 0, OS_TMRO_ONE_SHOT, nullptr, nullptr, &err);
         EXPECT_EQ(n, other);
         EXPECT_EQ(OSTmrStart(n), OS_E_NONE);
       }, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ks_boot();
    fired.clear();
    ks_start();
    timer_ticks(1);
    OS_TMR *a = started(3, 0, OS_TMRO_ONE_SHOT);
    OS_TMR *b = started(3, 0, OS_TMRO_ONE_SHOT);
    OS_TMR *ct = started(3, 8, OS_TMRO_PERIODIC);
    ASSERT_EQ(OSTmrWheelTbl[4].OSTmrFirst, ct);
    other = b;
    static void (*act)(OS_TMR *);
    act = c.act;
    action = [](OS_TMR *self) {
      if (fired.size() == 1) act(self);  // c's callback only
    };
    timer_ticks(3);
    action = nullptr;
    std::vector<OS_TMR *> want{ct};
    if (c.b_fires) want.push_back(b);
    want.push_back(a);
    EXPECT_EQ(order(), want);
    // The spoke's count matches its chain.
    unsigned n = 0;
    for (auto *p = OSTmrWheelTbl[4].OSTmrFirst; p != nullptr; p = static_cast<OS_TMR *>(p->OSTmrNext)) n++;
    EXPECT_EQ(n, OSTmrWheelTbl[4].OSTmrEntries);
    fired.clear();
    timer_ticks(8);
    bool c_fired = false;
    for (const Fired &f : fired) c_fired = c_fired || f.tmr == ct;
    EXPECT_EQ(c_fired, c.c_again);
    EXPECT_EQ(OSTmrFree + OSTmrUsed, OS_CONF_TMR_POOL);
  }
}

// A stale pointer to the record a create is taking (a deleted timer's, kept by a more
// urgent task that an interrupt readies as the create's critical section ends) must find
// the record free or complete: once another task can start it, the create must not write
// to it again, or the wheel links a record whose match and links the create then resets.
TEST_F(TmrSvcTest, ACreatePreemptedByAStartOfItsRecordLeavesTheWheelConsistent) {
  static OS_EVENT *go;
  static OS_TMR *stale, *made;
  static INT8U start_err;
  go = OSSemCreate(0u);
  stale = create(5, 0, OS_TMRO_ONE_SHOT);
  ASSERT_EQ(OSTmrDel(stale), OS_E_NONE);
  ASSERT_EQ(OSTmrFreeList, stale);  // the next create takes this record
  made = nullptr;
  start_err = 0xEE;
  ks_task(5, [](void *) {
    INT8U err;
    OSSemPend(go, 0u, &err);
    start_err = OSTmrStart(stale);
    ks_park();
  });
  ks_task(9, [](void *) {
    host_isr_at_unmask(1u, [](void *) {
      OSIntEnter();
      (void)OSSemPost(go);
      OSIntExit();
    });
    made = create(3, 0, OS_TMRO_ONE_SHOT);
    ks_park();
  });
  ks_start();
  host_isr_at_unmask(0u, nullptr);
  ASSERT_EQ(made, stale);
  // The start ran inside the create, on the record as the create hands it out.
  ASSERT_EQ(start_err, OS_E_NONE);
  EXPECT_EQ(made->OSTmrState, OS_TMRS_RUNNING);
  EXPECT_EQ(made->OSTmrDly, 3u);
  EXPECT_EQ(made->OSTmrMatch, OSTmrTime + 3u);
  const OS_TMR_WHEEL &spoke = OSTmrWheelTbl[made->OSTmrMatch % OS_CONF_TMR_SPOKES];
  EXPECT_EQ(spoke.OSTmrFirst, made);
  EXPECT_EQ(spoke.OSTmrEntries, 1u);
  const INT32U t0 = OSTmrTime;
  timer_ticks(3);
  EXPECT_EQ(order(), std::vector<OS_TMR *>{made});
  EXPECT_EQ(fired.empty() ? 0u : fired[0].tmr_time, t0 + 3u);
  EXPECT_EQ(made->OSTmrState, OS_TMRS_COMPLETED);
  for (const OS_TMR_WHEEL &s : OSTmrWheelTbl) EXPECT_EQ(s.OSTmrFirst, nullptr);
}

}  // namespace
