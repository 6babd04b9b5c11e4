// CPU layer, core module: initialisation, the software trap and the fixed-width bit counts.
// The 8/16/32-bit counts reduce to the one-instruction primitives of the assembly module;
// the 64-bit leading-zero count uses a byte table (at most three comparisons and one read).
#include "cpu.h"

#include <array>


namespace {

// Leading zeros of an 8-bit value: 8 minus the number of its significant bits.
constexpr CPU_INT08U lead_zeros8(unsigned v) {
  CPU_INT08U n = 8;
  while (v != 0u) {
    v >>= 1;
    --n;
  }
  return n;
}

constexpr std::array<CPU_INT08U, 256> make_lead_zeros_table() {
  std::array<CPU_INT08U, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    t[i] = lead_zeros8(i);
  }
  return t;
}

}  // namespace

// Entry i: leading zero bits of i as an 8-bit value.
static constexpr std::array<CPU_INT08U, 256> CPU_CntLeadZerosTbl = make_lead_zeros_table();

namespace {
// The table against its definition by ranges: 0 -> 8, 1 -> 7, 2-3 -> 6, 4-7 -> 5, ...,
// 128-255 -> 0, i.e. every i in [2^(7-n), 2^(8-n)) has n leading zeros.
constexpr bool table_matches_ranges() {
  if (CPU_CntLeadZerosTbl[0] != 8) {
    return false;
  }
  for (unsigned n = 0; n < 8; ++n) {
    for (unsigned i = 1u << (7 - n); i < (1u << (8 - n)); ++i) {
      if (CPU_CntLeadZerosTbl[i] != n) {
        return false;
      }
    }
  }
  return true;
}
static_assert(table_matches_ranges());
static_assert(CPU_CntLeadZerosTbl[1] == 7 && CPU_CntLeadZerosTbl[3] == 6 &&
              CPU_CntLeadZerosTbl[127] == 1 && CPU_CntLeadZerosTbl[128] == 0 &&
              CPU_CntLeadZerosTbl[255] == 0);
static_assert(sizeof(CPU_CntLeadZerosTbl) == 256);

inline CPU_DATA byte_of(CPU_INT64U v, unsigned k) {
  return static_cast<CPU_DATA>((v >> (8u * k)) & 0xFFu);
}
}  // namespace

extern "C" {

// The first byte in memory shows the byte order (0x78 on this little-endian core).
const CPU_INT32U CPU_EndiannessTest = 0x12345678u;

void CPU_Init(void) {}

#if defined(TEZMO_BOARD)
// (A build without the board supplies its own trap with its CPU primitives.)
// The board's fault record, when the image links it (its vector-table module).
[[gnu::weak]] void App_FaultTrapRecord(CPU_INT32U call_pc);

// Leaves the fault record (the call's address, the context, the running task), then an
// endless loop at the caller's priority; a debugger finds the halted program counter here.
[[gnu::noinline]] void CPU_SW_Exception(void) {
  if (App_FaultTrapRecord != nullptr) {
    // The call instruction's own address: the return address less the call, a 4-byte bl
    // (a direct call) or a 2-byte blx through a register, told apart by the halfword just
    // before the return address (the second half of a bl never looks like a blx).
    const auto ret = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) & ~std::uintptr_t{1};
    const auto last = *reinterpret_cast<const CPU_INT16U *>(ret - 2u);
    const bool blx_reg = (last & 0xFF87u) == 0x4780u;  // blx rN: 0100 0111 1 Rm 000
    App_FaultTrapRecord(static_cast<CPU_INT32U>(ret - (blx_reg ? 2u : 4u)));
  }
  for (;;) {
    __asm volatile("" ::: "memory");
  }
}
#endif

CPU_DATA CPU_CntLeadZeros08(CPU_INT08U val) { return CPU_CntLeadZeros(val) - 24u; }
CPU_DATA CPU_CntLeadZeros16(CPU_INT16U val) { return CPU_CntLeadZeros(val) - 16u; }
CPU_DATA CPU_CntLeadZeros32(CPU_INT32U val) { return CPU_CntLeadZeros(val); }

CPU_DATA CPU_CntLeadZeros64(CPU_INT64U val) {
  const auto &t = CPU_CntLeadZerosTbl;
  if (val <= 0xFFFFFFFFull) {
    if (val <= 0xFFFFull) {
      return val <= 0xFFull ? t[byte_of(val, 0)] + 56u : t[byte_of(val, 1)] + 48u;
    }
    return val <= 0xFFFFFFull ? t[byte_of(val, 2)] + 40u : t[byte_of(val, 3)] + 32u;
  }
  if (val <= 0x0000FFFFFFFFFFFFull) {
    return val <= 0x000000FFFFFFFFFFull ? t[byte_of(val, 4)] + 24u : t[byte_of(val, 5)] + 16u;
  }
  return val <= 0x00FFFFFFFFFFFFFFull ? t[byte_of(val, 6)] + 8u : t[byte_of(val, 7)];
}

CPU_DATA CPU_CntTrailZeros08(CPU_INT08U val) { return val == 0u ? 8u : CPU_CntTrailZeros(val); }
CPU_DATA CPU_CntTrailZeros16(CPU_INT16U val) { return val == 0u ? 16u : CPU_CntTrailZeros(val); }
CPU_DATA CPU_CntTrailZeros32(CPU_INT32U val) { return val == 0u ? 32u : CPU_CntTrailZeros(val); }

CPU_DATA CPU_CntTrailZeros64(CPU_INT64U val) {
  if (val == 0u) {
    return 64u;
  }
  const CPU_INT64U lowest = val & (~val + 1u);  // the lowest set bit alone
  return 63u - CPU_CntLeadZeros64(lowest);
}

}  // extern "C"
