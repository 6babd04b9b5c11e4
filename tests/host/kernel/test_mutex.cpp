// Mutexes: the three-task inversion (bounded with a mutex, unbounded with a semaphore),
// nested mutexes released in both orders, an owner deleted or a waiter timing out while
// another waits, deletion with waiters, the refusals of every service in check order, and
// interrupts at every unmask point of the mutex services.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "kt_fixture.h"
#include "os_mutex_prio.h"

namespace {

struct MutexTest : LogSemTest {
  static inline OS_EVENT *go[4];  // one signal per role: the test posts to move a task on
  void SetUp() override {
    LogSemTest::SetUp();
    for (OS_EVENT *&g : go) g = OSSemCreate(0);
  }
  static void wait_go(unsigned i) {
    INT8U err;
    OSSemPend(go[i], 0, &err);
  }
  static void post_go(unsigned i) { ASSERT_EQ(OSSemPost(go[i]), OS_E_NONE); }
  static OS_EVENT *mutex(INT8U ceiling) {
    INT8U err = 0xEE;
    OS_EVENT *m = OSMutexCreate(ceiling, &err);
    EXPECT_EQ(err, OS_E_NONE);
    return m;
  }
  static void lock(OS_EVENT *m, const std::string &who) {
    INT8U err = 0xEE;
    OSMutexPend(m, 0, &err);
    log.push_back(who + (err == OS_E_NONE ? " has" : " err " + std::to_string(err)));
  }
  static void unlock(OS_EVENT *m, const std::string &who) {
    const INT8U err = OSMutexPost(m);
    log.push_back(who + (err == OS_E_NONE ? " releases" : " post err " + std::to_string(err)));
  }
};

// L (30) holds the lock when H (10) needs it; M (20) becomes ready, then L may go on. With
// the mutex, L runs at the ceiling (5) while H waits, so M cannot run before H has the lock;
// with a semaphore as the lock, M runs first and H waits for it too.
TEST_F(MutexTest, ThreeTaskInversionBoundedByTheMutexNotBySemaphore) {
  for (const bool use_mutex : {true, false}) {
    SCOPED_TRACE(use_mutex ? "mutex" : "semaphore");
    SetUp();  // a fresh kernel for each round
    static OS_EVENT *lk;
    static bool mtx;
    mtx = use_mutex;
    lk = mtx ? mutex(5) : OSSemCreate(1);
    auto take = [](const std::string &who) {
      if (mtx) {
        lock(lk, who);
      } else {
        INT8U err;
        OSSemPend(lk, 0, &err);
        log.push_back(who + " has");
      }
    };
    auto give = [](const std::string &who) {
      log.push_back(who + " releases");
      if (mtx) (void)OSMutexPost(lk); else (void)OSSemPost(lk);
    };
    ASSERT_EQ(kt_create(30, [=] { take("L"); wait_go(0); give("L"); kt_park(); }), OS_E_NONE);
    ASSERT_EQ(kt_create(20, [] { wait_go(1); log.push_back("M runs"); kt_park(); }), OS_E_NONE);
    ASSERT_EQ(kt_create(10, [=] { wait_go(2); take("H"); give("H"); kt_park(); }), OS_E_NONE);
    host_start();
    post_go(2);  // H asks for the lock and waits
    EXPECT_EQ(kt_tcb(10)->OSTCBStat, mtx ? OS_TS_MUTEX : OS_TS_SEM);
    if (mtx) {
      ASSERT_TRUE(OS_TCBIsReal(kt_tcb(5)));
      EXPECT_EQ(kt_tcb(5)->OSTCBId, 30u);  // L at the ceiling
      EXPECT_EQ(kt_tcb(5)->OSTCBMutexRaise, 25u);
      EXPECT_EQ(OSTCBPrioTbl[30], OS_TCB_PLACEHOLDER);  // its own priority reserved
    }
    // M and L become ready in the same interrupt: the more urgent of them runs first.
    kt_isr([] {
      (void)OSSemPost(go[1]);
      (void)OSSemPost(go[0]);
    });
    const std::vector<std::string> bounded{"L has", "L releases", "H has", "H releases", "M runs"};
    const std::vector<std::string> inverted{"L has", "M runs", "L releases", "H has", "H releases"};
    EXPECT_EQ(log, mtx ? bounded : inverted);
    if (mtx) {
      EXPECT_EQ(kt_tcb(30)->OSTCBId, 30u);  // L back at its own priority
      EXPECT_EQ(OSTCBPrioTbl[5], OS_TCB_PLACEHOLDER);
    }
    EXPECT_EQ(kt_invariants(), "");
  }
}

// L (30) holds A (ceiling 5) and B (ceiling 8); H1 (10) waits on B, H0 (6) on A. L runs at
// 8, then 5, and gets the right priority back at each release, in either order.
TEST_F(MutexTest, NestedMutexesReleasedInBothOrders) {
  for (const bool b_first : {true, false}) {
    SCOPED_TRACE(b_first ? "B then A" : "A then B");
    SetUp();  // a fresh kernel for each round
    static OS_EVENT *a, *b;
    static bool bf;
    bf = b_first;
    a = mutex(5);
    b = mutex(8);
    ASSERT_EQ(kt_create(30, [] {
      lock(a, "L");
      lock(b, "L");
      wait_go(0);
      unlock(bf ? b : a, "L");
      wait_go(0);
      unlock(bf ? a : b, "L");
      kt_park();
    }), OS_E_NONE);
    ASSERT_EQ(kt_create(10, [] { wait_go(1); lock(b, "H1"); unlock(b, "H1"); kt_park(); }), OS_E_NONE);
    ASSERT_EQ(kt_create(6, [] { wait_go(2); lock(a, "H0"); unlock(a, "H0"); kt_park(); }), OS_E_NONE);
    host_start();
    auto l_prio = [] {
      for (unsigned p = 0; p < OS_PRIO_COUNT; ++p)
        if (OS_TCBIsReal(OSTCBPrioTbl[p]) && OSTCBPrioTbl[p]->OSTCBId == 30) return p;
      return 255u;
    };
    EXPECT_EQ(l_prio(), 30u);
    post_go(1);
    EXPECT_EQ(l_prio(), 8u);
    post_go(2);
    EXPECT_EQ(l_prio(), 5u);
    EXPECT_EQ(kt_invariants(), "");
    post_go(0);  // the first release: the other mutex's waiter still raises L
    EXPECT_EQ(l_prio(), bf ? 5u : 8u);
    EXPECT_EQ(kt_invariants(), "");
    post_go(0);
    EXPECT_EQ(l_prio(), 30u);
    // A waiter more urgent than L after a release runs before L's post returns.
    const std::vector<std::string> want =
        bf ? std::vector<std::string>{"L has", "L has", "L releases", "H1 has", "H1 releases",
                                      "H0 has", "H0 releases", "L releases"}
           : std::vector<std::string>{"L has", "L has", "H0 has", "H0 releases", "L releases",
                                      "H1 has", "H1 releases", "L releases"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(OSTCBPrioTbl[5], OS_TCB_PLACEHOLDER);
    EXPECT_EQ(OSTCBPrioTbl[8], OS_TCB_PLACEHOLDER);
  }
}

// The raised owner is deleted while H waits: H owns the mutex at once and runs; the
// ceiling and the deleted task's own priority are back as they were before.
TEST_F(MutexTest, OwnerDeletedWhileAnUrgentTaskWaits) {
  static OS_EVENT *m;
  m = mutex(4);
  ASSERT_EQ(kt_create(30, [] { lock(m, "L"); wait_go(0); log.push_back("L ran again"); kt_park(); }),
            OS_E_NONE);
  ASSERT_EQ(kt_create(10, [] { wait_go(1); lock(m, "H"); wait_go(1); unlock(m, "H"); kt_park(); }),
            OS_E_NONE);
  host_start();
  post_go(1);
  ASSERT_TRUE(OS_TCBIsReal(kt_tcb(4)));
  EXPECT_EQ(OSTaskDel(30), OS_E_DEL_PLACEHOLDER);  // while raised it is named by the ceiling
  EXPECT_EQ(OSTaskDel(4), OS_E_NONE);
  EXPECT_EQ(log, (std::vector<std::string>{"L has", "H has"}));
  EXPECT_EQ(m->OSEventPtr, kt_tcb(10));
  EXPECT_EQ(OSTCBPrioTbl[4], OS_TCB_PLACEHOLDER);
  EXPECT_EQ(OSTCBPrioTbl[30], nullptr);
  EXPECT_EQ(kt_invariants(), "");
  post_go(1);
  EXPECT_EQ(m->OSEventPtr, m);  // free
  EXPECT_EQ(kt_create(30, [] {}), OS_E_NONE);  // the priority is free again
}

// W (40) owns B (ceiling 3), where X (20) waits: W runs at 3. W then waits on A (ceiling
// 2), owned by L (50): W, raised, is more urgent than L, so L runs at 2. Y (10) waits on A
// too. L releases A (by post, or deleted): A goes to W, the most urgent waiter at its
// raised priority, and Y, more urgent than W's own priority, raises W to 2 in turn.
TEST_F(MutexTest, RaisedWaiterRaisesTheOwnerAndTakesOverTheCeiling) {
  for (const bool by_delete : {false, true}) {
    SCOPED_TRACE(by_delete ? "owner deleted" : "owner posts");
    SetUp();
    static OS_EVENT *a, *b;
    a = mutex(2);
    b = mutex(3);
    ASSERT_EQ(kt_create(50, [] { lock(a, "L"); wait_go(0); unlock(a, "L"); kt_park(); }), OS_E_NONE);
    ASSERT_EQ(kt_create(40, [] { lock(b, "W"); wait_go(1); lock(a, "W"); kt_park(); }), OS_E_NONE);
    ASSERT_EQ(kt_create(20, [] { wait_go(2); lock(b, "X"); kt_park(); }), OS_E_NONE);
    ASSERT_EQ(kt_create(10, [] { wait_go(3); lock(a, "Y"); kt_park(); }), OS_E_NONE);
    host_start();
    post_go(2);
    EXPECT_EQ(kt_tcb(3)->OSTCBId, 40u);
    post_go(1);
    EXPECT_EQ(kt_tcb(2)->OSTCBId, 50u);  // raised through W's wait
    EXPECT_TRUE(kt_waits(a, 3));
    post_go(3);
    EXPECT_EQ(kt_invariants(), "");
    if (by_delete) {
      EXPECT_EQ(OSTaskDel(2), OS_E_NONE);
    } else {
      post_go(0);
    }
    EXPECT_EQ(a->OSEventPtr, OSTCBPrioTbl[2]);
    ASSERT_TRUE(OS_TCBIsReal(kt_tcb(2)));
    EXPECT_EQ(kt_tcb(2)->OSTCBId, 40u);
    EXPECT_EQ(kt_tcb(2)->OSTCBMutexRaise, 38u);
    EXPECT_EQ(OSTCBPrioTbl[3], OS_TCB_PLACEHOLDER);
    EXPECT_EQ(OSTCBPrioTbl[50], by_delete ? nullptr : kt_tcb(50));
    EXPECT_EQ(kt_invariants(), "");
  }
}

// H's wait times out: L comes down at once; a waiter less urgent than the owner raises
// nobody; a waiter deleted or re-prioritised settles the owner too.
TEST_F(MutexTest, OwnerFollowsItsWaiters) {
  static OS_EVENT *m;
  static INT8U h_err;
  m = mutex(3);
  ASSERT_EQ(kt_create(20, [] { lock(m, "L"); wait_go(0); unlock(m, "L"); kt_park(); }), OS_E_NONE);
  ASSERT_EQ(kt_create(10, [] { wait_go(1); OSMutexPend(m, 5, &h_err); kt_park(); }), OS_E_NONE);
  ASSERT_EQ(kt_create(40, [] { wait_go(2); lock(m, "W"); kt_park(); }), OS_E_NONE);
  host_start();
  post_go(2);  // W (40) waits: less urgent than L, no raise
  EXPECT_TRUE(OS_TCBIsReal(kt_tcb(20)));
  EXPECT_EQ(OSTCBPrioTbl[3], OS_TCB_PLACEHOLDER);
  post_go(1);  // H waits with a timeout: L at 3
  EXPECT_EQ(kt_tcb(3)->OSTCBId, 20u);
  host_tick(5);
  EXPECT_EQ(h_err, OS_E_TIMEOUT);
  EXPECT_EQ(kt_tcb(20)->OSTCBId, 20u);
  EXPECT_EQ(kt_invariants(), "");
  // W made more urgent than L raises it; made less urgent again, no longer.
  EXPECT_EQ(OSTaskChangePrio(40, 15), OS_E_NONE);
  EXPECT_EQ(kt_tcb(3)->OSTCBId, 20u);
  EXPECT_TRUE(kt_waits(m, 15));
  EXPECT_EQ(OSTaskChangePrio(15, 45), OS_E_NONE);
  EXPECT_EQ(kt_tcb(20)->OSTCBId, 20u);
  EXPECT_EQ(OSTaskChangePrio(45, 12), OS_E_NONE);
  EXPECT_EQ(kt_tcb(3)->OSTCBId, 20u);
  // The raised owner's own priority changes: it stays at the ceiling.
  EXPECT_EQ(OSTaskChangePrio(3, 25), OS_E_NONE);
  EXPECT_EQ(kt_tcb(3)->OSTCBMutexRaise, 22u);
  EXPECT_EQ(OSTCBPrioTbl[25], OS_TCB_PLACEHOLDER);
  EXPECT_EQ(OSTCBPrioTbl[20], nullptr);
  EXPECT_EQ(kt_invariants(), "");
  EXPECT_EQ(OSTaskDel(12), OS_E_NONE);  // the waiter deleted: the owner comes down
  EXPECT_EQ(kt_tcb(25)->OSTCBId, 20u);
  EXPECT_EQ(m->OSEventGrp, 0u);
  post_go(0);
  EXPECT_EQ(m->OSEventPtr, m);  // free
}

TEST_F(MutexTest, DeleteReadiesEveryWaiterAndFreesTheCeiling) {
  static OS_EVENT *m;
  static INT8U errs[2];
  m = mutex(2);
  ASSERT_EQ(kt_create(30, [] { lock(m, "L"); wait_go(0); log.push_back(std::to_string(OSMutexPost(m))); kt_park(); }),
            OS_E_NONE);
  ASSERT_EQ(kt_create(10, [] { OSMutexPend(m, 0, &errs[0]); kt_park(); }), OS_E_NONE);
  ASSERT_EQ(kt_create(11, [] { OSMutexPend(m, 0, &errs[1]); kt_park(); }), OS_E_NONE);
  host_start();  // 10 runs first and keeps it (parked); 11 and 30 wait
  EXPECT_EQ(errs[0], OS_E_NONE);
  INT8U err = 0xEE;
  EXPECT_EQ(OSMutexDel(m, OS_DEL_NO_PEND, &err), m);
  EXPECT_EQ(err, OS_E_TASK_WAITING);
  EXPECT_EQ(OSMutexDel(m, 7, &err), m);
  EXPECT_EQ(err, OS_E_OPT_INVALID);
  OS_EVENT *const free_before = OSEventFreeList;
  EXPECT_EQ(OSMutexDel(m, OS_DEL_ALWAYS, &err), nullptr);
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(errs[1], OS_E_PEND_DELETED);
  EXPECT_EQ(log, (std::vector<std::string>{"L err 15"}));
  EXPECT_EQ(OSTCBPrioTbl[2], nullptr);
  EXPECT_EQ(OSEventFreeList, m);
  EXPECT_EQ(m->OSEventPtr, free_before);
  EXPECT_EQ(m->OSEventType, OS_EVT_UNUSED);
  EXPECT_TRUE(OS_TCBIsReal(kt_tcb(10)));  // the owner is back at its own priority
  EXPECT_EQ(OSMutexPost(m), OS_E_EVENT_KIND);
}

TEST_F(MutexTest, RefusalsInCheckOrder) {
  static OS_EVENT *m, *other;
  INT8U err = 0xEE;
  // Create: interrupt level first, then the priority's range, then taken, then the pool.
  EXPECT_EQ(OSMutexCreate(64, &err), nullptr);
  EXPECT_EQ(err, OS_E_PRIO_INVALID);
  EXPECT_EQ(OSMutexCreate(OS_PRIO_CALLER, &err), nullptr);
  EXPECT_EQ(err, OS_E_PRIO_INVALID);
  EXPECT_EQ(OSMutexCreate(OS_CONF_TMR_PRIO, &err), nullptr);
  EXPECT_EQ(err, OS_E_PRIO_TAKEN);
  m = mutex(5);
  EXPECT_EQ(OSMutexCreate(5, &err), nullptr);
  EXPECT_EQ(err, OS_E_PRIO_TAKEN);
  std::vector<OS_EVENT *> fill;
  while (OSEventFreeList != nullptr) fill.push_back(OSSemCreate(0));
  EXPECT_EQ(OSMutexCreate(6, &err), nullptr);
  EXPECT_EQ(err, OS_E_NO_FREE_EVENT);
  EXPECT_EQ(OSTCBPrioTbl[6], nullptr);  // nothing reserved by the refused create
  other = fill.front();  // a semaphore
  static INT8U codes[16];
  ASSERT_EQ(kt_create(3, [] {  // more urgent than the ceiling
    OSMutexPend(m, 0, &codes[0]);
    (void)OSMutexAccept(m, &codes[1]);
    OSSchedLock();
    OSMutexPend(m, 0, &codes[15]);  // the lock before the ceiling
    OSSchedUnlock();
    kt_park();
  }), OS_E_NONE);
  ASSERT_EQ(kt_create(20, [] {
    OSMutexPend(other, 0, &codes[2]);
    codes[3] = OSMutexPost(other);
    (void)OSMutexAccept(other, &codes[4]);
    codes[5] = OSMutexPost(m);  // free: not the owner
    OSMutexPend(m, 0, &codes[6]);
    OSMutexPend(m, 0, &codes[7]);  // its own
    codes[8] = OSMutexAccept(m, &codes[9]) ? 1 : 0;
    OSSchedLock();
    OSMutexPend(m, 0, &codes[10]);
    OSSchedUnlock();
    wait_go(0);
    codes[11] = OSMutexPost(m);
    kt_park();
  }), OS_E_NONE);
  ASSERT_EQ(kt_create(21, [] {
    codes[12] = OSMutexAccept(m, &codes[13]) ? 1 : 0;  // 20 owns it
    codes[14] = OSMutexPost(m);
    kt_park();
  }), OS_E_NONE);
  host_start();
  EXPECT_EQ(codes[0], OS_E_MUTEX_CEILING);
  EXPECT_EQ(codes[1], OS_E_MUTEX_CEILING);
  EXPECT_EQ(codes[15], OS_E_PEND_LOCKED);
  EXPECT_EQ(codes[2], OS_E_EVENT_KIND);
  EXPECT_EQ(codes[3], OS_E_EVENT_KIND);
  EXPECT_EQ(codes[4], OS_E_EVENT_KIND);
  EXPECT_EQ(codes[5], OS_E_MUTEX_NOT_OWNER);
  EXPECT_EQ(codes[6], OS_E_NONE);
  EXPECT_EQ(codes[7], OS_E_MUTEX_OWNED);
  EXPECT_EQ(codes[8], 0);
  EXPECT_EQ(codes[9], OS_E_MUTEX_OWNED);
  EXPECT_EQ(codes[10], OS_E_PEND_LOCKED);
  EXPECT_EQ(codes[12], 0);
  EXPECT_EQ(codes[13], OS_E_MUTEX_BUSY);
  EXPECT_EQ(codes[14], OS_E_MUTEX_NOT_OWNER);
  // At interrupt level (the interrupted task is idle, which owns nothing). Each call also
  // meets the refusals checked after the one it reports: the kind comes first, then the
  // level, then the create's priority and the delete's option.
  static INT8U isr[12];
  static OS_EVENT *isr_created;
  kt_isr([] {
    OSMutexPend(m, 0, &isr[0]);
    isr[1] = OSMutexPost(m);
    (void)OSMutexAccept(m, &isr[2]);
    (void)OSMutexDel(m, 7, &isr[3]);
    isr_created = OSMutexCreate(64, &isr[4]);
    OS_MUTEX_DATA d;
    isr[5] = OSMutexQuery(m, &d);
    OSMutexPend(other, 0, &isr[6]);
    isr[7] = OSMutexPost(other);
    (void)OSMutexAccept(other, &isr[8]);
    (void)OSMutexDel(other, 7, &isr[9]);
  });
  EXPECT_EQ(isr[0], OS_E_PEND_IN_ISR);
  EXPECT_EQ(isr[1], OS_E_MUTEX_IN_ISR);
  EXPECT_EQ(isr[2], OS_E_MUTEX_IN_ISR);
  EXPECT_EQ(isr[3], OS_E_DEL_IN_ISR);
  EXPECT_EQ(isr_created, nullptr);
  EXPECT_EQ(isr[4], OS_E_CREATE_IN_ISR);
  EXPECT_EQ(isr[5], OS_E_NONE);
  for (unsigned i = 6; i < 10; ++i) EXPECT_EQ(isr[i], OS_E_EVENT_KIND) << i;
  EXPECT_EQ(OSMutexDel(other, OS_DEL_ALWAYS, &err), other);
  EXPECT_EQ(err, OS_E_EVENT_KIND);
  EXPECT_EQ(OSMutexDel(m, 7, &err), m);  // the option before the waiters
  EXPECT_EQ(err, OS_E_OPT_INVALID);
  OS_MUTEX_DATA d{};
  EXPECT_EQ(OSMutexQuery(other, &d), OS_E_EVENT_KIND);
  ASSERT_EQ(OSMutexQuery(m, &d), OS_E_NONE);
  EXPECT_EQ(d.OSValue, 0u);
  EXPECT_EQ(d.OSOwnerPrio, 20u);
  EXPECT_EQ(d.OSMutexPIP, 5u);
  EXPECT_EQ(d.OSEventGrp, 0u);
  post_go(0);
  EXPECT_EQ(codes[11], OS_E_NONE);
  ASSERT_EQ(OSMutexQuery(m, &d), OS_E_NONE);
  EXPECT_EQ(d.OSValue, 1u);
  EXPECT_EQ(d.OSOwnerPrio, OS_PRIO_CALLER);
}

// An interrupt at each unmask point of the mutex services (pend that waits, post that
// hands over, their fast paths, accept, delete) finds the structures consistent, and may
// itself post the signal that moves a task on.
TEST_F(MutexTest, InterruptsAtEveryUnmaskPoint) {
  static OS_EVENT *m;
  static std::string broken;
  static unsigned fired;
  unsigned n = 1;
  for (;; ++n) {  // until the services have no unmask point left
    SCOPED_TRACE("interrupt at unmask point " + std::to_string(n));
    SetUp();  // a fresh kernel for each round
    broken.clear();
    fired = 0;
    m = mutex(4);
    ASSERT_EQ(kt_create(30, [] {
      lock(m, "L");
      wait_go(0);
      unlock(m, "L");
      INT8U err;
      (void)OSMutexAccept(m, &err);
      (void)OSMutexPost(m);
      kt_park();
    }), OS_E_NONE);
    ASSERT_EQ(kt_create(10, [] { wait_go(1); lock(m, "H"); unlock(m, "H"); kt_park(); }), OS_E_NONE);
    host_start();
    host_isr_at_unmask(n, [](void *) {
      OSIntEnter();
      fired++;
      broken += kt_invariants();
      (void)OSSemPost(go[0]);  // L may release at any point
      OSIntExit();
    });
    post_go(1);
    post_go(0);
    host_isr_at_unmask(0, nullptr);
    EXPECT_EQ(broken, "");
    INT8U err;
    EXPECT_EQ(OSMutexDel(m, OS_DEL_ALWAYS, &err), nullptr);
    EXPECT_EQ(kt_invariants(), "");
    EXPECT_EQ(OSTCBPrioTbl[4], nullptr);
    EXPECT_EQ(kt_tcb(30)->OSTCBMutexRaise, 0u);
    if (fired == 0) break;
  }
  EXPECT_GT(n, 8u);
}

// The contended pend and post run in steps with interrupts let in between (the scheduler
// held): a handler at each of their unmask points finds the structures consistent (only
// the tasks being settled may lag) and may change what the steps work on: the owner's or
// the waiter's priority (its settle makes the steps start again), the moving owner
// suspended (and resumed in the same window, or later by the test), a more urgent task
// readied (it runs once the service lets go).
// Afterwards H got the mutex, everybody is back at its own priority and the mutex is free.
TEST_F(MutexTest, HandlersInsideTheStepsOfPendAndPost) {
  static OS_EVENT *m;
  static std::string broken;
  static unsigned fired;
  static OS_TCB *tl, *th;
  static unsigned act;
  static bool held_back;  // a handler suspended L before it released
  static void (*const acts[])() = {
      [] {},
      [] {  // the owner's own priority, toggled between 30 and 25
        const INT8U now = tl->OSTCBPrio;
        const unsigned own = now + tl->OSTCBMutexRaise;
        EXPECT_EQ(OSTaskChangePrio(now, own == 30 ? 25 : 30), OS_E_NONE);
      },
      [] {  // the waiter's, toggled between 10 and 11
        const INT8U now = th->OSTCBPrio;
        EXPECT_EQ(OSTaskChangePrio(now, now == 10 ? 11 : 10), OS_E_NONE);
      },
      [] {  // the owner suspended and resumed in the same window
        const INT8U now = tl->OSTCBPrio;
        EXPECT_EQ(OSTaskSuspend(now), OS_E_NONE);
        EXPECT_EQ(OSTaskResume(now), OS_E_NONE);
      },
      [] { (void)OSSemPost(go[2]); },  // readies X (2)
      [] {  // the owner suspended (the test resumes it)
        EXPECT_EQ(OSTaskSuspend(tl->OSTCBPrio), OS_E_NONE);
        held_back = std::find(log.begin(), log.end(), "L releases") == log.end();
      },
  };
  for (act = 0; act < std::size(acts); ++act) {
    unsigned n = 1;
    for (;; ++n) {
      SCOPED_TRACE("action " + std::to_string(act) + ", interrupt at unmask point " + std::to_string(n));
      SetUp();
      broken.clear();
      fired = 0;
      held_back = false;
      m = mutex(4);
      ASSERT_EQ(kt_create(30, [] { lock(m, "L"); wait_go(0); unlock(m, "L"); kt_park(); }), OS_E_NONE);
      ASSERT_EQ(kt_create(10, [] { wait_go(1); lock(m, "H"); unlock(m, "H"); kt_park(); }), OS_E_NONE);
      ASSERT_EQ(kt_create(2, [] { wait_go(2); log.push_back("X"); kt_park(); }), OS_E_NONE);
      tl = kt_tcb(30);
      th = kt_tcb(10);
      host_start();
      host_isr_at_unmask(n, [](void *) {
        OSIntEnter();
        fired++;
        broken += kt_invariants();
        acts[act]();
        broken += kt_invariants();
        OSIntExit();
      });
      post_go(1);  // H waits, L raised
      post_go(0);  // L releases to H, comes down
      host_isr_at_unmask(0, nullptr);
      broken += kt_invariants();
      if (held_back) {  // suspended before its post returned: it has not run since
        EXPECT_TRUE(std::find(log.begin(), log.end(), "L releases") == log.end());
      }
      if (act == 5 && (tl->OSTCBStat & OS_TS_SUSPENDED) != 0u) {
        ASSERT_EQ(OSTaskResume(tl->OSTCBPrio), OS_E_NONE);
      }
      EXPECT_EQ(broken, "");
      EXPECT_EQ(kt_invariants(), "");
      std::vector<std::string> got;
      for (const std::string &e : log) {
        if (e != "X") got.push_back(e);
      }
      EXPECT_EQ(got, (std::vector<std::string>{"L has", "H has", "H releases", "L releases"}));
      EXPECT_EQ(m->OSEventPtr, m);
      EXPECT_EQ(tl->OSTCBMutexRaise, 0u);
      EXPECT_EQ(th->OSTCBMutexRaise, 0u);
      EXPECT_EQ(tl->OSTCBMutexHeld | th->OSTCBMutexHeld, 0u);
      EXPECT_EQ(OSMutexBusy, nullptr);
      if (fired == 0) break;
    }
    EXPECT_GT(n, 12u);
  }
}

// H (10) pends on the mutex L (30) holds; a handler at each unmask point of the pend, while
// H is not yet on the wait list, moves H above the ceiling (to 3) and suspends it. The pend
// is then refused, and H must not go on until it is resumed.
TEST_F(MutexTest, CallerMovedAboveTheCeilingAndSuspendedInsideItsPend) {
  static OS_EVENT *m;
  static OS_TCB *th;
  static bool moved, fired;
  unsigned moves = 0;
  for (unsigned n = 1;; ++n) {
    SCOPED_TRACE("interrupt at unmask point " + std::to_string(n));
    SetUp();
    moved = fired = false;
    m = mutex(4);
    ASSERT_EQ(kt_create(30, [] { lock(m, "L"); wait_go(0); unlock(m, "L"); kt_park(); }), OS_E_NONE);
    ASSERT_EQ(kt_create(10, [] { wait_go(1); lock(m, "H"); kt_park(); }), OS_E_NONE);
    th = kt_tcb(10);
    host_start();
    host_isr_at_unmask(n, [](void *) {
      OSIntEnter();
      fired = true;
      if (OSTCBCur == th && th->OSTCBPrio == 10 && !kt_waits(m, 10)) {
        moved = OSTaskChangePrio(10, 3) == OS_E_NONE && OSTaskSuspend(3) == OS_E_NONE;
      }
      OSIntExit();
    });
    post_go(1);
    host_isr_at_unmask(0, nullptr);
    EXPECT_EQ(kt_invariants(), "");
    if (!moved) {
      EXPECT_EQ(log, (std::vector<std::string>{"L has"}));  // H waits
      if (!fired) break;
      continue;
    }
    moves++;
    EXPECT_EQ(log, (std::vector<std::string>{"L has"}));  // suspended: H has not gone on
    ASSERT_EQ(OSTaskResume(3), OS_E_NONE);
    EXPECT_EQ(log, (std::vector<std::string>{"L has", "H err " + std::to_string(OS_E_MUTEX_CEILING)}));
    ASSERT_LT(n, 20u);
  }
  EXPECT_GT(moves, 0u);
}

// The other paths that bring an owner down in steps: a waiter's timeout and the delete of
// the mutex while a task waits. A handler at each of their unmask points changes the
// owner's own priority or does nothing; the structures hold throughout, and L ends at its
// own priority, the ceiling free.
TEST_F(MutexTest, HandlersInsideTheStepsOfTimeoutAndDelete) {
  static OS_EVENT *m;
  static std::string broken;
  static unsigned fired;
  static OS_TCB *tl;
  static bool change;
  for (const bool with_change : {false, true}) {
    change = with_change;
    unsigned n = 1;
    for (;; ++n) {
      SCOPED_TRACE(std::string(change ? "priority change" : "nothing") + ", interrupt at unmask point " +
                   std::to_string(n));
      SetUp();
      broken.clear();
      fired = 0;
      m = mutex(4);
      ASSERT_EQ(kt_create(30, [] { lock(m, "L"); wait_go(0); kt_park(); }), OS_E_NONE);
      ASSERT_EQ(kt_create(10, [] {
        wait_go(1);
        INT8U err = 0xEE;
        OSMutexPend(m, 3, &err);  // times out: L owns it
        log.push_back("H " + std::to_string(err));
        kt_park();
      }), OS_E_NONE);
      ASSERT_EQ(kt_create(12, [] { wait_go(2); lock(m, "M"); kt_park(); }), OS_E_NONE);
      tl = kt_tcb(30);
      host_start();
      host_isr_at_unmask(n, [](void *) {
        OSIntEnter();
        fired++;
        broken += kt_invariants();
        if (change) {
          const INT8U now = tl->OSTCBPrio;
          EXPECT_EQ(OSTaskChangePrio(now, now + tl->OSTCBMutexRaise == 30 ? 25 : 30), OS_E_NONE);
          broken += kt_invariants();
        }
        OSIntExit();
      });
      post_go(1);   // H waits, L raised
      host_tick(4);  // H's wait times out, L comes down
      post_go(2);   // M waits, L raised again
      INT8U err = 0xEE;
      EXPECT_EQ(OSMutexDel(m, OS_DEL_ALWAYS, &err), nullptr);  // M readied, L down
      host_isr_at_unmask(0, nullptr);
      EXPECT_EQ(err, OS_E_NONE);
      EXPECT_EQ(broken, "");
      EXPECT_EQ(kt_invariants(), "");
      EXPECT_EQ(log, (std::vector<std::string>{"L has", "H 10", "M err 15"}));
      EXPECT_EQ(tl->OSTCBMutexRaise, 0u);
      EXPECT_EQ(tl->OSTCBMutexHeld, 0u);
      EXPECT_EQ(OSTCBPrioTbl[4], nullptr);
      EXPECT_EQ(OSMutexBusy, nullptr);
      if (fired == 0) break;
    }
    EXPECT_GT(n, 10u);
  }
}

}  // namespace
