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
void SysTickIntRegister(void (*pfnHandler)(void)) {
  const std::uint32_t ram = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(g_pfnRAMVectors));
  const std::uint32_t in_use = rd32(VTOR);
  if (in_use != ram) {
#if defined(TEZMO_BOARD)
    const auto *src = reinterpret_cast<const volatile std::uintptr_t *>(in_use);
    for (std::uintptr_t *dst = g_pfnRAMVectors; dst != g_pfnRAMVectors + kVectors;) {
      *dst++ = *src++;
    }
#endif
    // (The host build has no flash table to copy: its RAM table starts zeroed.)
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    wr32(VTOR, ram);
#if defined(TEZMO_BOARD)
    __asm volatile("dsb\n\tisb" ::: "memory");
#endif
  }
  g_pfnRAMVectors[kSysTickEntry] = reinterpret_cast<std::uintptr_t>(pfnHandler);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  modify32(STCTRL, 0u, STCTRL_INTEN);
}

// The current value is unknown after reset on the chip: a stopped counter is cleared
// first, so the first period is a whole one and not up to 2^24 clocks.
void SysTickEnable(void) {
  const std::uint32_t ctrl = rd32(STCTRL);
  if ((ctrl & STCTRL_ENABLE) == 0u) {
    wr32(STCURRENT, 0u);
  }
  wr32(STCTRL, ctrl | STCTRL_CLK_SRC | STCTRL_ENABLE);
}

// Period in clocks, 1 to 2^24; written as period - 1. 0 is refused, larger values clamp.
void SysTickPeriodSet(std::uint32_t ui32Period) {
  if (ui32Period == 0u) {
    return;
  }
  if (ui32Period > kMaxPeriod) {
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
