// The core registers and the two interrupt lines the port tests nest handlers on: GPIO port
// A (vector 16, the outer, less urgent handler) and port B (vector 17, the inner one).
#pragma once

#include <cstdint>

#include "cpu_reg.h"

extern "C" {
extern std::uint32_t __vtable_start[];
}

namespace two_lines {

inline constexpr cpu_reg::Addr kICSR = 0xE000ED04u;
inline constexpr cpu_reg::Addr kVTOR = 0xE000ED08u;
inline constexpr cpu_reg::Addr kNvicEn0 = 0xE000E100u;
inline constexpr cpu_reg::Addr kNvicPend0 = 0xE000E200u;
inline constexpr cpu_reg::Addr kNvicPri0 = 0xE000E400u;  // one byte per interrupt line
inline constexpr std::uint32_t kPendSVSet = 1u << 28;
inline constexpr unsigned kOuterIrq = 0;  // GPIO port A line, vector 16
inline constexpr unsigned kInnerIrq = 1;  // GPIO port B line, vector 17

// Copies the vector table into RAM (__vtable_start) with outer and inner on the two lines,
// points VTOR at the copy, and enables both lines, the inner one more urgent so it
// preempts the outer one.
inline void install_vector_table(void (*outer)(), void (*inner)()) {
  const auto *flash = reinterpret_cast<const std::uint32_t *>(cpu_reg::rd32(kVTOR));
  for (unsigned i = 0; i < 128; ++i) {
    __vtable_start[i] = flash[i];
  }
  __vtable_start[16 + kOuterIrq] = reinterpret_cast<std::uintptr_t>(outer);
  __vtable_start[16 + kInnerIrq] = reinterpret_cast<std::uintptr_t>(inner);
  __asm volatile("dsb" ::: "memory");
  cpu_reg::wr32(kVTOR, reinterpret_cast<std::uintptr_t>(__vtable_start));
  __asm volatile("dsb\n\tisb" ::: "memory");
  cpu_reg::wr8(kNvicPri0 + kOuterIrq, 0x40u);  // less urgent
  cpu_reg::wr8(kNvicPri0 + kInnerIrq, 0x20u);  // more urgent: preempts the outer one
  cpu_reg::wr32(kNvicEn0, (1u << kOuterIrq) | (1u << kInnerIrq));
}

}  // namespace two_lines
