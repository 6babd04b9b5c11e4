// Device register access. On the board each call is one plain volatile load or store;
// in the host build the same calls reach the simulated board (host/sim_board.cpp), so
// tests can drive and observe the peripherals' registers.
#pragma once

#include "cpu.h"

namespace cpu_reg {

using Addr = CPU_INT32U;

#if defined(TEZMO_HOST)
// Implemented by the simulated board.
CPU_INT32U sim_read(Addr addr, unsigned width);
void       sim_write(Addr addr, CPU_INT32U value, unsigned width);

inline CPU_INT32U rd32(Addr a) { return sim_read(a, 32); }
inline void       wr32(Addr a, CPU_INT32U v) { sim_write(a, v, 32); }
inline CPU_INT08U rd8(Addr a) { return static_cast<CPU_INT08U>(sim_read(a, 8)); }
inline void       wr8(Addr a, CPU_INT08U v) { sim_write(a, v, 8); }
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
