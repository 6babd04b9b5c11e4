// Device register access. On the board each call is one plain volatile load or store;
// a build without the device supplies the two routines below (a register model), so the
// same code drives and observes modelled registers.
#pragma once

#include "cpu.h"

namespace cpu_reg {

using Addr = CPU_INT32U;

#if !defined(TEZMO_BOARD)
// A register access of `width` bits (8 or 32), supplied by the register model.
CPU_INT32U model_read(Addr addr, unsigned width);
void       model_write(Addr addr, CPU_INT32U value, unsigned width);

inline CPU_INT32U rd32(Addr a) { return model_read(a, 32); }
inline void       wr32(Addr a, CPU_INT32U v) { model_write(a, v, 32); }
inline CPU_INT08U rd8(Addr a) { return static_cast<CPU_INT08U>(model_read(a, 8)); }
inline void       wr8(Addr a, CPU_INT08U v) { model_write(a, v, 8); }
#else
[[gnu::always_inline]] inline CPU_INT32U rd32(Addr a) { return *reinterpret_cast<CPU_REG32 *>(a); }
[[gnu::always_inline]] inline void wr32(Addr a, CPU_INT32U v) { *reinterpret_cast<CPU_REG32 *>(a) = v; }
[[gnu::always_inline]] inline CPU_INT08U rd8(Addr a) { return *reinterpret_cast<CPU_REG08 *>(a); }
[[gnu::always_inline]] inline void wr8(Addr a, CPU_INT08U v) { *reinterpret_cast<CPU_REG08 *>(a) = v; }
#endif

// Read-modify-write: clear the bits of `clr`, then set those of `set`.
[[gnu::always_inline]] inline void modify32(Addr a, CPU_INT32U clr, CPU_INT32U set) {
  wr32(a, (rd32(a) & ~clr) | set);
}

}  // namespace cpu_reg
