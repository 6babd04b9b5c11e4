// Object deletion and aborted waits: semaphores, queues and flag groups deleted with and
// without waiters, waits aborted one or all at a time, from tasks and interrupts, waiters
// suspended or timed out meanwhile; the refusals in check order; an interrupt at every
// unmask point of each service; semaphore accept, query and set.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel_pools.h"
#include "kt_fixture.h"

namespace {

using Log = std::vector<std::string>;

// The free lists' lengths and heads: what a refused service must leave as it was, and
// what a delete must give back.
struct Pools {
  unsigned events = 0, qs = 0, grps = 0;
  const void *event_head = nullptr, *q_head = nullptr, *grp_head = nullptr;
  bool operator==(const Pools &) const = default;
};
Pools pools() {
  Pools p;
  p.events = kernel_pools::free_events();
  p.qs = kernel_pools::free_qs();
  p.grps = kernel_pools::free_grps();
  p.event_head = OSEventFreeList;
  p.q_head = OSQFreeList;
  p.grp_head = OSFlagFreeList;
  return p;
}

bool flag_waits(const OS_FLAG_GRP *g, INT8U prio) {
  if (g->OSFlagType != OS_EVT_FLAG) return false;  // a free group's link is the free list's
  for (auto *n = static_cast<const OS_FLAG_NODE *>(g->OSFlagWaitList); n != nullptr;
       n = static_cast<const OS_FLAG_NODE *>(n->OSFlagNodeNext))
    if (static_cast<const OS_TCB *>(n->OSFlagNodeTCB)->OSTCBPrio == prio) return true;
  return false;
}

// One kind of object, driven the same way: create, a pend that yields (code, value), post
// (readies waiters), delete, abort, whether a priority waits on it, and what a deleted one
// gives back to which pool.
struct Kind {
  const char *name;
  void *(*create)();
  INT8U (*pend)(void *obj, INT32U timeout, std::uintptr_t &got);
  void (*post)(void *obj);
  void *(*del)(void *obj, INT8U opt, INT8U *perr);
  INT8U (*abort)(void *obj, INT8U opt, INT8U *perr);
  bool (*waits)(const void *obj, INT8U prio);
  bool (*is_free)(const void *obj);
  Pools (*freed)(Pools now, const void *obj);  // the pools once obj, alive now, is deleted
};

void *q_store[2][4];
unsigned q_next;  // the storage the next queue gets

const Kind kKinds[] = {
    {"Sem", [] { return static_cast<void *>(OSSemCreate(0)); },
     [](void *o, INT32U t, std::uintptr_t &got) {
       INT8U err = 0xEE;
       OSSemPend(static_cast<OS_EVENT *>(o), t, &err);
       got = 0;
       return err;
     },
     [](void *o) { (void)OSSemPost(static_cast<OS_EVENT *>(o)); },
     [](void *o, INT8U opt, INT8U *perr) { return static_cast<void *>(OSSemDel(static_cast<OS_EVENT *>(o), opt, perr)); },
     [](void *o, INT8U opt, INT8U *perr) { return OSSemPendAbort(static_cast<OS_EVENT *>(o), opt, perr); },
     [](const void *o, INT8U p) { return kt_waits(static_cast<const OS_EVENT *>(o), p); },
     [](const void *o) { return static_cast<const OS_EVENT *>(o)->OSEventType == OS_EVT_UNUSED; },
     [](Pools p, const void *o) {
       p.events++;
       p.event_head = o;
       return p;
     }},
    {"Q", [] { return static_cast<void *>(OSQCreate(q_store[q_next++ % 2], 4)); },
     [](void *o, INT32U t, std::uintptr_t &got) {
       INT8U err = 0xEE;
       got = reinterpret_cast<std::uintptr_t>(OSQPend(static_cast<OS_EVENT *>(o), t, &err));
       return err;
     },
     [](void *o) { (void)OSQPost(static_cast<OS_EVENT *>(o), reinterpret_cast<void *>(std::uintptr_t{7})); },
     [](void *o, INT8U opt, INT8U *perr) { return static_cast<void *>(OSQDel(static_cast<OS_EVENT *>(o), opt, perr)); },
     [](void *o, INT8U opt, INT8U *perr) { return OSQPendAbort(static_cast<OS_EVENT *>(o), opt, perr); },
     [](const void *o, INT8U p) { return kt_waits(static_cast<const OS_EVENT *>(o), p); },
     [](const void *o) { return static_cast<const OS_EVENT *>(o)->OSEventType == OS_EVT_UNUSED; },
     [](Pools p, const void *o) {
       p.events++;
       p.event_head = o;
       p.qs++;
       p.q_head = static_cast<const OS_EVENT *>(o)->OSEventPtr;
       return p;
     }},
    {"Flag", [] { return static_cast<void *>(OSFlagCreate(0)); },
     [](void *o, INT32U t, std::uintptr_t &got) {
       INT8U err = 0xEE;
       got = OSFlagPend(static_cast<OS_FLAG_GRP *>(o), 0x0001, OS_FLAG_WAIT_SET_ANY | OS_FLAG_CONSUME, t, &err);
       return err;
     },
     [](void *o) {
       INT8U err;
       (void)OSFlagPost(static_cast<OS_FLAG_GRP *>(o), 0x0001, OS_FLAG_SET, &err);
     },
     [](void *o, INT8U opt, INT8U *perr) { return static_cast<void *>(OSFlagDel(static_cast<OS_FLAG_GRP *>(o), opt, perr)); },
     [](void *o, INT8U opt, INT8U *perr) { return OSFlagPendAbort(static_cast<OS_FLAG_GRP *>(o), opt, perr); },
     [](const void *o, INT8U p) { return flag_waits(static_cast<const OS_FLAG_GRP *>(o), p); },
     [](const void *o) { return static_cast<const OS_FLAG_GRP *>(o)->OSFlagType == OS_EVT_UNUSED; },
     [](Pools p, const void *o) {
       p.grps++;
       p.grp_head = o;
       return p;
     }},
};

struct DelKindTest : KernelTest, ::testing::WithParamInterface<Kind> {
  static inline Log log;
  static inline void *obj = nullptr;
  static inline const Kind *kind = nullptr;

  void SetUp() override {
    KernelTest::SetUp();
    log.clear();
    q_next = 0;
    kind = &GetParam();
    obj = kind->create();
    ASSERT_NE(obj, nullptr);
    host_start();
  }
  // A task that pends on obj with the timeout given, logs "prio:err:value" and parks.
  static Body waiter(INT32U timeout = 0) {
    return [timeout] {
      std::uintptr_t got = 0xEE;
      const INT8U err = kind->pend(obj, timeout, got);
      const OS_TCB *me = OSTCBCur;
      log.push_back(std::to_string(me->OSTCBPrio) + ":" + std::to_string(err) + ":" + std::to_string(got));
      if (me->OSTCBStat != OS_TS_READY || me->OSTCBStatPend != OS_PEND_OK || me->OSTCBEventPtr != nullptr ||
          me->OSTCBFlagNode != nullptr || me->OSTCBMsg != nullptr)
        log.push_back("wait state left behind");
      kt_park();
    };
  }
  static void del_ok(INT8U opt) {
    INT8U err = 0xEE;
    EXPECT_EQ(kind->del(obj, opt, &err), nullptr);
    EXPECT_EQ(err, OS_E_NONE);
  }
};

std::string kind_name(const ::testing::TestParamInfo<Kind> &info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Kinds, DelKindTest, ::testing::ValuesIn(kKinds), kind_name);

TEST_P(DelKindTest, DeleteReturnsTheBlockToItsPoolAndADeletedObjectIsRefused) {
  for (INT8U opt : {OS_DEL_NO_PEND, OS_DEL_ALWAYS}) {
    SCOPED_TRACE(int(opt));
    const Pools freed = kind->freed(pools(), obj);
    void *const deleted = obj;
    del_ok(opt);
    EXPECT_EQ(pools(), freed);
    EXPECT_TRUE(kind->is_free(deleted));
    EXPECT_EQ(kt_invariants(), "");
    // Deleted: every service refuses it as not of its kind.
    INT8U err = 0xEE;
    EXPECT_EQ(kind->del(deleted, OS_DEL_ALWAYS, &err), deleted);
    EXPECT_EQ(err, OS_E_EVENT_KIND);
    EXPECT_EQ(kind->abort(deleted, OS_PEND_OPT_BROADCAST, &err), 0u);
    EXPECT_EQ(err, OS_E_EVENT_KIND);
    EXPECT_EQ(pools(), freed);
    // The next create hands the same block out again, as good as new.
    obj = kind->create();
    EXPECT_EQ(obj, deleted);
    ASSERT_EQ(kt_create(10, waiter()), OS_E_NONE);
    kind->post(obj);
    EXPECT_EQ(log.back().substr(0, 5), "10:0:");
    ASSERT_EQ(OSTaskDel(10), OS_E_NONE);
  }
}

TEST_P(DelKindTest, DeleteAlwaysReadiesEveryWaiterMostUrgentFirst) {
  ASSERT_EQ(kt_create(30, waiter()), OS_E_NONE);
  ASSERT_EQ(kt_create(12, waiter(500)), OS_E_NONE);
  ASSERT_EQ(kt_create(40, waiter()), OS_E_NONE);
  ASSERT_EQ(OSTaskSuspend(40), OS_E_NONE);  // while it waits
  const Pools before = pools();
  const Pools freed = kind->freed(before, obj);
  void *const deleted = obj;
  // Refused while they wait, with nothing changed.
  INT8U err = 0xEE;
  EXPECT_EQ(kind->del(obj, OS_DEL_NO_PEND, &err), obj);
  EXPECT_EQ(err, OS_E_TASK_WAITING);
  EXPECT_EQ(pools(), before);
  EXPECT_TRUE(kind->waits(obj, 12) && kind->waits(obj, 30) && kind->waits(obj, 40));
  del_ok(OS_DEL_ALWAYS);
  // The readied ones ran before the delete returned, most urgent first; the timeout of 12
  // was cancelled.
  EXPECT_EQ(log, (Log{"12:15:0", "30:15:0"}));
  EXPECT_EQ(pools(), freed);
  // The suspended waiter is off the list with its outcome recorded, and stays suspended.
  const OS_TCB *t40 = kt_tcb(40);
  EXPECT_EQ(t40->OSTCBStat, OS_TS_SUSPENDED);
  EXPECT_EQ(t40->OSTCBStatPend, OS_PEND_DEL);
  EXPECT_EQ(t40->OSTCBEventPtr, nullptr);
  EXPECT_EQ(t40->OSTCBFlagNode, nullptr);
  EXPECT_EQ(t40->OSTCBDly, 0u);
  EXPECT_FALSE(kt_ready(40));
  EXPECT_FALSE(kind->waits(deleted, 40));
  EXPECT_EQ(kt_invariants(), "");
  // Resumed, it reports the delete, though the block may serve another object by now.
  obj = kind->create();
  EXPECT_EQ(obj, deleted);
  ASSERT_EQ(OSTaskResume(40), OS_E_NONE);
  EXPECT_EQ(log, (Log{"12:15:0", "30:15:0", "40:15:0"}));
  EXPECT_FALSE(kind->waits(obj, 40));
}

// With the scheduler locked by the deleting task, the readied waiters run at its unlock.
TEST_P(DelKindTest, WaitersReadiedUnderTheLockRunAtTheUnlock) {
  ASSERT_EQ(kt_create(12, waiter()), OS_E_NONE);
  ASSERT_EQ(kt_create(14, waiter()), OS_E_NONE);
  ASSERT_EQ(kt_create(20, [] {
    OSSchedLock();
    INT8U err = 0xEE;
    (void)kind->abort(obj, OS_PEND_OPT_NONE, &err);
    (void)kind->del(obj, OS_DEL_ALWAYS, &err);
    log.push_back("20 unlocks");
    OSSchedUnlock();
    log.push_back("20 on");
    kt_park();
  }), OS_E_NONE);
  EXPECT_EQ(log, (Log{"20 unlocks", "12:14:0", "14:15:0", "20 on"}));
}

// A waiter whose timeout ran out just before the delete, and which has not run since, is
// still on the list: the delete ends its wait too, so its pend reports the delete and never
// looks at the block again, which meanwhile serves a new object.
TEST_P(DelKindTest, AWaiterThatTimedOutButHasNotRunReportsTheDelete) {
  static void *renewed;
  ASSERT_EQ(kt_create(20, waiter(1)), OS_E_NONE);
  ASSERT_EQ(kt_create(10, [] {
    OSTimeDly(1);  // ends at the tick that times 20 out; 10 runs first
    log.push_back("10 runs, 20 waits: " + std::to_string(kind->waits(obj, 20)));
    INT8U err = 0xEE;
    (void)kind->del(obj, OS_DEL_NO_PEND, &err);
    log.push_back("no-pend delete: " + std::to_string(err));
    (void)kind->del(obj, OS_DEL_ALWAYS, &err);
    renewed = kind->create();
    log.push_back("same block: " + std::to_string(renewed == obj));
    obj = renewed;
    std::uintptr_t got;
    (void)kind->pend(obj, 0, got);  // waits on the new object
    kt_park();
  }), OS_E_NONE);
  host_tick(1);
  EXPECT_EQ(log, (Log{"10 runs, 20 waits: 1", "no-pend delete: 73", "same block: 1", "20:15:0"}));
  EXPECT_TRUE(kind->waits(renewed, 10));
  EXPECT_FALSE(kind->waits(renewed, 20));
}

TEST_P(DelKindTest, AbortReadiesTheMostUrgentWaiterOrAllOfThem) {
  ASSERT_EQ(kt_create(30, waiter()), OS_E_NONE);
  ASSERT_EQ(kt_create(12, waiter(500)), OS_E_NONE);
  ASSERT_EQ(kt_create(20, waiter()), OS_E_NONE);
  const Pools before = pools();
  INT8U err = 0xEE;
  EXPECT_EQ(kind->abort(obj, OS_PEND_OPT_NONE, &err), 1u);
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(log, (Log{"12:14:0"}));
  EXPECT_EQ(kind->abort(obj, OS_PEND_OPT_BROADCAST, &err), 2u);
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(log, (Log{"12:14:0", "20:14:0", "30:14:0"}));
  // Nobody waits: nothing to end, and no refusal.
  err = 0xEE;
  EXPECT_EQ(kind->abort(obj, OS_PEND_OPT_BROADCAST, &err), 0u);
  EXPECT_EQ(err, OS_E_NONE);
  // The object is untouched and serves the next wait.
  EXPECT_EQ(pools(), before);
  ASSERT_EQ(kt_create(15, waiter()), OS_E_NONE);
  kind->post(obj);
  EXPECT_EQ(log.back().substr(0, 5), "15:0:");
}

TEST_P(DelKindTest, AbortFromAnInterruptSwitchesOnItsExitAndCountsASuspendedWaiter) {
  static INT8U ended, err;
  ASSERT_EQ(kt_create(10, waiter()), OS_E_NONE);
  ASSERT_EQ(kt_create(11, waiter()), OS_E_NONE);
  ASSERT_EQ(OSTaskSuspend(10), OS_E_NONE);
  kt_isr([] {
    ended = kind->abort(obj, OS_PEND_OPT_NONE, &err);
    log.push_back("in the handler");
  });
  EXPECT_EQ(ended, 1u);  // 10, the most urgent, though suspended
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(kt_tcb(10)->OSTCBStatPend, OS_PEND_ABORT);
  EXPECT_FALSE(kind->waits(obj, 10));
  kt_isr([] { ended = kind->abort(obj, OS_PEND_OPT_BROADCAST, &err); });
  EXPECT_EQ(ended, 1u);
  EXPECT_EQ(log, (Log{"in the handler", "11:14:0"}));  // 11 ran once the handler ended
  ASSERT_EQ(OSTaskResume(10), OS_E_NONE);
  EXPECT_EQ(log, (Log{"in the handler", "11:14:0", "10:14:0"}));
}

// An interrupt at each unmask point of each service, in a task 30 that ends the waits of
// 20 and 40: it checks what holds at that instant, posts and aborts the object (refused
// once it is deleted) and wakes task 5, which deletes task 30, the caller, inside its
// service. Whatever point it hits, nothing waits on a deleted object and every block is
// back in its pool.
TEST_P(DelKindTest, InterruptAtEveryUnmaskPointOfEachService) {
  struct Call {
    const char *what;
    bool del;
    INT8U opt;
  };
  static const Call calls[] = {{"delete always", true, OS_DEL_ALWAYS},
                               {"delete no-pend", true, OS_DEL_NO_PEND},
                               {"abort one", false, OS_PEND_OPT_NONE},
                               {"abort all", false, OS_PEND_OPT_BROADCAST}};
  static OS_EVENT *wake;
  static const Call *call;
  static unsigned arm;
  static bool fired;
  static std::string inside;
  for (const Call &c : calls) {
    for (arm = 1;; ++arm) {
      SCOPED_TRACE(std::string(c.what) + " at unmask point " + std::to_string(arm));
      kt_boot();
      log.clear();
      obj = kind->create();
      wake = OSSemCreate(0);
      host_start();
      call = &c;
      fired = false;
      inside.clear();
      ASSERT_EQ(kt_create(5, [] {
        INT8U err;
        OSSemPend(wake, 0, &err);
        log.push_back("5 deletes 30: " + std::to_string(OSTaskDel(30)));
        kt_park();
      }), OS_E_NONE);
      ASSERT_EQ(kt_create(20, waiter()), OS_E_NONE);
      ASSERT_EQ(kt_create(40, waiter()), OS_E_NONE);
      const Pools before = pools();
      const Pools freed = kind->freed(before, obj);
      void *const target = obj;
      ASSERT_EQ(kt_create(30, [] {
        host_isr_at_unmask(arm, [](void *) {
          OSIntEnter();
          fired = true;
          inside = kt_published_consistent();
          kind->post(obj);
          INT8U err;
          (void)kind->abort(obj, OS_PEND_OPT_BROADCAST, &err);
          (void)OSSemPost(wake);
          OSIntExit();
        });
        INT8U err = 0xEE;
        if (call->del) {
          (void)kind->del(obj, call->opt, &err);
        } else {
          (void)kind->abort(obj, call->opt, &err);
        }
        host_isr_at_unmask(0, nullptr);
        log.push_back("30 done: " + std::to_string(err));
        kt_park();
      }), OS_E_NONE);
      host_isr_at_unmask(0, nullptr);
      EXPECT_EQ(inside, "");
      EXPECT_EQ(kt_invariants(), "");
      const bool deleted = c.del && c.opt == OS_DEL_ALWAYS;
      EXPECT_EQ(kind->is_free(target), deleted);
      EXPECT_EQ(pools(), deleted ? freed : before);
      // The interrupt ends every wait; without it the refused delete leaves both, the
      // abort of the most urgent waiter leaves 40.
      const bool keeps_20 = !fired && c.del && c.opt == OS_DEL_NO_PEND;
      const bool keeps_40 = keeps_20 || (!fired && !c.del && c.opt == OS_PEND_OPT_NONE);
      EXPECT_EQ(kind->waits(target, 20), keeps_20);
      EXPECT_EQ(kind->waits(target, 40), keeps_40);
      if (!fired) {
        const std::string done = "30 done: " + std::to_string(c.del && c.opt == OS_DEL_NO_PEND
                                                                  ? OS_E_TASK_WAITING : OS_E_NONE);
        EXPECT_NE(std::find(log.begin(), log.end(), done), log.end());
        break;
      }
      EXPECT_EQ(OSTCBPrioTbl[30], nullptr);
      ASSERT_LT(arm, 40u);
    }
  }
}

// A delete with nobody waiting, in task 30, and an interrupt at each of its unmask points
// that suspends the caller or readies the more urgent task 5: once the handler has
// returned, the delete must not go on in a suspended task, nor before task 5 has run.
TEST_P(DelKindTest, InterruptInADeleteWithoutWaitersIsServedAtItsEnd) {
  struct Act {
    const char *what;
    void (*isr)();
    Log log;  // once the delete is over, before any resume
  };
  static OS_EVENT *wake;
  static const Act acts[] = {
      {"suspends the caller", [] { (void)OSTaskSuspend(30); }, Log{}},
      {"readies task 5", [] { (void)OSSemPost(wake); }, Log{"5 ran", "30 done"}},
  };
  static const Act *act;
  static unsigned arm;
  static bool fired;
  for (const Act &a : acts) {
    for (arm = 1;; ++arm) {
      SCOPED_TRACE(std::string(a.what) + " at unmask point " + std::to_string(arm));
      kt_boot();
      log.clear();
      obj = kind->create();
      wake = OSSemCreate(0);
      host_start();
      act = &a;
      fired = false;
      ASSERT_EQ(kt_create(5, [] {
        INT8U err;
        OSSemPend(wake, 0, &err);
        log.push_back("5 ran");
        kt_park();
      }), OS_E_NONE);
      ASSERT_EQ(kt_create(30, [] {
        host_isr_at_unmask(arm, [](void *) {
          OSIntEnter();
          fired = true;
          act->isr();
          OSIntExit();
        });
        INT8U err = 0xEE;
        (void)kind->del(obj, OS_DEL_ALWAYS, &err);
        host_isr_at_unmask(0, nullptr);
        log.push_back("30 done");
        kt_park();
      }), OS_E_NONE);
      host_isr_at_unmask(0, nullptr);
      EXPECT_EQ(kt_invariants(), "");
      if (!fired) {
        EXPECT_EQ(log, Log{"30 done"});
        break;
      }
      EXPECT_EQ(log, a.log);
      ASSERT_LT(arm, 40u);
    }
  }
}

// Refusals in check order: each row's object and level also meet every later refusal, so a
// row shows that its check comes first. Nothing changes.
TEST(DelRefusals, InCheckOrderChangeNothing) {
  kt_boot();
  static void *store[4], *store2[4];
  static OS_EVENT *sem, *q, *full;
  static OS_FLAG_GRP *grp;
  static OS_FLAG_GRP *const unused_grp = &OSFlagTbl[OS_CONF_FLAG_POOL - 1];
  sem = OSSemCreate(0);
  q = OSQCreate(store, 4);
  full = OSQCreate(store2, 4);
  grp = OSFlagCreate(0);
  ASSERT_EQ(OSQPost(full, store), OS_E_NONE);
  host_start();
  ASSERT_EQ(kt_create(20, [] { INT8U e; OSSemPend(sem, 0, &e); }), OS_E_NONE);
  ASSERT_EQ(kt_create(21, [] { INT8U e; (void)OSQPend(q, 0, &e); }), OS_E_NONE);
  ASSERT_EQ(kt_create(22, [] { INT8U e; (void)OSFlagPend(grp, 1, OS_FLAG_WAIT_SET_ALL, 0, &e); }), OS_E_NONE);
  constexpr INT8U kBadOpt = 2;
  struct Row {
    const char *what;
    bool isr;
    INT8U want;
    INT8U (*call)(bool &kept);  // the code; kept: the object pointer came back as it went
  };
  const Row rows[] = {
      {"sem del, a queue", true, OS_E_EVENT_KIND, [](bool &k) { INT8U e; k = OSSemDel(q, kBadOpt, &e) == q; return e; }},
      {"sem del, in isr", true, OS_E_DEL_IN_ISR, [](bool &k) { INT8U e; k = OSSemDel(sem, kBadOpt, &e) == sem; return e; }},
      {"sem del, option", false, OS_E_OPT_INVALID, [](bool &k) { INT8U e; k = OSSemDel(sem, kBadOpt, &e) == sem; return e; }},
      {"sem del, waiter", false, OS_E_TASK_WAITING, [](bool &k) { INT8U e; k = OSSemDel(sem, OS_DEL_NO_PEND, &e) == sem; return e; }},
      {"q del, a sem", true, OS_E_EVENT_KIND, [](bool &k) { INT8U e; k = OSQDel(sem, kBadOpt, &e) == sem; return e; }},
      {"q del, in isr", true, OS_E_DEL_IN_ISR, [](bool &k) { INT8U e; k = OSQDel(q, kBadOpt, &e) == q; return e; }},
      {"q del, option", false, OS_E_OPT_INVALID, [](bool &k) { INT8U e; k = OSQDel(q, kBadOpt, &e) == q; return e; }},
      {"q del, waiter", false, OS_E_TASK_WAITING, [](bool &k) { INT8U e; k = OSQDel(q, OS_DEL_NO_PEND, &e) == q; return e; }},
      {"q del, messages", false, OS_E_Q_NOT_EMPTY, [](bool &k) { INT8U e; k = OSQDel(full, OS_DEL_NO_PEND, &e) == full; return e; }},
      {"flag del, a free group", true, OS_E_EVENT_KIND, [](bool &k) { INT8U e; k = OSFlagDel(unused_grp, kBadOpt, &e) == unused_grp; return e; }},
      {"flag del, in isr", true, OS_E_DEL_IN_ISR, [](bool &k) { INT8U e; k = OSFlagDel(grp, kBadOpt, &e) == grp; return e; }},
      {"flag del, option", false, OS_E_OPT_INVALID, [](bool &k) { INT8U e; k = OSFlagDel(grp, kBadOpt, &e) == grp; return e; }},
      {"flag del, waiter", false, OS_E_TASK_WAITING, [](bool &k) { INT8U e; k = OSFlagDel(grp, OS_DEL_NO_PEND, &e) == grp; return e; }},
      // Aborts are for handlers too: only the kind and the option are checked.
      {"sem abort, a queue", true, OS_E_EVENT_KIND, [](bool &k) { INT8U e; k = OSSemPendAbort(q, kBadOpt, &e) == 0; return e; }},
      {"sem abort, option", true, OS_E_OPT_INVALID, [](bool &k) { INT8U e; k = OSSemPendAbort(sem, kBadOpt, &e) == 0; return e; }},
      {"q abort, a sem", true, OS_E_EVENT_KIND, [](bool &k) { INT8U e; k = OSQPendAbort(sem, kBadOpt, &e) == 0; return e; }},
      {"q abort, option", true, OS_E_OPT_INVALID, [](bool &k) { INT8U e; k = OSQPendAbort(q, kBadOpt, &e) == 0; return e; }},
      {"flag abort, a free group", true, OS_E_EVENT_KIND, [](bool &k) { INT8U e; k = OSFlagPendAbort(unused_grp, kBadOpt, &e) == 0; return e; }},
      {"flag abort, option", true, OS_E_OPT_INVALID, [](bool &k) { INT8U e; k = OSFlagPendAbort(grp, kBadOpt, &e) == 0; return e; }},
      {"sem set, a queue", true, OS_E_EVENT_KIND, [](bool &k) { INT8U e; OSSemSet(q, 1, &e); k = true; return e; }},
      {"sem set, waiter", true, OS_E_TASK_WAITING, [](bool &k) { INT8U e; OSSemSet(sem, 1, &e); k = true; return e; }},
      {"sem query, a queue", true, OS_E_EVENT_KIND, [](bool &k) { OS_SEM_DATA d{}; k = true; return OSSemQuery(q, &d); }},
      {"sem accept, a queue", true, OS_E_NONE, [](bool &k) { k = OSSemAccept(q) == 0; return OS_E_NONE; }},
  };
  // The pools' blocks and the ready bitmap byte for byte, and the free lists.
  struct Snap {
    std::vector<unsigned char> bytes;
    Pools p;
    bool operator==(const Snap &) const = default;
  };
  auto snap = [] {
    Snap s;
    auto add = [&s](const void *from, std::size_t n) {
      const auto *b = static_cast<const unsigned char *>(from);
      s.bytes.insert(s.bytes.end(), b, b + n);
    };
    add(OSEventTbl, sizeof OSEventTbl);
    add(OSQTbl, sizeof OSQTbl);
    add(OSFlagTbl, sizeof OSFlagTbl);
    add(OSRdyTbl, sizeof OSRdyTbl);
    s.p = pools();
    return s;
  };
  const Snap before = snap();
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    OSIntNesting = r.isr ? 1 : 0;
    bool kept = false;
    const INT8U err = r.call(kept);
    OSIntNesting = 0;
    EXPECT_EQ(err, r.want);
    EXPECT_TRUE(kept);
    EXPECT_TRUE(snap() == before);
  }
  EXPECT_EQ(kt_invariants(), "");
}

// A queue deleted while it holds messages: refused without the option that drops them, so
// none is lost unseen; deleted with it, the messages are dropped and the caller's array
// keeps them where they were.
TEST(DelQueue, MessagesHeldAreRefusedOrDroppedByTheCallersChoice) {
  kt_boot();
  static void *store[3];
  OS_EVENT *q = OSQCreate(store, 3);
  int a, b, c, d;
  ASSERT_EQ(OSQPost(q, &a), OS_E_NONE);
  ASSERT_EQ(OSQPost(q, &b), OS_E_NONE);
  INT8U err = 0xEE;
  ASSERT_EQ(OSQAccept(q, &err), &a);
  ASSERT_EQ(OSQPost(q, &c), OS_E_NONE);
  ASSERT_EQ(OSQPost(q, &d), OS_E_NONE);  // wraps: the ring holds b, c, d
  EXPECT_EQ(OSQDel(q, OS_DEL_NO_PEND, &err), q);
  EXPECT_EQ(err, OS_E_Q_NOT_EMPTY);
  OS_Q_DATA qd{};
  ASSERT_EQ(OSQQuery(q, &qd), OS_E_NONE);
  EXPECT_EQ(qd.OSNMsgs, 3u);
  EXPECT_EQ(qd.OSMsg, &b);
  const Pools before = pools();
  OS_Q *const pq = static_cast<OS_Q *>(q->OSEventPtr);
  EXPECT_EQ(OSQDel(q, OS_DEL_ALWAYS, &err), nullptr);
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(store[0], &d);
  EXPECT_EQ(store[1], &b);
  EXPECT_EQ(store[2], &c);
  // Both blocks free and clean, at the heads of their lists.
  EXPECT_EQ(OSEventFreeList, q);
  EXPECT_EQ(OSQFreeList, pq);
  EXPECT_EQ(pq->OSQPtr, before.q_head);
  EXPECT_TRUE(pq->OSQStart == nullptr && pq->OSQEnd == nullptr && pq->OSQIn == nullptr &&
              pq->OSQOut == nullptr && pq->OSQSize == 0 && pq->OSQEntries == 0);
  EXPECT_EQ(q->OSEventType, OS_EVT_UNUSED);
  EXPECT_EQ(kt_name(q->OSEventName), "?");
  EXPECT_EQ(pools().qs, before.qs + 1);
  EXPECT_EQ(kt_invariants(), "");
}

// A flag group deleted with waiters: every node taken out of the chain, each task's node
// pointer cleared (the nodes live on the waiters' stacks), the group back as a free one.
TEST(DelFlag, EveryNodeIsTakenOutAndTheGroupIsFreeAgain) {
  kt_boot();
  static OS_FLAG_GRP *grp;
  static Log log;
  log.clear();
  grp = OSFlagCreate(0x00F0);
  static const char name[] = "io";
  INT8U err;
  OSFlagNameSet(grp, name, &err);
  host_start();
  for (INT8U p : {INT8U{10}, INT8U{11}, INT8U{12}}) {
    ASSERT_EQ(kt_create(p, [] {
      INT8U e = 0xEE;
      const OS_FLAGS got = OSFlagPend(grp, 0x0003, OS_FLAG_WAIT_SET_ALL, 0, &e);
      log.push_back(std::to_string(OSTCBCur->OSTCBPrio) + ":" + std::to_string(e) + ":" + std::to_string(got));
      kt_park();
    }), OS_E_NONE);
  }
  std::vector<OS_FLAG_NODE *> nodes;
  for (auto *n = static_cast<OS_FLAG_NODE *>(grp->OSFlagWaitList); n != nullptr;
       n = static_cast<OS_FLAG_NODE *>(n->OSFlagNodeNext))
    nodes.push_back(n);
  ASSERT_EQ(nodes.size(), 3u);
  ASSERT_EQ(OSTaskSuspend(11), OS_E_NONE);
  OS_FLAG_GRP *const head = OSFlagFreeList;
  EXPECT_EQ(OSFlagDel(grp, OS_DEL_ALWAYS, &err), nullptr);
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(log, (Log{"10:15:0", "12:15:0"}));
  EXPECT_EQ(kt_tcb(11)->OSTCBFlagNode, nullptr);
  EXPECT_EQ(OSFlagFreeList, grp);
  EXPECT_EQ(grp->OSFlagWaitList, head);
  EXPECT_EQ(grp->OSFlagType, OS_EVT_UNUSED);
  EXPECT_EQ(grp->OSFlagFlags, 0u);
  EXPECT_EQ(kt_name(grp->OSFlagName), "?");
  EXPECT_EQ(kt_invariants(), "");
}

TEST(SemCtl, AcceptQueryAndSet) {
  kt_boot();
  static OS_EVENT *sem;
  sem = OSSemCreate(2);
  host_start();
  EXPECT_EQ(OSSemAccept(sem), 2u);  // the count before it took one
  EXPECT_EQ(OSSemAccept(sem), 1u);
  EXPECT_EQ(OSSemAccept(sem), 0u);  // nothing to take
  EXPECT_EQ(sem->OSEventCnt, 0u);
  static INT16U in_isr;
  INT8U err = 0xEE;
  OSSemSet(sem, 65535, &err);
  EXPECT_EQ(err, OS_E_NONE);
  kt_isr([] { in_isr = OSSemAccept(sem); });
  EXPECT_EQ(in_isr, 65535u);
  OSSemSet(sem, 0, &err);
  ASSERT_EQ(kt_create(20, [] { INT8U e; OSSemPend(sem, 0, &e); kt_park(); }), OS_E_NONE);
  ASSERT_EQ(kt_create(9, [] { INT8U e; OSSemPend(sem, 0, &e); kt_park(); }), OS_E_NONE);
  OS_SEM_DATA d{};
  ASSERT_EQ(OSSemQuery(sem, &d), OS_E_NONE);
  EXPECT_EQ(d.OSCnt, 0u);
  EXPECT_EQ(d.OSEventGrp, 0x06);
  EXPECT_EQ(d.OSEventTbl[1], 0x02);
  EXPECT_EQ(d.OSEventTbl[2], 0x10);
  // With waiters the count stays 0: a set to 0 is done, any other refused.
  OSSemSet(sem, 0, &err);
  EXPECT_EQ(err, OS_E_NONE);
  OSSemSet(sem, 3, &err);
  EXPECT_EQ(err, OS_E_TASK_WAITING);
  EXPECT_EQ(sem->OSEventCnt, 0u);
  EXPECT_EQ(OSSemAccept(sem), 0u);
  EXPECT_EQ(kt_invariants(), "");
}

// Each of the three has one unmask point, the end of its section: a post from an interrupt
// there comes after the service's change, whole.
TEST(SemCtl, InterruptAtTheUnmaskPoint) {
  kt_boot();
  static OS_EVENT *sem;
  sem = OSSemCreate(5);
  host_start();
  auto post = [](void *) {
    OSIntEnter();
    (void)OSSemPost(sem);
    OSIntExit();
  };
  host_isr_at_unmask(1, post);
  EXPECT_EQ(OSSemAccept(sem), 5u);
  EXPECT_EQ(sem->OSEventCnt, 5u);  // 4, then the post
  host_isr_at_unmask(1, post);
  INT8U err = 0xEE;
  OSSemSet(sem, 9, &err);
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(sem->OSEventCnt, 10u);
  host_isr_at_unmask(1, post);
  OS_SEM_DATA d{};
  EXPECT_EQ(OSSemQuery(sem, &d), OS_E_NONE);
  EXPECT_EQ(d.OSCnt, 10u);  // as it was inside
  EXPECT_EQ(sem->OSEventCnt, 11u);
  host_isr_at_unmask(0, nullptr);
  EXPECT_EQ(kt_invariants(), "");
}

}  // namespace
