// Pools built by OSInit for the services (flag groups, queues, partitions, timers, the
// timer semaphores and task), and the removal of a flag wait node.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ks_fixture.h"

namespace {


// OSInit rebuilds every pool from whatever the tables held before.
struct PoolTest : ::testing::Test {
  // Fills the tables and counters with nonzero junk before booting. Without it, the null and zero
  // checks below could pass merely because static storage starts zeroed. ks_boot has to come last,
  // or the junk would overwrite the pools it built.
  void SetUp() override {
    std::memset(OSFlagTbl, 0xA5, sizeof OSFlagTbl);
    std::memset(OSQTbl, 0xA5, sizeof OSQTbl);
    std::memset(OSMemTbl, 0xA5, sizeof OSMemTbl);
    std::memset(OSTmrTbl, 0xA5, sizeof OSTmrTbl);
    std::memset(OSTmrWheelTbl, 0xA5, sizeof OSTmrWheelTbl);
    OSTmrFree = OSTmrUsed = 0x5A5A;
    OSTmrTime = 0xA5A5A5A5u;
    ks_boot();
  }
};

TEST_F(PoolTest, FlagGroupsChainedInArrayOrder) {
  ASSERT_EQ(OSFlagFreeList, &OSFlagTbl[0]);
  for (unsigned i = 0; i < OS_CONF_FLAG_POOL; ++i) {
    const OS_FLAG_GRP &g = OSFlagTbl[i];
    EXPECT_EQ(g.OSFlagType, OS_EVT_UNUSED) << i;
    EXPECT_EQ(g.OSFlagFlags, 0u) << i;
    EXPECT_STREQ(g.OSFlagName, "?") << i;
    // A free group borrows OSFlagWaitList as its link to the next free group; in a group in use
    // the same field heads the waiting nodes, as FlagChain sets it up. The last entry holds null.
    EXPECT_EQ(g.OSFlagWaitList, i + 1 < OS_CONF_FLAG_POOL ? &OSFlagTbl[i + 1] : nullptr) << i;
  }
}

TEST_F(PoolTest, QueueBlocksChainedAndOtherwiseZero) {
  ASSERT_EQ(OSQFreeList, &OSQTbl[0]);
  for (unsigned i = 0; i < OS_CONF_Q_POOL; ++i) {
    const OS_Q &q = OSQTbl[i];
    // OSQPtr is the free-list link here, which is why it is the one pointer in the block not
    // expected to be null throughout.
    EXPECT_EQ(q.OSQPtr, i + 1 < OS_CONF_Q_POOL ? &OSQTbl[i + 1] : nullptr) << i;
    EXPECT_EQ(q.OSQStart, nullptr);
    EXPECT_EQ(q.OSQEnd, nullptr);
    EXPECT_EQ(q.OSQIn, nullptr);
    EXPECT_EQ(q.OSQOut, nullptr);
    EXPECT_EQ(q.OSQSize, 0u);
    EXPECT_EQ(q.OSQEntries, 0u);
  }
}

TEST_F(PoolTest, PartitionControlBlocksChainedAndNamed) {
  ASSERT_EQ(OSMemFreeList, &OSMemTbl[0]);
  for (unsigned i = 0; i < OS_CONF_MEM_POOL; ++i) {
    const OS_MEM &m = OSMemTbl[i];
    // While the control block is free this field leads to the next control block; once a partition
    // is created it heads the chain of free memory blocks.
    EXPECT_EQ(m.OSMemFreeList, i + 1 < OS_CONF_MEM_POOL ? &OSMemTbl[i + 1] : nullptr) << i;
    EXPECT_EQ(m.OSMemAddr, nullptr);
    EXPECT_EQ(m.OSMemBlkSize, 0u);
    EXPECT_EQ(m.OSMemNBlks, 0u);
    EXPECT_EQ(m.OSMemNFree, 0u);
    EXPECT_STREQ(m.OSMemName, "?") << i;
  }
}

TEST_F(PoolTest, TimerRecordsAndWheel) {
  // The literal has to be changed together with OS_CONF_TMR_POOL, which the loop below uses.
  EXPECT_EQ(OSTmrFree, 16u);
  EXPECT_EQ(OSTmrUsed, 0u);
  EXPECT_EQ(OSTmrTime, 0u);
  ASSERT_EQ(OSTmrFreeList, &OSTmrTbl[0]);
  for (unsigned i = 0; i < OS_CONF_TMR_POOL; ++i) {
    const OS_TMR &t = OSTmrTbl[i];
    // Free timers already carry their final type, unlike flag groups, so only the state tells that
    // a record is unused.
    EXPECT_EQ(t.OSTmrType, OS_EVT_TMR) << i;
    EXPECT_EQ(t.OSTmrState, OS_TMRS_UNUSED) << i;
    EXPECT_STREQ(t.OSTmrName, "?") << i;
    EXPECT_EQ(t.OSTmrNext, i + 1 < OS_CONF_TMR_POOL ? &OSTmrTbl[i + 1] : nullptr) << i;
    EXPECT_EQ(t.OSTmrPrev, nullptr);
    EXPECT_EQ(t.OSTmrCallback, nullptr);
    EXPECT_EQ(t.OSTmrCallbackArg, nullptr);
    // The OR is 0 only if all three fields are 0.
    EXPECT_EQ(t.OSTmrMatch | t.OSTmrDly | t.OSTmrPeriod, 0u);
    EXPECT_EQ(t.OSTmrOpt, 0u);
  }
  for (const OS_TMR_WHEEL &s : OSTmrWheelTbl) {
    EXPECT_EQ(s.OSTmrFirst, nullptr);
    EXPECT_EQ(s.OSTmrEntries, 0u);
  }
}

TEST_F(PoolTest, TimerSemaphoresTakeTheFirstTwoEventBlocks) {
  // Event blocks are taken from the head of the free list, so the order of creation at boot fixes
  // these indices. SemTest counts on it too when it expects its first semaphore at index 2.
  ASSERT_EQ(OSTmrSem, &OSEventTbl[0]);
  ASSERT_EQ(OSTmrSemSignal, &OSEventTbl[1]);
  EXPECT_EQ(OSEventFreeList, &OSEventTbl[2]);
  EXPECT_EQ(OSTmrSem->OSEventType, OS_EVT_SEM);
  // Starting at 1 lets the first pend through at once, as a lock needs; the signal semaphore
  // starts at 0, so a pend on it waits for a post.
  EXPECT_EQ(OSTmrSem->OSEventCnt, 1u);
  EXPECT_STREQ(OSTmrSem->OSEventName, "Tezmo TmrLock");
  EXPECT_EQ(OSTmrSemSignal->OSEventType, OS_EVT_SEM);
  EXPECT_EQ(OSTmrSemSignal->OSEventCnt, 0u);
  EXPECT_STREQ(OSTmrSemSignal->OSEventName, "Tezmo TmrSignal");
  for (const OS_EVENT *e : {OSTmrSem, OSTmrSemSignal}) {
    EXPECT_EQ(e->OSEventPtr, nullptr);
    EXPECT_EQ(e->OSEventGrp, 0u);
    for (OS_PRIO row : e->OSEventTbl) EXPECT_EQ(row, 0u);
  }
}

TEST_F(PoolTest, TimerTaskCreated) {
  OS_TCB *ptcb = OSTCBPrioTbl[OS_CONF_TMR_PRIO];
  // Asserted because the lines below read through the pointer.
  ASSERT_TRUE(OS_TCBIsReal(ptcb));
  EXPECT_EQ(OSTCBList, ptcb);  // created last of the three kernel tasks
  EXPECT_STREQ(ptcb->OSTCBTaskName, "Tezmo Tmr");
  EXPECT_EQ(ptcb->OSTCBId, 0xFFFDu);
  EXPECT_EQ(ptcb->OSTCBOpt, OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  // The bottom is the lowest element, as for a stack that grows downwards.
  EXPECT_EQ(ptcb->OSTCBStkBottom, &OSTmrTaskStk[0]);
  EXPECT_EQ(ptcb->OSTCBStkSize, OS_CONF_SYS_STK_SIZE);
  EXPECT_EQ(ptcb->OSTCBExtPtr, nullptr);
  EXPECT_EQ(ptcb->OSTCBStat, OS_TS_READY);
  // The stack was cleared below the initial frame.
  OS_STK_DATA d{};
  EXPECT_EQ(OSTaskStkChk(OS_CONF_TMR_PRIO, &d), OS_E_NONE);
  // d starts zeroed, so the lower bound also fails if the check left it unfilled. Only 16 and 17
  // pass.
  EXPECT_GE(d.OSUsed, 16u);
  EXPECT_LE(d.OSUsed, 17u);
}

// OS_FlagUnlink on the nodes of a group built by hand.
struct FlagChain {
  OS_FLAG_GRP grp{};
  OS_FLAG_NODE node[3]{};
  OS_TCB tcb[3]{};

  // Links the first n nodes both ways and ties each to its own TCB and to the group; n may be 0 to
  // 3, the size of the arrays. With n = 3, node 1 gets next = node 2 and prev = node 0. The links
  // point into this object, so a copy would still refer to the original's nodes.
  explicit FlagChain(int n) {
    grp.OSFlagWaitList = n > 0 ? &node[0] : nullptr;
    for (int i = 0; i < n; ++i) {
      node[i].OSFlagNodeNext = i + 1 < n ? &node[i + 1] : nullptr;
      node[i].OSFlagNodePrev = i > 0 ? &node[i - 1] : nullptr;
      node[i].OSFlagNodeTCB = &tcb[i];
      node[i].OSFlagNodeFlagGrp = &grp;
      tcb[i].OSTCBFlagNode = &node[i];
    }
  }
  // Indices of the nodes reachable from the group, checking the back links on the way.
  std::vector<int> walk() const {
    std::vector<int> out;
    const OS_FLAG_NODE *prev = nullptr;
    for (auto *p = static_cast<const OS_FLAG_NODE *>(grp.OSFlagWaitList); p != nullptr;
         p = static_cast<const OS_FLAG_NODE *>(p->OSFlagNodeNext)) {
      EXPECT_EQ(p->OSFlagNodePrev, prev);
      // The distance from the start of the array is the node's index.
      out.push_back(static_cast<int>(p - node));
      prev = p;
      // At most 3 nodes exist, so a fourth entry means a loop in the list. Stopping there ends the
      // walk with a result no case expects.
      if (out.size() > 3) break;
    }
    return out;
  }
};

TEST(FlagUnlink, FirstMiddleLastAndOnlyNode) {
  struct Case {
    // rest lists the indices that should remain, in list order.
    int n, victim;
    std::vector<int> rest;
  };
  const Case cases[] = {
      {3, 0, {1, 2}}, {3, 1, {0, 2}}, {3, 2, {0, 1}}, {1, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " nodes, unlink " << c.victim);
    // Built anew for each case, since unlinking alters the chain.
    FlagChain fc(c.n);
    OS_FLAG_NODE &v = fc.node[c.victim];
    // Saved before the unlink, to compare with the victim's links afterwards.
    const void *next = v.OSFlagNodeNext, *prev = v.OSFlagNodePrev;
    OS_FLAG_NODE *pnode = &v;
    // Removing the middle of three must join nodes 0 and 2 in both directions; removing the first
    // must move the group's head to node 1 and clear that node's back link; removing the only node
    // must leave the head null.
    OS_FlagUnlink(pnode);
    EXPECT_EQ(fc.walk(), c.rest);
    EXPECT_EQ(fc.tcb[c.victim].OSTCBFlagNode, nullptr);
    // Only the victim's TCB loses its node; the others keep theirs.
    for (int i : c.rest) EXPECT_EQ(fc.tcb[i].OSTCBFlagNode, &fc.node[i]);
    // The node's own links are left as they were.
    EXPECT_EQ(v.OSFlagNodeNext, next);
    EXPECT_EQ(v.OSFlagNodePrev, prev);
  }
}

}  // namespace
