// The host port's contract as the kernel relies on it: nested critical sections restore
// the mask they found, an interrupt raised while masked waits for the unmask, and a task
// resumes exactly where it was switched out.
#include <string>
#include <vector>

#include "kt_fixture.h"
#include "sim_cpu.h"

namespace {

using PortTest = KernelTest;

TEST_F(PortTest, NestedSectionsRestoreTheMaskTheyFound) {
  const OS_CPU_SR outer = OS_CPU_SR_Save();
  EXPECT_EQ(outer, 0u);
  const OS_CPU_SR inner = OS_CPU_SR_Save();
  EXPECT_EQ(inner, 1u);
  OS_CPU_SR_Restore(inner);
  EXPECT_EQ(sim_cpu::primask, 1u);  // still masked after the inner section
  OS_CPU_SR_Restore(outer);
  EXPECT_EQ(sim_cpu::primask, 0u);
}

TEST_F(PortTest, InterruptRaisedWhileMaskedIsTakenAtTheUnmask) {
  host_start();
  static INT32U in_section, after_section;
  static std::vector<std::string> log;
  log.clear();
  ASSERT_EQ(kt_create(10, [] {
    INT32U t0 = OSTime;
    {
      OS_CriticalSection cs;
      host_tick();  // held
      in_section = OSTime - t0;
    }
    after_section = OSTime - t0;
    int local = 42;
    OSTimeDly(1);  // switched out and back in
    log.push_back(std::to_string(local));
    kt_park();
  }), OS_E_NONE);
  host_tick();
  EXPECT_EQ(in_section, 0u);
  EXPECT_EQ(after_section, 1u);
  EXPECT_EQ(log, std::vector<std::string>{"42"});
}

}  // namespace
