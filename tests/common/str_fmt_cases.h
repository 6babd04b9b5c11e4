// The fixed-point formatter's cases (Str_FmtNbr_32), shared by the host test (tests/host/lib)
// and the on-target test (tests/target/lib, on the real floating-point unit): number, digits
// before and after the point, lead character, the field's text and whether it fits.
#pragma once

#include "cpu.h"

namespace str_cases {

struct FixedPoint {
  float nbr;
  CPU_INT08U dig, dp;
  char lead;
  const char *want;
  bool ok;
};

inline constexpr float kInf = __builtin_inff();
inline constexpr float kNan = __builtin_nanf("");

inline constexpr FixedPoint kFixedPoint[] = {
    {3.14159f, 3, 2, ' ', "  3.14", true},
    {-2.5f, 4, 1, '0', "-002.5", true},
    {-2.5f, 4, 1, ' ', "  -2.5", true},
    {-2.5f, 4, 1, '\0', "-2.5", true},
    {0.0f, 1, 2, ' ', "0.00", true},
    {-0.0f, 1, 2, ' ', "0.00", true},
    {0.25f, 0, 2, ' ', "0.25", true},
    {-0.25f, 0, 2, ' ', "-.25", true},
    {-0.5f, 1, 1, ' ', "-.5", true},
    {-0.5f, 3, 1, ' ', " -0.5", true},
    {-0.5f, 3, 1, '0', "-00.5", true},
    {12345678.0f, 8, 0, ' ', "12345670", true},
    {1.0f, 3, 0, '\0', "1", true},
    {100.0f, 3, 1, ' ', "100.0", true},
    {0.001953125f, 1, 12, ' ', "0.001953125000", true},
    {123.456f, 3, 6, ' ', "123.456000", true},  // 7 significant digits, then zeros
    {-42.0f, 3, 0, '0', "-42", true},
    {123.0f, 2, 1, ' ', "????", false},
    {-0.4f, 1, 0, ' ', "?", false},
    {1.0f, 0, 0, ' ', "", false},
    {-5.0f, 1, 1, ' ', "???", false},
    {5.0f, 0, 1, ' ', "???", false},   // extra leading '?' when nbr_dig is 0
    {5.0f, 2, 1, '7', "????", false},  // digit fill
    {5.0f, 2, 1, '\x01', "????", false},
    {kInf, 3, 2, ' ', "??????", false},
    {-kInf, 3, 0, ' ', "???", false},
    {-kInf, 2, 0, ' ', "??", false},
    {kNan, 2, 1, ' ', "????", false},
    // 299999985664: the first quotient rounds up to 3 in single precision; the later
    // digits stay consistent with it (not "390990900000").
    {3.0e11f, 12, 0, ' ', "300000000000", true},
    {2.999999e9f, 10, 0, ' ', "2999999000", true},  // 2999999232
    {1.5f, 39, 0, '\0', "1", true},
    {1.5f, 40, 1, ' ', "??????????????????????????????????????????", false},  // 42: wider than 39
    {9.5367431640625e-07f, 1, 14, ' ', "0.00000095367430", true},  // 2^-20
    // Wide fields: exact place values, so 2.0 is not 1.99; 1e22f (9999999778196308361216)
    // counts as 23 digits, so with its sign it needs 24 positions, not one past the field.
    {2.0f, 17, 2, ' ', "                2.00", true},
    {-1e22f, 23, 2, ' ', "??????????????????????????", false},
    {-1e22f, 24, 0, ' ', "-10000000000000000000000", true},
};

}  // namespace str_cases
