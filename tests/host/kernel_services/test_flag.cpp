// Event-flag groups on the running kernel: create and the pool, the four wait types with
// and without consumption, the refusals in check order, one post readying several waiters,
// timeouts, posts from interrupt handlers, waiters deleted or suspended while they wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ks_fixture.h"

namespace {

struct FlagTest : KernelTest {
  static inline OS_FLAG_GRP *grp = nullptr;
  static inline std::vector<std::string> log;
  // What each waiter (by priority) waits for; set before the task is created.
  struct Wait {
    OS_FLAGS flags;
    INT8U type;
    INT32U timeout;
  };
  static inline Wait waits[OS_PRIO_COUNT];

  void SetUp() override {
    KernelTest::SetUp();
    log.clear();
    grp = OSFlagCreate(0);
    ASSERT_NE(grp, nullptr);
  }
  // A task that pends once as waits[prio] says, logs "prio:err:flags" and parks.
  static void waiter(void *) {
    const INT8U me = OSTCBCur->OSTCBPrio;
    INT8U err = 0xEE;
    const OS_FLAGS got = OSFlagPend(grp, waits[me].flags, waits[me].type, waits[me].timeout, &err);
    log.push_back(std::to_string(me) + ":" + std::to_string(err) + ":" + std::to_string(got));
    if (OSTCBCur->OSTCBFlagNode != nullptr || OSTCBCur->OSTCBStat != OS_TS_READY)
      log.push_back("wait state left behind");
    ks_park();
  }
  static void wait_task(INT8U prio, OS_FLAGS flags, INT8U type, INT32U timeout = 0) {
    waits[prio] = {flags, type, timeout};
    ks_task(prio, waiter);
  }
  static unsigned nodes() {
    unsigned n = 0;
    const OS_FLAG_NODE *prev = nullptr;
    for (auto *p = static_cast<OS_FLAG_NODE *>(grp->OSFlagWaitList); p != nullptr;
         p = static_cast<OS_FLAG_NODE *>(p->OSFlagNodeNext)) {
      EXPECT_EQ(p->OSFlagNodePrev, prev);
      EXPECT_EQ(static_cast<OS_TCB *>(p->OSFlagNodeTCB)->OSTCBFlagNode, p);
      prev = p;
      n++;
    }
    return n;
  }
  static OS_FLAGS post(OS_FLAGS flags, INT8U opt = OS_FLAG_SET) {
    INT8U err = 0xEE;
    const OS_FLAGS now = OSFlagPost(grp, flags, opt, &err);
    EXPECT_EQ(err, OS_E_NONE);
    return now;
  }
};

TEST_F(FlagTest, CreateTakesGroupsUntilThePoolIsExhausted) {
  EXPECT_EQ(grp, &OSFlagTbl[0]);
  EXPECT_EQ(grp->OSFlagType, OS_EVT_FLAG);
  EXPECT_EQ(grp->OSFlagWaitList, nullptr);
  OS_FLAG_GRP *g = OSFlagCreate(0x1234);
  ASSERT_EQ(g, &OSFlagTbl[1]);
  EXPECT_EQ(g->OSFlagFlags, 0x1234u);
  EXPECT_STREQ(reinterpret_cast<const char *>(g->OSFlagName), "?");
  OSIntNesting = 1;
  EXPECT_EQ(OSFlagCreate(1), nullptr);
  OSIntNesting = 0;
  EXPECT_EQ(OSFlagFreeList, &OSFlagTbl[2]);
  for (unsigned i = 2; i < OS_CONF_FLAG_POOL; ++i) ASSERT_NE(OSFlagCreate(0), nullptr);
  EXPECT_EQ(OSFlagCreate(0), nullptr);
  EXPECT_EQ(OSFlagFreeList, nullptr);
}

// Accept (and a pend satisfied at once) over the wait types; the flags start at 0x00F0.
TEST_F(FlagTest, WaitTypesAndConsumption) {
  struct Case {
    OS_FLAGS want;
    INT8U type;
    OS_FLAGS got;   // returned
    INT8U err;
    OS_FLAGS after;  // the group's flags
  };
  constexpr INT8U C = OS_FLAG_CONSUME;
  const Case cases[] = {
      {0x0030, OS_FLAG_WAIT_SET_ALL, 0x0030, OS_E_NONE, 0x00F0},
      {0x0130, OS_FLAG_WAIT_SET_ALL, 0, OS_E_FLAG_NOT_RDY, 0x00F0},
      {0x0130, OS_FLAG_WAIT_SET_ANY, 0x0030, OS_E_NONE, 0x00F0},
      {0x0130, OS_FLAG_WAIT_SET_ANY | C, 0x0030, OS_E_NONE, 0x00C0},
      {0x0030, OS_FLAG_WAIT_SET_ALL | C, 0x0030, OS_E_NONE, 0x00C0},
      {0x0F00, OS_FLAG_WAIT_SET_ANY, 0, OS_E_FLAG_NOT_RDY, 0x00F0},
      {0x0F00, OS_FLAG_WAIT_CLR_ALL, 0x0F00, OS_E_NONE, 0x00F0},
      {0x0F00, OS_FLAG_WAIT_CLR_ALL | C, 0x0F00, OS_E_NONE, 0x0FF0},
      {0x0110, OS_FLAG_WAIT_CLR_ALL, 0, OS_E_FLAG_NOT_RDY, 0x00F0},
      {0x0110, OS_FLAG_WAIT_CLR_ANY | C, 0x0100, OS_E_NONE, 0x01F0},
      {0x00F0, OS_FLAG_WAIT_CLR_ANY, 0, OS_E_FLAG_NOT_RDY, 0x00F0},
      // Waiting for no bit: "all" holds at once, "any" never.
      {0, OS_FLAG_WAIT_SET_ALL | C, 0, OS_E_NONE, 0x00F0},
      {0, OS_FLAG_WAIT_SET_ANY, 0, OS_E_FLAG_NOT_RDY, 0x00F0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "want " << c.want << " type " << int(c.type));
    grp->OSFlagFlags = 0x00F0;
    INT8U err = 0xEE;
    EXPECT_EQ(OSFlagAccept(grp, c.want, c.type, &err), c.got);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(grp->OSFlagFlags, c.after);
    INT8U qerr = 0xEE;
    EXPECT_EQ(OSFlagQuery(grp, &qerr), c.after);
    EXPECT_EQ(qerr, OS_E_NONE);
  }
}

TEST_F(FlagTest, RefusalsInCheckOrderChangeNothing) {
  OS_FLAG_GRP free_grp = OSFlagTbl[4];  // a free group: kind OS_EVT_UNUSED
  grp->OSFlagFlags = 0x0001;
  INT8U err = 0xEE;
  // Not a group in use, first of all.
  OSIntNesting = 1;
  EXPECT_EQ(OSFlagPend(&free_grp, 1, 0x7F, 0, &err), 0u);
  EXPECT_EQ(err, OS_E_EVENT_KIND);
  OSIntNesting = 0;
  EXPECT_EQ(OSFlagPost(&free_grp, 1, 0x7F, &err), 0u);
  EXPECT_EQ(err, OS_E_EVENT_KIND);
  EXPECT_EQ(OSFlagAccept(&free_grp, 1, 0x7F, &err), 0u);
  EXPECT_EQ(err, OS_E_EVENT_KIND);
  EXPECT_EQ(OSFlagQuery(&free_grp, &err), 0u);
  EXPECT_EQ(err, OS_E_EVENT_KIND);
  // Pend: interrupt level, then lock, then the wait type; all before the flags count.
  OSIntNesting = 1;
  OSLockNesting = 1;
  EXPECT_EQ(OSFlagPend(grp, 1, 0x7F, 0, &err), 0u);
  EXPECT_EQ(err, OS_E_PEND_IN_ISR);
  OSIntNesting = 0;
  EXPECT_EQ(OSFlagPend(grp, 1, 0x7F, 0, &err), 0u);
  EXPECT_EQ(err, OS_E_PEND_LOCKED);
  OSLockNesting = 0;
  for (INT8U bad : {INT8U{4}, INT8U{0x40}, INT8U{0x84}, INT8U{0xFF}}) {
    EXPECT_EQ(OSFlagPend(grp, 1, bad, 0, &err), 0u);
    EXPECT_EQ(err, OS_E_FLAG_WAIT_TYPE);
    EXPECT_EQ(OSFlagAccept(grp, 1, bad, &err), 0u);
    EXPECT_EQ(err, OS_E_FLAG_WAIT_TYPE);
  }
  for (INT8U bad : {INT8U{2}, INT8U{0x81}, INT8U{0xFF}}) {
    EXPECT_EQ(OSFlagPost(grp, 0xFF, bad, &err), 0u);
    EXPECT_EQ(err, OS_E_FLAG_OPT);
  }
  EXPECT_EQ(grp->OSFlagFlags, 0x0001u);
  // Post clears and sets.
  EXPECT_EQ(post(0x0F00), 0x0F01u);
  EXPECT_EQ(post(0x0101, OS_FLAG_CLR), 0x0E00u);
}

TEST_F(FlagTest, OnePostReadiesEveryWaiterItSatisfies) {
  wait_task(10, 0x0003, OS_FLAG_WAIT_SET_ALL);
  wait_task(11, 0x0001, OS_FLAG_WAIT_SET_ANY);
  wait_task(12, 0x0004, OS_FLAG_WAIT_SET_ANY);
  wait_task(13, 0x0010, OS_FLAG_WAIT_CLR_ALL);
  ks_start();
  EXPECT_EQ(log, std::vector<std::string>{"13:0:16"});  // bit 4 is clear: met without waiting
  EXPECT_EQ(nodes(), 3u);
  // 10 and 11 are met, 12 not; both run, most urgent first.
  EXPECT_EQ(post(0x0003), 0x0003u);
  EXPECT_EQ(log, (std::vector<std::string>{"13:0:16", "10:0:3", "11:0:1"}));
  EXPECT_EQ(nodes(), 1u);
  EXPECT_EQ(grp->OSFlagWaitList, OSTCBPrioTbl[12]->OSTCBFlagNode);
  EXPECT_EQ(OSTCBPrioTbl[10]->OSTCBFlagsRdy, 0x0003u);
}

TEST_F(FlagTest, ConsumingWaitersTakeTheirBitsOnceAllAreReadied) {
  wait_task(10, 0x0001, OS_FLAG_WAIT_SET_ANY | OS_FLAG_CONSUME);
  wait_task(11, 0x0003, OS_FLAG_WAIT_SET_ALL | OS_FLAG_CONSUME);
  wait_task(12, 0x0002, OS_FLAG_WAIT_SET_ANY);
  ks_start();
  EXPECT_EQ(post(0x0002), 0x0002u);  // 12 only; it does not consume
  EXPECT_EQ(log, std::vector<std::string>{"12:0:2"});
  // Both consumers are met by the same post, bit 0 counting for each; then both take theirs.
  EXPECT_EQ(post(0x0001), 0x0000u);
  EXPECT_EQ(log, (std::vector<std::string>{"12:0:2", "10:0:1", "11:0:3"}));
  EXPECT_EQ(nodes(), 0u);
}

TEST_F(FlagTest, ClearWaitsAndConsumptionOfClearBits) {
  grp->OSFlagFlags = 0x00FF;
  wait_task(10, 0x0003, OS_FLAG_WAIT_CLR_ALL | OS_FLAG_CONSUME);
  wait_task(11, 0x0006, OS_FLAG_WAIT_CLR_ANY);
  ks_start();
  EXPECT_EQ(post(0x0001, OS_FLAG_CLR), 0x00FEu);  // 10 needs both clear; 11 bit 1 or 2
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(post(0x0002, OS_FLAG_CLR), 0x00FFu);  // both met; 10 sets bits 0 and 1 again
  EXPECT_EQ(log, (std::vector<std::string>{"10:0:3", "11:0:2"}));
}

// A consumption changes the group's flags too, and so judges its waiters: a waiter for a
// bit to be clear wakes when a consuming waiter takes it, a waiter for bits to be set wakes
// when a clear-consumer sets them, whether the consumer was readied by a post, accepted the
// bits, or pended and was met at once. Waiters the new flags do not satisfy keep waiting.
TEST_F(FlagTest, AConsumptionWakesTheWaitersItSatisfies) {
  enum class By { Post, Accept, AcceptInHandler, PendMetAtOnce };
  struct W {
    INT8U prio;
    OS_FLAGS flags;
    INT8U type;
  };
  struct Case {
    const char *name;
    OS_FLAGS initial;
    std::vector<W> waiters;  // pend in this order, each before the change
    By by;
    OS_FLAGS flags;  // posted, accepted or pended for
    INT8U opt;       // post option, or the accept's or pend's wait type
    std::vector<std::string> woken;
    OS_FLAGS after;
    unsigned still_waiting;
  };
  const Case cases[] = {
      {"set-consumer readied by a post clears a bit a clear-waiter waits for", 0x0001,
       {{10, 0x0003, OS_FLAG_WAIT_SET_ALL | OS_FLAG_CONSUME}, {11, 0x0001, OS_FLAG_WAIT_CLR_ANY},
        {12, 0x0008, OS_FLAG_WAIT_SET_ANY}},
       By::Post, 0x0002, OS_FLAG_SET, {"10:0:3", "11:0:1"}, 0x0000, 1},
      {"clear-consumer readied by a post sets bits a set-waiter waits for", 0x0002,
       {{11, 0x0001, OS_FLAG_WAIT_SET_ALL}, {10, 0x0003, OS_FLAG_WAIT_CLR_ALL | OS_FLAG_CONSUME},
        {12, 0x0004, OS_FLAG_WAIT_SET_ANY}},
       By::Post, 0x0002, OS_FLAG_CLR, {"10:0:3", "11:0:1"}, 0x0003, 1},
      {"two rounds: the clear-consumer's bits met by a set-consumer", 0x0002,
       {{10, 0x0003, OS_FLAG_WAIT_CLR_ALL | OS_FLAG_CONSUME}, {11, 0x0001, OS_FLAG_WAIT_SET_ANY | OS_FLAG_CONSUME},
        {12, 0x0002, OS_FLAG_WAIT_CLR_ANY}},
       By::Post, 0x0002, OS_FLAG_CLR, {"10:0:3", "11:0:1", "12:0:2"}, 0x0002, 0},
      {"accept with consumption at task level", 0x0001, {{11, 0x0001, OS_FLAG_WAIT_CLR_ANY}},
       By::Accept, 0x0001, OS_FLAG_WAIT_SET_ANY | OS_FLAG_CONSUME, {"11:0:1"}, 0x0000, 0},
      {"accept with consumption in a handler", 0x0003,
       {{11, 0x0003, OS_FLAG_WAIT_CLR_ALL}, {12, 0x0001, OS_FLAG_WAIT_CLR_ANY}},
       By::AcceptInHandler, 0x0001, OS_FLAG_WAIT_SET_ALL | OS_FLAG_CONSUME, {"12:0:1"}, 0x0002, 1},
      {"accept of clear bits sets what a set-waiter waits for", 0x0000,
       {{11, 0x0004, OS_FLAG_WAIT_SET_ANY}},
       By::Accept, 0x0004, OS_FLAG_WAIT_CLR_ALL | OS_FLAG_CONSUME, {"11:0:4"}, 0x0004, 0},
      {"pend met at once with consumption wakes a more urgent waiter first", 0x0001,
       {{11, 0x0001, OS_FLAG_WAIT_CLR_ALL}},
       By::PendMetAtOnce, 0x0001, OS_FLAG_WAIT_SET_ANY | OS_FLAG_CONSUME, {"11:0:1", "20:0:1"}, 0x0000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ks_boot();
    log.clear();
    grp = OSFlagCreate(c.initial);
    ASSERT_NE(grp, nullptr);
    ks_start();
    for (const W &w : c.waiters) wait_task(w.prio, w.flags, w.type);
    ASSERT_TRUE(log.empty());
    ASSERT_EQ(nodes(), c.waiters.size());
    static OS_FLAGS acc_flags;
    static INT8U acc_type, acc_err;
    static OS_FLAGS acc_got;
    acc_flags = c.flags;
    acc_type = c.opt;
    acc_err = 0xEE;
    switch (c.by) {
      case By::Post:
        post(c.flags, c.opt);
        break;
      case By::Accept:
        acc_got = OSFlagAccept(grp, acc_flags, acc_type, &acc_err);
        EXPECT_EQ(acc_err, OS_E_NONE);
        EXPECT_EQ(acc_got, c.flags);
        break;
      case By::AcceptInHandler:
        ks_isr([] { acc_got = OSFlagAccept(grp, acc_flags, acc_type, &acc_err); });
        EXPECT_EQ(acc_err, OS_E_NONE);
        break;
      case By::PendMetAtOnce:
        wait_task(20, c.flags, c.opt);
        break;
    }
    EXPECT_EQ(log, c.woken);
    EXPECT_EQ(grp->OSFlagFlags, c.after);
    EXPECT_EQ(nodes(), c.still_waiting);
  }
}

TEST_F(FlagTest, PendTimesOutAndTakesItsNodeOut) {
  wait_task(10, 0x0001, OS_FLAG_WAIT_SET_ALL, 3);
  wait_task(11, 0x0002, OS_FLAG_WAIT_SET_ALL);
  ks_start();
  EXPECT_EQ(OSTCBPrioTbl[10]->OSTCBStat, OS_TS_FLAG);
  EXPECT_EQ(OSTCBPrioTbl[10]->OSTCBEventPtr, nullptr);
  EXPECT_EQ(nodes(), 2u);
  ks_tick(2);
  EXPECT_TRUE(log.empty());
  ks_tick(1);
  EXPECT_EQ(log, std::vector<std::string>{"10:10:0"});  // OS_E_TIMEOUT, no bits
  EXPECT_EQ(nodes(), 1u);
  EXPECT_EQ(grp->OSFlagWaitList, OSTCBPrioTbl[11]->OSTCBFlagNode);
}

// A waiter that timed out stays in the chain until it runs: a post in that window that
// satisfies it readies it again, and its pend reports success with the bits (consumed).
TEST_F(FlagTest, PostInTheWindowAfterATimeoutSatisfiesTheTimedOutWaiter) {
  wait_task(20, 0x0004, OS_FLAG_WAIT_SET_ALL | OS_FLAG_CONSUME, 3);
  ks_task(10, [](void *) {
    OSTimeDly(3);  // wakes on the same tick as the waiter's timeout, and runs first
    const OS_TCB *w = OSTCBPrioTbl[20];
    log.push_back("window: node " + std::string(w->OSTCBFlagNode != nullptr ? "yes" : "no") +
                  " pend " + std::to_string(w->OSTCBStatPend));
    log.push_back("post:" + std::to_string(post(0x0004)));
    ks_park();
  });
  ks_start();
  ks_tick(3);
  EXPECT_EQ(log, (std::vector<std::string>{"window: node yes pend 1", "post:0", "20:0:4"}));
  EXPECT_EQ(nodes(), 0u);
}

TEST_F(FlagTest, InterruptPostReadiesOnHandlerExit) {
  wait_task(10, 0x0001, OS_FLAG_WAIT_SET_ANY | OS_FLAG_CONSUME);
  ks_start();
  ks_isr([] {
    EXPECT_EQ(post(0x0001), 0x0000u);
    EXPECT_TRUE(log.empty());  // nothing runs before the handler has left
    INT8U err;
    EXPECT_EQ(OSFlagAccept(grp, 0x0001, OS_FLAG_WAIT_SET_ANY, &err), 0u);
    EXPECT_EQ(err, OS_E_FLAG_NOT_RDY);
  });
  EXPECT_EQ(log, std::vector<std::string>{"10:0:1"});
}

TEST_F(FlagTest, DeletedAndSuspendedWaitersLeaveTheChainCleanly) {
  wait_task(10, 0x0001, OS_FLAG_WAIT_SET_ANY);
  wait_task(11, 0x0001, OS_FLAG_WAIT_SET_ANY);
  wait_task(12, 0x0001, OS_FLAG_WAIT_SET_ANY);
  ks_start();
  ASSERT_EQ(nodes(), 3u);
  ASSERT_EQ(OSTaskDel(11), OS_E_NONE);  // the middle node
  EXPECT_EQ(nodes(), 2u);
  ASSERT_EQ(OSTaskSuspend(12), OS_E_NONE);
  EXPECT_EQ(post(0x0001), 0x0001u);
  EXPECT_EQ(log, std::vector<std::string>{"10:0:1"});
  // 12 was met too: off the chain, its wait bit cleared, but not made ready.
  OS_TCB *t12 = OSTCBPrioTbl[12];
  EXPECT_EQ(t12->OSTCBFlagNode, nullptr);
  EXPECT_EQ(t12->OSTCBStat, OS_TS_SUSPENDED);
  EXPECT_EQ(OSRdyTbl[1] & 0x10u, 0u);
  EXPECT_EQ(nodes(), 0u);
}

TEST_F(FlagTest, NameSetLikeAnEvent) {
  static const char name[] = "buttons";
  INT8U err = 0xEE;
  OSFlagNameSet(grp, name, &err);
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(grp->OSFlagName, name);
  OSIntNesting = 1;
  OSFlagNameSet(&OSFlagTbl[3], name, &err);  // interrupt level is checked first
  EXPECT_EQ(err, OS_E_NAME_SET_IN_ISR);
  OSIntNesting = 0;
  OSFlagNameSet(&OSFlagTbl[3], name, &err);
  EXPECT_EQ(err, OS_E_EVENT_KIND);
  EXPECT_STREQ(reinterpret_cast<const char *>(OSFlagTbl[3].OSFlagName), "?");
}


// A post judges its waiters one step per critical section, interrupts coming in between.
// Whatever an interrupt at any of those points does to the group (another post, a consuming
// accept, an abort, a query, waking a more urgent task that takes bits), the outcome is that
// of the post and then the interrupt's work, one after the other: every waiter's result,
// the flags and the chain. The first unmask point comes before the post has done anything
// (it leaves its section to take the path that judges): there the interrupt's work comes
// first.
TEST_F(FlagTest, AnInterruptBetweenTwoStepsOfAJudgmentComesAfterIt) {
  enum class Op { PostSet, PostClr, AcceptConsume, AcceptRead, AbortAll, Query, WakeTaskThatAccepts };
  struct Outcome {
    std::vector<std::string> log;  // sorted: tasks readied by both run in priority order
    OS_FLAGS flags;
    unsigned nodes;
    bool operator==(const Outcome &) const = default;
  };
  static Op op;
  static OS_EVENT *wake;
  static bool in_post, fired_in_post;
  struct Work {
    static void run() {
      INT8U err;
      switch (op) {
        case Op::PostSet: (void)OSFlagPost(grp, 0x0004, OS_FLAG_SET, &err); break;
        case Op::PostClr: (void)OSFlagPost(grp, 0x0001, OS_FLAG_CLR, &err); break;
        case Op::AcceptConsume:
          log.push_back("acc:" + std::to_string(OSFlagAccept(grp, 0x0002, OS_FLAG_WAIT_SET_ANY | OS_FLAG_CONSUME, &err)));
          break;
        case Op::AcceptRead:  // takes nothing: reads the flags without a section
          log.push_back("read:" + std::to_string(OSFlagAccept(grp, 0x0013, OS_FLAG_WAIT_SET_ANY, &err)));
          break;
        case Op::AbortAll: log.push_back("abort:" + std::to_string(OSFlagPendAbort(grp, OS_PEND_OPT_BROADCAST, &err))); break;
        case Op::Query: log.push_back("query:" + std::to_string(OSFlagQuery(grp, &err))); break;
        case Op::WakeTaskThatAccepts: (void)OSSemPost(wake); break;
      }
    }
    static void isr(void *) {
      fired_in_post = in_post;
      OSIntEnter();
      run();
      OSIntExit();
    }
  };
  // at 0: the post, then the interrupt's work; kBefore: the interrupt's work, then the post;
  // else the interrupt at the post's at-th unmask.
  constexpr unsigned kBefore = ~0u;
  auto scenario = [&](unsigned at) {
    ks_boot();
    log.clear();
    grp = OSFlagCreate(0x0010);
    wake = OSSemCreate(0);
    wait_task(10, 0x0001, OS_FLAG_WAIT_SET_ANY | OS_FLAG_CONSUME);
    wait_task(11, 0x0003, OS_FLAG_WAIT_SET_ALL | OS_FLAG_CONSUME);
    wait_task(12, 0x0001, OS_FLAG_WAIT_SET_ANY);
    wait_task(13, 0x0001, OS_FLAG_WAIT_CLR_ALL);                     // met once bit 0 is taken
    wait_task(14, 0x0012, OS_FLAG_WAIT_SET_ALL | OS_FLAG_CONSUME);   // takes bit 4 in round 1
    wait_task(15, 0x0010, OS_FLAG_WAIT_CLR_ANY);                     // met once bit 4 is taken
    wait_task(16, 0x0004, OS_FLAG_WAIT_SET_ANY);                     // the interrupt's bit
    ks_task(5, [](void *) {
      INT8U err;
      OSSemPend(wake, 0, &err);
      log.push_back("5:" + std::to_string(OSFlagAccept(grp, 0x0002, OS_FLAG_WAIT_SET_ANY | OS_FLAG_CONSUME, &err)));
      ks_park();
    });
    ks_start();
    fired_in_post = false;
    if (at == kBefore) ks_isr(Work::run);
    if (at != 0u && at != kBefore) host_isr_at_unmask(at, Work::isr);
    in_post = true;
    (void)post(0x0003);
    in_post = false;
    host_isr_at_unmask(0, nullptr);
    if (at == 0u) ks_isr(Work::run);
    ks_run();
    Outcome o{log, grp->OSFlagFlags, nodes()};
    std::sort(o.log.begin(), o.log.end());
    EXPECT_EQ(grp->OSFlagJudgeNext, nullptr);
    EXPECT_EQ(grp->OSFlagReadyNode, nullptr);
    return o;
  };
  for (Op o : {Op::PostSet, Op::PostClr, Op::AcceptConsume, Op::AcceptRead, Op::AbortAll, Op::Query,
               Op::WakeTaskThatAccepts}) {
    op = o;
    const Outcome serial = scenario(0);
    const Outcome before = scenario(kBefore);
    unsigned points = 0;
    for (unsigned at = 1;; ++at) {
      SCOPED_TRACE("op " + std::to_string(static_cast<int>(o)) + ", interrupt at unmask " + std::to_string(at));
      const Outcome got = scenario(at);
      if (!fired_in_post) break;
      points++;
      const Outcome &want = at == 1u ? before : serial;
      EXPECT_EQ(got.log, want.log);
      EXPECT_EQ(got.flags, want.flags);
      EXPECT_EQ(got.nodes, want.nodes);
    }
    EXPECT_GE(points, 14u);  // a step per waiter judged and per task readied
  }
}

enum class LastWaiterOp { PostSet, AcceptConsume, AcceptRead, WakeLessUrgentTask };
struct LastWaiterIsr {
  static inline LastWaiterOp op;
  static inline OS_EVENT *sem;
  static inline bool fired;
  static void run(void *) {
    fired = true;
    OSIntEnter();
    INT8U err;
    switch (op) {
      case LastWaiterOp::PostSet: (void)OSFlagPost(FlagTest::grp, 0x0001, OS_FLAG_SET, &err); break;
      case LastWaiterOp::AcceptConsume:
        FlagTest::log.push_back("acc:" + std::to_string(OSFlagAccept(FlagTest::grp, 0x0001, OS_FLAG_WAIT_SET_ANY | OS_FLAG_CONSUME, &err)));
        break;
      case LastWaiterOp::AcceptRead:
        FlagTest::log.push_back("read:" + std::to_string(OSFlagAccept(FlagTest::grp, 0x0001, OS_FLAG_WAIT_SET_ANY, &err)));
        break;
      case LastWaiterOp::WakeLessUrgentTask: (void)OSSemPost(sem); break;
    }
    OSIntExit();
  }
};

// The window between a judgment's steps, where the last waiter has already left the chain but
// is not yet readied: an interrupt's post or accept there must come after the judgment (the
// bits the waiter took are gone from the flags already), and a task the interrupt readies
// must not run before the more urgent waiter the judgment satisfied (the scheduler is held
// across the steps). The post's first unmask point comes before it has done anything: a
// task readied there runs first.
TEST_F(FlagTest, AnInterruptInTheLastWaitersJudgmentComesAfterIt) {
  using Op = LastWaiterOp;
  using Isr = LastWaiterIsr;
  for (Op op : {Op::PostSet, Op::AcceptConsume, Op::AcceptRead, Op::WakeLessUrgentTask}) {
    unsigned points = 0;
    for (unsigned at = 1;; ++at) {
      SCOPED_TRACE("op " + std::to_string(static_cast<int>(op)) + ", interrupt at unmask " + std::to_string(at));
      ks_boot();
      log.clear();
      grp = OSFlagCreate(0);
      Isr::sem = OSSemCreate(0);
      Isr::op = op;
      wait_task(5, 0x0001, OS_FLAG_WAIT_SET_ANY | OS_FLAG_CONSUME);
      ks_task(10, [](void *) {
        INT8U err;
        OSSemPend(Isr::sem, 0, &err);
        log.push_back("10 ran");
        ks_park();
      });
      ks_start();
      Isr::fired = false;
      host_isr_at_unmask(at, Isr::run);
      (void)post(0x0001);
      host_isr_at_unmask(0, nullptr);
      ks_run();
      if (!Isr::fired) break;
      points++;
      // As if the post had been made whole before the interrupt's work.
      switch (op) {
        case Op::PostSet:
          EXPECT_EQ(log, (std::vector<std::string>{"5:0:1"}));
          EXPECT_EQ(grp->OSFlagFlags, 0x0001u);
          break;
        case Op::AcceptConsume: {
          std::vector<std::string> sorted = log;
          std::sort(sorted.begin(), sorted.end());
          EXPECT_EQ(sorted, (std::vector<std::string>{"5:0:1", "acc:0"}));
          EXPECT_EQ(grp->OSFlagFlags, 0u);
          break;
        }
        case Op::AcceptRead: {  // the waiter's bit is gone before it is readied
          std::vector<std::string> sorted = log;
          std::sort(sorted.begin(), sorted.end());
          EXPECT_EQ(sorted, (std::vector<std::string>{"5:0:1", "read:0"}));
          break;
        }
        case Op::WakeLessUrgentTask:
          EXPECT_EQ(log, at == 1u ? (std::vector<std::string>{"10 ran", "5:0:1"})
                                  : (std::vector<std::string>{"5:0:1", "10 ran"}));
          break;
      }
      EXPECT_EQ(OSLockNesting, 0u);
    }
    EXPECT_GE(points, 2u);
  }
}

// A post to waiters overtaken by the group's delete: the interrupt at the post's first
// unmask point readies task 5, which deletes the group (its waiter, task 10, is readied
// with the deletion). The post then finds no group and is refused as a post to a deleted
// one; the free list stays as the delete left it.
TEST_F(FlagTest, APostOvertakenByTheGroupsDeleteIsRefused) {
  static OS_EVENT *go;
  go = OSSemCreate(0);
  wait_task(10, 0x0001, OS_FLAG_WAIT_SET_ANY);
  ks_task(5, [](void *) {
    INT8U err = 0xEE;
    OSSemPend(go, 0, &err);
    const bool gone = OSFlagDel(grp, OS_DEL_ALWAYS, &err) == nullptr;
    log.push_back("5:" + std::to_string(err) + ":" + std::to_string(gone));
    ks_park();
  });
  ks_task(30, [](void *) {
    host_isr_at_unmask(1, [](void *) {
      OSIntEnter();
      (void)OSSemPost(go);
      OSIntExit();
    });
    INT8U err = 0xEE;
    const OS_FLAGS now = OSFlagPost(grp, 0x0001, OS_FLAG_SET, &err);
    host_isr_at_unmask(0, nullptr);
    log.push_back("30:" + std::to_string(err) + ":" + std::to_string(now));
    ks_park();
  });
  ks_start();
  EXPECT_EQ(log, (std::vector<std::string>{"5:0:1", "10:" + std::to_string(OS_E_PEND_DELETED) + ":0",
                                           "30:" + std::to_string(OS_E_EVENT_KIND) + ":0"}));
  unsigned free_groups = 0;
  for (auto *g = OSFlagFreeList; g != nullptr && free_groups <= OS_CONF_FLAG_POOL;
       g = static_cast<OS_FLAG_GRP *>(g->OSFlagWaitList)) {
    EXPECT_EQ(g->OSFlagType, OS_EVT_UNUSED);
    free_groups++;
  }
  EXPECT_EQ(free_groups, OS_CONF_FLAG_POOL);
}

// A post with no waiter changes the flags without masking, between its read of them and
// its store. An interrupt at either point that posts other bits, or that readies task 5,
// which starts to wait on the group, comes before the post: the handler's bits are kept,
// and the new waiter is judged against the post's bits and readied.
TEST_F(FlagTest, AnInterruptInAPostWithoutWaitersComesBeforeIt) {
  static OS_EVENT *go;
  for (const bool starts : {false, true}) {
    for (const unsigned at : {1u, 2u}) {
      SCOPED_TRACE(std::string(starts ? "a task starts to wait" : "the handler posts") +
                   " at point " + std::to_string(at));
      SetUp();
      go = OSSemCreate(0);
      static bool s_waits;
      static unsigned s_at;
      static OS_FLAGS now;
      s_waits = starts;
      s_at = at;
      ks_task(5, [](void *) {  // waits on the group once the handler's post lets it run
        INT8U err = 0xEE;
        OSSemPend(go, 0, &err);
        const OS_FLAGS got = OSFlagPend(grp, 0x0001, OS_FLAG_WAIT_SET_ANY, 0, &err);
        log.push_back("5:" + std::to_string(err) + ":" + std::to_string(got));
        ks_park();
      });
      ks_task(30, [](void *) {
        host_isr_at_unmask(s_at, [](void *) {
          OSIntEnter();
          if (s_waits) {
            (void)OSSemPost(go);
          } else {
            INT8U err = 0xEE;
            (void)OSFlagPost(grp, 0x0100, OS_FLAG_SET, &err);
          }
          OSIntExit();
        });
        now = post(0x0001);
        host_isr_at_unmask(0, nullptr);
        ks_park();
      });
      ks_start();
      EXPECT_EQ(now, starts ? 0x0001 : 0x0101);
      EXPECT_EQ(grp->OSFlagFlags, now);
      EXPECT_EQ(log, starts ? std::vector<std::string>{"5:0:1"} : std::vector<std::string>{});
    }
  }
}

}  // namespace
