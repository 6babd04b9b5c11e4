// Core peripherals: SysTick, the NVIC lines, the processor interrupt mask, and the RAM copy
// of the vector table through which SysTick is routed.
#include "cpu.h"
#include "periph.h"
#include "periph_regs.h"

using namespace periph::reg;
using cpu_reg::rd32;
using cpu_reg::wr32;
using cpu_reg::modify32;

namespace {

inline constexpr unsigned kVectors = 128;        // entries of the table (lines 0-111)
inline constexpr unsigned kSysTickEntry = 15;
inline constexpr std::uint32_t kMaxPeriod = 1u << 24;

}  // namespace

extern "C" {
// The RAM vector table, zeroed at start-up; 1024-byte aligned as VTOR requires.
[[gnu::section(".vtable"), gnu::used]] alignas(1024) std::uintptr_t g_pfnRAMVectors[kVectors];
}

namespace {

// The exceptions below the NVIC lines that can be switched: the configurable faults
// (4-6: SHCSR bits 16-18) and SysTick (15: STCTRL.INTEN). Any other number is ignored.
[[gnu::noinline]] void system_int_set(std::uint32_t n, bool on) {
  Addr reg;
  std::uint32_t bit;
  if (n - 4u < 3u) {
    reg = SHCSR;
    bit = SHCSR_MEMFAULTENA << (n - 4u);
  } else if (n == kSysTickEntry) {
    reg = STCTRL;
    bit = STCTRL_INTEN;
  } else {
    return;
  }
  const std::uint32_t v = rd32(reg);
  wr32(reg, on ? v | bit : v & ~bit);
}
static_assert(SHCSR_BUSFAULTENA == SHCSR_MEMFAULTENA << 1 && SHCSR_USGFAULTENA == SHCSR_MEMFAULTENA << 2);

}  // namespace

extern "C" {

// The first call copies the table in use (at VTOR; the flash table after reset) into RAM
// and moves VTOR there; then SysTick's entry is the handler and its interrupt is on.
#if defined(TEZMO_BOARD)
// In assembly: one base register (r12) for VTOR and STCTRL, which leaves the low registers
// to the copy loop's 16-bit ldm/stm; the copy ends on the RAM table's alignment (bit 9 of the
// destination turns 1 just past its 512 bytes; shifted into the sign bit).
inline constexpr Addr kScs = 0xE000E000u;
static_assert(__alignof__(g_pfnRAMVectors) >= 1024 && sizeof g_pfnRAMVectors == 512);
static_assert(VTOR - kScs < 4096 && STCTRL - kScs < 4096 && (kScs & 0xFFFu) == 0u);
[[gnu::naked, gnu::noinline]] void SysTickIntRegister(void (*)(void)) {
  __asm(
      "  ldr   r1, =g_pfnRAMVectors\n"
      "  mov.w r12, %0\n"
      "  ldr.w r2, [r12, %1]\n"      // the table in use
      "  cmp   r2, r1\n"
      "  beq   2f\n"
      "1: ldmia r2!, {r3}\n"
      "  stmia r1!, {r3}\n"
      "  lsls  r3, r1, %5\n"          // the destination's end bit into the sign
      "  bpl   1b\n"
      "  ldr   r1, =g_pfnRAMVectors\n"
      "  dmb\n"                      // the copy complete before VTOR points at it
      "  str.w r1, [r12, %1]\n"
      "  dsb\n"
      "  isb\n"
      "2: str  r0, [r1, %3]\n"       // SysTick's entry
      "  dmb\n"
      "  ldr.w r2, [r12, %2]\n"
      "  orr   r2, r2, %4\n"
      "  str.w r2, [r12, %2]\n"
      "  bx    lr\n"
      "  .ltorg\n"
      :
      : "i"(kScs), "i"(VTOR - kScs), "i"(STCTRL - kScs), "i"(4u * kSysTickEntry),
        "i"(STCTRL_INTEN), "i"(31 - __builtin_ctz(sizeof g_pfnRAMVectors)));
}
#else
// (The host build has no flash table to copy: its RAM table starts zeroed.)
void SysTickIntRegister(void (*pfnHandler)(void)) {
  const std::uint32_t ram = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(g_pfnRAMVectors));
  if (rd32(VTOR) != ram) {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    wr32(VTOR, ram);
  }
  g_pfnRAMVectors[kSysTickEntry] = reinterpret_cast<std::uintptr_t>(pfnHandler);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  modify32(STCTRL, 0u, STCTRL_INTEN);
}
#endif

// The current value is unknown after reset on the chip: a stopped counter is cleared
// first, so the first period is a whole one and not up to 2^24 clocks.
void SysTickEnable(void) {
  const std::uint32_t ctrl = rd32(STCTRL);
  static_assert(STCTRL_ENABLE == 1u);
  // ENABLE moved to the top bit: 0 exactly when the counter is stopped, and then the value
  // stored (one 16-bit shift in place of a mask and a separate zero).
  if (const std::uint32_t stopped_zero = ctrl << 31; stopped_zero == 0u) {
    wr32(STCURRENT, stopped_zero);
  }
  wr32(STCTRL, ctrl | STCTRL_CLK_SRC | STCTRL_ENABLE);
}

// Period in clocks, 1 to 2^24; written as period - 1. 0 is refused, larger values clamp.
void SysTickPeriodSet(std::uint32_t ui32Period) {
  if (ui32Period == 0u) {
    return;
  }
  static_assert(kMaxPeriod == 1u << 24);
  if ((ui32Period >> 24) != 0u) {  // at least 2^24: 2^24 (a 16-bit shift, no 32-bit compare)
    ui32Period = kMaxPeriod;
  }
  wr32(STRELOAD, ui32Period - 1u);
}

// Interrupt numbers are vector-table entries: lines 16-127 through the NVIC (bit n - 16),
// the configurable faults (4-6) through SHCSR and SysTick (15) through its control
// register. Numbers outside the table are ignored.
void IntEnable(std::uint32_t ui32Interrupt) {
  const std::uint32_t line = ui32Interrupt - 16u;
  if (line < kVectors - 16u) {
    wr32(NVIC_EN0 + 4u * (line / 32u), 1u << (line % 32u));
  } else {
    system_int_set(ui32Interrupt, true);
  }
}

void IntDisable(std::uint32_t ui32Interrupt) {
  const std::uint32_t line = ui32Interrupt - 16u;
  if (line < kVectors - 16u) {
    wr32(NVIC_DIS0 + 4u * (line / 32u), 1u << (line % 32u));
#if defined(TEZMO_BOARD)
    // In effect before the caller's next instruction: code that holds a line off relies
    // on its handler not running after this returns.
    __asm volatile("dsb\n\tisb" ::: "memory");
#endif
  } else {
    system_int_set(ui32Interrupt, false);
  }
}

void IntMasterEnable(void) { CPU_IntEn(); }

// True if interrupts were already masked.
bool IntMasterDisable(void) { return CPU_SR_Save() != 0u; }

}  // extern "C"
