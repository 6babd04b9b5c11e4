// Core peripherals: SysTick, the NVIC lines and their priorities, the processor interrupt
// mask, and the RAM copy of the vector table through which SysTick and registered handlers run.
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

namespace {

// Orders the table's writes before the processor uses the table: on the board the
// processor's barriers; the host build's accesses are in order as they are.
inline void vectors_sync() {
#if defined(TEZMO_BOARD)
  __asm volatile("dsb\n\tisb" ::: "memory");
#endif
}

// Entry n of the RAM table becomes v, in effect when this returns. The first call copies
// the table in use (at VTOR; the flash table after reset) into RAM and moves VTOR there;
// later calls find VTOR there already. The table in use is read through the register
// layer: flash on the board, the simulated board's memory on the host.
void vectors_set(std::uint32_t n, std::uintptr_t v) {
  const Addr ram = static_cast<Addr>(reinterpret_cast<std::uintptr_t>(g_pfnRAMVectors));
  if (const Addr in_use = rd32(VTOR); in_use != ram) {
    for (unsigned i = 0u; i < kVectors; ++i) {
      g_pfnRAMVectors[i] = rd32(in_use + 4u * i);
    }
    vectors_sync();  // the copy complete before VTOR points at it
    wr32(VTOR, ram);
  }
  g_pfnRAMVectors[n] = v;
  vectors_sync();
}

// The same with interrupts masked: a call from a task with them on copies the table, so no
// other registration lands between the copy and the move of VTOR.
void vectors_set_masked(std::uint32_t n, std::uintptr_t v) {
  const CPU_SR sr = CPU_SR_Save();
  vectors_set(n, v);
  CPU_SR_Restore(sr);
}

}  // namespace

// Entries 2-127 hold handlers; 0 (the initial stack pointer) and 1 (reset) are read only at
// reset. Both calls may come from a task with interrupts on.
void IntRegister(std::uint32_t ui32Interrupt, void (*pfnHandler)(void)) {
  if (ui32Interrupt - 2u < kVectors - 2u) {
    vectors_set_masked(ui32Interrupt, reinterpret_cast<std::uintptr_t>(pfnHandler));
  }
}

// Back to the entry of the table at reset (address 0: the flash table, with the line's
// handler by name or App_Spurious_ISR).
void IntUnregister(std::uint32_t ui32Interrupt) {
  if (ui32Interrupt - 2u < kVectors - 2u) {
    vectors_set_masked(ui32Interrupt, rd32(4u * ui32Interrupt));
  }
}

// SysTick's entry is the handler, then its interrupt is on.
void SysTickIntRegister(void (*pfnHandler)(void)) {
  vectors_set(kSysTickEntry, reinterpret_cast<std::uintptr_t>(pfnHandler));
  modify32(STCTRL, 0u, STCTRL_INTEN);
}

// The current value is unknown after reset on the chip: a stopped counter is cleared
// first, so the first period is a whole one and not up to 2^24 clocks.
void SysTickEnable(void) {
  const std::uint32_t ctrl = rd32(STCTRL);
  static_assert(STCTRL_ENABLE == 1u);
  // ENABLE moved to the top bit: 0 exactly when the counter is stopped, and then it is the
  // value the clear writes.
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
  if ((ui32Period >> 24) != 0u) {  // 2^24 or more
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

// Lines 16-127: one priority byte each in the NVIC; other numbers are ignored.
void IntPrioritySet(std::uint32_t ui32Interrupt, std::uint8_t ui8Priority) {
  const std::uint32_t line = ui32Interrupt - 16u;
  if (line < kVectors - 16u) {
    cpu_reg::wr8(NVIC_PRI0 + line, ui8Priority);
  }
}

void IntMasterEnable(void) { CPU_IntEn(); }

// True if interrupts were already masked.
bool IntMasterDisable(void) { return CPU_SR_Save() != 0u; }

}  // extern "C"
