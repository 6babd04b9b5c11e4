// Event wait lists: choosing the most urgent waiter, row and group bits, suspended
// waiters, the post that arrives after a timeout, several events at once, and naming.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "kt_fixture.h"

namespace {

struct EventTest : LogSemTest {
  void SetUp() override {
    LogSemTest::SetUp();
    ASSERT_NE(sem, nullptr);
    host_start();
  }
  // A task that pends once on sem with the given timeout and logs "prio:err".
  static Body pender(INT32U timeout) {
    return [timeout] {
      INT8U err = 0xEE;
      OSSemPend(sem, timeout, &err);
      log.push_back(std::to_string(OSTCBCur->OSTCBPrio) + ":" + std::to_string(err));
      kt_park();
    };
  }
  // Task 11 pending on sem and, as a multi-event wait would leave it, on `other` too
  // (OSTCBEventMultiPtr = multi: other, sem).
  static inline OS_EVENT *other = nullptr;
  static inline OS_EVENT *multi[3] = {};
  static void multi_waiter(OS_TCB *&t) {
    other = OSSemCreate(0);
    ASSERT_EQ(kt_create(11, pender(0)), OS_E_NONE);
    multi[0] = other;
    multi[1] = sem;
    multi[2] = nullptr;
    t = kt_tcb(11);
    OS_CriticalSection cs;
    other->OSEventTbl[t->OSTCBY] |= t->OSTCBBitX;
    other->OSEventGrp |= t->OSTCBBitY;
    t->OSTCBEventMultiPtr = multi;
  }
  static INT8U ready_one(OS_EVENT *e, void *msg) {
    OS_CriticalSection cs;
    return OS_EventTaskRdy(e, msg, OS_TS_SEM, OS_PEND_OK);
  }
};

TEST_F(EventTest, MostUrgentWaiterIsReadiedFirst) {
  ASSERT_EQ(kt_create(12, pender(0)), OS_E_NONE);
  ASSERT_EQ(kt_create(5, pender(50)), OS_E_NONE);
  EXPECT_EQ(sem->OSEventGrp, 0x03);
  int msg = 0;
  EXPECT_EQ(ready_one(sem, &msg), 5);
  OS_TCB *t5 = kt_tcb(5);
  EXPECT_EQ(t5->OSTCBDly, 0u);  // the timeout is cancelled
  EXPECT_EQ(t5->OSTCBMsg, &msg);
  EXPECT_EQ(t5->OSTCBStat, OS_TS_READY);
  EXPECT_EQ(t5->OSTCBStatPend, OS_PEND_OK);
  EXPECT_EQ(t5->OSTCBEventPtr, nullptr);
  EXPECT_TRUE(kt_ready(5));
  EXPECT_FALSE(kt_waits(sem, 5));
  EXPECT_TRUE(kt_waits(sem, 12));
  EXPECT_EQ(sem->OSEventGrp, 0x02);
  EXPECT_TRUE(log.empty());  // readied, not yet run: the caller schedules
  OS_Sched();
  EXPECT_EQ(log, std::vector<std::string>{"5:0"});
  ASSERT_EQ(OSSemPost(sem), OS_E_NONE);
  EXPECT_EQ(log, (std::vector<std::string>{"5:0", "12:0"}));
  EXPECT_EQ(sem->OSEventGrp, 0);
}

TEST_F(EventTest, RemovingOneOfTwoWaitersOfARowKeepsTheGroupBit) {
  ASSERT_EQ(kt_create(8, pender(0)), OS_E_NONE);
  ASSERT_EQ(kt_create(9, pender(0)), OS_E_NONE);
  EXPECT_EQ(sem->OSEventTbl[1], 0x03);
  {
    OS_CriticalSection cs;
    OS_EventTaskRemove(kt_tcb(8), sem);
  }
  EXPECT_EQ(sem->OSEventTbl[1], 0x02);
  EXPECT_EQ(sem->OSEventGrp, 0x02);
  EXPECT_EQ(kt_tcb(8)->OSTCBEventPtr, nullptr);
  EXPECT_EQ(kt_tcb(9)->OSTCBEventPtr, sem);
  {
    OS_CriticalSection cs;
    OS_EventTaskRemove(kt_tcb(8), sem);  // not on the list: nobody else changes
  }
  EXPECT_EQ(sem->OSEventTbl[1], 0x02);
  {
    OS_CriticalSection cs;
    OS_EventTaskRemove(kt_tcb(9), sem);
  }
  EXPECT_EQ(sem->OSEventTbl[1], 0x00);
  EXPECT_EQ(sem->OSEventGrp, 0x00);
  ASSERT_EQ(OSTaskDel(8), OS_E_NONE);  // leave no half-waiting task behind
  ASSERT_EQ(OSTaskDel(9), OS_E_NONE);
}

TEST_F(EventTest, ReadyingASuspendedWaiterLeavesItOutOfTheReadyBitmap) {
  ASSERT_EQ(kt_create(14, pender(0)), OS_E_NONE);
  ASSERT_EQ(OSTaskSuspend(14), OS_E_NONE);
  const OS_PRIO grp = OSRdyGrp, row = OSRdyTbl[1];
  int msg = 0;
  EXPECT_EQ(ready_one(sem, &msg), 14);
  EXPECT_EQ(OSRdyGrp, grp);
  EXPECT_EQ(OSRdyTbl[1], row);
  EXPECT_EQ(sem->OSEventGrp, 0);
  OS_TCB *t = kt_tcb(14);
  EXPECT_EQ(t->OSTCBStat, OS_TS_SUSPENDED);
  EXPECT_EQ(t->OSTCBMsg, &msg);
  EXPECT_EQ(t->OSTCBStatPend, OS_PEND_OK);
  EXPECT_EQ(t->OSTCBEventPtr, nullptr);
  EXPECT_TRUE(log.empty());
}

TEST_F(EventTest, TimedOutWaiterStaysListedUntilItRuns) {
  ASSERT_EQ(kt_create(10, pender(3)), OS_E_NONE);
  host_tick(2);
  EXPECT_TRUE(log.empty());
  // Third tick and a post in the same interrupt period, before PendSV runs.
  static bool listed_after_tick;
  static INT8U stat_after_tick, pend_after_tick;
  host_isr([] {
    OS_CPU_SysTickHandler();
    OS_TCB *t = kt_tcb(10);
    listed_after_tick = kt_waits(sem, 10) && t->OSTCBEventPtr == sem && kt_ready(10);
    stat_after_tick = t->OSTCBStat;
    pend_after_tick = t->OSTCBStatPend;
    OSIntEnter();
    (void)OSSemPost(sem);
    OSIntExit();
  });
  EXPECT_TRUE(listed_after_tick);
  EXPECT_EQ(stat_after_tick, 0);
  EXPECT_EQ(pend_after_tick, OS_PEND_TIMEOUT);
  // The post found the task still listed and handed it the signal: success, count 0.
  EXPECT_EQ(log, std::vector<std::string>{"10:0"});
  EXPECT_EQ(sem->OSEventCnt, 0u);
  EXPECT_EQ(sem->OSEventGrp, 0);
}

TEST_F(EventTest, TimeoutWithoutPostIsReportedAndCleansTheList) {
  ASSERT_EQ(kt_create(10, pender(3)), OS_E_NONE);
  host_tick(3);
  EXPECT_EQ(log, std::vector<std::string>{"10:" + std::to_string(OS_E_TIMEOUT)});
  EXPECT_EQ(sem->OSEventGrp, 0);
  EXPECT_EQ(kt_tcb(10)->OSTCBEventPtr, nullptr);
  ASSERT_EQ(OSSemPost(sem), OS_E_NONE);
  EXPECT_EQ(sem->OSEventCnt, 1u);
}

TEST_F(EventTest, ReadyingAMultiWaiterTakesItOffEveryList) {
  OS_TCB *t = nullptr;
  ASSERT_NO_FATAL_FAILURE(multi_waiter(t));
  EXPECT_EQ(ready_one(sem, nullptr), 11);
  EXPECT_EQ(other->OSEventGrp, 0);
  EXPECT_EQ(sem->OSEventGrp, 0);
  EXPECT_EQ(t->OSTCBEventPtr, sem);  // the event that readied it
  EXPECT_EQ(t->OSTCBEventMultiPtr, multi);
  OS_Sched();
  EXPECT_EQ(log, std::vector<std::string>{"11:0"});
  EXPECT_EQ(t->OSTCBEventMultiPtr, nullptr);
  OS_EVENT *none[1] = {nullptr};
  OS_CriticalSection cs;
  OS_EventTaskRemoveMulti(t, none);  // empty array: nothing
  EXPECT_EQ(t->OSTCBEventPtr, nullptr);
}

// The semaphore post hands over to a waiter of several events itself: off every list, the
// event that readied it named, as OS_EventTaskRdy does.
TEST_F(EventTest, PostToAMultiWaiterTakesItOffEveryList) {
  OS_TCB *t = nullptr;
  ASSERT_NO_FATAL_FAILURE(multi_waiter(t));
  static bool named;
  host_isr([] {
    (void)OSSemPost(sem);
    named = kt_tcb(11)->OSTCBEventPtr == sem && kt_tcb(11)->OSTCBEventMultiPtr == multi &&
            kt_ready(11);
  });
  EXPECT_TRUE(named);
  EXPECT_EQ(log, std::vector<std::string>{"11:0"});
  EXPECT_EQ(other->OSEventGrp, 0);
  EXPECT_EQ(other->OSEventTbl[1], 0);
  EXPECT_EQ(sem->OSEventGrp, 0);
  EXPECT_EQ(sem->OSEventCnt, 0u);
  EXPECT_EQ(t->OSTCBEventMultiPtr, nullptr);
  EXPECT_EQ(kt_invariants(), "");
}

// A post to waiters reads the count word (and with it the waiters' group) without masking,
// chooses the most urgent waiter so, and hands over in a critical section that first shows
// with the exclusive store of the word that nothing ran since the read: an interrupt in
// between makes the post start again, so it ends as if it came after the interrupt's work.
TEST_F(EventTest, InterruptBetweenThePostsChoiceAndItsHandOver) {
  struct Case {
    const char *what;
    void (*isr)(void *);
    std::vector<std::string> log;
    INT16U cnt;
  };
  const Case cases[] = {
      {"nothing", [](void *) {}, {"5:0"}, 0},
      {"post", [](void *) { (void)OSSemPost(sem); }, {"5:0", "12:0"}, 0},
      {"abort all",
       [](void *) {
         INT8U err;
         (void)OSSemPendAbort(sem, OS_PEND_OPT_BROADCAST, &err);
       },
       {"5:" + std::to_string(OS_E_PEND_ABORTED), "12:" + std::to_string(OS_E_PEND_ABORTED)},
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    sem->OSEventCnt = 0;
    ASSERT_EQ(kt_create(12, pender(0)), OS_E_NONE);
    ASSERT_EQ(kt_create(5, pender(0)), OS_E_NONE);
    host_isr_at_unmask(1, c.isr);  // right after the post's read of the count word
    EXPECT_EQ(OSSemPost(sem), OS_E_NONE);
    host_isr_at_unmask(0, nullptr);
    std::vector<std::string> got = log;
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.log;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    if (c.log.size() == 1u) {  // 12 still waits: let it finish too
      EXPECT_TRUE(kt_waits(sem, 12));
      ASSERT_EQ(OSSemPost(sem), OS_E_NONE);
    }
    EXPECT_EQ(sem->OSEventGrp, 0);
    EXPECT_EQ(sem->OSEventCnt, c.cnt);
    EXPECT_EQ(kt_invariants(), "");
    ASSERT_EQ(OSTaskDel(5), OS_E_NONE);
    ASSERT_EQ(OSTaskDel(12), OS_E_NONE);
  }
}

// A post that counts raises the count word in place without masking: an interrupt after
// its read or before its store (the first and second points) makes the store fail, and the
// post counts again as things are, so no signal is lost or made up.
TEST_F(EventTest, InterruptBetweenTheCountsReadAndItsStore) {
  struct Case {
    const char *what;
    void (*isr)(void *);
    INT16U cnt;
  };
  const Case cases[] = {
      {"nothing", [](void *) {}, 4},
      {"post", [](void *) { (void)OSSemPost(sem); }, 5},
      {"accept", [](void *) { (void)OSSemAccept(sem); }, 3},
      {"set to 9", [](void *) {
         INT8U err;
         OSSemSet(sem, 9, &err);
       }, 10},
  };
  for (const Case &c : cases) {
    for (unsigned n = 1; n <= 2; ++n) {
      SCOPED_TRACE(std::string(c.what) + (n == 1 ? " after the read" : " before the store"));
      sem->OSEventCnt = 3;
      host_isr_at_unmask(n, c.isr);
      EXPECT_EQ(OSSemPost(sem), OS_E_NONE);
      host_isr_at_unmask(0, nullptr);
      EXPECT_EQ(sem->OSEventCnt, c.cnt);
      EXPECT_EQ(sem->OSEventGrp, 0);
    }
  }
  sem->OSEventCnt = 65535;  // full: refused, unchanged
  EXPECT_EQ(OSSemPost(sem), OS_E_SEM_OVERFLOW);
  EXPECT_EQ(sem->OSEventCnt, 65535);

  // A handler's own exclusive access ends when it returns: one that reads the word and
  // stores nothing (a post to the full count), then takes two, leaves the task's store
  // refused all the same (65534, +1 -> full, refused, -2 = 65533, then the task's post).
  sem->OSEventCnt = 65534;
  host_isr_at_unmask(1, [](void *) {
    (void)OSSemPost(sem);
    (void)OSSemPost(sem);
    (void)OSSemAccept(sem);
    (void)OSSemAccept(sem);
  });
  EXPECT_EQ(OSSemPost(sem), OS_E_NONE);
  host_isr_at_unmask(0, nullptr);
  EXPECT_EQ(sem->OSEventCnt, 65534);
}

// A pend that must wait starts its wait (wait bit, timeout, wait list) in one critical
// section and leaves the ready set in the next. An interrupt at the unmask point between
// the two (1) finds task 20 waiting and still ready; one at the point after the second (2)
// finds it out of the ready set with its switch not yet requested. At either point the
// handler, or task 5 woken by it (so switched to in the middle of the pend), ends the wait,
// suspends the waiter, moves it to another priority or deletes it. The outcome is that of
// the same work before or after the pend: a wait ended in between never leaves the ready
// set, one that goes on waits off the ready set at the priority it has, and nothing is
// left on a wait list.
TEST_F(EventTest, InterruptBetweenTheSectionsOfAPendThatWaits) {
  enum class Then { nothing, post, post_after_resume, ticks };
  struct Case {
    const char *what;
    INT32U timeout;
    void (*work)();  // in the handler, or in task 5 when `woken`
    bool woken;
    Then then;       // by the test once every task waits (ticks: the timeout's 3)
    std::vector<std::string> log;
  };
  static const std::string aborted = std::to_string(OS_E_PEND_ABORTED);
  static const std::string deleted = std::to_string(OS_E_PEND_DELETED);
  static const std::string timed_out = std::to_string(OS_E_TIMEOUT);
  static const Case cases[] = {
      {"nothing", 0, [] {}, false, Then::post, {"20:0"}},
      {"post", 0, [] { (void)OSSemPost(sem); }, false, Then::nothing, {"20:0"}},
      {"abort", 0, [] { INT8U e; (void)OSSemPendAbort(sem, OS_PEND_OPT_NONE, &e); }, false,
       Then::nothing, {"20:" + aborted}},
      {"its timeout ends", 1, [] { OSTimeTick(); }, false, Then::nothing, {"20:" + timed_out}},
      {"suspend", 0, [] { (void)OSTaskSuspend(20); }, false, Then::post_after_resume, {"20:0"}},
      {"priority change", 3, [] { (void)OSTaskChangePrio(20, 25); }, false, Then::post, {"25:0"}},
      {"task 5 runs", 3, [] {}, true, Then::ticks, {"20:" + timed_out}},
      {"task 5 posts", 0, [] { (void)OSSemPost(sem); }, true, Then::nothing, {"20:0"}},
      {"task 5 suspends", 3, [] { (void)OSTaskSuspend(20); }, true, Then::post_after_resume, {"20:0"}},
      {"task 5 changes the priority", 0, [] { (void)OSTaskChangePrio(20, 25); }, true, Then::post,
       {"25:0"}},
      {"task 5 deletes the task", 3, [] { (void)OSTaskDel(20); }, true, Then::nothing, {}},
      {"task 5 deletes the semaphore", 0,
       [] { INT8U e; (void)OSSemDel(sem, OS_DEL_ALWAYS, &e); }, true, Then::nothing,
       {"20:" + deleted}},
  };
  static const Case *now;
  static unsigned arm;
  static OS_EVENT *wake;
  static bool fired;
  static std::string inside;
  for (const Case &c : cases) {
    for (arm = 1; arm <= 2; ++arm) {
      SCOPED_TRACE(std::string(c.what) + " at unmask point " + std::to_string(arm));
      kt_boot();
      log.clear();
      sem = OSSemCreate(0);
      wake = OSSemCreate(0);
      host_start();
      now = &c;
      fired = false;
      inside.clear();
      ASSERT_EQ(kt_create(5, [] {
        INT8U err;
        for (;;) {
          OSSemPend(wake, 0, &err);
          inside += kt_invariants();
          now->work();
          inside += kt_invariants();
        }
      }), OS_E_NONE);
      ASSERT_EQ(kt_create(20, [] {
        host_isr_at_unmask(arm, [](void *) {
          OSIntEnter();
          fired = true;
          inside += kt_invariants();
          if (now->woken) {
            (void)OSSemPost(wake);
          } else {
            now->work();
          }
          OSIntExit();
        });
        INT8U err = 0xEE;
        OSSemPend(sem, now->timeout, &err);
        log.push_back(std::to_string(OSTCBCur->OSTCBPrio) + ":" + std::to_string(err));
        kt_park();
      }), OS_E_NONE);
      host_isr_at_unmask(0, nullptr);
      EXPECT_TRUE(fired);
      EXPECT_EQ(inside, "");
      EXPECT_EQ(kt_invariants(), "");
      const INT8U prio = c.log.empty() ? 20 : static_cast<INT8U>(std::stoi(c.log[0]));
      if (c.then != Then::nothing) {
        // Still waiting, out of the ready set, listed at the priority it has now.
        EXPECT_TRUE(log.empty());
        EXPECT_FALSE(kt_ready(prio));
        EXPECT_TRUE(kt_waits(sem, prio));
        if (c.then == Then::post_after_resume) {
          ASSERT_EQ(OSTaskResume(prio), OS_E_NONE);
          EXPECT_FALSE(kt_ready(prio));  // it waits still
        }
        if (c.then == Then::ticks) {
          host_tick(2);
          EXPECT_TRUE(log.empty());
          host_tick(1);
        } else {
          ASSERT_EQ(OSSemPost(sem), OS_E_NONE);
        }
      }
      EXPECT_EQ(log, c.log);
      if (sem->OSEventType == OS_EVT_SEM) {
        EXPECT_EQ(sem->OSEventGrp, 0);
        EXPECT_EQ(sem->OSEventCnt, 0u);
      }
      EXPECT_EQ(kt_invariants(), "");
    }
  }
}

TEST_F(EventTest, DeletingAMultiWaiterClearsItFromEveryList) {
  OS_TCB *t = nullptr;
  ASSERT_NO_FATAL_FAILURE(multi_waiter(t));
  ASSERT_EQ(OSTaskDel(11), OS_E_NONE);
  EXPECT_EQ(other->OSEventGrp, 0);
  EXPECT_EQ(other->OSEventTbl[1], 0);
  EXPECT_EQ(sem->OSEventGrp, 0);
}

// Before OSStart there is no task to wait: a pend that would have to wait is refused with
// OS_E_PEND_NOT_RUNNING and changes nothing; one that is met at once succeeds as it would
// later. A mutex has no task to own it then: its pend and accept are refused. OSTimeDly
// returns at once.
TEST_F(KernelTest, PendsBeforeTheStart) {
  static OS_EVENT *s0, *s1, *q0, *q1, *m;
  static OS_FLAG_GRP *g;
  static void *msgs0[2], *msgs1[2];
  static int msg;
  s0 = OSSemCreate(0);
  s1 = OSSemCreate(1);
  q0 = OSQCreate(msgs0, 2);
  q1 = OSQCreate(msgs1, 2);
  g = OSFlagCreate(0x0001);
  INT8U merr;
  m = OSMutexCreate(5, &merr);
  ASSERT_TRUE(s0 && s1 && q0 && q1 && g && m);
  ASSERT_EQ(OSQPost(q1, &msg), OS_E_NONE);
  const struct {
    const char *name;
    INT8U (*pend)();  // the pend's code; its result is checked inside
    INT8U code;
  } cases[] = {
      {"OSSemPend on a count of 0", [] { INT8U e = 0xEE; OSSemPend(s0, 5, &e); return e; }, OS_E_PEND_NOT_RUNNING},
      {"OSSemPend without timeout", [] { INT8U e = 0xEE; OSSemPend(s0, 0, &e); return e; }, OS_E_PEND_NOT_RUNNING},
      {"OSQPend on an empty queue", [] { INT8U e = 0xEE; EXPECT_EQ(OSQPend(q0, 5, &e), nullptr); return e; }, OS_E_PEND_NOT_RUNNING},
      {"OSFlagPend not met", [] { INT8U e = 0xEE; EXPECT_EQ(OSFlagPend(g, 0x0002, OS_FLAG_WAIT_SET_ALL, 5, &e), 0u); return e; }, OS_E_PEND_NOT_RUNNING},
      {"OSFlagPend consuming, not met", [] { INT8U e = 0xEE; EXPECT_EQ(OSFlagPend(g, 0x0001, OS_FLAG_WAIT_CLR_ALL | OS_FLAG_CONSUME, 0, &e), 0u); return e; }, OS_E_PEND_NOT_RUNNING},
      // A mutex is owned by a task: taking a free one is refused too.
      {"OSMutexPend on a free mutex", [] { INT8U e = 0xEE; OSMutexPend(m, 5, &e); return e; }, OS_E_PEND_NOT_RUNNING},
      {"OSMutexAccept on a free mutex", [] { INT8U e = 0xEE; EXPECT_EQ(OSMutexAccept(m, &e), 0u); return e; }, OS_E_PEND_NOT_RUNNING},
      // Nobody owns a free mutex, not even the null running task of before the start.
      {"OSMutexPost on a free mutex", [] { return OSMutexPost(m); }, OS_E_MUTEX_NOT_OWNER},
      {"OSTimeDly", [] { OSTimeDly(5); return OS_E_NONE; }, OS_E_NONE},
      {"OSSemPend on a count of 1", [] { INT8U e = 0xEE; OSSemPend(s1, 5, &e); EXPECT_EQ(s1->OSEventCnt, 0u); return e; }, OS_E_NONE},
      {"OSQPend on a message", [] { INT8U e = 0xEE; EXPECT_EQ(OSQPend(q1, 5, &e), &msg); return e; }, OS_E_NONE},
      {"OSFlagPend met", [] { INT8U e = 0xEE; EXPECT_EQ(OSFlagPend(g, 0x0001, OS_FLAG_WAIT_SET_ANY, 5, &e), 0x0001u); return e; }, OS_E_NONE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const OS_PRIO grp = OSRdyGrp;
    OS_PRIO rdy[OS_RDY_TBL_SIZE];
    std::copy(std::begin(OSRdyTbl), std::end(OSRdyTbl), rdy);
    EXPECT_EQ(c.pend(), c.code);
    EXPECT_EQ(OSTCBCur, nullptr);
    EXPECT_EQ(OSRdyGrp, grp);
    EXPECT_TRUE(std::equal(std::begin(rdy), std::end(rdy), std::begin(OSRdyTbl)));
    EXPECT_EQ(s0->OSEventGrp | q0->OSEventGrp, 0);
    EXPECT_EQ(g->OSFlagWaitList, nullptr);
    EXPECT_EQ(g->OSFlagFlags, 0x0001u);
    EXPECT_EQ(m->OSEventPtr, m);  // no owner: a free mutex names itself
  }
  host_start();
  EXPECT_EQ(kt_invariants(), "");
}

TEST_F(EventTest, NameSetChecksLevelThenKind) {
  struct Case { INT8U kind; INT8U err; };
  for (Case c : {Case{0, OS_E_EVENT_KIND}, Case{1, OS_E_NONE}, Case{2, OS_E_NONE},
                 Case{3, OS_E_NONE}, Case{4, OS_E_NONE}, Case{5, OS_E_EVENT_KIND},
                 Case{100, OS_E_EVENT_KIND}}) {
    OS_EVENT e{};
    e.OSEventType = c.kind;
    e.OSEventName = "?";
    INT8U err = 0xEE;
    OSEventNameSet(&e, "console rx", &err);
    EXPECT_EQ(err, c.err) << "kind " << int(c.kind);
    EXPECT_EQ(kt_name(e.OSEventName), c.err == OS_E_NONE ? "console rx" : "?");
  }
  // At interrupt level the block is not even looked at.
  static INT8U isr_err;
  static OS_EVENT *free_block;
  free_block = OSEventFreeList;
  kt_isr([] { OSEventNameSet(free_block, "x", &isr_err); });
  EXPECT_EQ(isr_err, OS_E_NAME_SET_IN_ISR);
  EXPECT_EQ(kt_name(free_block->OSEventName), "?");
  INT8U err;
  OSEventNameSet(sem, "rx", &err);
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(kt_name(sem->OSEventName), "rx");
}

}  // namespace
