// Task control beyond create and delete: resume, priority change, query and delete
// request; the refusals of each in check order, and what moves with a changed priority.
#include <cstring>
#include <string>
#include <vector>

#include "kt_fixture.h"

namespace {

struct TaskCtlTest : LogSemTest {
  static inline unsigned point = 0;  // the unmask point an interrupt is armed at
  static unsigned n_point() { return point; }
};

TEST_F(TaskCtlTest, ResumeRefusalsAndWhatAResumedTaskDoes) {
  OSTCBPrioTbl[21] = OS_TCB_PLACEHOLDER;
  ASSERT_EQ(kt_create(10, [] {
    log.push_back("10 runs");
    (void)OSTaskSuspend(OS_PRIO_CALLER);
    log.push_back("10 resumed");
    INT8U err;
    OSSemPend(sem, 0, &err);
    (void)OSTaskSuspend(OS_PRIO_CALLER);
    OSTimeDly(3);
    log.push_back("10 delayed");
    kt_park();
  }), OS_E_NONE);
  host_start();
  struct Case { INT8U prio; INT8U err; };
  for (Case c : {Case{64, OS_E_PRIO_INVALID}, Case{254, OS_E_PRIO_INVALID}, Case{22, OS_E_TASK_MISSING},
                 Case{21, OS_E_PRIO_RESERVED}, Case{OS_CONF_IDLE_PRIO, OS_E_TASK_NOT_SUSPENDED},
                 Case{OS_PRIO_CALLER, OS_E_TASK_NOT_SUSPENDED}})
    EXPECT_EQ(OSTaskResume(c.prio), c.err) << int(c.prio);
  OSTCBPrioTbl[21] = nullptr;
  EXPECT_EQ(log, (std::vector<std::string>{"10 runs"}));
  EXPECT_EQ(OSTaskResume(10), OS_E_NONE);  // runs before the resume returns
  EXPECT_EQ(log.back(), "10 resumed");
  EXPECT_EQ(OSTaskResume(10), OS_E_TASK_NOT_SUSPENDED);
  // Suspended while waiting: resumed, it still waits; the post then readies it.
  EXPECT_EQ(OSTaskSuspend(10), OS_E_NONE);
  EXPECT_EQ(OSTaskResume(10), OS_E_NONE);
  EXPECT_FALSE(kt_ready(10));
  EXPECT_EQ(kt_tcb(10)->OSTCBStat, OS_TS_SEM);
  EXPECT_EQ(OSSemPost(sem), OS_E_NONE);  // 10 suspends itself again after it
  // Resumed from an interrupt while delayed: it stays delayed for the ticks left.
  EXPECT_EQ(OSTaskResume(10), OS_E_NONE);
  EXPECT_EQ(OSTaskSuspend(10), OS_E_NONE);
  kt_isr([] { (void)OSTaskResume(10); });
  EXPECT_FALSE(kt_ready(10));
  host_tick(3);
  EXPECT_EQ(log.back(), "10 delayed");
}

TEST_F(TaskCtlTest, ChangePrioRefusalsInCheckOrder) {
  ASSERT_EQ(kt_create(10, [] { kt_park(); }), OS_E_NONE);
  ASSERT_EQ(kt_create(11, [] { kt_park(); }), OS_E_NONE);
  OSTCBPrioTbl[12] = OS_TCB_PLACEHOLDER;
  struct Case { INT8U oldp, newp, err; };
  for (Case c : {Case{10, 64, OS_E_PRIO_INVALID}, Case{10, OS_PRIO_CALLER, OS_E_PRIO_INVALID},
                 Case{64, 20, OS_E_PRIO_INVALID}, Case{OS_CONF_TMR_PRIO, 20, OS_E_TASK_KERNEL},
                 Case{OS_CONF_STAT_PRIO, 20, OS_E_TASK_KERNEL}, Case{OS_CONF_IDLE_PRIO, 20, OS_E_TASK_KERNEL},
                 Case{OS_PRIO_CALLER, 20, OS_E_PRIO_INVALID},  // no task runs before the start
                 Case{13, 20, OS_E_TASK_MISSING}, Case{12, 20, OS_E_PRIO_RESERVED},
                 Case{10, 11, OS_E_PRIO_TAKEN}, Case{10, 12, OS_E_PRIO_TAKEN}, Case{10, 10, OS_E_PRIO_TAKEN},
                 Case{10, OS_CONF_IDLE_PRIO, OS_E_PRIO_TAKEN}})
    EXPECT_EQ(OSTaskChangePrio(c.oldp, c.newp), c.err) << int(c.oldp) << " to " << int(c.newp);
  OSTCBPrioTbl[12] = nullptr;
  // A mutex's ceiling bounds the priorities of its owner and of its waiters.
  INT8U err;
  OS_EVENT *m = OSMutexCreate(5, &err);
  ASSERT_EQ(err, OS_E_NONE);
  EXPECT_EQ(OSTaskChangePrio(10, 5), OS_E_PRIO_TAKEN);
  host_start();
  ASSERT_EQ(kt_create(20, [m] {
    INT8U e;
    OSMutexPend(m, 0, &e);
    kt_park();
  }), OS_E_NONE);
  EXPECT_EQ(OSTaskChangePrio(20, 4), OS_E_MUTEX_CEILING);
  EXPECT_EQ(OSTaskChangePrio(20, 6), OS_E_NONE);
  EXPECT_EQ(kt_tcb(6)->OSTCBId, 20u);
}

// A changed priority moves the task everywhere it is found: the ready bitmap, a wait
// list, the table; posts and the scheduler follow it.
TEST_F(TaskCtlTest, ChangedPriorityMovesReadyBitsWaitListsAndSwitches) {
  ASSERT_EQ(kt_create(30, [] {
    INT8U err;
    OSSemPend(sem, 0, &err);
    log.push_back("30 posted");
    kt_park();
  }), OS_E_NONE);
  ASSERT_EQ(kt_create(20, [] {
    INT8U err;
    OSSemPend(sem, 0, &err);
    log.push_back("20 posted");
    // Lower itself below a ready task: that one runs before the change returns.
    EXPECT_EQ(OSTaskChangePrio(OS_PRIO_CALLER, 50), OS_E_NONE);
    log.push_back("50 runs");
    kt_park();
  }), OS_E_NONE);
  host_start();
  OS_TCB *const t30 = kt_tcb(30);
  EXPECT_EQ(OSTaskChangePrio(30, 5), OS_E_NONE);
  EXPECT_EQ(kt_tcb(5), t30);
  EXPECT_EQ(OSTCBPrioTbl[30], nullptr);
  EXPECT_EQ(t30->OSTCBPrio, 5u);
  EXPECT_TRUE(kt_waits(sem, 5));
  EXPECT_FALSE(kt_waits(sem, 30));
  EXPECT_EQ(kt_invariants(), "");
  EXPECT_EQ(OSSemPost(sem), OS_E_NONE);  // the moved waiter is now the most urgent
  EXPECT_EQ(log, (std::vector<std::string>{"30 posted"}));
  // 20 and 40 posted together: 20 runs and lowers itself below 40, which runs first.
  ASSERT_EQ(kt_create(40, [] {
    INT8U err;
    OSSemPend(sem, 0, &err);
    log.push_back("40 posted");
    kt_park();
  }), OS_E_NONE);
  kt_isr([] {
    (void)OSSemPost(sem);
    (void)OSSemPost(sem);
  });
  EXPECT_EQ(log, (std::vector<std::string>{"30 posted", "20 posted", "40 posted", "50 runs"}));
  // A suspended, delayed task keeps its state at its new priority.
  EXPECT_EQ(OSTaskChangePrio(50, 51), OS_E_NONE);
  EXPECT_EQ(kt_tcb(51)->OSTCBStat, OS_TS_SUSPENDED);
  EXPECT_FALSE(kt_ready(51));
  EXPECT_FALSE(kt_ready(50));
}

TEST_F(TaskCtlTest, QueryCopiesTheTaskControlBlock) {
  ASSERT_EQ(kt_create(10, [] { kt_park(); }), OS_E_NONE);
  OSTCBPrioTbl[11] = OS_TCB_PLACEHOLDER;
  OS_TCB copy;
  std::memset(&copy, 0xA5, sizeof copy);
  const OS_TCB untouched = copy;
  EXPECT_EQ(OSTaskQuery(64, &copy), OS_E_PRIO_INVALID);
  EXPECT_EQ(OSTaskQuery(OS_PRIO_CALLER, &copy), OS_E_PRIO_INVALID);  // before the start
  EXPECT_EQ(OSTaskQuery(12, &copy), OS_E_TASK_MISSING);
  EXPECT_EQ(OSTaskQuery(11, &copy), OS_E_PRIO_RESERVED);
  EXPECT_EQ(std::memcmp(&copy, &untouched, sizeof copy), 0);
  OSTCBPrioTbl[11] = nullptr;
  ASSERT_EQ(OSTaskQuery(10, &copy), OS_E_NONE);
  EXPECT_EQ(std::memcmp(&copy, kt_tcb(10), sizeof copy), 0);
  host_start();
  ASSERT_EQ(OSTaskQuery(OS_PRIO_CALLER, &copy), OS_E_NONE);  // the idle task
  EXPECT_EQ(copy.OSTCBPrio, OS_CONF_IDLE_PRIO);
  EXPECT_EQ(kt_name(copy.OSTCBTaskName), "Tezmo Idle");
}

// The requester only sets the flag; the target sees it where it asks and ends itself.
TEST_F(TaskCtlTest, DeleteRequestIsSeenAndHonouredByTheTarget) {
  ASSERT_EQ(kt_create(20, [] {
    for (;;) {
      if (OSTaskDelReq(OS_PRIO_CALLER) == OS_E_DEL_REQUESTED) {
        log.push_back("20 ends");
        (void)OSTaskDel(OS_PRIO_CALLER);
      }
      log.push_back("20 works");
      INT8U err;
      OSSemPend(sem, 0, &err);
    }
  }), OS_E_NONE);
  OSTCBPrioTbl[21] = OS_TCB_PLACEHOLDER;
  struct Case { INT8U prio; INT8U err; };
  for (Case c : {Case{64, OS_E_PRIO_INVALID}, Case{OS_CONF_IDLE_PRIO, OS_E_DEL_IDLE},
                 Case{OS_CONF_STAT_PRIO, OS_E_TASK_KERNEL}, Case{OS_CONF_TMR_PRIO, OS_E_TASK_KERNEL},
                 Case{22, OS_E_TASK_MISSING}, Case{21, OS_E_PRIO_RESERVED},
                 Case{OS_PRIO_CALLER, OS_E_NONE}})  // before the start: no caller, no request
    EXPECT_EQ(OSTaskDelReq(c.prio), c.err) << int(c.prio);
  OSTCBPrioTbl[21] = nullptr;
  host_start();
  EXPECT_EQ(OSTaskDelReq(OS_PRIO_CALLER), OS_E_NONE);  // nobody asked the idle task
  EXPECT_EQ(OSTaskDelReq(20), OS_E_NONE);
  EXPECT_TRUE(OS_TCBIsReal(kt_tcb(20)));  // only asked: it runs on until it looks
  EXPECT_EQ(kt_tcb(20)->OSTCBDelReq, 1u);
  static INT8U isr_code;
  kt_isr([] { isr_code = OSTaskDelReq(20); });  // asking again, from a handler, is fine
  EXPECT_EQ(isr_code, OS_E_NONE);
  EXPECT_EQ(OSSemPost(sem), OS_E_NONE);
  EXPECT_EQ(log, (std::vector<std::string>{"20 works", "20 ends"}));
  EXPECT_EQ(OSTCBPrioTbl[20], nullptr);
  EXPECT_EQ(kt_create(20, [] { kt_park(); }), OS_E_NONE);
  EXPECT_EQ(kt_tcb(20)->OSTCBDelReq, 0u);  // a new task starts without a request
}

}  // namespace

namespace {

// An interrupt at each unmask point of the task-control services, called by a task: the
// structures are consistent there, and the handler's own resume and priority change of the
// same tasks are served in between.
TEST_F(TaskCtlTest, InterruptsAtEveryUnmaskPoint) {
  static std::string broken;
  static unsigned fired;
  unsigned n = 1;
  for (;; ++n) {  // until the services have no unmask point left
    SCOPED_TRACE("interrupt at unmask point " + std::to_string(n));
    SetUp();
    broken.clear();
    fired = 0;
    ASSERT_EQ(kt_create(40, [] { kt_park(); }), OS_E_NONE);
    ASSERT_EQ(kt_create(20, [] {
      host_isr_at_unmask(n_point(), [](void *) {
        OSIntEnter();
        fired++;
        broken += kt_invariants();
        const INT8U p = OS_TCBIsReal(OSTCBPrioTbl[40]) ? 40 : 41;
        (void)OSTaskResume(p);
        (void)OSTaskChangePrio(p, p == 40 ? 41 : 40);
        OSIntExit();
      });
      (void)OSTaskChangePrio(OS_PRIO_CALLER, 25);
      (void)OSTaskResume(OS_TCBIsReal(OSTCBPrioTbl[40]) ? 40 : 41);
      (void)OSTaskDelReq(OS_TCBIsReal(OSTCBPrioTbl[40]) ? 40 : 41);
      OS_TCB copy;
      (void)OSTaskQuery(OS_PRIO_CALLER, &copy);
      (void)OSTaskChangePrio(OS_PRIO_CALLER, 20);
      host_isr_at_unmask(0, nullptr);
      kt_park();
    }), OS_E_NONE);
    point = n;
    host_start();
    EXPECT_EQ(broken, "");
    EXPECT_TRUE(OS_TCBIsReal(kt_tcb(20)));
    if (fired == 0) break;
  }
  EXPECT_GT(n, 5u);
}

}  // namespace
