// The CPU layer's bit-count cases, shared by the host test (tests/host/cpu) and the
// on-target test (tests/target/cpu). run_count_cases() calls check(got, expected, what)
// for every case: 0 and every single-bit value at each width, and the listed values.
#pragma once

#include "cpu.h"

#include <cstdint>

namespace cpu_cases {

// Lets bit-count tests be written as data: a tag picks the function, and the same tag drives both
// the call and its printable name. Results are widened to 64 bits, so all widths share one
// comparison. run_count_cases() walks the listed table, then sweeps each width bit by bit, then
// sweeps bit reversal. It hands each result to the caller's check and asserts nothing itself, so a
// host test and an on-target test can report in their own way.
enum class Fn { Lead08, Lead16, Lead32, Lead64, Trail08, Trail16, Trail32, Trail64, Lead, Trail, Rev };

// val is held at full width and eval() narrows it, so it must fit the function's argument or the
// high bits are lost.
struct Case {
  Fn fn;
  std::uint64_t val;
  std::uint64_t expected;
};

// A zero input expects the full width. Otherwise a leading count is width - 1 - highest set bit:
// 0x100000000 has bit 32 set, so Lead64 gives 63 - 32 = 31.
inline constexpr Case kListed[] = {
    {Fn::Lead08, 0, 8},   {Fn::Lead16, 0, 16},  {Fn::Lead32, 0, 32},  {Fn::Lead64, 0, 64},
    {Fn::Trail08, 0, 8},  {Fn::Trail16, 0, 16}, {Fn::Trail32, 0, 32}, {Fn::Trail64, 0, 64},
    {Fn::Lead, 0, 32},    {Fn::Trail, 0, 32},
    {Fn::Lead64, 1, 63},
    {Fn::Lead64, 0x100000000ull, 31},
    {Fn::Lead64, 0x8000000000000000ull, 0},
    {Fn::Lead64, 0x00FFFFFFFFFFFFFFull, 8},
    {Fn::Lead64, 0xFFFFFFFFFFFFFFFFull, 0},
    {Fn::Lead64, 0xFFFFFFFFull, 32},
    {Fn::Lead64, 0xFFFFull, 48},
    {Fn::Lead64, 0x0000FFFFFFFFFFFFull, 16},
    {Fn::Trail64, 0x8000000000000000ull, 63},
    {Fn::Trail64, 0x100000000ull, 32},
    {Fn::Trail64, 0xFFFFFFFFFFFFFFFFull, 0},
    {Fn::Trail64, 0xF000000000000000ull, 60},
    {Fn::Trail16, 0x8000, 15},
    {Fn::Trail16, 0xFFFF, 0},
    {Fn::Lead08, 0xFF, 0},
    {Fn::Lead16, 0x00FF, 8},
    {Fn::Rev, 1, 0x80000000u},
    {Fn::Rev, 0x80000000u, 1},
    {Fn::Rev, 0x12345678u, 0x1E6A2C48u},
    {Fn::Rev, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {Fn::Rev, 0, 0},
    {Fn::Trail, 0x10000u, 16},
    {Fn::Trail, 0x80000000u, 31},
    {Fn::Lead, 0xFFFFFFFFu, 0},
    {Fn::Lead32, 0x00010000u, 15},
    {Fn::Trail32, 0x00000006u, 1},
};

inline const char *name(Fn fn) {
  switch (fn) {
    case Fn::Lead08: return "CPU_CntLeadZeros08";
    case Fn::Lead16: return "CPU_CntLeadZeros16";
    case Fn::Lead32: return "CPU_CntLeadZeros32";
    case Fn::Lead64: return "CPU_CntLeadZeros64";
    case Fn::Trail08: return "CPU_CntTrailZeros08";
    case Fn::Trail16: return "CPU_CntTrailZeros16";
    case Fn::Trail32: return "CPU_CntTrailZeros32";
    case Fn::Trail64: return "CPU_CntTrailZeros64";
    case Fn::Lead: return "CPU_CntLeadZeros";
    case Fn::Trail: return "CPU_CntTrailZeros";
    case Fn::Rev: return "CPU_RevBits";
  }
  // Reached only by a value outside the enumerators; a new one needs a case both here and in
  // eval().
  return "?";
}

inline std::uint64_t eval(Fn fn, std::uint64_t v) {
  switch (fn) {
    case Fn::Lead08: return CPU_CntLeadZeros08(static_cast<CPU_INT08U>(v));
    case Fn::Lead16: return CPU_CntLeadZeros16(static_cast<CPU_INT16U>(v));
    case Fn::Lead32: return CPU_CntLeadZeros32(static_cast<CPU_INT32U>(v));
    case Fn::Lead64: return CPU_CntLeadZeros64(v);
    case Fn::Trail08: return CPU_CntTrailZeros08(static_cast<CPU_INT08U>(v));
    case Fn::Trail16: return CPU_CntTrailZeros16(static_cast<CPU_INT16U>(v));
    case Fn::Trail32: return CPU_CntTrailZeros32(static_cast<CPU_INT32U>(v));
    case Fn::Trail64: return CPU_CntTrailZeros64(v);
    case Fn::Lead: return CPU_CntLeadZeros(static_cast<CPU_DATA>(v));
    case Fn::Trail: return CPU_CntTrailZeros(static_cast<CPU_DATA>(v));
    case Fn::Rev: return CPU_RevBits(static_cast<CPU_DATA>(v));
  }
  // Equals no expected value used here, so a tag without a case shows up as a mismatch.
  return ~0ull;
}

// check(fn, val, got, expected) for every case; returns the number of cases.
template <class Check>
unsigned run_count_cases(Check &&check) {
  unsigned n = 0;
  for (const Case &c : kListed) {
    check(c.fn, c.val, eval(c.fn, c.val), c.expected);
    ++n;
  }
  struct Width {
    Fn lead, trail;
    unsigned bits;
  };
  // The last row covers the CPU_DATA functions and takes that type as 32 bits wide.
  constexpr Width widths[] = {{Fn::Lead08, Fn::Trail08, 8},   {Fn::Lead16, Fn::Trail16, 16},
                              {Fn::Lead32, Fn::Trail32, 32},  {Fn::Lead64, Fn::Trail64, 64},
                              {Fn::Lead, Fn::Trail, 32}};
  for (const Width &w : widths) {
    // Zero has no set bit, so the loop below never produces it.
    check(w.lead, 0, eval(w.lead, 0), w.bits);
    check(w.trail, 0, eval(w.trail, 0), w.bits);
    n += 2;
    for (unsigned i = 0; i < w.bits; ++i) {
      const std::uint64_t v = 1ull << i;
      // At 16 bits with i = 3, v is 8: 12 leading zeros and 3 trailing.
      check(w.lead, v, eval(w.lead, v), w.bits - 1 - i);
      check(w.trail, v, eval(w.trail, v), i);
      // With every bit below set too, the leading count is unchanged; with every bit
      // above set, the trailing count is.
      const std::uint64_t below = v | (v - 1);
      // At 8 bits with i = 3, ~(v - 1) cut to the width is 0xF8. Width 64 takes its own branch
      // because shifting a 64-bit value by 64 is undefined.
      const std::uint64_t above = w.bits == 64 ? ~(v - 1) : (~(v - 1)) & ((1ull << w.bits) - 1);
      check(w.lead, below, eval(w.lead, below), w.bits - 1 - i);
      check(w.trail, above, eval(w.trail, above), i);
      n += 4;
    }
  }
  // Reversal moves bit i to bit 31 - i, so the two ends swap.
  for (unsigned i = 0; i < 32; ++i) {
    check(Fn::Rev, 1ull << i, eval(Fn::Rev, 1ull << i), 1ull << (31 - i));
    ++n;
  }
  return n;
}

}  // namespace cpu_cases
