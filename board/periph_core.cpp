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
bool vectors_in_ram() {
  return rd32(VTOR) == static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(g_pfnRAMVectors));
}
}  // namespace

extern "C" {

// The first call copies the table in use (at VTOR; the flash table after reset) into RAM
// and moves VTOR there; then SysTick's entry is the handler and its interrupt is on.
void SysTickIntRegister(void (*pfnHandler)(void)) {
  if (!vectors_in_ram()) {
#if defined(TEZMO_BOARD)
    const auto *src = reinterpret_cast<const volatile std::uintptr_t *>(rd32(VTOR));
    for (unsigned i = 0; i < kVectors; ++i) {
      g_pfnRAMVectors[i] = src[i];
    }
#endif
    // (The host build has no flash table to copy: its RAM table starts zeroed.)
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    wr32(VTOR, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(g_pfnRAMVectors)));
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
  if ((rd32(STCTRL) & STCTRL_ENABLE) == 0u) {
    wr32(STCURRENT, 0u);
  }
  modify32(STCTRL, 0u, STCTRL_CLK_SRC | STCTRL_ENABLE);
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
  const std::uint32_t n = ui32Interrupt;
  if (n >= 16u && n < kVectors) {
    wr32(NVIC_EN0 + 4u * ((n - 16u) / 32u), 1u << ((n - 16u) % 32u));
  } else if (n == 4u) {
    modify32(SHCSR, 0u, SHCSR_MEMFAULTENA);
  } else if (n == 5u) {
    modify32(SHCSR, 0u, SHCSR_BUSFAULTENA);
  } else if (n == 6u) {
    modify32(SHCSR, 0u, SHCSR_USGFAULTENA);
  } else if (n == kSysTickEntry) {
    modify32(STCTRL, 0u, STCTRL_INTEN);
  }
}

void IntDisable(std::uint32_t ui32Interrupt) {
  const std::uint32_t n = ui32Interrupt;
  if (n >= 16u && n < kVectors) {
    wr32(NVIC_DIS0 + 4u * ((n - 16u) / 32u), 1u << ((n - 16u) % 32u));
#if defined(TEZMO_BOARD)
    // In effect before the caller's next instruction: code that holds a line off relies
    // on its handler not running after this returns.
    __asm volatile("dsb\n\tisb" ::: "memory");
#endif
  } else if (n == 4u) {
    modify32(SHCSR, SHCSR_MEMFAULTENA, 0u);
  } else if (n == 5u) {
    modify32(SHCSR, SHCSR_BUSFAULTENA, 0u);
  } else if (n == 6u) {
    modify32(SHCSR, SHCSR_USGFAULTENA, 0u);
  } else if (n == kSysTickEntry) {
    modify32(STCTRL, STCTRL_INTEN, 0u);
  }
}

void IntMasterEnable(void) { CPU_IntEn(); }

// True if interrupts were already masked.
bool IntMasterDisable(void) { return CPU_SR_Save() != 0u; }

}  // extern "C"
