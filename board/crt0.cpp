// Run-time start-up: what main relies on, and nothing more. Entered at reset with the stack
// pointer already at the top of the system stack (vector word 0).
//   1. full access to the floating-point coprocessors (CPACR CP10/CP11),
//   2. .data copied from its load image in flash,
//   3. .bss and the RAM vector-table area cleared: the link places them right after .data,
//      so one loop walks the whole run, copying while inside .data, clearing after it,
//   4. main called; should it ever return, stop here.
// No constructors are run: the link refuses images that would need them.
// The entry has two names: _start, and App_Reset_ISR, the reset entry of the vector table,
// so that reset needs no branch of its own. (The object module of the vector table, which
// is linked with whatever start-up code the user has, keeps a reset handler that branches
// to _start.)
#include "cpu.h"
#include "cpu_reg.h"

namespace {
inline constexpr cpu_reg::Addr kCPACR = 0xE000ED88u;
inline constexpr CPU_INT32U kCPACR_CP10_CP11_FULL = 0xFu << 20;
}  // namespace

// In assembly: the compiler would save registers for a function that never returns, and
// could turn the loop into library calls. The loop runs at least once: the link keeps the
// cleared run non-empty (tm4c123gh6pm.ld).
extern "C" [[noreturn, gnu::naked, gnu::used]] void _start(void) {
  // CPACR is 0 after reset and its other bits are reserved: one store grants the access.
  __asm volatile(
      "  adr   r4, 2f\n"           // the five addresses below in one load
      "  ldm   r4, {r0-r4}\n"
      "  mov.w r5, %1\n"
      "  str   r5, [r4]\n"
      "  dsb\n"
      "  isb\n"
      "1: cmp  r0, r2\n"
      "  ite   lo\n"
      "  ldmlo r1!, {r4}\n"     // inside .data: the next word of its load image
      "  movhs r4, #0\n"        // after it: zero
      "  stm   r0!, {r4}\n"
      "  cmp   r0, r3\n"
      "  blo   1b\n"
      "  bl    main\n"
      "  b     .\n"
      "  .p2align 2\n"
      "2: .word __data_start, __data_load, __data_end, __zero_end, %c0\n"  // r0-r4
      :
      : "i"(kCPACR), "i"(kCPACR_CP10_CP11_FULL));
}

extern "C" [[noreturn, gnu::alias("_start")]] void App_Reset_ISR(void) noexcept;
