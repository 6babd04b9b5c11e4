// Task management: the refusals of every service in check order, out-of-range priorities,
// stack clearing and checking, deletion of running, waiting and delayed tasks, suspension,
// naming, and a task function that returns.
#include <cstdio>
#include <cstdlib>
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
    OSTaskNameSet(OS_PRIO_CALLER, "doomed", &err);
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

// The unmask point that ends a task's delete of itself comes after its priority is free
// and before its switch away: a handler there may ready a task and move it to that
// priority (a priority change), which then equals OSPrioCur. The deleted task must still
// switch away for good, and the moved task runs at its new priority. The handler lands on
// each of the delete's unmask points in turn (in the window the priority is reserved).
TEST_F(TaskTest, DeletingItselfSwitchesAwayWhenAHandlerMovesATaskToItsPriority) {
  static INT8U changed;
  unsigned moved = 0;
  for (unsigned n = 1; n <= 3; ++n) {
    SCOPED_TRACE("interrupt at unmask " + std::to_string(n));
    kt_boot();
    log.clear();
    sem = OSSemCreate(0);
    host_start();
    changed = 0xEE;
    ASSERT_EQ(kt_create(40, [] {
      INT8U err;
      OSSemPend(sem, 0, &err);
      log.push_back("40 runs at " + std::to_string(OSTCBCur->OSTCBPrio));
      kt_park();
    }), OS_E_NONE);
    static unsigned arm;
    arm = n;
    ASSERT_EQ(kt_create(15, [] {
      host_isr_at_unmask(arm, [](void *) {
        OSIntEnter();
        (void)OSSemPost(sem);
        changed = OSTaskChangePrio(40, 15);
        OSIntExit();
      });
      (void)OSTaskDel(OS_PRIO_CALLER);
      // A deleted task that runs on would run on a freed TCB for ever: end the run here.
      std::fputs("task 15 ran on after deleting itself\n", stderr);
      std::abort();
    }), OS_E_NONE);
    host_isr_at_unmask(0, nullptr);
    host_run_until_idle();
    const INT8U at = changed == OS_E_NONE ? 15 : 40;
    moved += changed == OS_E_NONE;
    EXPECT_EQ(log, std::vector<std::string>{"40 runs at " + std::to_string(at)});
    EXPECT_EQ(kt_invariants(), "");
  }
  EXPECT_GE(moved, 1u);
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
  OSTaskNameSet(21, "x", &err);
  EXPECT_EQ(err, OS_E_TASK_MISSING);
  OSTaskNameSet(20, "x", &err);
  EXPECT_EQ(err, OS_E_TASK_MISSING);
  OSTaskNameSet(64, "x", &err);
  EXPECT_EQ(err, OS_E_PRIO_INVALID);
  OSTCBPrioTbl[20] = nullptr;
  ASSERT_EQ(kt_create(22, [] {
    INT8U e;
    OSTaskNameSet(OS_PRIO_CALLER, "blinker", &e);
    kt_park();
  }), OS_E_NONE);
  host_start();
  EXPECT_EQ(kt_name(kt_tcb(22)->OSTCBTaskName), "blinker");
  static INT8U isr_err;
  kt_isr([] { OSTaskNameSet(22, "y", &isr_err); });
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

// ---------------------------------------------------------------------------------------
// The create window: an interrupt at every point where a create unmasks interrupts, and a
// more urgent task readied there. The priority being created is either free, reserved or
// holds a task that is listed, counted and ready; never anything in between.
// ---------------------------------------------------------------------------------------
constexpr INT8U kNew = 20;      // the priority being created
constexpr INT8U kCreator = 30;  // the task that creates it

// What one caller saw of kNew inside the window, and the codes it got.
struct Seen {
  bool fired = false;
  OS_TCB *entry = nullptr;
  std::string broken;
  INT8U suspend = 0xEE, stk = 0xEE, resume = 0xEE, name = 0xEE, del = 0xEE, create = 0xEE;
};

struct CreateWindowTest : TaskTest {
  static inline Seen seen;
  static inline bool ran;
  static inline INT8U create_err;

  // Creates kNew from the creator task with an interrupt armed at the n-th unmask point.
  // Returns false once n is past the last unmask point of the create.
  static bool create_with_isr_at(unsigned n, void (*isr)(void *), bool short_form) {
    seen = Seen{};
    ran = false;
    create_err = 0xEE;
    static unsigned arm;
    static bool shortf;
    static void (*fn)(void *);
    arm = n;
    shortf = short_form;
    fn = isr;
    EXPECT_EQ(kt_create(kCreator, [] {
      host_isr_at_unmask(arm, fn);
      const Body body = [] {
        host_isr_at_unmask(0, nullptr);  // count only the create's own unmask points
        ran = true;
        kt_park();
      };
      create_err = shortf ? kt_create_short(kNew, body) : kt_create(kNew, body);
      host_isr_at_unmask(0, nullptr);
      kt_park();
    }), OS_E_NONE);
    if (!seen.fired) {
      EXPECT_EQ(create_err, OS_E_NONE);
      clean_up();
    }
    return seen.fired;
  }

  static void look(Seen &s) {
    s.fired = true;
    s.entry = OSTCBPrioTbl[kNew];
    s.broken = kt_published_consistent();
  }

  static void clean_up() {
    (void)OSTaskDel(kNew);
    EXPECT_EQ(OSTaskDel(kCreator), OS_E_NONE);
    EXPECT_EQ(kt_invariants(), "");
  }
};

TEST_F(CreateWindowTest, InterruptAtEveryUnmaskPointOfACreate) {
  host_start();
  // The interrupt suspends the priority being created, checks its stack and cuts its delay.
  auto probe = [](void *) {
    OSIntEnter();
    look(seen);
    OS_STK_DATA d;
    seen.stk = OSTaskStkChk(kNew, &d);
    seen.resume = OSTimeDlyResume(kNew);
    seen.suspend = OSTaskSuspend(kNew);
    OSIntExit();
  };
  for (bool short_form : {false, true}) {
    unsigned points = 0;
    for (unsigned n = 1; create_with_isr_at(n, probe, short_form); ++n) {
      SCOPED_TRACE("unmask point " + std::to_string(n) + (short_form ? " (short form)" : ""));
      ASSERT_LT(n, 40u);
      points = n;
      EXPECT_EQ(seen.broken, "");
      EXPECT_EQ(create_err, OS_E_NONE);  // the create always completes
      if (seen.entry == nullptr) {         // before the reservation
        EXPECT_EQ(seen.suspend, OS_E_SUSPEND_NO_TASK);
        EXPECT_EQ(seen.resume, OS_E_TASK_MISSING);
      } else if (seen.entry == OS_TCB_PLACEHOLDER) {  // refused like a reserved priority
        EXPECT_EQ(seen.suspend, OS_E_TASK_MISSING);
        EXPECT_EQ(seen.stk, OS_E_TASK_MISSING);
        EXPECT_EQ(seen.resume, OS_E_TASK_MISSING);
      } else {  // a whole task: suspended for real, so it never runs
        EXPECT_EQ(seen.suspend, OS_E_NONE);
        EXPECT_EQ(seen.stk, short_form ? OS_E_STK_CHECK_OFF : OS_E_NONE);
        EXPECT_EQ(seen.resume, OS_E_NOT_DELAYED);
      }
      const bool suspended = OS_TCBIsReal(seen.entry);
      EXPECT_EQ(ran, !suspended);
      ASSERT_TRUE(OS_TCBIsReal(kt_tcb(kNew)));
      EXPECT_EQ((kt_tcb(kNew)->OSTCBStat & OS_TS_SUSPENDED) != 0, true);  // parked or suspended
      clean_up();
    }
    EXPECT_GE(points, 3u);  // reserve, TCB pop, publish (the switch request masks nothing)
  }
}

TEST_F(CreateWindowTest, MoreUrgentTaskReadiedInTheWindow) {
  host_start();
  static Seen urgent;
  // Task 5 wakes at the unmask point and tries everything on the priority being created.
  ASSERT_EQ(kt_create(5, [] {
    for (;;) {
      INT8U err;
      OSSemPend(sem, 0, &err);
      look(urgent);
      OSTaskNameSet(kNew, "taken", &urgent.name);
      OS_STK_DATA d;
      urgent.stk = OSTaskStkChk(kNew, &d);
      urgent.resume = OSTimeDlyResume(kNew);
      urgent.suspend = OSTaskSuspend(kNew);
      if (urgent.entry == OS_TCB_PLACEHOLDER) {
        urgent.create = kt_create(kNew, [] { ADD_FAILURE() << "second create ran"; });
      }
      urgent.del = OSTaskDel(kNew);
      urgent.broken += kt_published_consistent();
    }
  }), OS_E_NONE);
  auto post = [](void *) {
    OSIntEnter();
    seen.fired = true;
    (void)OSSemPost(sem);
    OSIntExit();
  };
  unsigned placeholder_points = 0;
  for (unsigned n = 1; create_with_isr_at(n, post, false); ++n) {
    SCOPED_TRACE("unmask point " + std::to_string(n));
    ASSERT_LT(n, 40u);
    EXPECT_EQ(urgent.broken, "");
    if (urgent.entry == OS_TCB_PLACEHOLDER) {
      placeholder_points++;
      EXPECT_EQ(urgent.name, OS_E_TASK_MISSING);
      EXPECT_EQ(urgent.stk, OS_E_TASK_MISSING);
      EXPECT_EQ(urgent.resume, OS_E_TASK_MISSING);
      EXPECT_EQ(urgent.suspend, OS_E_TASK_MISSING);
      EXPECT_EQ(urgent.create, OS_E_PRIO_TAKEN);
      EXPECT_EQ(urgent.del, OS_E_DEL_PLACEHOLDER);
      EXPECT_EQ(create_err, OS_E_NONE);  // the create completes after task 5 waits again
      EXPECT_TRUE(ran);
      ASSERT_TRUE(OS_TCBIsReal(kt_tcb(kNew)));
      EXPECT_EQ(kt_name(kt_tcb(kNew)->OSTCBTaskName), "?");
    } else if (OS_TCBIsReal(urgent.entry)) {  // the create was complete: a plain delete
      EXPECT_EQ(urgent.del, OS_E_NONE);
      EXPECT_EQ(create_err, OS_E_NONE);
      EXPECT_FALSE(ran);
      EXPECT_EQ(kt_tcb(kNew), nullptr);
    }
    EXPECT_EQ(kt_invariants(), "");
    clean_up();
    urgent = Seen{};
  }
  EXPECT_GE(placeholder_points, 2u);  // after the reservation and after the TCB pop
}

// ---------------------------------------------------------------------------------------
// The caller of a create deleted at each of the create's unmask points: a more urgent task
// readied there deletes it (at once, or after suspending it), or the handler suspends it
// and it is deleted later. Whatever the create had taken comes back: every pool is whole
// (each block free or a whole object), the priority being created is free or holds the new
// task, no placeholder is left, and the create and delete hooks pair up.
// ---------------------------------------------------------------------------------------
enum class Service { TaskShort, TaskExt, Sem, Q, Flag, Mem, Mutex };
constexpr INT8U kCeiling = 8;  // the mutex's ceiling priority
enum class Ending { Deleted, SuspendedThenDeleted, SuspendedByHandlerDeletedLater };

struct CreatorDeletedTest : CreateWindowTest {
  static inline Service service;
  static inline Ending ending;
  static inline bool returned;
  static inline bool made;
  static inline INT8U del_err;
  static inline void *q_msgs[4];
  alignas(void *) static inline INT8U mem_area[4 * 16];

  static void call_service() {
    INT8U err;
    const Body body = [] {
      host_isr_at_unmask(0, nullptr);  // count only the create's own unmask points
      kt_park();
    };
    switch (service) {  // made: the create succeeded (it ran to its end)
      case Service::TaskShort: made = kt_create_short(kNew, body) == OS_E_NONE; break;
      case Service::TaskExt:   made = kt_create(kNew, body) == OS_E_NONE; break;
      case Service::Sem:       made = OSSemCreate(1) != nullptr; break;
      case Service::Q:         made = OSQCreate(q_msgs, 4) != nullptr; break;
      case Service::Flag:      made = OSFlagCreate(0x0F) != nullptr; break;
      case Service::Mem:       made = OSMemCreate(mem_area, 4, 16, &err) != nullptr; break;
      case Service::Mutex:     made = OSMutexCreate(kCeiling, &err) != nullptr; break;
    }
  }

  // The service called by the creator with an interrupt armed at its n-th unmask point.
  // False once n is past the service's last one (it returned with nothing fired).
  static bool run_at(unsigned n) {
    seen = Seen{};
    returned = false;
    del_err = 0xEE;
    static unsigned arm;
    arm = n;
    EXPECT_EQ(kt_create(kCreator, [] {
      host_isr_at_unmask(arm, [](void *) {
        OSIntEnter();
        seen.fired = true;
        if (ending == Ending::SuspendedByHandlerDeletedLater) {
          (void)OSTaskSuspend(OS_PRIO_CALLER);  // the interrupted creator
        } else {
          (void)OSSemPost(sem);  // readies the deleter
        }
        OSIntExit();
      });
      call_service();
      host_isr_at_unmask(0, nullptr);
      returned = true;
      kt_park();
    }), OS_E_NONE);
    if (ending == Ending::SuspendedByHandlerDeletedLater && seen.fired) {
      EXPECT_FALSE(returned);
      del_err = OSTaskDel(kCreator);
    }
    return seen.fired;
  }

  // Blocks of the partition pool: free, or whole partitions (of the test's area).
  static std::string mem_pool_whole() {
    unsigned free_blocks = 0, whole = 0;
    for (OS_MEM *m = OSMemFreeList; m != nullptr && free_blocks <= OS_CONF_MEM_POOL;
         m = static_cast<OS_MEM *>(m->OSMemFreeList))
      free_blocks++;
    for (const OS_MEM &m : OSMemTbl)
      whole += m.OSMemAddr == mem_area && m.OSMemNBlks == 4 && m.OSMemBlkSize == 16 ? 1u : 0u;
    return free_blocks + whole == OS_CONF_MEM_POOL ? "" : "partition pool count; ";
  }
};

TEST_F(CreatorDeletedTest, EveryCreateGivesBackWhatItTookWhenItsCallerIsDeleted) {
  const struct {
    const char *name;
    Service service;
    unsigned min_points;  // unmask points at which the caller can be deleted
  } cases[] = {
      {"OSTaskCreate", Service::TaskShort, 3}, {"OSTaskCreateExt", Service::TaskExt, 3},
      {"OSSemCreate", Service::Sem, 1},        {"OSQCreate", Service::Q, 1},
      {"OSFlagCreate", Service::Flag, 1},      {"OSMemCreate", Service::Mem, 1},
      {"OSMutexCreate", Service::Mutex, 1},
  };
  for (const auto &c : cases) {
    for (Ending e : {Ending::Deleted, Ending::SuspendedThenDeleted,
                     Ending::SuspendedByHandlerDeletedLater}) {
      // A fresh kernel for each: the objects made whole before a deletion stay (the
      // caller's handle is lost with it, as with any task deleted after a create).
      kt_boot();
      sem = OSSemCreate(0);
      host_start();
      ASSERT_EQ(kt_create(5, [] {
        for (;;) {
          INT8U err;
          OSSemPend(sem, 0, &err);
          if (ending == Ending::SuspendedThenDeleted) {
            (void)OSTaskSuspend(kCreator);
          }
          del_err = OSTaskDel(kCreator);
        }
      }), OS_E_NONE);
      service = c.service;
      ending = e;
      unsigned points = 0;
      for (unsigned n = 1; run_at(n); ++n) {
        SCOPED_TRACE(std::string(c.name) + " at unmask point " + std::to_string(n) + ", ending " +
                     std::to_string(static_cast<int>(e)));
        ASSERT_LT(n, 40u);
        points = n;
        EXPECT_FALSE(returned);
        EXPECT_EQ(del_err, OS_E_NONE);
        EXPECT_EQ(kt_tcb(kCreator), nullptr);
        // A whole mutex made before the deletion keeps its ceiling reserved; it is deleted
        // (ceiling and block back) once the pools have been checked.
        OS_EVENT *mutex = nullptr;
        for (OS_EVENT &ev : OSEventTbl) mutex = ev.OSEventType == OS_EVT_MUTEX ? &ev : mutex;
        for (unsigned p = 0; p < OS_PRIO_COUNT; ++p) {
          if (mutex == nullptr || p != kCeiling) {
            EXPECT_NE(OSTCBPrioTbl[p], OS_TCB_PLACEHOLDER) << "prio " << p;
          }
        }
        EXPECT_EQ(kt_invariants(), "");
        EXPECT_EQ(mem_pool_whole(), "");
        EXPECT_EQ(kt_hooks.task_create, kt_hooks.task_del + OSTaskCtr);
        if (mutex != nullptr) {  // its ceiling is free again with the mutex deleted
          INT8U err;
          EXPECT_EQ(OSMutexDel(mutex, OS_DEL_ALWAYS, &err), nullptr);
          EXPECT_EQ(OSTCBPrioTbl[kCeiling], nullptr);
        }
        // The priority is usable again: a create there succeeds (or the task made it).
        if (kt_tcb(kNew) == nullptr) {
          EXPECT_EQ(kt_create(kNew, [] { kt_park(); }), OS_E_NONE);
        }
        (void)OSTaskDel(kNew);
        EXPECT_EQ(kt_invariants(), "");
      }
      if (!returned || !made) {
        ADD_FAILURE() << c.name << ": the service never returned a success";
      }
      (void)OSTaskDel(kNew);
      EXPECT_EQ(OSTaskDel(kCreator), OS_E_NONE);
      EXPECT_GE(points, c.min_points) << c.name;
    }
  }
}

// The last step of a create, between the create hook's return and the TCB's publication,
// has no unmask point of its own on the host: the creator's record set up as the create
// leaves it at each step, then the creator deleted. A TCB whose create hook has run gets
// the delete hook too, so the two hooks pair up.
TEST_F(TaskTest, DeleteGivesBackWhatTheCreatorsRecordHolds) {
  host_start();
  for (INT8U step : {OS_CREATE_PRIO, OS_CREATE_TCB, OS_CREATE_HOOKED}) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_EQ(kt_create(30, [] { kt_park(); }), OS_E_NONE);
    OS_TCB *const creator = kt_tcb(30);
    OS_TCB *const taken = OSTCBFreeList;
    OSTCBPrioTbl[20] = OS_TCB_PLACEHOLDER;
    creator->OSTCBCreatePrio = 20;
    creator->OSTCBCreateStep = step;
    if (step != OS_CREATE_PRIO) {
      OSTCBFreeList = taken->OSTCBNext;
      creator->OSTCBCreateTCB = taken;
      taken->OSTCBTaskName = "new";
    }
    if (step == OS_CREATE_HOOKED) {
      kt_hooks.task_create++;  // as App_TaskCreateHook did for it
    }
    const unsigned dels = kt_hooks.task_del;
    ASSERT_EQ(OSTaskDel(30), OS_E_NONE);
    EXPECT_EQ(OSTCBPrioTbl[20], nullptr);
    EXPECT_EQ(kt_hooks.task_del - dels, step == OS_CREATE_HOOKED ? 2u : 1u);
    EXPECT_EQ(kt_hooks.task_create, kt_hooks.task_del + OSTaskCtr);
    EXPECT_EQ(kt_invariants(), "");  // both TCBs free again, named "?"
  }
}

// A task that holds the scheduler lock is refused its own deletion and keeps running with
// nothing changed; once it unlocks, the same delete ends it.
TEST_F(TaskTest, DeletingItselfWhileLockedIsRefusedUntilTheUnlock) {
  host_start();
  static INT8U codes[3];
  static State before;
  ASSERT_EQ(kt_create(15, [] {
    OSSchedLock();
    before = snap();
    codes[0] = OSTaskDel(OS_PRIO_CALLER);
    codes[1] = OSTaskDel(15);  // by its number: the same task
    EXPECT_TRUE(snap() == before);
    log.push_back("still running");
    OSSchedUnlock();
    codes[2] = OSTaskDel(OS_PRIO_CALLER);
    log.push_back("after the delete");
  }), OS_E_NONE);
  EXPECT_EQ(codes[0], OS_E_SCHED_LOCKED);
  EXPECT_EQ(codes[1], OS_E_SCHED_LOCKED);
  EXPECT_EQ(log, std::vector<std::string>{"still running"});
  EXPECT_EQ(OSTCBPrioTbl[15], nullptr);
  EXPECT_EQ(OSLockNesting, 0);
  // Deleting another task while locked is still done at once.
  ASSERT_EQ(kt_create(25, [] { kt_park(); }), OS_E_NONE);
  ASSERT_EQ(kt_create(16, [] {
    OSSchedLock();
    codes[0] = OSTaskDel(25);
    OSSchedUnlock();
    kt_park();
  }), OS_E_NONE);
  EXPECT_EQ(codes[0], OS_E_NONE);
  EXPECT_EQ(OSTCBPrioTbl[25], nullptr);
}

// In the delete's window a handler finds the task being deleted refused like a create
// under way: it cannot suspend a task that is about to be freed.
TEST_F(TaskTest, HandlerInTheDeleteWindowFindsThePriorityReserved) {
  host_start();
  static INT8U codes[3];
  ASSERT_EQ(kt_create(25, [] { kt_park(); }), OS_E_NONE);
  ASSERT_EQ(kt_create(20, [] {
    host_isr_at_unmask(1, [](void *) {
      OSIntEnter();
      OS_STK_DATA d;
      codes[0] = OSTaskSuspend(25);
      codes[1] = OSTaskStkChk(25, &d);
      codes[2] = OSTimeDlyResume(25);
      OSIntExit();
    });
    (void)OSTaskDel(25);
    kt_park();
  }), OS_E_NONE);
  EXPECT_EQ(codes[0], OS_E_TASK_MISSING);
  EXPECT_EQ(codes[1], OS_E_TASK_MISSING);
  EXPECT_EQ(codes[2], OS_E_TASK_MISSING);
  EXPECT_EQ(OSTCBPrioTbl[25], nullptr);
}
}  // namespace
