// Run-time start-up: what main relies on, and nothing more. Entered from the reset handler
// with the stack pointer already at the top of the system stack (vector word 0).
//   1. full access to the floating-point coprocessors (CPACR CP10/CP11),
//   2. .data copied from its load image in flash,
//   3. .bss and the RAM vector-table area cleared: the link places them right after .data,
//      so one loop walks the whole run, copying while inside .data, clearing after it,
//   4. main called; should it ever return, stop here.
// No constructors are run: the link refuses images that would need them.
#include "cpu.h"
#include "cpu_reg.h"

extern "C" {
extern CPU_INT32U __data_start[], __data_end[];
extern const CPU_INT32U __data_load[];
extern CPU_INT32U __zero_end[];  // end of .bss, the alignment gap and .vtable
int main(void);
[[noreturn]] void _start(void);
}

namespace {
inline constexpr cpu_reg::Addr kCPACR = 0xE000ED88u;
inline constexpr CPU_INT32U kCPACR_CP10_CP11_FULL = 0xFu << 20;
}  // namespace

// The word loop written out so the compiler cannot turn it into library calls.
extern "C" [[noreturn, gnu::used]] void _start(void) {
  // CPACR is 0 after reset and its other bits are reserved: one store grants the access.
  cpu_reg::wr32(kCPACR, kCPACR_CP10_CP11_FULL);
  __asm volatile("dsb\n\tisb" ::: "memory");

  const CPU_INT32U *src = __data_load;
  for (CPU_INT32U *dst = __data_start; dst < __zero_end; ++dst) {
    *dst = dst < __data_end ? *src++ : 0u;
  }

  (void)main();
  for (;;) {
  }
}
