// Idle and statistics tasks: the idle count, the statistics task's start-up wait, its
// refusal of a too small reference, the usage formula and its clamp, and the stack check.
#include "kt_fixture.h"

namespace {

struct StatTest : KernelTest {
  void SetUp() override {
    KernelTest::SetUp();
    host_start();
  }
  static OS_TCB *stat() { return kt_tcb(OS_CONF_STAT_PRIO); }
  // Starts measuring with a reference of `max` idle loops per period: the statistics task
  // takes it at its next poll (tick 200 after the start).
  static void start_measuring(INT32U max) {
    OSIdleCtrMax = max;
    OSStatRdy = 1;
    host_tick(200 - OSTime);
  }
};

TEST_F(StatTest, IdleCountsItsRoundsAndWraps) {
  const INT32U c0 = OSIdleCtr;
  const unsigned h0 = kt_hooks.idle;
  host_idle_loops(5);
  EXPECT_EQ(OSIdleCtr, c0 + 5);
  EXPECT_EQ(kt_hooks.idle, h0 + 5);
  OSIdleCtr = 0xFFFFFFFFu;
  host_idle_loops(1);
  EXPECT_EQ(OSIdleCtr, 0u);
}

TEST_F(StatTest, WithoutTheGoSignalTheTaskOnlyPolls) {
  EXPECT_EQ(stat()->OSTCBDly, 200u);
  host_tick(199);
  EXPECT_EQ(stat()->OSTCBDly, 1u);
  host_tick();
  EXPECT_EQ(stat()->OSTCBDly, 200u);  // woke, found no signal, waits again
  host_tick(1000);
  EXPECT_EQ(OSCPUUsage, 0);
  EXPECT_EQ(kt_hooks.stat, 0u);
  EXPECT_EQ(stat()->OSTCBStkBase, nullptr);
}

TEST_F(StatTest, ReferenceBelowOneHundredSuspendsTheTask) {
  OSCPUUsage = 55;
  start_measuring(99);
  EXPECT_EQ(OSIdleCtrMax, 0u);
  EXPECT_EQ(OSCPUUsage, 0);
  EXPECT_EQ(stat()->OSTCBStat, OS_TS_SUSPENDED);
  host_tick(500);
  EXPECT_EQ(kt_hooks.stat, 0u);
}

TEST_F(StatTest, UsageFromTheIdleCountOfEachPeriod) {
  start_measuring(1000);  // 10 idle loops per percent
  EXPECT_EQ(OSIdleCtrMax, 10u);
  EXPECT_EQ(OSCPUUsage, 0);  // the first period reports 0 %
  EXPECT_EQ(kt_hooks.stat, 1u);
  struct Case { INT32U idle; INT8U usage; };
  for (Case c : {Case{500, 50}, Case{0, 100}, Case{1000, 0}, Case{999, 1}, Case{1500, 0},
                 Case{0xFFFFFFFFu, 0}, Case{10, 99}}) {
    host_tick(99);
    OSIdleCtr = c.idle;  // what the idle task made during the period
    host_tick();
    EXPECT_EQ(OSIdleCtrRun, c.idle);
    EXPECT_EQ(OSCPUUsage, c.usage) << "idle count " << c.idle;
    EXPECT_EQ(stat()->OSTCBDly, 100u);
  }
}

TEST_F(StatTest, StackCheckRecordsCheckedTasksOnly) {
  ASSERT_EQ(kt_create(10, [] { kt_park(); }), OS_E_NONE);
  ASSERT_EQ(kt_create_short(11, [] { kt_park(); }), OS_E_NONE);
  // Task 10 used some of its stack (as seen from its OS_STK stack).
  kt_stack(10)[60] = 0x1234;
  start_measuring(1000);
  OS_TCB *t10 = kt_tcb(10), *t11 = kt_tcb(11);
  EXPECT_EQ(t10->OSTCBStkBase, kt_stack(10) + kt_stk_size);
  EXPECT_EQ(t10->OSTCBStkUsed, kt_stk_size - 60);
  EXPECT_EQ(t11->OSTCBStkBase, nullptr);
  EXPECT_EQ(t11->OSTCBStkUsed, 0u);
  OS_TCB *idle = kt_tcb(OS_CONF_IDLE_PRIO);
  EXPECT_EQ(idle->OSTCBStkBase, OSTaskIdleStk + 128);
  EXPECT_GE(idle->OSTCBStkUsed, 16u);
}

// The statistics task scans a stack with interrupts enabled. A task deleted meanwhile, its
// priority taken by a new task on another TCB, gives that task none of its figures: the
// new task is measured from its own stack a period later.
TEST_F(StatTest, StackCheckSkipsATaskReplacedWhileItsStackIsScanned) {
  static OS_EVENT *go;
  go = OSSemCreate(0);
  ASSERT_EQ(kt_create(10, [] { kt_park(); }), OS_E_NONE);
  OS_TCB *const old10 = kt_tcb(10);
  kt_stack(10)[60] = 0x1234;
  ASSERT_EQ(kt_create(5, [] {
    INT8U err;
    OSSemPend(go, 0, &err);
    EXPECT_EQ(OSTaskDel(10), OS_E_NONE);
    EXPECT_EQ(kt_create(13, [] { kt_park(); }), OS_E_NONE);  // on the TCB task 10 had
    EXPECT_EQ(kt_create(10, [] { kt_park(); }), OS_E_NONE);
    kt_park();
  }), OS_E_NONE);
  // At the end of the check's section for priority 10 (priorities 0 to 9 end one each
  // before it), an interrupt readies task 5.
  static bool fired;
  fired = false;
  kt_hooks.on_stat = [] {
    kt_hooks.on_stat = nullptr;
    host_isr_at_unmask(11u, [](void *) {
      fired = true;
      (void)OSSemPost(go);
    });
  };
  start_measuring(1000);
  ASSERT_TRUE(fired);
  OS_TCB *const new10 = kt_tcb(10);
  ASSERT_NE(new10, old10);
  EXPECT_EQ(kt_tcb(13), old10);
  EXPECT_EQ(new10->OSTCBStkBase, nullptr);
  EXPECT_EQ(new10->OSTCBStkUsed, 0u);
  host_tick(100);  // the next period measures it
  EXPECT_EQ(new10->OSTCBStkBase, kt_stack(10) + kt_stk_size);
  EXPECT_LT(new10->OSTCBStkUsed, kt_stk_size - 60);
}

TEST(Dummy, ReturnsAtOnce) { OS_Dummy(); }

}  // namespace
