// Task management: the refusals of every service in check order, out-of-range priorities,
// stack clearing and checking, deletion of running, waiting and delayed tasks, suspension,
// naming, and a task function that returns.
#include <cstring>
#include <string>
#include <vector>

#include "kt_fixture.h"

namespace {

struct TaskTest : LogSemTest {
  // Snapshot of what a refused call must leave alone.
  struct State {
    OS_TCB *prio_tbl[OS_PRIO_COUNT];
    OS_PRIO grp, rdy[OS_RDY_TBL_SIZE];
    OS_TCB *list, *free;
    INT8U ctr, lock;
    bool operator==(const State &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
  };
  static State snap() {
    State s;
    std::memset(&s, 0, sizeof s);
    std::memcpy(s.prio_tbl, OSTCBPrioTbl, sizeof s.prio_tbl);
    s.grp = OSRdyGrp;
    std::memcpy(s.rdy, OSRdyTbl, sizeof s.rdy);
    s.list = OSTCBList;
    s.free = OSTCBFreeList;
    s.ctr = OSTaskCtr;
    s.lock = OSLockNesting;
    return s;
  }
};

TEST_F(TaskTest, CreateRefusalsInCheckOrder) {
  ASSERT_EQ(kt_create(10, [] {}), OS_E_NONE);
  OS_TCB *t10 = kt_tcb(10);
  OSTCBPrioTbl[11] = OS_TCB_PLACEHOLDER;  // another create in progress
  State before = snap();
  EXPECT_EQ(kt_create(10, [] {}), OS_E_PRIO_TAKEN);
  EXPECT_EQ(kt_create_short(10, [] {}), OS_E_PRIO_TAKEN);
  EXPECT_EQ(kt_create(11, [] {}), OS_E_PRIO_TAKEN);
  EXPECT_EQ(kt_create_short(11, [] {}), OS_E_PRIO_TAKEN);
  for (unsigned p : {64u, 128u, 254u, 255u}) {
    EXPECT_EQ(kt_create(static_cast<INT8U>(p), [] {}), OS_E_PRIO_INVALID) << p;
    EXPECT_EQ(kt_create_short(static_cast<INT8U>(p), [] {}), OS_E_PRIO_INVALID) << p;
  }
  EXPECT_TRUE(snap() == before);
  EXPECT_EQ(kt_tcb(10), t10);
  OSTCBPrioTbl[11] = nullptr;
  // At interrupt level: refused before the priority is even looked at.
  host_start();
  static INT8U isr_codes[3];
  kt_isr([] {
    isr_codes[0] = kt_create(12, [] {});
    isr_codes[1] = kt_create(10, [] {});
    isr_codes[2] = kt_create_short(200, [] {});
  });
  EXPECT_EQ(isr_codes[0], OS_E_CREATE_IN_ISR);
  EXPECT_EQ(isr_codes[1], OS_E_CREATE_IN_ISR);
  EXPECT_EQ(isr_codes[2], OS_E_CREATE_IN_ISR);
  EXPECT_EQ(OSTCBPrioTbl[12], nullptr);
}

TEST_F(TaskTest, StackIsClearedOnlyWithCheckAndClear) {
  struct Case { INT16U opt; bool cleared; };
  for (Case c : {Case{0x0000, false}, Case{0x0001, false}, Case{0x0002, false}, Case{0x0003, true}}) {
    OS_STK *stk = kt_stack(20);
    for (INT32U i = 0; i < kt_stk_size; ++i) stk[i] = 0xDEADBEEF;
    ASSERT_EQ(kt_create(20, [] {}, c.opt), OS_E_NONE);
    unsigned zeros = 0;
    for (INT32U i = 0; i < kt_stk_size; ++i) zeros += stk[i] == 0 ? 1u : 0u;
    const OS_STK *frame = kt_tcb(20)->OSTCBStkPtr;
    const unsigned below = static_cast<unsigned>(frame - stk);
    EXPECT_EQ(zeros, c.cleared ? below + (kt_stk_size - below - 16) : 0u) << c.opt;
    EXPECT_EQ(frame[OS_FRAME_R4], 0x04040404u);  // the frame is written after the clear
    OS_STK_DATA d;
    EXPECT_EQ(OSTaskStkChk(20, &d), (c.opt & OS_TOPT_STK_CHECK) ? OS_E_NONE : OS_E_STK_CHECK_OFF);
    if (c.cleared) {
      EXPECT_EQ(d.OSUsed, kt_stk_size - below);  // the frame plus any alignment gap
      EXPECT_EQ(d.OSFree, below);
      EXPECT_TRUE(d.OSUsed == 16 || d.OSUsed == 17);
    }
    ASSERT_EQ(OSTaskDel(20), OS_E_NONE);
  }
}

TEST_F(TaskTest, StackCheckCodesAndTheScanBound) {
  OS_STK_DATA d{99, 99};
  EXPECT_EQ(OSTaskStkChk(30, &d), OS_E_TASK_MISSING);
  EXPECT_EQ(d.OSFree, 0u);
  EXPECT_EQ(d.OSUsed, 0u);
  OSTCBPrioTbl[30] = OS_TCB_PLACEHOLDER;
  d = {99, 99};
  EXPECT_EQ(OSTaskStkChk(30, &d), OS_E_TASK_MISSING);
  OSTCBPrioTbl[30] = nullptr;
  d = {99, 99};
  EXPECT_EQ(OSTaskStkChk(64, &d), OS_E_PRIO_INVALID);
  EXPECT_EQ(d.OSFree + d.OSUsed, 0u);
  ASSERT_EQ(kt_create_short(31, [] {}), OS_E_NONE);
  d = {99, 99};
  EXPECT_EQ(OSTaskStkChk(31, &d), OS_E_STK_CHECK_OFF);
  EXPECT_EQ(d.OSFree + d.OSUsed, 0u);
  // A stack that is all zero (its frame consumed and overwritten) is scanned up to its
  // size and not a word beyond: the next word is non-zero and would count otherwise.
  static OS_STK guarded[65];
  for (OS_STK &w : guarded) w = 0;
  guarded[64] = 1;  // a neighbour of the stack
  ASSERT_EQ(OSTaskCreateExt([](void *) {}, nullptr, &guarded[63], 32, 0, guarded, 64, nullptr,
                            OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR),
            OS_E_NONE);
  for (unsigned i = 0; i < 64; ++i) guarded[i] = 0;
  guarded[64] = 0;
  EXPECT_EQ(OSTaskStkChk(32, &d), OS_E_NONE);
  EXPECT_EQ(d.OSFree, 64u);
  EXPECT_EQ(d.OSUsed, 0u);
  ASSERT_EQ(OSTaskDel(32), OS_E_NONE);
}

TEST_F(TaskTest, DeleteRefusalsInCheckOrder) {
  OSTCBPrioTbl[20] = OS_TCB_PLACEHOLDER;
  State before = snap();
  EXPECT_EQ(OSTaskDel(OS_CONF_IDLE_PRIO), OS_E_DEL_IDLE);
  EXPECT_EQ(OSTaskDel(21), OS_E_TASK_MISSING);
  EXPECT_EQ(OSTaskDel(20), OS_E_DEL_PLACEHOLDER);
  for (unsigned p : {64u, 100u, 254u}) EXPECT_EQ(OSTaskDel(static_cast<INT8U>(p)), OS_E_PRIO_INVALID);
  EXPECT_TRUE(snap() == before);
  OSTCBPrioTbl[20] = nullptr;
  host_start();
  // From the test's context (the idle period) "the caller" is the idle task.
  EXPECT_EQ(OSTaskDel(OS_PRIO_CALLER), OS_E_DEL_IDLE);
  static INT8U isr_codes[3];
  kt_isr([] {
    isr_codes[0] = OSTaskDel(OS_CONF_IDLE_PRIO);  // level first, then idle
    isr_codes[1] = OSTaskDel(OS_CONF_TMR_PRIO);
    isr_codes[2] = OSTaskDel(200);
  });
  for (INT8U c : isr_codes) EXPECT_EQ(c, OS_E_DEL_IN_ISR);
  EXPECT_TRUE(OS_TCBIsReal(kt_tcb(OS_CONF_TMR_PRIO)));
}

TEST_F(TaskTest, DeletingItselfNeverReturnsAndFreesTheTCB) {
  host_start();
  static OS_TCB *self;
  ASSERT_EQ(kt_create(15, [] {
    self = OSTCBCur;
    INT8U err;
    OSTaskNameSet(OS_PRIO_CALLER, kt_str("doomed"), &err);
    log.push_back("before");
    (void)OSTaskDel(OS_PRIO_CALLER);
    log.push_back("after");
  }), OS_E_NONE);
  EXPECT_EQ(log, std::vector<std::string>{"before"});
  EXPECT_EQ(OSTCBPrioTbl[15], nullptr);
  EXPECT_EQ(OSTCBFreeList, self);
  EXPECT_EQ(kt_name(self->OSTCBTaskName), "?");
  EXPECT_EQ(kt_hooks.last_del, self);
  EXPECT_EQ(OSTaskCtr, 3);
  // The priority and the TCB are reusable.
  ASSERT_EQ(kt_create(15, [] { log.push_back("again"); kt_park(); }), OS_E_NONE);
  EXPECT_EQ(kt_tcb(15), self);
  EXPECT_EQ(log, (std::vector<std::string>{"before", "again"}));
}

TEST_F(TaskTest, DeletingAWaiterTakesItOffTheWaitList) {
  host_start();
  ASSERT_EQ(kt_create(15, [] { INT8U err; OSSemPend(sem, 100, &err); log.push_back("woke"); }), OS_E_NONE);
  EXPECT_TRUE(kt_waits(sem, 15));
  ASSERT_EQ(OSTaskDel(15), OS_E_NONE);
  EXPECT_EQ(sem->OSEventGrp, 0);
  ASSERT_EQ(OSSemPost(sem), OS_E_NONE);
  EXPECT_EQ(sem->OSEventCnt, 1u);  // no waiter: the count rises
  host_tick(200);
  EXPECT_TRUE(log.empty());
}

TEST_F(TaskTest, DeletingADelayedTaskKeepsTheTickWalkIntact) {
  host_start();
  ASSERT_EQ(kt_create(15, [] { OSTimeDly(10); log.push_back("15"); kt_park(); }), OS_E_NONE);
  ASSERT_EQ(kt_create(16, [] { OSTimeDly(20); log.push_back("16"); kt_park(); }), OS_E_NONE);
  ASSERT_EQ(kt_create(17, [] { OSTimeDly(30); log.push_back("17"); kt_park(); }), OS_E_NONE);
  ASSERT_EQ(OSTaskDel(16), OS_E_NONE);  // in the middle of the list
  ASSERT_EQ(OSTaskDel(17), OS_E_NONE);  // the head
  host_tick(40);
  EXPECT_EQ(log, std::vector<std::string>{"15"});
  EXPECT_EQ(OSTCBList, kt_tcb(15));
  EXPECT_EQ(kt_tcb(15)->OSTCBPrev, nullptr);
}

TEST_F(TaskTest, DeleteWithTheLockAtItsLimitLeavesTheLockAsItWas) {
  host_start();
  static INT8U lock_after;
  ASSERT_EQ(kt_create(20, [] { kt_park(); }), OS_E_NONE);
  ASSERT_EQ(kt_create(15, [] {
    for (int i = 0; i < 255; ++i) OSSchedLock();
    (void)OSTaskDel(20);
    lock_after = OSLockNesting;
    for (int i = 0; i < 255; ++i) OSSchedUnlock();
    kt_park();
  }), OS_E_NONE);
  EXPECT_EQ(lock_after, 255);
  EXPECT_EQ(OSTCBPrioTbl[20], nullptr);
}

TEST_F(TaskTest, DeleteLetsInterruptsInWhileTheLockKeepsTheTaskRunning) {
  host_start();
  static INT8U lock_in_window;
  static bool deleted_when_3_ran;
  ASSERT_EQ(kt_create(3, [] {
    INT8U err;
    OSSemPend(sem, 0, &err);
    deleted_when_3_ran = OSTCBPrioTbl[25] == nullptr;
    log.push_back("3");
    kt_park();
  }), OS_E_NONE);
  ASSERT_EQ(kt_create(25, [] { kt_park(); }), OS_E_NONE);
  ASSERT_EQ(kt_create(20, [] {
    // The first unmask inside the delete is its window: an interrupt there readies task
    // 3, which must not run before the delete is complete.
    host_isr_at_unmask(1, [](void *) {
      OSIntEnter();
      lock_in_window = OSLockNesting;
      (void)OSSemPost(sem);
      OSIntExit();
    });
    (void)OSTaskDel(25);
    log.push_back("20 deleted");
    kt_park();
  }), OS_E_NONE);
  EXPECT_EQ(lock_in_window, 1);
  EXPECT_TRUE(deleted_when_3_ran);
  EXPECT_EQ(log, (std::vector<std::string>{"3", "20 deleted"}));
}

TEST_F(TaskTest, SuspendCodesAndTheIdleTask) {
  OSTCBPrioTbl[20] = OS_TCB_PLACEHOLDER;
  host_start();
  State before = snap();
  EXPECT_EQ(OSTaskSuspend(21), OS_E_SUSPEND_NO_TASK);
  EXPECT_EQ(OSTaskSuspend(20), OS_E_TASK_MISSING);
  EXPECT_EQ(OSTaskSuspend(OS_CONF_IDLE_PRIO), OS_E_PRIO_INVALID);
  EXPECT_EQ(OSTaskSuspend(OS_PRIO_CALLER), OS_E_PRIO_INVALID);  // the test stands for idle
  for (unsigned p : {64u, 200u, 254u}) EXPECT_EQ(OSTaskSuspend(static_cast<INT8U>(p)), OS_E_PRIO_INVALID);
  static INT8U isr_code;
  kt_isr([] { isr_code = OSTaskSuspend(OS_PRIO_CALLER); });  // the interrupted idle task
  EXPECT_EQ(isr_code, OS_E_PRIO_INVALID);
  EXPECT_TRUE(snap() == before);
  EXPECT_TRUE(kt_ready(OS_CONF_IDLE_PRIO));
  OSTCBPrioTbl[20] = nullptr;
}

TEST_F(TaskTest, SuspendKeepsWaitsAndDelaysAndIsRepeatable) {
  host_start();
  ASSERT_EQ(kt_create(15, [] { OSTimeDly(5); log.push_back("15"); kt_park(); }), OS_E_NONE);
  ASSERT_EQ(OSTaskSuspend(15), OS_E_NONE);
  ASSERT_EQ(OSTaskSuspend(15), OS_E_NONE);
  EXPECT_EQ(kt_tcb(15)->OSTCBDly, 5u);
  EXPECT_EQ(kt_tcb(15)->OSTCBStat, OS_TS_SUSPENDED);
  host_tick(10);
  EXPECT_TRUE(log.empty());
  // A suspended waiter is taken off the list by a post but not made ready.
  ASSERT_EQ(kt_create(16, [] { INT8U err; OSSemPend(sem, 0, &err); log.push_back("16"); kt_park(); }), OS_E_NONE);
  ASSERT_EQ(OSTaskSuspend(16), OS_E_NONE);
  EXPECT_EQ(kt_tcb(16)->OSTCBStat, OS_TS_SUSPENDED | OS_TS_SEM);
  ASSERT_EQ(OSSemPost(sem), OS_E_NONE);
  EXPECT_EQ(sem->OSEventGrp, 0);
  EXPECT_EQ(sem->OSEventCnt, 0u);
  EXPECT_FALSE(kt_ready(16));
  EXPECT_TRUE(log.empty());
}

TEST_F(TaskTest, SuspendingItselfSwitchesAway) {
  host_start();
  ASSERT_EQ(kt_create(15, [] {
    log.push_back("a");
    (void)OSTaskSuspend(15);
    log.push_back("b");
  }), OS_E_NONE);
  EXPECT_EQ(log, std::vector<std::string>{"a"});
  EXPECT_EQ(OSTCBCur, kt_tcb(OS_CONF_IDLE_PRIO));
  // From an interrupt, the caller is the interrupted task; the switch comes at the exit.
  ASSERT_EQ(kt_create(16, [] {
    host_isr([] { OSIntEnter(); (void)OSTaskSuspend(OS_PRIO_CALLER); log.push_back("isr"); OSIntExit(); });
    log.push_back("16 resumed");
  }), OS_E_NONE);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "isr"}));
  EXPECT_EQ(kt_tcb(16)->OSTCBStat, OS_TS_SUSPENDED);
}

TEST_F(TaskTest, NameSetCodes) {
  OSTCBPrioTbl[20] = OS_TCB_PLACEHOLDER;
  INT8U err = 0xEE;
  OSTaskNameSet(21, kt_str("x"), &err);
  EXPECT_EQ(err, OS_E_TASK_MISSING);
  OSTaskNameSet(20, kt_str("x"), &err);
  EXPECT_EQ(err, OS_E_TASK_MISSING);
  OSTaskNameSet(64, kt_str("x"), &err);
  EXPECT_EQ(err, OS_E_PRIO_INVALID);
  OSTCBPrioTbl[20] = nullptr;
  ASSERT_EQ(kt_create(22, [] {
    INT8U e;
    OSTaskNameSet(OS_PRIO_CALLER, kt_str("blinker"), &e);
    kt_park();
  }), OS_E_NONE);
  host_start();
  EXPECT_EQ(kt_name(kt_tcb(22)->OSTCBTaskName), "blinker");
  static INT8U isr_err;
  kt_isr([] { OSTaskNameSet(22, kt_str("y"), &isr_err); });
  EXPECT_EQ(isr_err, OS_E_NAME_SET_IN_ISR);
  EXPECT_EQ(kt_name(kt_tcb(22)->OSTCBTaskName), "blinker");
}

TEST_F(TaskTest, ReturningTaskIsDeletedAndTheHookSeesItsTCB) {
  host_start();
  static OS_TCB *self;
  ASSERT_EQ(kt_create(15, [] { self = OSTCBCur; log.push_back("ran"); }), OS_E_NONE);
  EXPECT_EQ(log, std::vector<std::string>{"ran"});
  EXPECT_EQ(kt_hooks.task_return, 1u);
  EXPECT_EQ(kt_hooks.last_return, self);
  EXPECT_EQ(OSTCBPrioTbl[15], nullptr);
  EXPECT_EQ(OSTCBFreeList, self);
}

TEST_F(TaskTest, TaskReturningWithTheSchedulerLockedEndsSafely) {
  host_start();
  ASSERT_EQ(kt_create(30, [] { OSTimeDly(1); log.push_back("30"); kt_park(); }), OS_E_NONE);
  ASSERT_EQ(kt_create(15, [] {
    OSSchedLock();
    log.push_back("15 returns locked");
  }), OS_E_NONE);
  EXPECT_EQ(OSLockNesting, 0);
  EXPECT_EQ(OSTCBPrioTbl[15], nullptr);
  host_tick();
  EXPECT_EQ(log, (std::vector<std::string>{"15 returns locked", "30"}));
}

}  // namespace
