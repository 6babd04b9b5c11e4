// Run-time start-up: what main relies on, and nothing more. Entered from the reset handler
// with the stack pointer already at the top of the system stack (vector word 0).
//   1. full access to the floating-point coprocessors (CPACR CP10/CP11),
//   2. .data copied from its load image in flash,
//   3. .bss and the RAM vector-table area cleared,
//   4. main called; should it ever return, stop here.
// No constructors are run: the link refuses images that would need them.
#include "cpu.h"
#include "cpu_reg.h"

extern "C" {
extern CPU_INT32U __data_start[], __data_end[];
extern const CPU_INT32U __data_load[];
extern CPU_INT32U __bss_start[], __bss_end[];
extern CPU_INT32U __vtable_start[], __vtable_end[];
int main(void);
[[noreturn]] void _start(void);
}

namespace {
inline constexpr cpu_reg::Addr kCPACR = 0xE000ED88u;
inline constexpr CPU_INT32U kCPACR_CP10_CP11_FULL = 0xFu << 20;

// Word loops written out so the compiler cannot turn them into library calls.
[[gnu::always_inline]] inline void zero_words(CPU_INT32U *p, const CPU_INT32U *end) {
  while (p < end) {
    *p++ = 0u;
  }
}
}  // namespace

extern "C" [[noreturn, gnu::used]] void _start(void) {
  cpu_reg::modify32(kCPACR, 0u, kCPACR_CP10_CP11_FULL);
  __asm volatile("dsb\n\tisb" ::: "memory");

  const CPU_INT32U *src = __data_load;
  for (CPU_INT32U *dst = __data_start; dst < __data_end;) {
    *dst++ = *src++;
  }
  zero_words(__bss_start, __bss_end);
  zero_words(__vtable_start, __vtable_end);

  (void)main();
  for (;;) {
  }
}
