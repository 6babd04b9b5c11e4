// The host port's simulated core: interrupts held while masked are taken when the CPU
// layer unmasks (CPU_IntEn, CPU_SR_Restore, IntMasterEnable), before a pending PendSV,
// as on the chip, where every enabled interrupt is more urgent than PendSV.
#include "cpu.h"
#include "os.h"
#include "periph.h"
#include "port_host.h"
#include "sim_cpu.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_log;

// Logs the task it interrupted (none before the start).
void isr() {
  g_log += OSRunning != 0u ? "isr@" + std::to_string(OSTCBCur->OSTCBPrio) + " " : "isr ";
}

struct Unmask : ::testing::Test {
  void SetUp() override {
    host_boot();
    g_log.clear();
  }
  void TearDown() override { host_reset(); }
};

TEST_F(Unmask, HeldInterruptTakenWhenTheCpuLayerUnmasks) {
  struct Case {
    const char *name;
    void (*unmask)();
  };
  const Case cases[] = {
      {"CPU_IntEn", [] { CPU_IntEn(); }},
      {"CPU_SR_Restore(0)", [] { CPU_SR_Restore(0u); }},
      {"IntMasterEnable", [] { IntMasterEnable(); }},
  };
  for (const Case &c : cases) {
    g_log.clear();
    CPU_IntDis();
    host_isr(isr);
    const CPU_SR inner = CPU_SR_Save();  // a nested section keeps it held
    CPU_SR_Restore(inner);
    EXPECT_EQ(g_log, "") << c.name;
    c.unmask();
    EXPECT_EQ(g_log, "isr ") << c.name;
    EXPECT_EQ(sim_cpu::primask, 0u) << c.name;
  }
}

OS_STK g_hi_stk[128];
OS_STK g_lo_stk[128];
OS_EVENT *g_sem;

void hi_task(void *) {
  INT8U err;
  for (;;) {
    OSSemPend(g_sem, 0u, &err);
    g_log += "hi ";
  }
}

// Masks, makes the more urgent task ready (PendSV pending), raises an interrupt, unmasks:
// the interrupt runs first, still in this task, then the switch.
void lo_task(void *) {
  CPU_IntDis();
  (void)OSSemPost(g_sem);
  host_isr(isr);
  g_log += "unmask ";
  CPU_IntEn();
  g_log += "lo ";
  for (;;) {
    OSTimeDly(1000u);
  }
}

TEST_F(Unmask, InterruptBeforeThePendingSwitch) {
  g_sem = OSSemCreate(0u);
  ASSERT_NE(g_sem, nullptr);
  ASSERT_EQ(OSTaskCreate(hi_task, nullptr, &g_hi_stk[127], 10u), OS_E_NONE);
  ASSERT_EQ(OSTaskCreate(lo_task, nullptr, &g_lo_stk[127], 20u), OS_E_NONE);
  host_start();
  EXPECT_EQ(g_log, "unmask isr@20 hi lo ");
}

}  // namespace
