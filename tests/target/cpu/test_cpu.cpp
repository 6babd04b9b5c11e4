// The CPU layer on the target: the shared bit-count table through the assembly
// primitives, the critical-section pair on the real PRIMASK, and the byte order constant.
#include "cpu.h"
#include "cpu_count_cases.h"
#include "tt.h"

namespace {
std::uint32_t primask() {
  std::uint32_t v;
  __asm volatile("mrs %0, primask" : "=r"(v));
  return v;
}
}  // namespace

int main() {
  const unsigned n = cpu_cases::run_count_cases(
      [](cpu_cases::Fn fn, std::uint64_t val, std::uint64_t got, std::uint64_t expected) {
        if (!TT_CHECK_EQ(got, expected)) {
          tt::print("     ");
          tt::print(cpu_cases::name(fn));
          tt::print("(");
          tt::print_hex(val);
          tt::println(")");
        }
      });
  TT_CHECK(n > 300);

  // Byte order: the first byte in memory of 0x12345678.
  TT_CHECK_EQ(*reinterpret_cast<const volatile CPU_INT08U *>(&CPU_EndiannessTest), 0x78u);

  // Critical sections on PRIMASK: enabled at entry to main.
  TT_CHECK_EQ(primask(), 0u);
  const CPU_SR outer = CPU_SR_Save();
  TT_CHECK_EQ(outer, 0u);
  TT_CHECK_EQ(primask(), 1u);
  const CPU_SR inner = CPU_SR_Save();  // already masked: returns 1
  TT_CHECK_EQ(inner, 1u);
  CPU_SR_Restore(inner);
  TT_CHECK_EQ(primask(), 1u);          // the inner restore leaves them masked
  CPU_SR_Restore(outer);
  TT_CHECK_EQ(primask(), 0u);
  CPU_IntDis();
  TT_CHECK_EQ(primask(), 1u);
  CPU_IntEn();
  TT_CHECK_EQ(primask(), 0u);
  {
    CPU_CriticalSection cs;
    TT_CHECK_EQ(primask(), 1u);
  }
  TT_CHECK_EQ(primask(), 0u);
  CPU_Init();
  tt::finish();
}
