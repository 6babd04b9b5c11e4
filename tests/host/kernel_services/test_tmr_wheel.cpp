// Timer wheel bookkeeping: linking and unlinking on the spokes, without the timer task.
#include <gtest/gtest.h>

#include <vector>

#include "ks_fixture.h"

namespace {

struct WheelTest : KernelTest {
  // A record set up as a timer service would before starting it.
  static OS_TMR *prep(int i, INT32U dly, INT32U period, INT8U opt = OS_TMRO_ONE_SHOT) {
    OS_TMR *t = &OSTmrTbl[i];
    t->OSTmrDly = dly;
    t->OSTmrPeriod = period;
    t->OSTmrOpt = opt;
    t->OSTmrState = OS_TMRS_STOPPED;
    return t;
  }
  // The spoke's records from OSTmrFirst, checking the back links and the entry count.
  static std::vector<OS_TMR *> spoke(unsigned s) {
    std::vector<OS_TMR *> out;
    OS_TMR *prev = nullptr;
    for (OS_TMR *p = OSTmrWheelTbl[s].OSTmrFirst; p != nullptr;
         p = static_cast<OS_TMR *>(p->OSTmrNext)) {
      EXPECT_EQ(p->OSTmrPrev, prev);
      EXPECT_EQ(p->OSTmrState, OS_TMRS_RUNNING);
      EXPECT_EQ(p->OSTmrMatch % 8u, s);
      out.push_back(p);
      prev = p;
      if (out.size() > OS_CONF_TMR_POOL) break;
    }
    EXPECT_EQ(OSTmrWheelTbl[s].OSTmrEntries, out.size()) << "spoke " << s;
    return out;
  }
};

TEST_F(WheelTest, MatchTimeByLinkKind) {
  OSTmrTime = 1000;
  struct Case {
    INT32U dly, period;
    INT8U type;
    INT32U match;
  };
  const Case cases[] = {
      {3, 7, OS_TLINK_FIRST, 1003},   // first start uses the delay
      {0, 7, OS_TLINK_FIRST, 1007},   // ...or the period when there is no delay
      {3, 7, OS_TLINK_RELOAD, 1007},  // a reload always uses the period
      {3, 7, 42, 1003},               // any kind but reload is a first start
  };
  for (const Case &c : cases) {
    OS_TMR *t = prep(0, c.dly, c.period);
    OSTmr_Link(t, c.type);
    EXPECT_EQ(t->OSTmrMatch, c.match);
    EXPECT_EQ(t->OSTmrState, OS_TMRS_RUNNING);
    EXPECT_EQ(spoke(c.match % 8), std::vector<OS_TMR *>{t});
    OSTmr_Unlink(t);
    EXPECT_EQ(t->OSTmrState, OS_TMRS_STOPPED);
    EXPECT_TRUE(spoke(c.match % 8).empty());
  }
}

TEST_F(WheelTest, NewestTimerHeadsItsSpoke) {
  OSTmrTime = 5;
  OS_TMR *a = prep(0, 3, 0), *b = prep(1, 11, 0), *c = prep(2, 19, 0);  // all on spoke 0
  OS_TMR *other = prep(3, 4, 0);                                          // spoke 1
  OSTmr_Link(a, OS_TLINK_FIRST);
  OSTmr_Link(b, OS_TLINK_FIRST);
  OSTmr_Link(other, OS_TLINK_FIRST);
  OSTmr_Link(c, OS_TLINK_FIRST);
  EXPECT_EQ(spoke(0), (std::vector<OS_TMR *>{c, b, a}));
  EXPECT_EQ(spoke(1), std::vector<OS_TMR *>{other});
  for (unsigned s = 2; s < 8; ++s) EXPECT_TRUE(spoke(s).empty());
}

TEST_F(WheelTest, UnlinkFirstMiddleLastOnly) {
  struct Case {
    int victim;  // index into {c, b, a} as the spoke holds them
    std::vector<int> rest;
  };
  const Case cases[] = {{0, {1, 2}}, {1, {0, 2}}, {2, {0, 1}}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.victim);
    ks_boot();
    OS_TMR *a = prep(0, 8, 0), *b = prep(1, 16, 0), *c = prep(2, 24, 0);
    OSTmr_Link(a, OS_TLINK_FIRST);
    OSTmr_Link(b, OS_TLINK_FIRST);
    OSTmr_Link(c, OS_TLINK_FIRST);
    OS_TMR *order[] = {c, b, a};
    OSTmr_Unlink(order[k.victim]);
    std::vector<OS_TMR *> rest;
    for (int i : k.rest) rest.push_back(order[i]);
    EXPECT_EQ(spoke(0), rest);
    EXPECT_EQ(OSTmrWheelTbl[0].OSTmrEntries, 2u);
    EXPECT_EQ(order[k.victim]->OSTmrState, OS_TMRS_STOPPED);
    EXPECT_EQ(order[k.victim]->OSTmrNext, nullptr);
    EXPECT_EQ(order[k.victim]->OSTmrPrev, nullptr);
  }
  ks_boot();
  OS_TMR *only = prep(5, 2, 0);
  OSTmr_Link(only, OS_TLINK_FIRST);
  OSTmr_Unlink(only);
  EXPECT_EQ(OSTmrWheelTbl[2].OSTmrFirst, nullptr);
  EXPECT_EQ(OSTmrWheelTbl[2].OSTmrEntries, 0u);
}

// Unlinking a timer that is not on the wheel (never started, or a completed one-shot)
// changes nothing: not the spoke its stale match names, not the record.
TEST_F(WheelTest, UnlinkOfATimerOffTheWheelChangesNothing) {
  OSTmrTime = 0;
  OS_TMR *a = prep(0, 8, 0), *b = prep(1, 16, 0);  // both on spoke 0: b first, then a
  OSTmr_Link(a, OS_TLINK_FIRST);
  OSTmr_Link(b, OS_TLINK_FIRST);
  OS_TMR *done = prep(2, 24, 0);  // linked and expired by hand, as the timer task does
  OSTmr_Link(done, OS_TLINK_FIRST);
  OSTmr_Unlink(done);
  done->OSTmrState = OS_TMRS_COMPLETED;
  OS_TMR *fresh = prep(3, 1, 0);  // set up, never started; its match names spoke 0 too
  fresh->OSTmrMatch = 32;
  OS_TMR *elsewhere = prep(4, 1, 0);  // its stale match names an empty spoke
  elsewhere->OSTmrMatch = 5;
  for (OS_TMR *t : {done, fresh, elsewhere}) {
    const OS_TMR before = *t;
    OSTmr_Unlink(t);
    EXPECT_EQ(t->OSTmrState, before.OSTmrState);
    EXPECT_EQ(t->OSTmrNext, before.OSTmrNext);  // a record in the free list keeps its link
    EXPECT_EQ(t->OSTmrPrev, nullptr);
    EXPECT_EQ(spoke(0), (std::vector<OS_TMR *>{b, a}));
    EXPECT_TRUE(spoke(5).empty());
  }
}

// A distance of 0 would name the timer tick just processed; it is taken as the next one.
TEST_F(WheelTest, ZeroDistanceMeansTheNextTimerTick) {
  OSTmrTime = 77;
  struct Case {
    INT32U dly, period;
    INT8U type;
  };
  const Case cases[] = {{0, 0, OS_TLINK_FIRST}, {5, 0, OS_TLINK_RELOAD}};
  for (const Case &c : cases) {
    OS_TMR *t = prep(0, c.dly, c.period, OS_TMRO_PERIODIC);
    OSTmr_Link(t, c.type);
    EXPECT_EQ(t->OSTmrMatch, 78u);
    EXPECT_EQ(spoke(78 % 8), std::vector<OS_TMR *>{t});
    OSTmr_Unlink(t);
  }
}

TEST_F(WheelTest, MatchWrapsModulo2To32) {
  OSTmrTime = 0xFFFFFFFEu;
  OS_TMR *t = prep(0, 5, 0);
  OSTmr_Link(t, OS_TLINK_FIRST);
  EXPECT_EQ(t->OSTmrMatch, 3u);
  EXPECT_EQ(spoke(3), std::vector<OS_TMR *>{t});
}

}  // namespace
