// The CPU layer in the host build.
#include "cpu.h"
#include "cpu_count_cases.h"
#include "cpu_host.h"
#include "sim_cpu.h"

#include <gtest/gtest.h>

namespace {

struct CpuTest : ::testing::Test {
  void SetUp() override { sim_cpu::primask = 0; }
  void TearDown() override { sim_cpu::primask = 0; }
};

TEST_F(CpuTest, BitCountTable) {
  const unsigned n = cpu_cases::run_count_cases(
      [](cpu_cases::Fn fn, std::uint64_t val, std::uint64_t got, std::uint64_t expected) {
        EXPECT_EQ(got, expected) << cpu_cases::name(fn) << "(0x" << std::hex << val << ")";
      });
  EXPECT_GT(n, 300u);
}

TEST_F(CpuTest, EndiannessConstant) {
  EXPECT_EQ(CPU_EndiannessTest, 0x12345678u);
  EXPECT_EQ(*reinterpret_cast<const CPU_INT08U *>(&CPU_EndiannessTest), 0x78u);  // little-endian
}

TEST_F(CpuTest, SaveRestoreNestsWithInterruptsAlreadyMasked) {
  CPU_IntDis();
  ASSERT_EQ(sim_cpu::primask, 1u);
  const CPU_SR outer = CPU_SR_Save();
  EXPECT_EQ(outer, 1u);
  const CPU_SR inner = CPU_SR_Save();
  EXPECT_EQ(inner, 1u);
  CPU_SR_Restore(inner);
  EXPECT_EQ(sim_cpu::primask, 1u);
  CPU_SR_Restore(outer);
  EXPECT_EQ(sim_cpu::primask, 1u);  // masked before the sections, masked after
}

TEST_F(CpuTest, SaveRestoreFromUnmasked) {
  const CPU_SR outer = CPU_SR_Save();
  EXPECT_EQ(outer, 0u);
  EXPECT_EQ(sim_cpu::primask, 1u);
  {
    CPU_CriticalSection cs;  // nested, scoped
    EXPECT_EQ(sim_cpu::primask, 1u);
  }
  EXPECT_EQ(sim_cpu::primask, 1u);  // the inner exit keeps the outer section
  CPU_SR_Restore(outer);
  EXPECT_EQ(sim_cpu::primask, 0u);
  CPU_IntDis();
  EXPECT_EQ(sim_cpu::primask, 1u);
  CPU_IntEn();
  EXPECT_EQ(sim_cpu::primask, 0u);
}

// Unmasking goes through the simulated core, so a pending PendSV is taken right then.
int g_switches = 0;
TEST_F(CpuTest, UnmaskTakesPendingPendSV) {
  g_switches = 0;
  sim_cpu::pendsv_take = [] {
    sim_cpu::pendsv_pending = false;
    ++g_switches;
  };
  const CPU_SR sr = CPU_SR_Save();
  sim_cpu::pend_pendsv();
  EXPECT_EQ(g_switches, 0);
  CPU_SR_Restore(sr);
  EXPECT_EQ(g_switches, 1);
  sim_cpu::pendsv_take = nullptr;
}

TEST_F(CpuTest, SoftwareExceptionIsCaughtAndNeverReturns) {
  const unsigned before = cpu_host::trap_count();
  bool reached_after = false;
  EXPECT_TRUE(cpu_host::traps([&] {
    CPU_SW_Exception();
    reached_after = true;  // never: the trap does not return
  }));
  EXPECT_FALSE(reached_after);
  EXPECT_EQ(cpu_host::trap_count(), before + 1);
  EXPECT_FALSE(cpu_host::traps([] { CPU_Init(); }));  // a normal return is not a trap
}

TEST_F(CpuTest, TrapRestoresMaskAndRecordsIt) {
  EXPECT_TRUE(cpu_host::traps([] {
    (void)CPU_SR_Save();  // trapped inside a critical section
    CPU_SW_Exception();
  }));
  EXPECT_EQ(cpu_host::last_trap_primask(), 1u);
  EXPECT_EQ(sim_cpu::primask, 0u);  // back to the value at the traps() call
}

TEST_F(CpuTest, NestedTrapScopes) {
  bool inner = false;
  EXPECT_FALSE(cpu_host::traps([&] { inner = cpu_host::traps([] { CPU_SW_Exception(); }); }));
  EXPECT_TRUE(inner);
}

TEST(CpuTrapDeathTest, UncaughtTrapStopsTheProgram) {
  EXPECT_DEATH(CPU_SW_Exception(), "CPU_SW_Exception: unrecoverable software fault");
}

}  // namespace
