// Interrupt handlers placed at run time: IntRegister and IntUnregister write an entry of the
// RAM copy of the vector table, which the first call makes from the flash table; line priorities.
#include "cpu.h"
#include "periph.h"
#include "periph_regs.h"

using namespace periph::reg;
using cpu_reg::rd32;
using cpu_reg::wr32;

extern "C" {
extern const std::uintptr_t g_pfnVectors[];  // the flash table (board/vectors.cpp)
extern std::uintptr_t g_pfnRAMVectors[];     // its RAM copy (periph_core.cpp)
}

namespace {

inline constexpr unsigned kVectors = 128;

// Entries 0 (the initial stack pointer) and 1 (reset) are read only at reset: no handler.
bool is_handler_entry(std::uint32_t n) { return n - 2u < kVectors - 2u; }

// Every store into the table done before the core reads an entry or VTOR anew.
void table_barrier() {
#if defined(TEZMO_BOARD)
  __asm volatile("dsb\n\tisb" ::: "memory");
#else
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
#endif
}

// Puts the RAM table in use, copying the flash table into it unless VTOR already points
// there (a handler placed earlier, or SysTick's, stays). Called with interrupts masked.
void ram_table_in_use() {
  const auto ram = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(g_pfnRAMVectors));
  if (rd32(VTOR) == ram) {
    return;
  }
  for (unsigned i = 0; i < kVectors; ++i) {
    g_pfnRAMVectors[i] = g_pfnVectors[i];
  }
  table_barrier();
  wr32(VTOR, ram);
  table_barrier();
}

void set_entry(std::uint32_t n, std::uintptr_t handler) {
  const CPU_SR sr = CPU_SR_Save();  // the first call copies 128 words masked
  ram_table_in_use();
  g_pfnRAMVectors[n] = handler;
  table_barrier();
  CPU_SR_Restore(sr);
}

}  // namespace

extern "C" {

void IntRegister(std::uint32_t ui32Interrupt, void (*pfnHandler)(void)) {
  if (is_handler_entry(ui32Interrupt)) {
    set_entry(ui32Interrupt, reinterpret_cast<std::uintptr_t>(pfnHandler));
  }
}

void IntUnregister(std::uint32_t ui32Interrupt) {
  if (is_handler_entry(ui32Interrupt)) {
    set_entry(ui32Interrupt, g_pfnVectors[ui32Interrupt]);
  }
}

void IntPrioritySet(std::uint32_t ui32Interrupt, std::uint8_t ui8Priority) {
  const std::uint32_t line = ui32Interrupt - 16u;
  if (line < kVectors - 16u) {
    cpu_reg::wr8(NVIC_PRI0 + line, ui8Priority);
  }
}

}  // extern "C"
