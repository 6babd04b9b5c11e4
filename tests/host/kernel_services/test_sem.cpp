// Counting semaphores on the running kernel: create and the event pool, pend and post,
// their refusals in check order, timeouts, suspended waiters and the post-after-timeout
// window, pend outcomes, posts from interrupt handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ks_fixture.h"

namespace {


struct SemTest : KernelTest {
  static inline OS_EVENT *sem = nullptr;
  static inline std::vector<std::string> log;
  // The waiter's TCB as its pend left it.
  struct After {
    INT8U stat, pend;
    OS_EVENT *event;
    OS_EVENT **multi;
    INT32U dly;
  };
  static inline After after;

  void SetUp() override {
    KernelTest::SetUp();
    log.clear();
    sem = OSSemCreate(0);
    ASSERT_NE(sem, nullptr);
  }
  static bool waits(const OS_EVENT *e, INT8U prio) {
    return (e->OSEventTbl[prio >> 3] & (1u << (prio & 7))) != 0;
  }
  static bool wait_list_empty(const OS_EVENT *e) {
    for (OS_PRIO row : e->OSEventTbl)
      if (row != 0) return false;
    return e->OSEventGrp == 0;
  }
  static bool ready(INT8U prio) {
    return (OSRdyTbl[prio >> 3] & (1u << (prio & 7))) != 0 && (OSRdyGrp & (1u << (prio >> 3))) != 0;
  }
  // A task that pends once with the timeout given by its argument and logs the outcome.
  static void pend_once(void *arg) {
    INT8U err = 0xEE;
    OSSemPend(sem, static_cast<INT32U>(reinterpret_cast<std::uintptr_t>(arg)), &err);
    const OS_TCB *me = OSTCBCur;
    after = {me->OSTCBStat, me->OSTCBStatPend, me->OSTCBEventPtr, me->OSTCBEventMultiPtr,
             me->OSTCBDly};
    log.push_back(std::to_string(me->OSTCBPrio) + ":" + std::to_string(err));
    ks_park();
  }
  static void *timeout(INT32U t) { return reinterpret_cast<void *>(std::uintptr_t{t}); }
};

TEST_F(SemTest, CreateTakesTheLowestFreeBlockAndClearsIt) {
  OS_EVENT *next = &OSEventTbl[3];
  ASSERT_EQ(sem, &OSEventTbl[2]);  // 0 and 1 belong to the timer module
  EXPECT_EQ(OSEventFreeList, next);
  next->OSEventGrp = 0xFF;  // stale bits from before must not survive
  next->OSEventTbl[5] = 0x21;
  next->OSEventCnt = 99;
  OS_EVENT *e = OSSemCreate(7);
  ASSERT_EQ(e, next);
  EXPECT_EQ(e->OSEventType, OS_EVT_SEM);
  EXPECT_EQ(e->OSEventCnt, 7u);
  EXPECT_EQ(e->OSEventPtr, nullptr);
  EXPECT_STREQ(e->OSEventName, "?");
  EXPECT_TRUE(wait_list_empty(e));
  EXPECT_EQ(OSEventFreeList, &OSEventTbl[4]);
}

TEST_F(SemTest, CreateReturnsNullAtInterruptLevelAndWhenThePoolIsExhausted) {
  OS_EVENT *head = OSEventFreeList;
  OSIntNesting = 1;
  EXPECT_EQ(OSSemCreate(1), nullptr);
  OSIntNesting = 0;
  EXPECT_EQ(OSEventFreeList, head);  // no block taken

  // 10 blocks: two for the timer module, one taken by SetUp, seven left.
  for (unsigned i = 3; i < OS_CONF_EVENT_POOL; ++i) EXPECT_EQ(OSSemCreate(0), &OSEventTbl[i]);
  EXPECT_EQ(OSEventFreeList, nullptr);
  EXPECT_EQ(OSSemCreate(0), nullptr);
  EXPECT_EQ(OSSemCreate(5), nullptr);
}

TEST_F(SemTest, CountRangeAndOverflow) {
  sem->OSEventCnt = 65534;
  EXPECT_EQ(OSSemPost(sem), OS_E_NONE);
  EXPECT_EQ(sem->OSEventCnt, 65535u);
  EXPECT_EQ(OSSemPost(sem), OS_E_SEM_OVERFLOW);
  EXPECT_EQ(sem->OSEventCnt, 65535u);
  ks_task(10, [](void *) {
    INT8U err = 0xEE;
    OSSemPend(sem, 0, &err);
    log.push_back("pend:" + std::to_string(err) + ":" + std::to_string(sem->OSEventCnt));
    ks_park();
  });
  ks_start();
  EXPECT_EQ(log, std::vector<std::string>{"pend:0:65534"});
}

// Pend with a count takes it without scheduling; post without a waiter counts.
TEST_F(SemTest, FastPathsDoNotSchedule) {
  EXPECT_EQ(OSSemPost(sem), OS_E_NONE);
  EXPECT_EQ(OSSemPost(sem), OS_E_NONE);
  EXPECT_EQ(sem->OSEventCnt, 2u);
  ks_task(10, [](void *) {
    INT32U sw = OSCtxSwCtr;
    INT8U e1 = 0xEE, e2 = 0xEE;
    OSSemPend(sem, 5, &e1);
    OSSemPend(sem, 0, &e2);
    log.push_back(std::to_string(e1) + std::to_string(e2) + " switches " +
                  std::to_string(OSCtxSwCtr - sw) + " dly " + std::to_string(OSTCBCur->OSTCBDly));
    ks_park();
  });
  ks_start();
  EXPECT_EQ(log, std::vector<std::string>{"00 switches 0 dly 0"});
  EXPECT_EQ(sem->OSEventCnt, 0u);
}

// The refusals come before the count is looked at, in the order kind, interrupt level,
// lock; a refused pend changes nothing.
TEST_F(SemTest, PendRefusalsInCheckOrder) {
  ks_task(10, [](void *) {
    struct Case {
      bool wrong_kind, isr, locked;
      INT8U err;
    };
    const Case cases[] = {
        {true, true, true, OS_E_EVENT_KIND},
        {false, true, true, OS_E_PEND_IN_ISR},
        {false, false, true, OS_E_PEND_LOCKED},
    };
    sem->OSEventCnt = 3;
    OS_EVENT *free_block = OSEventFreeList;  // kind OS_EVT_UNUSED
    for (const Case &c : cases) {
      OS_EVENT *e = c.wrong_kind ? free_block : sem;
      OSIntNesting = c.isr ? 1 : 0;
      OSLockNesting = c.locked ? 1 : 0;
      INT8U err = 0xEE;
      OSSemPend(e, 0, &err);
      OSIntNesting = 0;
      OSLockNesting = 0;
      log.push_back(std::to_string(err) + "/" + std::to_string(c.err) + " cnt " +
                    std::to_string(sem->OSEventCnt) + " stat " +
                    std::to_string(OSTCBCur->OSTCBStat));
    }
    log.push_back("free kind " + std::to_string(free_block->OSEventType));
    ks_park();
  });
  ks_start();
  EXPECT_EQ(log, (std::vector<std::string>{"1/1 cnt 3 stat 0", "2/2 cnt 3 stat 0",
                                           "13/13 cnt 3 stat 0", "free kind 0"}));
}

TEST_F(SemTest, PendFromARealInterruptHandlerAndWithTheSchedulerLocked) {
  sem->OSEventCnt = 1;
  static INT8U isr_err;
  isr_err = 0xEE;
  ks_start();
  ks_isr([] { OSSemPend(sem, 0, &isr_err); });
  EXPECT_EQ(isr_err, OS_E_PEND_IN_ISR);
  EXPECT_EQ(sem->OSEventCnt, 1u);

  ks_task(10, [](void *) {
    OSSchedLock();
    INT8U err = 0xEE;
    OSSemPend(sem, 0, &err);
    OSSchedUnlock();
    log.push_back("locked:" + std::to_string(err));
    ks_park();
  });
  ks_run();
  EXPECT_EQ(log, std::vector<std::string>{"locked:13"});
  EXPECT_EQ(sem->OSEventCnt, 1u);
}

TEST_F(SemTest, PostRefusesOtherKinds) {
  OS_EVENT *blk = OSEventFreeList;
  for (INT8U kind : {OS_EVT_UNUSED, INT8U{1}, INT8U{2}, INT8U{4}}) {
    blk->OSEventType = kind;
    EXPECT_EQ(OSSemPost(blk), OS_E_EVENT_KIND) << int(kind);
    EXPECT_EQ(blk->OSEventType, kind);
    EXPECT_EQ(blk->OSEventCnt, 0u);
  }
  blk->OSEventType = OS_EVT_UNUSED;
}

TEST_F(SemTest, TimeoutExpiresAfterExactlyItsTicks) {
  ks_task(20, pend_once, timeout(5));
  ks_start();
  OS_TCB *w = OSTCBPrioTbl[20];
  EXPECT_TRUE(waits(sem, 20));
  EXPECT_EQ(w->OSTCBStat, OS_TS_SEM);
  EXPECT_EQ(w->OSTCBEventPtr, sem);
  ks_tick(4);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(w->OSTCBDly, 1u);
  ks_tick(1);
  EXPECT_EQ(log, std::vector<std::string>{"20:10"});
  EXPECT_TRUE(wait_list_empty(sem));
  EXPECT_EQ(sem->OSEventCnt, 0u);
  EXPECT_EQ(after.stat, OS_TS_READY);
  EXPECT_EQ(after.pend, OS_PEND_OK);
  EXPECT_EQ(after.event, nullptr);
  EXPECT_EQ(after.multi, nullptr);
  EXPECT_EQ(after.dly, 0u);
  // A later post finds no waiter and counts.
  EXPECT_EQ(OSSemPost(sem), OS_E_NONE);
  EXPECT_EQ(sem->OSEventCnt, 1u);
}

TEST_F(SemTest, TimeoutZeroWaitsUntilPosted) {
  ks_task(20, pend_once, timeout(0));
  ks_start();
  ks_tick(3000);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(waits(sem, 20));
  ks_isr([] { (void)OSSemPost(sem); });
  EXPECT_EQ(log, std::vector<std::string>{"20:0"});
  EXPECT_EQ(sem->OSEventCnt, 0u);
}

// The most urgent waiter takes each post; the count stays 0 while anyone waits.
TEST_F(SemTest, PostsServeWaitersByPriority) {
  ks_task(20, pend_once, timeout(0));  // pends first
  ks_task(10, pend_once, timeout(0));
  ks_start();
  EXPECT_TRUE(waits(sem, 10) && waits(sem, 20));
  ks_isr([] { log.push_back("post:" + std::to_string(OSSemPost(sem))); });
  EXPECT_EQ(log, (std::vector<std::string>{"post:0", "10:0"}));
  EXPECT_TRUE(waits(sem, 20));
  EXPECT_EQ(sem->OSEventCnt, 0u);
  ks_isr([] { (void)OSSemPost(sem); });
  EXPECT_EQ(log, (std::vector<std::string>{"post:0", "10:0", "20:0"}));
  EXPECT_EQ(sem->OSEventCnt, 0u);
  EXPECT_TRUE(wait_list_empty(sem));
}

// A post from an interrupt handler readies the waiter; the switch to it waits until the
// handler has left.
TEST_F(SemTest, PostFromInterruptSwitchesOnExit) {
  ks_task(10, pend_once, timeout(0));
  ks_start();
  ks_isr([] {
    (void)OSSemPost(sem);
    log.push_back(ready(10) ? "isr: 10 ready" : "isr: 10 not ready");
    log.push_back("isr: running " + std::to_string(OSTCBCur->OSTCBPrio));
  });
  EXPECT_EQ(log, (std::vector<std::string>{"isr: 10 ready", "isr: running 63", "10:0"}));
}

// A wait that timed out leaves the task on the wait list until it runs. A post made in
// that window hands the signal to it: the pend reports success, and the count is not
// raised.
TEST_F(SemTest, PostInTheWindowAfterATimeoutIsTakenByTheTimedOutTask) {
  ks_task(20, pend_once, timeout(3));
  ks_task(10, [](void *) {
    OSTimeDly(3);  // wakes on the same tick as the waiter's timeout, and runs first
    OS_TCB *w = OSTCBPrioTbl[20];
    log.push_back(std::string("window: waits ") + (waits(sem, 20) ? "yes" : "no") + " stat " +
                  std::to_string(w->OSTCBStat) + " pend " + std::to_string(w->OSTCBStatPend));
    log.push_back("post:" + std::to_string(OSSemPost(sem)));
    ks_park();
  });
  ks_start();
  ks_tick(3);
  EXPECT_EQ(log, (std::vector<std::string>{"window: waits yes stat 0 pend 1", "post:0", "20:0"}));
  EXPECT_EQ(sem->OSEventCnt, 0u);
  EXPECT_TRUE(wait_list_empty(sem));
}

// A suspended waiter still takes a post: it leaves the wait list, is not made ready, and
// the count is not raised.
TEST_F(SemTest, SuspendedWaiterTakesThePostWithoutRunning) {
  ks_task(20, pend_once, timeout(0));
  ks_start();
  ks_isr([] { (void)OSTaskSuspend(20); });
  ks_isr([] { log.push_back("post:" + std::to_string(OSSemPost(sem))); });
  OS_TCB *w = OSTCBPrioTbl[20];
  EXPECT_EQ(log, std::vector<std::string>{"post:0"});
  EXPECT_TRUE(wait_list_empty(sem));
  EXPECT_FALSE(ready(20));
  EXPECT_EQ(w->OSTCBStat, OS_TS_SUSPENDED);
  EXPECT_EQ(w->OSTCBEventPtr, nullptr);
  EXPECT_EQ(sem->OSEventCnt, 0u);
}

// A suspended waiter's timeout clears its wait bit but keeps it on the wait list and out
// of the ready bitmap.
TEST_F(SemTest, SuspendedWaiterTimesOutWithoutRunning) {
  ks_task(20, pend_once, timeout(3));
  ks_start();
  ks_isr([] { (void)OSTaskSuspend(20); });
  ks_tick(3);
  OS_TCB *w = OSTCBPrioTbl[20];
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(ready(20));
  EXPECT_EQ(w->OSTCBStat, OS_TS_SUSPENDED);
  EXPECT_EQ(w->OSTCBStatPend, OS_PEND_TIMEOUT);
  EXPECT_TRUE(waits(sem, 20));
  EXPECT_EQ(w->OSTCBEventPtr, sem);
}

// How the pend reports the outcome recorded by whoever ended the wait.
TEST_F(SemTest, PendOutcomeMapping) {
  struct Case {
    const char *what;
    void (*end)();
    const char *expect;
  };
  const Case cases[] = {
      // What an abort service does: hand the event over with the abort outcome.
      {"abort",
       [] {
         OS_CriticalSection cs;
         (void)OS_EventTaskRdy(sem, nullptr, OS_TS_SEM, OS_PEND_ABORT);
       },
       "20:14"},
      // Cutting the timeout short is reported as a timeout, and the pend takes the task
      // off the wait list itself.
      {"resume", [] { (void)OSTimeDlyResume(20); }, "20:10"},
      {"post", [] { (void)OSSemPost(sem); }, "20:0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ks_boot();
    log.clear();
    sem = OSSemCreate(0);
    after = {};
    ks_task(20, pend_once, timeout(1000));
    ks_start();
    ks_isr(c.end);
    EXPECT_EQ(log, std::vector<std::string>{c.expect});
    EXPECT_TRUE(wait_list_empty(sem));
    EXPECT_EQ(sem->OSEventCnt, 0u);
    EXPECT_EQ(after.stat, OS_TS_READY);
    EXPECT_EQ(after.pend, OS_PEND_OK);
    EXPECT_EQ(after.event, nullptr);
    EXPECT_EQ(after.dly, 0u);
  }
}

}  // namespace
