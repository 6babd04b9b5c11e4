// Kernel start-up: the lowest-set-bit table, the state OSInit leaves, the ready bitmap's
// rows and group bits, the TCB pool, OS_TCBInit, OSStart and the tick before the start.
#include <cstring>
#include <vector>

#include "cpu.h"
#include "kt_fixture.h"
#include "sim_board.h"
#include "sim_cpu.h"

extern "C" std::uint32_t SysCtlClockGet(void);

namespace {

using CoreTest = KernelTest;

TEST(UnMapTbl, LowestSetBitOfEveryByte) {
  EXPECT_EQ(OSUnMapTbl[0], 0);
  for (unsigned v = 1; v < 256; ++v) {
    unsigned bit = 0;
    while (((v >> bit) & 1u) == 0) bit++;
    ASSERT_EQ(OSUnMapTbl[v], bit) << "byte " << v;
  }
  EXPECT_EQ(OSUnMapTbl[0x0C], 2);
  EXPECT_EQ(OSUnMapTbl[0xFF], 0);
  EXPECT_EQ(OSUnMapTbl[0x80], 7);
}

TEST(MemClr, ClearsExactlyTheRange) {
  INT8U buf[8];
  std::memset(buf, 0xA5, sizeof buf);
  OS_MemClr(buf + 2, 4);
  const INT8U want[8] = {0xA5, 0xA5, 0, 0, 0, 0, 0xA5, 0xA5};
  EXPECT_EQ(std::memcmp(buf, want, 8), 0);
  OS_MemClr(buf, 0);
  EXPECT_EQ(buf[0], 0xA5);
}

TEST_F(CoreTest, InitBuildsPoolsListsAndKernelTasks) {
  EXPECT_EQ(OSTaskCtr, 3);
  EXPECT_EQ(OSRunning, 0);
  EXPECT_EQ(OSTime, 0u);
  OS_TCB *tmr = kt_tcb(OS_CONF_TMR_PRIO), *stat = kt_tcb(OS_CONF_STAT_PRIO),
         *idle = kt_tcb(OS_CONF_IDLE_PRIO);
  ASSERT_TRUE(OS_TCBIsReal(tmr) && OS_TCBIsReal(stat) && OS_TCBIsReal(idle));
  // Newest first: timer, statistics, idle; the pool hands out its lowest entries first.
  EXPECT_EQ(OSTCBList, tmr);
  EXPECT_EQ(tmr->OSTCBNext, stat);
  EXPECT_EQ(stat->OSTCBNext, idle);
  EXPECT_EQ(idle->OSTCBNext, nullptr);
  EXPECT_EQ(idle, &OSTCBTbl[0]);
  EXPECT_EQ(stat, &OSTCBTbl[1]);
  EXPECT_EQ(tmr, &OSTCBTbl[2]);
  EXPECT_EQ(OSTCBFreeList, &OSTCBTbl[3]);
  EXPECT_EQ(kt_name(idle->OSTCBTaskName), "Tezmo Idle");
  EXPECT_EQ(kt_name(stat->OSTCBTaskName), "Tezmo Stat");
  EXPECT_EQ(kt_name(tmr->OSTCBTaskName), "Tezmo Tmr");
  for (unsigned i = 3; i < OS_CONF_TCB_POOL; ++i) EXPECT_EQ(kt_name(OSTCBTbl[i].OSTCBTaskName), "?");
  EXPECT_EQ(idle->OSTCBId, 0xFFFF);
  EXPECT_EQ(stat->OSTCBId, 0xFFFE);
  EXPECT_EQ(idle->OSTCBOpt, OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  EXPECT_EQ(idle->OSTCBStkBottom, &OSTaskIdleStk[0]);
  EXPECT_EQ(idle->OSTCBStkSize, 128u);
  // Priority 63: row 7, bit 7. The three kernel tasks share row 7.
  EXPECT_EQ(idle->OSTCBX, 7);
  EXPECT_EQ(idle->OSTCBY, 7);
  EXPECT_EQ(idle->OSTCBBitX, 0x80);
  EXPECT_EQ(idle->OSTCBBitY, 0x80);
  EXPECT_EQ(OSRdyGrp, 0x80);
  EXPECT_EQ(OSRdyTbl[7], 0xE0);
  // Event pool: the timer module took blocks 0 and 1.
  EXPECT_EQ(OSEventFreeList, &OSEventTbl[2]);
  EXPECT_EQ(kt_name(OSEventTbl[9].OSEventName), "?");
  EXPECT_EQ(OSEventTbl[9].OSEventPtr, nullptr);
  // Each kernel stack was cleared and holds only its frame at the top.
  OS_STK_DATA d;
  ASSERT_EQ(OSTaskStkChk(OS_CONF_IDLE_PRIO, &d), OS_E_NONE);
  EXPECT_EQ(d.OSFree + d.OSUsed, 128u);
  EXPECT_GE(d.OSUsed, 16u);
  EXPECT_LE(d.OSUsed, 17u);
  EXPECT_EQ(kt_hooks.tcb_init, 3u);
  EXPECT_EQ(kt_hooks.task_create, 3u);
}

// The core's globals, each with its size: what OSInit must bring back.
struct GlobalBytes {
  const char *name;
  void *addr;
  std::size_t size;
};
#define KT_GLOBAL(g) GlobalBytes{#g, const_cast<void *>(static_cast<const volatile void *>(&g)), sizeof g}
const GlobalBytes kCoreGlobals[] = {
    KT_GLOBAL(OSRdyTbl),     KT_GLOBAL(OSRdyGrp),      KT_GLOBAL(OSTCBCur),
    KT_GLOBAL(OSTCBHighRdy), KT_GLOBAL(OSPrioCur),     KT_GLOBAL(OSPrioHighRdy),
    KT_GLOBAL(OSIntNesting), KT_GLOBAL(OSLockNesting), KT_GLOBAL(OSRunning),
    KT_GLOBAL(OSTaskCtr),    KT_GLOBAL(OSStatRdy),     KT_GLOBAL(OSTaskRegNextAvailID),
    KT_GLOBAL(OSCtxSwCtr),   KT_GLOBAL(OSTime),        KT_GLOBAL(OSIdleCtr),
    KT_GLOBAL(OSIdleCtrRun), KT_GLOBAL(OSIdleCtrMax),  KT_GLOBAL(OSTCBList),
    KT_GLOBAL(OSTCBPrioTbl), KT_GLOBAL(OSTCBFreeList), KT_GLOBAL(OSTCBTbl),
    KT_GLOBAL(OSEventFreeList), KT_GLOBAL(OSEventTbl),  KT_GLOBAL(OSTCBDlyList),
};
#undef KT_GLOBAL

// OSInit brings the core's globals into their initial state whatever they held before, but
// OSCPUUsage and OSTickStepState keep their value: filled with junk first, every other
// global must come out as after a start from zero.
TEST_F(CoreTest, InitSetsEveryCoreGlobalButUsageAndTickStep) {
  std::vector<std::vector<unsigned char>> fresh;
  for (const GlobalBytes &g : kCoreGlobals) {
    const auto *p = static_cast<const unsigned char *>(g.addr);
    fresh.emplace_back(p, p + g.size);
  }
  host_reset();
  kt_hooks = HookLog{};  // the create hook stamps each TCB with its count
  for (const GlobalBytes &g : kCoreGlobals) {
    std::memset(g.addr, 0xA5, g.size);
  }
  OSTickStepState = 0xA5;
  OSCPUUsage = 0xA5;
  OSInit();
  EXPECT_EQ(OSTickStepState, 0xA5);
  EXPECT_EQ(OSCPUUsage, 0xA5);
  for (std::size_t i = 0; i < std::size(kCoreGlobals); ++i) {
    const GlobalBytes &g = kCoreGlobals[i];
    EXPECT_EQ(std::memcmp(g.addr, fresh[i].data(), g.size), 0) << g.name;
  }
}

// Each global is one object: a write through the name applications use is what the
// kernel's own code reads next in the same function, and a write by the kernel is what
// the name reads back.
TEST_F(CoreTest, GlobalsAreOneObjectForApplicationsAndKernel) {
  OSTime = 41u;
  EXPECT_EQ(OSTimeGet(), 41u);
  OSTimeSet(42u);
  EXPECT_EQ(OSTime, 42u);

  OSIntNesting = 1u;
  INT8U err = OS_E_NONE;
  OS_EVENT *const sem = OSSemCreate(1u);
  EXPECT_EQ(sem, nullptr);  // at interrupt level
  OSIntNesting = 0u;
  OSRunning = 1u;
  OSIntEnter();
  EXPECT_EQ(OSIntNesting, 1u);
  OSIntNesting = 0u;
  OSRunning = 0u;

  OSLockNesting = 1u;
  OS_EVENT *const held = OSSemCreate(0u);
  ASSERT_NE(held, nullptr);
  OSSemPend(held, 0u, &err);
  EXPECT_EQ(err, OS_E_PEND_LOCKED);
  OSLockNesting = 0u;

  // The ready bitmap as the application sees it is what the kernel's search reads.
  const OS_PRIO grp = OSRdyGrp;
  OS_PRIO tbl[OS_RDY_TBL_SIZE];
  std::memcpy(tbl, OSRdyTbl, sizeof tbl);
  OSRdyTbl[2] = 0x10u;
  OSRdyGrp = static_cast<OS_PRIO>(OSRdyGrp | 0x04u);
  OS_SchedNew();
  EXPECT_EQ(OSPrioHighRdy, 20u);
  OSPrioHighRdy = 7u;
  OS_SchedNew();
  EXPECT_EQ(OSPrioHighRdy, 20u);
  OSRdyGrp = grp;
  std::memcpy(OSRdyTbl, tbl, sizeof tbl);
  OS_SchedNew();
}

TEST_F(CoreTest, PrioritiesMapToRowsAndBits) {
  struct Case { INT8U prio, x, y; };
  for (Case c : {Case{0, 0, 0}, Case{8, 0, 1}, Case{9, 1, 1}, Case{23, 7, 2}, Case{60, 4, 7}}) {
    ASSERT_EQ(kt_create(c.prio, [] {}), OS_E_NONE);
    OS_TCB *t = kt_tcb(c.prio);
    EXPECT_EQ(t->OSTCBX, c.x);
    EXPECT_EQ(t->OSTCBY, c.y);
    EXPECT_EQ(t->OSTCBBitX, 1u << c.x);
    EXPECT_EQ(t->OSTCBBitY, 1u << c.y);
    EXPECT_TRUE(OSRdyTbl[c.y] & (1u << c.x));
    EXPECT_TRUE(OSRdyGrp & (1u << c.y));
  }
  OS_SchedNew();
  EXPECT_EQ(OSPrioHighRdy, 0);
}

TEST_F(CoreTest, RowBitStaysUntilTheRowIsEmpty) {
  ASSERT_EQ(kt_create(8, [] {}), OS_E_NONE);
  ASSERT_EQ(kt_create(9, [] {}), OS_E_NONE);
  EXPECT_EQ(OSRdyTbl[1], 0x03);
  ASSERT_EQ(OSTaskDel(8), OS_E_NONE);  // before the start: no scheduling
  EXPECT_EQ(OSRdyTbl[1], 0x02);
  EXPECT_TRUE(OSRdyGrp & 0x02);
  ASSERT_EQ(OSTaskDel(9), OS_E_NONE);
  EXPECT_EQ(OSRdyTbl[1], 0x00);
  EXPECT_FALSE(OSRdyGrp & 0x02);
  EXPECT_EQ(OSRdyGrp, 0x80);
}

TEST_F(CoreTest, PoolHoldsNineteenApplicationTasks) {
  for (INT8U p = 0; p < 19; ++p) ASSERT_EQ(kt_create(p, [] {}), OS_E_NONE) << int(p);
  EXPECT_EQ(OSTaskCtr, 22);
  EXPECT_EQ(OSTCBFreeList, nullptr);
  OS_TCB *head = OSTCBList;
  OS_PRIO grp = OSRdyGrp;
  OS_PRIO row4 = OSRdyTbl[4];
  EXPECT_EQ(kt_create(40, [] {}), OS_E_NO_FREE_TCB);
  EXPECT_EQ(OSTCBPrioTbl[40], nullptr);  // the reservation is undone
  EXPECT_EQ(OSTaskCtr, 22);
  EXPECT_EQ(OSTCBList, head);
  EXPECT_EQ(OSRdyGrp, grp);
  EXPECT_EQ(OSRdyTbl[4], row4);
  EXPECT_EQ(kt_create_short(41, [] {}), OS_E_NO_FREE_TCB);
  // A freed TCB makes the same priority available again.
  ASSERT_EQ(OSTaskDel(3), OS_E_NONE);
  EXPECT_EQ(kt_create(40, [] {}), OS_E_NONE);
  EXPECT_EQ(OSTCBPrioTbl[40]->OSTCBPrio, 40);
}

TEST_F(CoreTest, TCBInitWithEmptyPoolChangesNothing) {
  OS_TCB *saved = OSTCBFreeList;
  OSTCBFreeList = nullptr;
  OS_STK dummy[1] = {0};
  EXPECT_EQ(OS_TCBInit(30, dummy, dummy, 0, 1, nullptr, 0), OS_E_NO_FREE_TCB);
  EXPECT_EQ(OSTaskCtr, 3);
  EXPECT_EQ(OSTCBList, kt_tcb(OS_CONF_TMR_PRIO));
  EXPECT_FALSE(kt_ready(30));
  EXPECT_EQ(kt_hooks.tcb_init, 3u);
  OSTCBFreeList = saved;
}

TEST_F(CoreTest, TCBInitFillsEveryField) {
  OS_TCB *t = OSTCBFreeList;
  std::memset(static_cast<void *>(t), 0x5A, offsetof(OS_TCB, OSTCBNext));  // stale contents
  t->OSTCBStkBase = reinterpret_cast<OS_STK *>(8);
  t->OSTCBStkUsed = 77;
  t->OSTCBCtxSwCtr = 9;
  t->OSTCBRegTbl[0] = 5;
  int ext = 0;
  ASSERT_EQ(kt_create(20, [] {}), OS_E_NONE);
  ASSERT_EQ(kt_tcb(20), t);
  EXPECT_EQ(kt_hooks.reg_at_init, 0u);  // zeroed before the hooks run
  OSTaskCreateExt([](void *) {}, nullptr, &kt_stack(21)[kt_stk_size - 1], 21, 1234, kt_stack(21),
                  kt_stk_size, &ext, OS_TOPT_STK_CHECK);
  OS_TCB *u = kt_tcb(21);
  EXPECT_EQ(u->OSTCBExtPtr, &ext);
  EXPECT_EQ(u->OSTCBId, 1234);
  EXPECT_EQ(u->OSTCBOpt, OS_TOPT_STK_CHECK);
  EXPECT_EQ(t->OSTCBStat, OS_TS_READY);
  EXPECT_EQ(t->OSTCBStatPend, OS_PEND_OK);
  EXPECT_EQ(t->OSTCBDly, 0u);
  EXPECT_EQ(t->OSTCBExtPtr, nullptr);
  EXPECT_EQ(t->OSTCBStkBottom, kt_stack(20));
  EXPECT_EQ(t->OSTCBStkSize, kt_stk_size);
  EXPECT_EQ(t->OSTCBEventPtr, nullptr);
  EXPECT_EQ(t->OSTCBEventMultiPtr, nullptr);
  EXPECT_EQ(t->OSTCBFlagNode, nullptr);
  EXPECT_EQ(t->OSTCBMsg, nullptr);
  EXPECT_EQ(t->OSTCBCtxSwCtr, 0u);
  EXPECT_EQ(t->OSTCBStkBase, nullptr);
  EXPECT_EQ(t->OSTCBStkUsed, 0u);
  EXPECT_EQ(t->OSTCBDelReq, 0);
  EXPECT_EQ(kt_name(t->OSTCBTaskName), "?");
  EXPECT_EQ(OSTCBList, u);  // newest first
  EXPECT_EQ(u->OSTCBPrev, nullptr);
  EXPECT_EQ(u->OSTCBNext, t);
  EXPECT_EQ(t->OSTCBPrev, u);
  EXPECT_EQ(t->OSTCBNext->OSTCBPrev, t);
}

TEST_F(CoreTest, StartRunsTheMostUrgentKernelTaskFirstAndProgramsTheTick) {
  host_start();
  EXPECT_EQ(OSRunning, 1);
  ASSERT_FALSE(kt_hooks.switches.empty());
  // The first switch saves nothing; its hook already sees the timer task as current.
  EXPECT_EQ(kt_hooks.switches[0].first, kt_tcb(OS_CONF_TMR_PRIO));
  EXPECT_EQ(kt_hooks.switches[0].second, kt_tcb(OS_CONF_TMR_PRIO));
  EXPECT_EQ(OSTCBCur, kt_tcb(OS_CONF_IDLE_PRIO));
  EXPECT_EQ(sim::reg(0xE000E014u), SysCtlClockGet() / 1000u - 1u);  // reload = period - 1
  EXPECT_EQ(sim::reg(0xE000E010u) & 0x7u, 0x7u);  // enabled, interrupt on, processor clock
  EXPECT_EQ(sim::reg(0xE000ED20u) >> 16 & 0xFFu, 0xFFu);  // PendSV at the lowest priority
  // The first switch is not counted as a request.
  EXPECT_EQ(OSCtxSwCtr, 2u);  // timer -> statistics -> idle
  // A second start does nothing.
  const unsigned sw = kt_hooks.sw;
  OSStart();
  EXPECT_EQ(kt_hooks.sw, sw);
}

TEST_F(CoreTest, TickBeforeTheStartOnlyAdvancesTimeAndLeavesNoNesting) {
  // Interrupts unmasked before OSStart (as in chroma): ticks are taken before the start.
  ASSERT_EQ(kt_create(5, [] { OSTimeDly(3); kt_park(); }), OS_E_NONE);
  host_tick(2);
  EXPECT_EQ(OSTime, 2u);
  EXPECT_EQ(OSIntNesting, 0);
  EXPECT_EQ(kt_hooks.sw, 0u);
  host_start();
  EXPECT_EQ(OSIntNesting, 0);
  EXPECT_EQ(kt_tcb(5)->OSTCBDly, 3u);
  host_tick(3);  // scheduling works: the nesting count is not stuck
  EXPECT_EQ(kt_tcb(5)->OSTCBStat, OS_TS_SUSPENDED);
}

TEST_F(CoreTest, TickHeldWhileMaskedIsTakenRightAfterTheStart) {
  CPU_IntDis();  // pulsar/scaffold: masked from main until the first task starts
  host_tick();
  EXPECT_EQ(OSTime, 0u);
  host_start();
  EXPECT_EQ(OSTime, 1u);
  EXPECT_EQ(OSIntNesting, 0);
  EXPECT_EQ(sim_cpu::primask, 0u);
}

TEST_F(CoreTest, SuspendAndNamingBeforeTheStartNeedNoRunningTask) {
  static bool ran;
  ran = false;
  ASSERT_EQ(kt_create(5, [] { ran = true; }), OS_E_NONE);
  EXPECT_EQ(OSTaskSuspend(5), OS_E_NONE);  // from main: there is no current task yet
  EXPECT_FALSE(kt_ready(5));
  // "The calling task" names nothing before the start.
  EXPECT_EQ(OSTaskSuspend(OS_PRIO_CALLER), OS_E_PRIO_INVALID);
  EXPECT_EQ(OSTaskDel(OS_PRIO_CALLER), OS_E_PRIO_INVALID);
  INT8U err = 0;
  OSTaskNameSet(OS_PRIO_CALLER, "x", &err);
  EXPECT_EQ(err, OS_E_PRIO_INVALID);
  OS_STK_DATA d;
  EXPECT_EQ(OSTaskStkChk(OS_PRIO_CALLER, &d), OS_E_PRIO_INVALID);
  OSTimeDly(5);  // no calling task: nothing happens
  EXPECT_EQ(OSRdyGrp, 0x80);
  EXPECT_EQ(OSRdyTbl[7], 0xE0);
  host_start();
  EXPECT_FALSE(ran);
}

}  // namespace
