// String library: length, copy, concatenation, comparison, searches; number formatting and
// parsing.
#include "lib_str.h"

#include <bit>
#include <cstdint>

#include "lib_ascii.h"

// ---------------------------------------------------------------------------------------
// Overflow thresholds of the parser, computed here and checked against their definition:
// the largest t with t x b <= 0xFFFFFFFF.

namespace {

constexpr CPU_INT32U ovf_th(CPU_INT32U base) { return base == 0u ? 0xFFFFFFFFu : 0xFFFFFFFFu / base; }

}  // namespace

extern "C" constexpr CPU_INT32U Str_MultOvfThTbl_Int32U[STR_NBR_BASE_MAX + 1u] = {
    ovf_th(0),  ovf_th(1),  ovf_th(2),  ovf_th(3),  ovf_th(4),  ovf_th(5),  ovf_th(6),
    ovf_th(7),  ovf_th(8),  ovf_th(9),  ovf_th(10), ovf_th(11), ovf_th(12), ovf_th(13),
    ovf_th(14), ovf_th(15), ovf_th(16), ovf_th(17), ovf_th(18), ovf_th(19), ovf_th(20),
    ovf_th(21), ovf_th(22), ovf_th(23), ovf_th(24), ovf_th(25), ovf_th(26), ovf_th(27),
    ovf_th(28), ovf_th(29), ovf_th(30), ovf_th(31), ovf_th(32), ovf_th(33), ovf_th(34),
    ovf_th(35), ovf_th(36),
};

namespace {

constexpr bool ovf_tbl_ok() {
  if (Str_MultOvfThTbl_Int32U[0] != 0xFFFFFFFFu) return false;
  for (CPU_INT64U b = 1u; b <= STR_NBR_BASE_MAX; ++b) {
    const CPU_INT64U t = Str_MultOvfThTbl_Int32U[b];
    if (t * b > 0xFFFFFFFFu || (t + 1u) * b <= 0xFFFFFFFFu) return false;
  }
  return true;
}
static_assert(ovf_tbl_ok());
static_assert(Str_MultOvfThTbl_Int32U[2] == 0x7FFFFFFFu && Str_MultOvfThTbl_Int32U[8] == 0x1FFFFFFFu &&
              Str_MultOvfThTbl_Int32U[10] == 429496729u && Str_MultOvfThTbl_Int32U[16] == 0x0FFFFFFFu &&
              Str_MultOvfThTbl_Int32U[36] == 0x071C71C7u);

// ---------------------------------------------------------------------------------------
// A walk along a string ends where a pointer would pass the top of the address space: the
// string counts as ending there.

template <class T>
bool at_top(T *p) { return reinterpret_cast<std::uintptr_t>(p) == UINTPTR_MAX; }

// Read position of a walk: null once the walk passed the top, reading as the end.
struct cursor {
  const CPU_CHAR *p;
  CPU_CHAR ch() const { return p != nullptr ? *p : CPU_CHAR{0}; }
  void adv() { p = (p == nullptr || at_top(p)) ? nullptr : p + 1; }
};

CPU_CHAR *mut(const CPU_CHAR *p) { return const_cast<CPU_CHAR *>(p); }  // C-style search results

CPU_CHAR same(CPU_CHAR c) { return c; }

template <CPU_CHAR (*Conv)(CPU_CHAR)>
CPU_INT16S cmp_n(const CPU_CHAR *p1_str, const CPU_CHAR *p2_str, CPU_SIZE_T len_max) {
  if (len_max == 0u) return 0;
  // A null string compares like an empty one.
  cursor a{p1_str};
  cursor b{p2_str};
  for (CPU_SIZE_T n = 0u;;) {
    const CPU_CHAR c1 = Conv(a.ch());
    const CPU_CHAR c2 = Conv(b.ch());
    if (c1 != c2) return static_cast<CPU_INT16S>(static_cast<CPU_INT16S>(c1) - static_cast<CPU_INT16S>(c2));
    if (c1 == 0u) return 0;
    if (++n == len_max) return 0;
    a.adv();
    b.adv();
  }
}

}  // namespace

extern "C" {

CPU_SIZE_T Str_Len(const CPU_CHAR *pstr) { return Str_Len_N(pstr, STR_LEN_MAX); }

CPU_SIZE_T Str_Len_N(const CPU_CHAR *pstr, CPU_SIZE_T len_max) {
  CPU_SIZE_T len = 0u;
  for (cursor c{pstr}; len < len_max && c.ch() != 0u; c.adv()) ++len;
  return len;
}

CPU_CHAR *Str_Copy(CPU_CHAR *pstr_dest, const CPU_CHAR *pstr_src) {
  return Str_Copy_N(pstr_dest, pstr_src, STR_LEN_MAX);
}

CPU_CHAR *Str_Copy_N(CPU_CHAR *pstr_dest, const CPU_CHAR *pstr_src, CPU_SIZE_T len_max) {
  if (pstr_dest == nullptr || pstr_src == nullptr) return nullptr;
  CPU_CHAR       *d = pstr_dest;
  const CPU_CHAR *s = pstr_src;
  if (len_max == 0u) return pstr_dest;
  for (CPU_SIZE_T n = 0u; *s != 0u;) {
    *d = *s;
    if (++n == len_max) return pstr_dest;  // limit reached: no terminator
    if (at_top(d)) return nullptr;         // no room left for the rest
    ++d;
    if (at_top(s)) break;                  // the source ends at the top
    ++s;
  }
  *d = 0u;
  return pstr_dest;
}

CPU_CHAR *Str_Cat(CPU_CHAR *pstr_dest, const CPU_CHAR *pstr_cat) {
  return Str_Cat_N(pstr_dest, pstr_cat, STR_LEN_MAX);
}

CPU_CHAR *Str_Cat_N(CPU_CHAR *pstr_dest, const CPU_CHAR *pstr_cat, CPU_SIZE_T len_max) {
  if (pstr_dest == nullptr || pstr_cat == nullptr) return nullptr;
  if (len_max == 0u) return pstr_dest;
  CPU_CHAR *d = pstr_dest;
  while (*d != 0u) {  // the destination's end, without a limit
    if (at_top(d)) return nullptr;
    ++d;
  }
  const CPU_CHAR *s = pstr_cat;
  for (CPU_SIZE_T n = 0u; n < len_max && *s != 0u; ++n) {
    *d = *s;
    if (at_top(d)) return nullptr;
    ++d;
    if (at_top(s)) break;
    ++s;
  }
  *d = 0u;
  return pstr_dest;
}

CPU_INT16S Str_Cmp(const CPU_CHAR *p1_str, const CPU_CHAR *p2_str) {
  return cmp_n<same>(p1_str, p2_str, STR_LEN_MAX);
}

CPU_INT16S Str_Cmp_N(const CPU_CHAR *p1_str, const CPU_CHAR *p2_str, CPU_SIZE_T len_max) {
  return cmp_n<same>(p1_str, p2_str, len_max);
}

CPU_INT16S Str_CmpIgnoreCase(const CPU_CHAR *p1_str, const CPU_CHAR *p2_str) {
  return cmp_n<ASCII_ToLower>(p1_str, p2_str, STR_LEN_MAX);
}

CPU_INT16S Str_CmpIgnoreCase_N(const CPU_CHAR *p1_str, const CPU_CHAR *p2_str, CPU_SIZE_T len_max) {
  return cmp_n<ASCII_ToLower>(p1_str, p2_str, len_max);
}

CPU_CHAR *Str_Char(const CPU_CHAR *pstr, CPU_CHAR srch_char) {
  return Str_Char_N(pstr, STR_LEN_MAX, srch_char);
}

CPU_CHAR *Str_Char_N(const CPU_CHAR *pstr, CPU_SIZE_T len_max, CPU_CHAR srch_char) {
  if (pstr == nullptr) return nullptr;
  cursor c{pstr};
  for (CPU_SIZE_T pos = 0u; pos < len_max && c.p != nullptr; ++pos, c.adv()) {
    const CPU_CHAR ch = *c.p;
    if (ch == srch_char) return mut(c.p);  // the terminator itself when srch_char is NUL
    if (ch == 0u) return nullptr;
  }
  return nullptr;
}

CPU_CHAR *Str_Char_Last(const CPU_CHAR *pstr, CPU_CHAR srch_char) {
  return Str_Char_Last_N(pstr, STR_LEN_MAX, srch_char);
}

CPU_CHAR *Str_Char_Last_N(const CPU_CHAR *pstr, CPU_SIZE_T len_max, CPU_CHAR srch_char) {
  if (pstr == nullptr || len_max == 0u) return nullptr;
  // Last position examined: the terminator, or len_max - 1 for a longer string.
  CPU_SIZE_T k = Str_Len_N(pstr, len_max - 1u);
  if (k > 0u && at_top(pstr + (k - 1u))) --k;  // the string ended at the top
  for (CPU_SIZE_T i = k + 1u; i-- > 0u;) {
    if (pstr[i] == srch_char) return mut(pstr + i);
  }
  return nullptr;
}

CPU_CHAR *Str_Char_Replace(CPU_CHAR *pstr, CPU_CHAR char_srch, CPU_CHAR char_replace) {
  return Str_Char_Replace_N(pstr, char_srch, char_replace, STR_LEN_MAX);
}

CPU_CHAR *Str_Char_Replace_N(CPU_CHAR *pstr, CPU_CHAR char_srch, CPU_CHAR char_replace,
                             CPU_SIZE_T len_max) {
  if (pstr == nullptr || len_max == 0u) return nullptr;
  CPU_CHAR *p = pstr;
  for (CPU_SIZE_T n = 0u; n < len_max && *p != 0u; ++n) {
    if (*p == char_srch) *p = char_replace;
    if (at_top(p)) break;
    ++p;
  }
  return pstr;
}

CPU_CHAR *Str_Str(const CPU_CHAR *pstr, const CPU_CHAR *pstr_srch) {
  return Str_Str_N(pstr, pstr_srch, STR_LEN_MAX);
}

CPU_CHAR *Str_Str_N(const CPU_CHAR *pstr, const CPU_CHAR *pstr_srch, CPU_SIZE_T len_max) {
  if (pstr == nullptr || pstr_srch == nullptr || len_max == 0u) return nullptr;
  const CPU_SIZE_T n = Str_Len_N(pstr, len_max);
  // One character more than the limit shows a search string too long for any match.
  const CPU_SIZE_T m = Str_Len_N(pstr_srch, len_max == STR_LEN_MAX ? STR_LEN_MAX : len_max + 1u);
  if (m == 0u) return mut(pstr);
  if (n < m) return nullptr;
  for (CPU_SIZE_T i = 0u; i <= n - m; ++i) {
    if (Str_Cmp_N(pstr + i, pstr_srch, m) == 0) return mut(pstr + i);
  }
  return nullptr;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// Number formatting.

namespace {

CPU_CHAR dig_char(CPU_INT32U val, CPU_BOOLEAN lower_case) {
  if (val < 10u) return static_cast<CPU_CHAR>('0' + val);
  return static_cast<CPU_CHAR>((lower_case ? 'a' : 'A') + (val - 10u));
}

// Place values 10^0 .. 10^38 of the single-precision formatter, each the nearest CPU_FP32
// (exact up to 10^10). Taken from a table rather than built by repeated multiplication and
// division by 10, whose rounding piles up: 10^16 divided back down 16 times is 1.0000001,
// and 2.0 would show as 1.99.
constexpr CPU_FP32 Str_Pow10_FP32[STR_FP32_DIG_MAX] = {
    1e0f,  1e1f,  1e2f,  1e3f,  1e4f,  1e5f,  1e6f,  1e7f,  1e8f,  1e9f,  1e10f, 1e11f, 1e12f,
    1e13f, 1e14f, 1e15f, 1e16f, 1e17f, 1e18f, 1e19f, 1e20f, 1e21f, 1e22f, 1e23f, 1e24f, 1e25f,
    1e26f, 1e27f, 1e28f, 1e29f, 1e30f, 1e31f, 1e32f, 1e33f, 1e34f, 1e35f, 1e36f, 1e37f, 1e38f,
};

// Integer digits of a finite v >= 0: the number of place values it reaches (0 below 1.0).
// Counted against the same place values the digits are divided by, so the number's first
// digit sits exactly d positions from the end of the integer part.
CPU_SIZE_T int_digits(CPU_FP32 v) {
  CPU_SIZE_T d = 0u;
  while (d < STR_FP32_DIG_MAX && v >= Str_Pow10_FP32[d]) ++d;
  return d;
}

// True when c would be read as a non-zero digit of a number written in this base and case.
bool is_output_digit(CPU_CHAR c, CPU_INT08U nbr_base, CPU_BOOLEAN lower_case) {
  if (nbr_base <= 10u) return ASCII_IsDig(c) && static_cast<CPU_INT08U>(c - '0') < nbr_base;
  if (c >= '1' && c <= '9') return true;
  const CPU_CHAR a = lower_case ? 'a' : 'A';
  const bool letter = lower_case ? ASCII_IsLower(c) : ASCII_IsUpper(c);
  return letter && static_cast<CPU_INT08U>(c - a) < nbr_base - 10u;
}

}  // namespace

extern "C" {

// The value of the digits up to the next position, kept consistent with those already
// written (prev): one more digit, never a carry into or a borrow from them.
static CPU_INT32U next_digits(CPU_INT32U q, CPU_INT32U prev) {
  const CPU_INT32U lo = prev * 10u;
  if (q < lo) return lo;
  if (q > lo + 9u) return lo + 9u;
  return q;
}

// File-local worker of both integer formatters, unmangled for the debugger.
static CPU_CHAR *Str_FmtNbr_Int32(CPU_INT32U nbr, CPU_INT08U nbr_dig, CPU_INT08U nbr_base,
                           CPU_BOOLEAN nbr_neg, CPU_CHAR lead_char, CPU_BOOLEAN lower_case,
                           CPU_BOOLEAN nul, CPU_CHAR *pstr) {
  if (pstr == nullptr) return nullptr;

  bool valid = nbr_dig != 0u && nbr_base >= STR_NBR_BASE_MIN && nbr_base <= STR_NBR_BASE_MAX;
  if (valid && lead_char != 0u) {
    if (!ASCII_IsPrint(lead_char)) valid = false;
    else if (lead_char != '0' && is_output_digit(lead_char, nbr_base, lower_case)) valid = false;
  }
  CPU_SIZE_T digits = 1u;
  const CPU_SIZE_T sign = nbr_neg ? 1u : 0u;
  if (valid) {
    for (CPU_INT32U v = nbr / nbr_base; v != 0u; v /= nbr_base) ++digits;
    if (digits + sign > nbr_dig) valid = false;
  }
  const CPU_SIZE_T width = (valid && lead_char == 0u) ? digits + sign : nbr_dig;
  if (nul) pstr[width] = 0u;

  if (!valid) {
    for (CPU_SIZE_T i = 0u; i < width; ++i) pstr[i] = '?';
    return nullptr;
  }
  CPU_SIZE_T pos = width;
  CPU_INT32U v = nbr;
  do {  // the units digit always, then the others while the value lasts
    pstr[--pos] = dig_char(v % nbr_base, lower_case);
    v /= nbr_base;
  } while (v != 0u);
  const CPU_SIZE_T fill = width - digits - sign;
  CPU_SIZE_T fill_from = 0u;
  if (nbr_neg) {
    if (lead_char == '0' && fill > 0u) {  // sign first, zeros between sign and digits
      pstr[0] = '-';
      fill_from = 1u;
    } else {
      pstr[--pos] = '-';
    }
  }
  for (CPU_SIZE_T i = fill_from; i < pos; ++i) pstr[i] = lead_char;
  return pstr;
}

CPU_CHAR *Str_FmtNbr_Int32U(CPU_INT32U nbr, CPU_INT08U nbr_dig, CPU_INT08U nbr_base,
                            CPU_CHAR lead_char, CPU_BOOLEAN lower_case, CPU_BOOLEAN nul,
                            CPU_CHAR *pstr) {
  return Str_FmtNbr_Int32(nbr, nbr_dig, nbr_base, DEF_FALSE, lead_char, lower_case, nul, pstr);
}

CPU_CHAR *Str_FmtNbr_Int32S(CPU_INT32S nbr, CPU_INT08U nbr_dig, CPU_INT08U nbr_base,
                            CPU_CHAR lead_char, CPU_BOOLEAN lower_case, CPU_BOOLEAN nul,
                            CPU_CHAR *pstr) {
  const bool neg = nbr < 0;
  const CPU_INT32U mag = neg ? 0u - static_cast<CPU_INT32U>(nbr) : static_cast<CPU_INT32U>(nbr);
  return Str_FmtNbr_Int32(mag, nbr_dig, nbr_base, neg ? DEF_TRUE : DEF_FALSE, lead_char,
                          lower_case, nul, pstr);
}

// The single-precision formatter, the only floating-point code of the system. It uses
// single-precision operations only (FPU instructions on the board, no library calls) and
// sits in its own section, so images, which never call it, drop it at link time.
CPU_CHAR *Str_FmtNbr_32(CPU_FP32 nbr, CPU_INT08U nbr_dig, CPU_INT08U nbr_dp, CPU_CHAR lead_char,
                        CPU_BOOLEAN nul, CPU_CHAR *pstr) {
  if (pstr == nullptr) return nullptr;

  // Infinite and NaN values (exponent all ones) have no digits to show.
  const bool finite = (std::bit_cast<CPU_INT32U>(nbr) & 0x7F800000u) != 0x7F800000u;
  bool valid = finite && (nbr_dig != 0u || nbr_dp != 0u) && nbr_dig <= STR_FP32_DIG_MAX;
  if (valid && lead_char != 0u) {
    if (!ASCII_IsPrint(lead_char) || (ASCII_IsDig(lead_char) && lead_char != '0')) valid = false;
  }
  bool       neg = false;
  CPU_FP32   v   = nbr;
  CPU_SIZE_T d   = 0u;  // integer digits of v
  if (valid) {
    if (nbr < 0.0f) {  // -0.0 is not negative
      neg = true;
      v = -nbr;
    }
    d = int_digits(v);
    const CPU_SIZE_T sign = neg ? 1u : 0u;
    if (d > 0u && sign + d > nbr_dig) valid = false;
    if (neg && nbr_dig <= 1u && nbr_dp == 0u) valid = false;
  }

  CPU_CHAR *out = pstr;
  if (!valid) {
    for (CPU_SIZE_T i = 0u; i < nbr_dig; ++i) *out++ = '?';
    if (nbr_dp > 0u) {
      if (nbr_dig == 0u) *out++ = '?';
      *out++ = '?';
      for (CPU_SIZE_T k = 0u; k < nbr_dp; ++k) *out++ = '?';
    }
    if (nul) *out = 0u;
    return nullptr;
  }

  // Each position's quotient is truncated on its own, and single-precision rounding can put
  // it one unit above or below what the digits already written imply (2.9999999 rounding
  // to 3 at one position, 29 at the next). Keeping every quotient within [10 x prev,
  // 10 x prev + 9] of the previous one keeps the digits consistent. The positions before
  // the d digits are leading ones and the first of the d digits is at least 1, so the text
  // never takes more positions than the field has.
  const CPU_SIZE_T first_dig = nbr_dig - d;  // d <= nbr_dig for a valid format
  CPU_SIZE_T sig       = 0u;  // significant digits written
  CPU_INT32U prev      = 0u;  // value of the digits written so far
  bool       sign_done = false;
  bool       filled    = false;
  for (CPU_SIZE_T i = 0u; i < nbr_dig; ++i) {
    const bool last = i + 1u == nbr_dig;
    if (sig >= STR_FP32_DIG_SIG) {
      *out++ = '0';
      continue;
    }
    CPU_INT32U q = 0u;
    if (i >= first_dig) {
      q = next_digits(static_cast<CPU_INT32U>(v / Str_Pow10_FP32[nbr_dig - 1u - i]), prev);
      if (q == 0u) q = 1u;  // only at the first digit: v is at least its place value
    }
    prev = q;
    if (q == 0u && !last) {  // leading position
      if (neg && lead_char == '0' && !sign_done) {
        *out++ = '-';
        sign_done = true;
      } else if (lead_char != 0u) {
        *out++ = lead_char;
        filled = true;
      }
      continue;
    }
    if (neg && !sign_done) {  // directly left of the digits
      if (filled) {
        out[-1] = '-';
      } else {
        *out++ = '-';
      }
      sign_done = true;
    }
    if (q != 0u) {
      *out++ = static_cast<CPU_CHAR>('0' + q % 10u);
      ++sig;
    } else if (!(neg && nbr_dig <= 1u)) {  // zero integer part; a lone sign takes its place
      *out++ = '0';
    }
  }

  if (nbr_dp > 0u) {
    if (nbr_dig == 0u) *out++ = neg ? '-' : '0';
    *out++ = '.';
    CPU_FP32 w = v;  // v x 10^k, one multiplication per digit
    for (CPU_SIZE_T k = 0u; k < nbr_dp; ++k) {
      if (sig >= STR_FP32_DIG_SIG) {
        *out++ = '0';
        continue;
      }
      w *= 10.0f;
      const CPU_INT32U wi = next_digits(static_cast<CPU_INT32U>(w), prev);
      prev = wi;
      *out++ = static_cast<CPU_CHAR>('0' + wi % 10u);
      if (wi != 0u || sig > 0u) ++sig;
    }
  }
  if (nul) *out = 0u;
  return pstr;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// Number parsing.

namespace {

bool is_x(CPU_CHAR c) { return c == 'x' || c == 'X'; }

}  // namespace

extern "C" {

// File-local worker of both parsers: the magnitude, with the sign through pnbr_neg.
static CPU_INT32U Str_ParseNbr_Int32(const CPU_CHAR *pstr, CPU_CHAR **pstr_next, CPU_INT08U nbr_base,
                              CPU_BOOLEAN nbr_signed, CPU_BOOLEAN *pnbr_neg) {
  CPU_CHAR   *next_dummy;
  CPU_BOOLEAN neg_dummy;
  if (pstr_next == nullptr) pstr_next = &next_dummy;
  if (pnbr_neg == nullptr) pnbr_neg = &neg_dummy;
  *pstr_next = mut(pstr);
  *pnbr_neg  = DEF_FALSE;
  if (pstr == nullptr || nbr_base == 1u || nbr_base > STR_NBR_BASE_MAX) return 0u;

  const CPU_CHAR *p = pstr;
  while (ASCII_IsSpace(*p)) ++p;
  bool neg = false;
  if (*p == '+') {
    ++p;
  } else if (*p == '-' && nbr_signed) {
    neg = true;
    ++p;
  }
  const CPU_CHAR *const start = p;

  CPU_INT08U base = nbr_base;
  if (base == 0u) {
    if (*p == '0') {
      if (is_x(p[1])) {
        base = 16u;
        p += ASCII_IsDigHex(p[2]) ? 2 : 1;  // without a hex digit the 'x' ends the number
      } else {
        base = 8u;
        ++p;
      }
    } else {
      base = 10u;
    }
  } else if (base == 16u) {
    if (*p == '0') {
      ++p;
      if (is_x(*p) && ASCII_IsDigHex(p[1])) ++p;
    }
  } else if (base == 8u) {
    if (*p == '0') ++p;
  }

  CPU_INT32U result = 0u;
  bool       ovf    = false;
  for (; ASCII_IsAlphaNum(*p); ++p) {
    const CPU_CHAR   c   = *p;
    const CPU_INT32U val = ASCII_IsDig(c)     ? static_cast<CPU_INT32U>(c - '0')
                           : ASCII_IsLower(c) ? static_cast<CPU_INT32U>(c - 'a' + 10)
                                              : static_cast<CPU_INT32U>(c - 'A' + 10);
    if (val >= base) break;
    if (ovf) continue;  // the rest of the digits is still consumed
    if (result > Str_MultOvfThTbl_Int32U[base]) {
      ovf = true;
      continue;
    }
    result = result * base + val;
    if (result < val) ovf = true;  // the addition wrapped
  }
  if (ovf) result = 0xFFFFFFFFu;
  if (p != start) *pstr_next = mut(p);
  *pnbr_neg = neg ? DEF_TRUE : DEF_FALSE;
  return result;
}

CPU_INT32U Str_ParseNbr_Int32U(const CPU_CHAR *pstr, CPU_CHAR **pstr_next, CPU_INT08U nbr_base) {
  return Str_ParseNbr_Int32(pstr, pstr_next, nbr_base, DEF_FALSE, nullptr);
}

CPU_INT32S Str_ParseNbr_Int32S(const CPU_CHAR *pstr, CPU_CHAR **pstr_next, CPU_INT08U nbr_base) {
  CPU_BOOLEAN neg;
  const CPU_INT32U mag = Str_ParseNbr_Int32(pstr, pstr_next, nbr_base, DEF_TRUE, &neg);
  constexpr CPU_INT32U pos_max = 2147483647u;
  if (!neg) return static_cast<CPU_INT32S>(mag < pos_max ? mag : pos_max);
  if (mag <= pos_max) return -static_cast<CPU_INT32S>(mag);
  return static_cast<CPU_INT32S>(-2147483647 - 1);
}

}  // extern "C"
