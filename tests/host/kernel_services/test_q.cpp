// Message queues on the running kernel: create and its two pools, FIFO and LIFO order over
// the ring's wrap, full and empty, the refusals in check order, timeouts, waiters served
// most urgent first, posts and accepts from interrupt handlers, flush and query.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_pools.h"
#include "ks_fixture.h"

namespace {

void *msg(std::uintptr_t v) { return reinterpret_cast<void *>(v); }
std::uintptr_t val(void *p) { return reinterpret_cast<std::uintptr_t>(p); }

using kernel_pools::free_events;
using kernel_pools::free_qs;

struct QTest : KernelTest {
  static constexpr INT16U kSize = 4;
  static inline void *storage[kSize];
  static inline OS_EVENT *q = nullptr;
  static inline std::vector<std::string> log;

  void SetUp() override {
    KernelTest::SetUp();
    log.clear();
    q = OSQCreate(storage, kSize);
    ASSERT_NE(q, nullptr);
  }
  // Everything accept gives, in order, until the queue is empty.
  static std::vector<std::uintptr_t> drain() {
    std::vector<std::uintptr_t> got;
    for (;;) {
      INT8U err;
      void *m = OSQAccept(q, &err);
      if (err != OS_E_NONE) {
        EXPECT_EQ(err, OS_E_Q_EMPTY);
        EXPECT_EQ(m, nullptr);
        return got;
      }
      got.push_back(val(m));
    }
  }
  // A task that pends with the timeout of its argument, logging "prio:err:message", for ever.
  static void pender(void *arg) {
    for (;;) {
      INT8U err = 0xEE;
      void *m = OSQPend(q, static_cast<INT32U>(val(arg)), &err);
      const OS_TCB *me = OSTCBCur;
      log.push_back(std::to_string(me->OSTCBPrio) + ":" + std::to_string(err) + ":" +
                    std::to_string(val(m)));
      if (me->OSTCBStat != OS_TS_READY || me->OSTCBEventPtr != nullptr || me->OSTCBMsg != nullptr)
        log.push_back("wait state left behind");
    }
  }
};

TEST_F(QTest, CreateTakesAnEventBlockAndAControlBlock) {
  EXPECT_EQ(q->OSEventType, OS_EVT_Q);
  ASSERT_EQ(q->OSEventPtr, &OSQTbl[0]);
  const OS_Q &c = OSQTbl[0];
  EXPECT_EQ(c.OSQPtr, nullptr);
  EXPECT_EQ(c.OSQStart, storage);
  EXPECT_EQ(c.OSQEnd, storage + kSize);
  EXPECT_EQ(c.OSQIn, storage);
  EXPECT_EQ(c.OSQOut, storage);
  EXPECT_EQ(c.OSQSize, kSize);
  EXPECT_EQ(c.OSQEntries, 0u);
  EXPECT_STREQ(reinterpret_cast<const char *>(q->OSEventName), "?");
  EXPECT_EQ(q->OSEventGrp, 0u);
  EXPECT_EQ(OSQFreeList, &OSQTbl[1]);
  // Named like every event block.
  static const char name[] = "rx queue";
  INT8U err;
  OSEventNameSet(q, name, &err);
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(q->OSEventName, name);
}

TEST_F(QTest, CreateIsRefusedAtInterruptLevelAndWhenEitherPoolIsExhausted) {
  OSIntNesting = 1;
  EXPECT_EQ(OSQCreate(storage, kSize), nullptr);
  OSIntNesting = 0;
  // Three more control blocks; the fifth queue finds none, and takes no event block.
  for (unsigned i = 1; i < OS_CONF_Q_POOL; ++i) ASSERT_NE(OSQCreate(storage, kSize), nullptr);
  const unsigned events = free_events();
  EXPECT_EQ(OSQCreate(storage, kSize), nullptr);
  EXPECT_EQ(free_events(), events);
  // With control blocks left but no event block, no control block is taken either.
  ks_boot();
  while (OSSemCreate(0) != nullptr) {
  }
  EXPECT_EQ(OSQCreate(storage, kSize), nullptr);
  EXPECT_EQ(free_qs(), unsigned{OS_CONF_Q_POOL});
}

TEST_F(QTest, PostIsFirstInFirstOutAndPostFrontLastInFirstOut) {
  // Over several laps of the ring, so both ends wrap.
  std::uintptr_t next = 1;
  for (int lap = 0; lap < 3; ++lap) {
    SCOPED_TRACE(lap);
    ASSERT_EQ(OSQPost(q, msg(next)), OS_E_NONE);
    ASSERT_EQ(OSQPost(q, msg(next + 1)), OS_E_NONE);
    ASSERT_EQ(OSQPostFront(q, msg(next + 2)), OS_E_NONE);  // taken first
    ASSERT_EQ(OSQPostFront(q, msg(next + 3)), OS_E_NONE);  // before that one
    EXPECT_EQ(OSQTbl[0].OSQEntries, 4u);
    EXPECT_EQ(drain(), (std::vector<std::uintptr_t>{next + 3, next + 2, next, next + 1}));
    ASSERT_EQ(OSQPost(q, msg(99)), OS_E_NONE);  // shifts the ring's phase by one each lap
    EXPECT_EQ(drain(), std::vector<std::uintptr_t>{99});
    next += 4;
  }
  // A null pointer is a message like any other.
  ASSERT_EQ(OSQPost(q, nullptr), OS_E_NONE);
  INT8U err = 0xEE;
  EXPECT_EQ(OSQAccept(q, &err), nullptr);
  EXPECT_EQ(err, OS_E_NONE);
}

TEST_F(QTest, FullQueueRefusesBothPostsAndKeepsItsMessages) {
  for (std::uintptr_t i = 1; i <= kSize; ++i) ASSERT_EQ(OSQPost(q, msg(i)), OS_E_NONE);
  EXPECT_EQ(OSQPost(q, msg(50)), OS_E_Q_FULL);
  EXPECT_EQ(OSQPostFront(q, msg(51)), OS_E_Q_FULL);
  EXPECT_EQ(OSQTbl[0].OSQEntries, kSize);
  EXPECT_EQ(drain(), (std::vector<std::uintptr_t>{1, 2, 3, 4}));
  INT8U err = 0xEE;
  EXPECT_EQ(OSQAccept(q, &err), nullptr);
  EXPECT_EQ(err, OS_E_Q_EMPTY);
}

// A queue of size 0 stores nothing: a post reaches only a task that already waits.
TEST_F(QTest, QueueOfSizeZeroOnlyHandsOver) {
  static void *none[1];
  q = OSQCreate(none, 0);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(OSQPost(q, msg(1)), OS_E_Q_FULL);
  ks_task(10, pender, msg(0));
  ks_start();
  EXPECT_EQ(OSQPost(q, msg(2)), OS_E_NONE);
  EXPECT_EQ(log, std::vector<std::string>{"10:0:2"});
}

TEST_F(QTest, RefusalsInCheckOrderChangeNothing) {
  ASSERT_EQ(OSQPost(q, msg(7)), OS_E_NONE);
  OS_EVENT *sem = OSSemCreate(3);
  INT8U err = 0xEE;
  // Not a queue: refused before the level and lock checks, by every service.
  OSIntNesting = 1;
  EXPECT_EQ(OSQPend(sem, 0, &err), nullptr);
  EXPECT_EQ(err, OS_E_EVENT_KIND);
  OSIntNesting = 0;
  EXPECT_EQ(OSQPost(sem, msg(1)), OS_E_EVENT_KIND);
  EXPECT_EQ(OSQPostFront(sem, msg(1)), OS_E_EVENT_KIND);
  EXPECT_EQ(OSQAccept(sem, &err), nullptr);
  EXPECT_EQ(err, OS_E_EVENT_KIND);
  EXPECT_EQ(OSQFlush(sem), OS_E_EVENT_KIND);
  OS_Q_DATA d{};
  EXPECT_EQ(OSQQuery(sem, &d), OS_E_EVENT_KIND);
  EXPECT_EQ(sem->OSEventCnt, 3u);
  // A queue's services refuse a semaphore's and the other way round.
  EXPECT_EQ(OSSemPost(q), OS_E_EVENT_KIND);
  // Interrupt level before the lock, both before the message is looked at.
  OSIntNesting = 1;
  OSLockNesting = 1;
  EXPECT_EQ(OSQPend(q, 0, &err), nullptr);
  EXPECT_EQ(err, OS_E_PEND_IN_ISR);
  OSIntNesting = 0;
  EXPECT_EQ(OSQPend(q, 0, &err), nullptr);
  EXPECT_EQ(err, OS_E_PEND_LOCKED);
  OSLockNesting = 0;
  EXPECT_EQ(OSQTbl[0].OSQEntries, 1u);
}

TEST_F(QTest, PendTimesOutAndLeavesTheWaitListEmpty) {
  ks_task(10, pender, msg(5));
  ks_start();
  EXPECT_EQ(OSTCBPrioTbl[10]->OSTCBStat, OS_TS_Q);
  EXPECT_EQ(OSTCBPrioTbl[10]->OSTCBEventPtr, q);
  ks_tick(4);
  EXPECT_TRUE(log.empty());
  ks_tick(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "10:10:0");  // OS_E_TIMEOUT, no message
  // Waiting again: the timed-out wait left the list clean first.
  EXPECT_EQ(q->OSEventTbl[1], 0x04u);
  EXPECT_EQ(q->OSEventGrp, 0x02u);
}

// A post in the window between a waiter's timeout and its next run hands the message to
// it, as for a semaphore: the pend reports success with the message.
TEST_F(QTest, PostInTheWindowAfterATimeoutGoesToTheTimedOutTask) {
  ks_task(20, [](void *) {
    INT8U err = 0xEE;
    void *m = OSQPend(q, 3, &err);
    log.push_back("20:" + std::to_string(err) + ":" + std::to_string(val(m)));
    ks_park();
  });
  ks_task(10, [](void *) {
    OSTimeDly(3);  // wakes on the same tick as the waiter's timeout, and runs first
    log.push_back("post:" + std::to_string(OSQPost(q, msg(6))));
    ks_park();
  });
  ks_start();
  ks_tick(3);
  EXPECT_EQ(log, (std::vector<std::string>{"post:0", "20:0:6"}));
  EXPECT_EQ(OSQTbl[0].OSQEntries, 0u);
  EXPECT_EQ(q->OSEventGrp, 0u);
}

TEST_F(QTest, MostUrgentWaiterGetsTheMessageFirstAndTheRingStaysEmpty) {
  ks_task(20, pender, msg(0));
  ks_task(12, pender, msg(0));
  ks_task(5, pender, msg(0));
  ks_start();
  EXPECT_EQ(OSQPost(q, msg(1)), OS_E_NONE);
  EXPECT_EQ(OSQPostFront(q, msg(2)), OS_E_NONE);
  EXPECT_EQ(OSQPost(q, msg(3)), OS_E_NONE);
  // Each waited again at once, so 5 took all three.
  EXPECT_EQ(log, (std::vector<std::string>{"5:0:1", "5:0:2", "5:0:3"}));
  EXPECT_EQ(OSQTbl[0].OSQEntries, 0u);
  ASSERT_EQ(OSTaskSuspend(5), OS_E_NONE);  // its wait list bit stays: the post skips nothing
  ASSERT_EQ(OSTaskDel(5), OS_E_NONE);      // a deleted waiter leaves the list
  log.clear();
  EXPECT_EQ(OSQPost(q, msg(4)), OS_E_NONE);
  EXPECT_EQ(log, std::vector<std::string>{"12:0:4"});
}

TEST_F(QTest, InterruptPostsReadyTheWaiterOnExitAndAcceptsDoNotWait) {
  ks_task(10, pender, msg(0));
  ks_start();
  ks_isr([] {
    EXPECT_EQ(OSQPost(q, msg(1)), OS_E_NONE);  // handed to 10, which runs only on exit
    EXPECT_EQ(OSQPost(q, msg(2)), OS_E_NONE);  // nobody waits now: stored
    EXPECT_TRUE(log.empty());
  });
  // 10 took 1 by hand-over and 2 from the ring, and waits again.
  EXPECT_EQ(log, (std::vector<std::string>{"10:0:1", "10:0:2"}));
  ASSERT_EQ(OSTaskDel(10), OS_E_NONE);
  static INT8U err;
  static void *got;
  ASSERT_EQ(OSQPostFront(q, msg(8)), OS_E_NONE);
  ks_isr([] { got = OSQAccept(q, &err); });
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(val(got), 8u);
}

TEST_F(QTest, FlushDropsTheMessagesAndWaitersKeepWaiting) {
  for (std::uintptr_t i = 1; i <= 3; ++i) ASSERT_EQ(OSQPost(q, msg(i)), OS_E_NONE);
  ASSERT_EQ(OSQFlush(q), OS_E_NONE);
  EXPECT_EQ(OSQTbl[0].OSQEntries, 0u);
  EXPECT_EQ(OSQTbl[0].OSQIn, storage);
  EXPECT_EQ(OSQTbl[0].OSQOut, storage);
  ks_task(10, pender, msg(0));
  ks_start();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(OSQFlush(q), OS_E_NONE);
  EXPECT_EQ(OSTCBPrioTbl[10]->OSTCBStat, OS_TS_Q);
  ASSERT_EQ(OSQPost(q, msg(9)), OS_E_NONE);
  EXPECT_EQ(log, std::vector<std::string>{"10:0:9"});
}

TEST_F(QTest, QueryShowsTheNextMessageCountsAndWaiters) {
  OS_Q_DATA d{};
  ASSERT_EQ(OSQQuery(q, &d), OS_E_NONE);
  EXPECT_EQ(d.OSMsg, nullptr);
  EXPECT_EQ(d.OSNMsgs, 0u);
  EXPECT_EQ(d.OSQSize, kSize);
  ASSERT_EQ(OSQPost(q, msg(1)), OS_E_NONE);
  ASSERT_EQ(OSQPostFront(q, msg(2)), OS_E_NONE);
  ASSERT_EQ(OSQQuery(q, &d), OS_E_NONE);
  EXPECT_EQ(val(d.OSMsg), 2u);
  EXPECT_EQ(d.OSNMsgs, 2u);
  EXPECT_EQ(drain().size(), 2u);
  ks_task(10, pender, msg(0));
  ks_task(17, pender, msg(0));
  ks_start();
  ASSERT_EQ(OSQQuery(q, &d), OS_E_NONE);
  EXPECT_EQ(d.OSEventGrp, 0x06u);
  EXPECT_EQ(d.OSEventTbl[1], 0x04u);
  EXPECT_EQ(d.OSEventTbl[2], 0x02u);
}

}  // namespace
