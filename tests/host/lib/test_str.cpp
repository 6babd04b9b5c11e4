// String operations, number formatting and parsing: the listed cases as tables, and the
// C library as the reference over many random inputs (fixed seed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "lib_str.h"
#include "str_fmt_cases.h"

namespace {

// Runs the string, formatting and parsing functions on known inputs and compares returned
// pointers, written bytes and parsed values with fixed tables or with C library results. Inputs
// pass through two pointer casts, so a returned pointer can be compared directly with an offset
// into the same buffer. Output buffers are often pre-filled with '#', which makes a missing
// terminator or a write past the field visible. The random tests own a generator with a constant
// seed, so adding or reordering draws changes the later cases of that test. The last parsing test
// also feeds formatter output back into the parser.
const CPU_CHAR *S(const char *s) { return reinterpret_cast<const CPU_CHAR *>(s); }
CPU_CHAR *M(char *s) { return reinterpret_cast<CPU_CHAR *>(s); }
// Reduces a comparison result to -1, 0 or 1. The C standard fixes only the sign of strcmp and its
// relatives, so magnitudes cannot be compared with them.
int sign(int v) { return (v > 0) - (v < 0); }

// ---------------------------------------------------------------------------------------
// Strings: listed cases

TEST(Str, LengthCopyCat) {
  EXPECT_EQ(Str_Len(nullptr), 0u);
  EXPECT_EQ(Str_Len(S("")), 0u);
  // The limit caps the count but never extends it: 3 stops inside "hello", while 9 still stops at
  // the terminator and gives 5.
  EXPECT_EQ(Str_Len_N(S("hello"), 3), 3u);
  EXPECT_EQ(Str_Len_N(S("hello"), 0), 0u);
  EXPECT_EQ(Str_Len_N(S("hello"), 9), 5u);

  char d[8];
  std::memset(d, '#', sizeof d);
  EXPECT_EQ(Str_Copy_N(M(d), S("abc"), 3), M(d));
  EXPECT_EQ(std::string(d, 4), "abc#");  // no terminator
  std::memset(d, '#', sizeof d);
  EXPECT_EQ(Str_Copy_N(M(d), S("ab"), 3), M(d));
  // The explicit length of 4 keeps the embedded NUL and the '#' behind it; without it the expected
  // string would end at "ab".
  EXPECT_EQ(std::string(d, 4), std::string("ab\0#", 4));
  std::memset(d, '#', sizeof d);
  // A zero count writes nothing, yet the destination is still returned, so null stays reserved for
  // null arguments in these cases.
  EXPECT_EQ(Str_Copy_N(M(d), S("ab"), 0), M(d));
  EXPECT_EQ(d[0], '#');
  EXPECT_EQ(Str_Copy(M(d), S("")), M(d));
  EXPECT_EQ(d[0], '\0');
  EXPECT_EQ(Str_Copy(nullptr, S("a")), nullptr);
  EXPECT_EQ(Str_Copy(M(d), nullptr), nullptr);

  // After strcpy only d[0] and d[1] are set. Appending two characters puts the new terminator in
  // d[3], which held '#', so the check on four bytes proves that it was written.
  std::memset(d, '#', sizeof d);
  std::strcpy(d, "x");
  EXPECT_EQ(Str_Cat_N(M(d), S("abc"), 2), M(d));
  EXPECT_EQ(std::string(d, 4), std::string("xab\0", 4));
  EXPECT_EQ(Str_Cat_N(M(d), S("abc"), 0), M(d));
  EXPECT_STREQ(d, "xab");
  EXPECT_EQ(Str_Cat(M(d), S("cd")), M(d));
  EXPECT_STREQ(d, "xabcd");
  EXPECT_EQ(Str_Cat(nullptr, S("a")), nullptr);
  EXPECT_EQ(Str_Cat(M(d), nullptr), nullptr);
}

TEST(Str, Compare) {
  // The expected value is the exact difference of the first unequal characters, not just a sign. A
  // null operand compares like an empty string: null against "a" gives 0 - 97 = -97, and "ab"
  // against "abc" gives 0 - 99 = -99.
  struct Case {
    const char *a, *b;
    CPU_SIZE_T n;
    // Folding goes to lower case, which null against "A" shows by giving -97 rather than -65. It
    // must touch letters alone: '[' and '{' are 32 apart, just like 'A' and 'a', yet they have to
    // stay different.
    bool ignore_case;
    int want;
  } const cases[] = {
      {"abc", "abd", STR_LEN_MAX, false, -1},
      {"b", "a", STR_LEN_MAX, false, 1},
      {"ab", "abc", STR_LEN_MAX, false, -99},
      {"abc", "abd", 2, false, 0},
      {"abc", "abc", STR_LEN_MAX, false, 0},
      {"abc", "xyz", 0, false, 0},
      {nullptr, "a", STR_LEN_MAX, false, -97},
      {"a", nullptr, STR_LEN_MAX, false, 97},
      {nullptr, nullptr, STR_LEN_MAX, false, 0},
      {"\xff", "\x01", STR_LEN_MAX, false, 254},  // unsigned characters
      {"ABC", "abd", STR_LEN_MAX, true, -1},
      {"Hello", "hELLO", STR_LEN_MAX, true, 0},
      {nullptr, "A", STR_LEN_MAX, true, -97},
      {"[", "{", STR_LEN_MAX, true, '[' - '{'},
      {"abC", "ABd", 2, true, 0},
  };
  for (const Case &c : cases) {
    const CPU_INT16S got = c.ignore_case ? Str_CmpIgnoreCase_N(S(c.a), S(c.b), c.n)
                                         : Str_Cmp_N(S(c.a), S(c.b), c.n);
    // Null operands are replaced by a word in the message, because streaming a null character
    // pointer is undefined.
    EXPECT_EQ(got, c.want) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null") << " " << c.n;
  }
  EXPECT_EQ(Str_Cmp(S("abc"), S("abd")), -1);
  EXPECT_EQ(Str_CmpIgnoreCase(S("ABC"), S("abd")), -1);
}

TEST(Str, SearchAndReplace) {
  const CPU_CHAR *h = S("hello");
  EXPECT_EQ(Str_Char(h, 'l'), h + 2);
  EXPECT_EQ(Str_Char_Last(h, 'l'), h + 3);
  // A limit of 2 covers indices 0 and 1, while the first 'l' is at index 2, so the limit has to be
  // 3 before it is found.
  EXPECT_EQ(Str_Char_N(h, 2, 'l'), nullptr);
  EXPECT_EQ(Str_Char_N(h, 3, 'l'), h + 2);
  // The last match is taken within the limit: indices 0 to 2 hold one 'l', so the one at index 3
  // is not seen.
  EXPECT_EQ(Str_Char_Last_N(h, 3, 'l'), h + 2);
  EXPECT_EQ(Str_Char_Last_N(h, 0, 'h'), nullptr);
  EXPECT_EQ(Str_Char_Last_N(h, 1, 'h'), h);
  EXPECT_EQ(Str_Char(h, 'z'), nullptr);
  EXPECT_EQ(Str_Char(nullptr, 'a'), nullptr);
  EXPECT_EQ(Str_Char_Last(nullptr, 'a'), nullptr);
  const CPU_CHAR *abc = S("abc");
  // The terminator can be searched for and counts as a character at index 3, so the bounded
  // searches reach it only with a limit of at least 4.
  EXPECT_EQ(Str_Char(abc, '\0'), abc + 3);
  EXPECT_EQ(Str_Char_N(abc, 3, '\0'), nullptr);
  EXPECT_EQ(Str_Char_N(abc, 4, '\0'), abc + 3);
  EXPECT_EQ(Str_Char_Last(abc, '\0'), abc + 3);
  EXPECT_EQ(Str_Char_Last_N(abc, 3, '\0'), nullptr);

  // A writable array is needed because replacement works in place. The limit of 4 covers "bana",
  // so two letters change and the 'a' at index 5 stays until the unbounded call.
  char banana[] = "banana";
  EXPECT_EQ(Str_Char_Replace_N(M(banana), 'a', 'o', 4), M(banana));
  EXPECT_STREQ(banana, "bonona");
  EXPECT_EQ(Str_Char_Replace(M(banana), 'a', 'o'), M(banana));
  EXPECT_STREQ(banana, "bonono");
  EXPECT_EQ(Str_Char_Replace(M(banana), '\0', 'x'), M(banana));  // terminator untouched
  EXPECT_STREQ(banana, "bonono");
  // A zero limit gives null here, unlike the bounded copy and append, which return their
  // destination for a zero count.
  EXPECT_EQ(Str_Char_Replace_N(M(banana), 'o', 'a', 0), nullptr);
  EXPECT_EQ(Str_Char_Replace(nullptr, 'o', 'a'), nullptr);

  const CPU_CHAR *hw = S("hello world");
  EXPECT_EQ(Str_Str(hw, S("o w")), hw + 4);
  EXPECT_EQ(Str_Str(hw, S("")), hw);
  EXPECT_EQ(Str_Str(hw, S("world!")), nullptr);
  // A match must lie wholly inside the limit. "llo" starts at index 2 and ends at index 4, so 4
  // characters are too few and 5 are enough.
  EXPECT_EQ(Str_Str_N(h, S("llo"), 4), nullptr);
  EXPECT_EQ(Str_Str_N(h, S("llo"), 5), h + 2);
  EXPECT_EQ(Str_Str_N(h, S("hello!"), 5), nullptr);  // longer than the limit
  EXPECT_EQ(Str_Str_N(h, S("h"), 0), nullptr);
  EXPECT_EQ(Str_Str(nullptr, S("a")), nullptr);
  EXPECT_EQ(Str_Str(h, nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------
// Strings against the C library

std::string random_string(std::mt19937 &rng, std::size_t max_len, const char *alphabet) {
  // The alphabet must not be empty, since its length is used as a divisor. The string length runs
  // from 0 to max_len inclusive, so empty strings also occur.
  const std::size_t k = std::strlen(alphabet);
  std::string s(rng() % (max_len + 1), ' ');
  for (char &c : s) c = alphabet[rng() % k];
  return s;
}

TEST(StrDiff, AgainstCLibrary) {
  std::mt19937 rng(0x5EEDu);
  for (int i = 0; i < 20000; ++i) {
    const std::string a = random_string(rng, 12, "abcAB\x7f\xe9");
    std::string b = random_string(rng, 12, "abcAB\x7f\xe9");
    // Without the shared prefix most pairs would differ within the first characters. The prefix
    // may be empty or the whole of a, so one string can also be a prefix of the other.
    if (i % 3 == 0) b = a.substr(0, rng() % (a.size() + 1)) + b;  // shared prefixes
    // Limits run from 0 to 15 while a has at most 12 characters, so they fall before, on and
    // beyond the terminator.
    const auto n = static_cast<CPU_SIZE_T>(rng() % 16);
    const CPU_CHAR *pa = S(a.c_str());
    const CPU_CHAR *pb = S(b.c_str());

    ASSERT_EQ(Str_Len(pa), std::strlen(a.c_str()));
    ASSERT_EQ(Str_Len_N(pa, n), strnlen(a.c_str(), n));
    ASSERT_EQ(sign(Str_Cmp(pa, pb)), sign(std::strcmp(a.c_str(), b.c_str()))) << a << "|" << b;
    ASSERT_EQ(sign(Str_Cmp_N(pa, pb, n)), sign(std::strncmp(a.c_str(), b.c_str(), n)));
    ASSERT_EQ(sign(Str_CmpIgnoreCase_N(pa, pb, n)), sign(strncasecmp(a.c_str(), b.c_str(), n)));

    // The index stays below 7, so the literal's own terminator is never picked as the character to
    // find.
    const auto c = static_cast<CPU_CHAR>("abcAB\x7f\xe9"[rng() % 7]);
    const char *want = std::strchr(a.c_str(), c);
    ASSERT_EQ(Str_Char(pa, c), reinterpret_cast<const CPU_CHAR *>(want));
    const char *want_last = std::strrchr(a.c_str(), c);
    ASSERT_EQ(Str_Char_Last(pa, c), reinterpret_cast<const CPU_CHAR *>(want_last));
    // The bounded result follows from the unbounded one: a first match counts only if its offset
    // is below n. A match at offset 5 is found with n = 6 but gives null with n = 5.
    const char *within = want != nullptr && static_cast<CPU_SIZE_T>(want - a.c_str()) < n ? want : nullptr;
    ASSERT_EQ(Str_Char_N(pa, n, c), reinterpret_cast<const CPU_CHAR *>(within));

    // Even rounds cut up to three characters out of a, so the needle is sure to occur, and it may
    // be empty. Odd rounds draw it independently and can miss.
    const std::string needle = i % 2 == 0 ? a.substr(rng() % (a.size() + 1), rng() % 4)
                                          : random_string(rng, 3, "abcAB");
    ASSERT_EQ(Str_Str(pa, S(needle.c_str())),
              reinterpret_cast<const CPU_CHAR *>(std::strstr(a.c_str(), needle.c_str())))
        << a << " / " << needle;
  }
}

// ---------------------------------------------------------------------------------------
// Integer formatting

TEST(StrFmt, IntegerFields) {
  // A row describes one call and its whole outcome. On failure the field holds dig question marks
  // and the call returns null, so a width of 0 leaves an empty string.
  struct Case {
    bool is_signed;
    // Wide enough for both INT32_MIN and 0xFFFFFFFF; the value is narrowed to the type of the
    // function under test at the call.
    long long nbr;
    // The width includes the sign, so -42 needs 3 and fails with 2. Bases 2 to 36 are accepted;
    // the rows with 1 and 37 fail.
    unsigned dig, base;
    // A NUL here means no padding. Spaces go before the sign and zeros after it: "  -42" but
    // "-0042". Apart from '0', a character that is itself a digit of the base is refused, since
    // the field would read as another number: '9' is refused in base 11 but accepted in base 8.
    char lead;
    // The letter case also decides which padding letters count as digits. In base 16, 'a' may pad
    // upper-case output, giving "aa1", but is refused with lower-case output.
    bool lower;
    const char *want;  // the field, '?' when invalid
    bool ok;
  } const cases[] = {
      {false, 255, 4, 16, '0', true, "00ff", true},
      {false, 255, 4, 16, ' ', false, "  FF", true},
      {true, -42, 5, 10, ' ', false, "  -42", true},
      {true, -42, 5, 10, '0', false, "-0042", true},
      {true, -42, 5, 10, '\0', false, "-42", true},
      {true, -42, 3, 10, '0', false, "-42", true},
      {true, -42, 2, 10, ' ', false, "??", false},
      {false, 12345, 3, 10, ' ', false, "???", false},
      {false, 7, 3, 10, '5', false, "???", false},
      {false, 7, 3, 8, '9', false, "997", true},
      {false, 7, 3, 8, '7', false, "???", false},
      {false, 1, 3, 16, 'a', false, "aa1", true},
      {false, 1, 3, 16, 'a', true, "???", false},
      {false, 1, 3, 16, 'g', true, "gg1", true},
      {false, 1, 3, 11, '9', false, "???", false},
      {false, 1, 3, 11, 'B', false, "BB1", true},
      {false, 1, 3, 11, 'A', false, "???", false},
      {true, INT32_MIN, 11, 10, ' ', false, "-2147483648", true},
      {true, INT32_MIN, 10, 10, ' ', false, "??????????", false},
      {false, 0xFFFFFFFF, 32, 2, '\0', false, "11111111111111111111111111111111", true},
      {false, 0xFFFFFFFF, 7, 36, '0', true, "1z141z3", true},
      {false, 0xFFFFFFFF, 8, 36, '0', false, "01Z141Z3", true},
      {false, 0, 1, 10, ' ', false, "0", true},
      {false, 0, 3, 10, '\0', false, "0", true},
      {false, 5, 1, 1, ' ', false, "?", false},
      {false, 5, 2, 37, ' ', false, "??", false},
      {false, 5, 0, 10, ' ', false, "", false},
      {false, 5, 3, 10, '\x7f', false, "???", false},  // not printable
      {false, 5, 3, 10, '\n', false, "???", false},
      {true, 5, 3, 10, '*', false, "**5", true},
  };
  for (const Case &c : cases) {
    char buf[48];
    std::memset(buf, '#', sizeof buf);
    CPU_CHAR *r = c.is_signed
                      ? Str_FmtNbr_Int32S(static_cast<CPU_INT32S>(c.nbr), static_cast<CPU_INT08U>(c.dig),
                                          static_cast<CPU_INT08U>(c.base), static_cast<CPU_CHAR>(c.lead),
                                          c.lower, DEF_TRUE, M(buf))
                      : Str_FmtNbr_Int32U(static_cast<CPU_INT32U>(c.nbr), static_cast<CPU_INT08U>(c.dig),
                                          static_cast<CPU_INT08U>(c.base), static_cast<CPU_CHAR>(c.lead),
                                          c.lower, DEF_TRUE, M(buf));
    EXPECT_STREQ(buf, c.want) << c.nbr << " dig " << c.dig << " base " << c.base;
    EXPECT_EQ(r, c.ok ? M(buf) : nullptr) << c.want;
    // The byte after the terminator must still be '#'. For -42 in width 5 without padding the text
    // ends at index 3, so index 4 has to be untouched although the field was wider.
    EXPECT_EQ(buf[std::strlen(c.want) + 1], '#') << "wrote past the field: " << c.want;
  }
  char buf[16];
  // Without nul nothing follows the field; a null buffer gives null.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(Str_FmtNbr_Int32U(42, 4, 10, ' ', DEF_FALSE, DEF_FALSE, M(buf)), M(buf));
  EXPECT_EQ(std::string(buf, 5), "  42#");
  EXPECT_EQ(Str_FmtNbr_Int32U(42, 4, 10, ' ', DEF_FALSE, DEF_TRUE, nullptr), nullptr);
}

TEST(StrFmt, IntegersAgainstPrintf) {
  std::mt19937 rng(0xF00Du);
  for (int i = 0; i < 20000; ++i) {
    const auto v = static_cast<CPU_INT32S>(rng());
    // Widths of 1 to 14 lie on both sides of the 11 characters that the longest signed value
    // needs, so both outcomes occur.
    const unsigned dig = 1 + rng() % 14;
    // The low two bits of i choose the form: odd rounds are signed decimal, and even rounds
    // alternate between space-padded unsigned decimal and zero-padded lower-case hexadecimal.
    const bool is_signed = (i & 1) != 0;
    char want[32], got[32];
    if (is_signed) {
      std::snprintf(want, sizeof want, "%*d", static_cast<int>(dig), v);
    } else {
      std::snprintf(want, sizeof want, (i & 2) ? "%0*x" : "%*u", static_cast<int>(dig),
                    static_cast<unsigned>(v));
    }
    const bool fits = std::strlen(want) <= dig;
    CPU_CHAR *r = is_signed ? Str_FmtNbr_Int32S(v, static_cast<CPU_INT08U>(dig), 10, ' ', DEF_FALSE, DEF_TRUE, M(got))
                            : Str_FmtNbr_Int32U(static_cast<CPU_INT32U>(v), static_cast<CPU_INT08U>(dig),
                                                (i & 2) ? 16 : 10, (i & 2) ? '0' : ' ', DEF_TRUE,
                                                DEF_TRUE, M(got));
    if (fits) {
      ASSERT_STREQ(got, want);
      ASSERT_EQ(r, M(got));
    } else {
      ASSERT_EQ(std::string(got), std::string(dig, '?'));
      ASSERT_EQ(r, nullptr);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Floating-point formatting

TEST(StrFmt, FixedPointFields) {
  for (const str_cases::FixedPoint &c : str_cases::kFixedPoint) {
    char buf[80];
    std::memset(buf, '#', sizeof buf);
    CPU_CHAR *r = Str_FmtNbr_32(c.nbr, c.dig, c.dp, static_cast<CPU_CHAR>(c.lead), DEF_TRUE, M(buf));
    // The braces turn the small integer fields into unsigned, so the message shows numbers even if
    // their type would stream as a character.
    EXPECT_STREQ(buf, c.want) << c.nbr << " dig " << unsigned{c.dig} << " dp " << unsigned{c.dp};
    EXPECT_EQ(r, c.ok ? M(buf) : nullptr) << c.want;
    EXPECT_EQ(buf[std::strlen(c.want) + 1], '#') << c.want;
  }
  char buf[8];
  EXPECT_EQ(Str_FmtNbr_32(1.0f, 1, 1, ' ', DEF_TRUE, nullptr), nullptr);
  std::memset(buf, '#', sizeof buf);
  // For this function the width covers the integer part alone: width 2 and one decimal give "
  // 1.5", four characters in total.
  EXPECT_EQ(Str_FmtNbr_32(1.5f, 2, 1, ' ', DEF_FALSE, M(buf)), M(buf));
  EXPECT_EQ(std::string(buf, 5), " 1.5#");
}

// Wide integer parts: the place values are exact powers of ten wherever a power of ten is
// a float, so a small exact value shows exactly at every width (not 1.99 for 2.0).
TEST(StrFmt, FixedPointSmallValuesExactAtEveryWidth) {
  // 39 is the number of integer digits in the largest finite float.
  for (unsigned dig = 1; dig <= 39; ++dig) {
    for (const auto &[v, tail] : {std::pair{1.0f, "1.00"}, {2.0f, "2.00"}, {7.5f, "7.50"},
                                  {-3.0f, "-3.00"}, {100.0f, "100.00"}, {65536.0f, "65536.00"}}) {
      const std::string want = std::string(tail);
      // Removing the point and two decimals leaves the integer part with its sign, and widths too
      // narrow for it are skipped. "-3.00" leaves 2, so it starts at width 2.
      if (want.size() - 3 > dig) continue;
      char buf[48];
      ASSERT_EQ(Str_FmtNbr_32(v, static_cast<CPU_INT08U>(dig), 2, ' ', DEF_TRUE, M(buf)), M(buf));
      EXPECT_EQ(std::string(buf), std::string(dig + 3 - want.size(), ' ') + want) << dig;
    }
  }
}

// Values at and next to every power of ten, at the narrowest widths that take them: the
// text fills exactly its field, never runs past the buffer the caller sized, and reads
// back as the value.
TEST(StrFmt, FixedPointNearPowersOfTenStaysInItsField) {
  for (int k = 0; k <= 38; ++k) {
    const float p = std::strtof(("1e" + std::to_string(k)).c_str(), nullptr);
    float v = p;
    // Steps back four floats; the loop below then moves up through the power of ten to three
    // floats above it, covering both sides of the change in digit count.
    for (int step = 0; step < 4; ++step) v = std::nextafter(v, 0.0f);
    for (int step = 0; step < 8; ++step, v = std::nextafter(v, INFINITY)) {
      for (const float x : {v, -v}) {
        for (const char lead : {' ', '0', '\0'}) {
          // 10^k has k + 1 digits, so width k is one too few for it but fits the positive values
          // just below. The upper cap is the 39 digits a float can need.
          for (unsigned dig = static_cast<unsigned>(k); dig <= static_cast<unsigned>(k) + 3u && dig <= 39u; ++dig) {
            const std::size_t size = dig + (dig == 0 ? 4u : 3u) + 1u;  // two decimals and the NUL
            char buf[64];
            std::memset(buf, '#', sizeof buf);
            CPU_CHAR *r = Str_FmtNbr_32(x, static_cast<CPU_INT08U>(dig), 2, static_cast<CPU_CHAR>(lead),
                                        DEF_TRUE, M(buf));
            // Checked before the result is looked at, so a call that reports failure must also
            // stay within the size computed above.
            ASSERT_TRUE(std::all_of(buf + size, buf + sizeof buf, [](char c) { return c == '#'; }))
                << x << " dig " << dig << " -> " << buf;
            if (r == nullptr) continue;  // too wide for the field
            // Without padding the text may be shorter than the field, so its length is fixed only
            // for the other two padding characters.
            if (lead != '\0') {
              ASSERT_EQ(std::strlen(buf), size - 1u) << x << " dig " << dig << " -> " << buf;
            }
            const double back = std::strtod(buf, nullptr);
            // The constant part allows for cutting at two decimals, and the relative part for
            // digits lost after the seventh significant one. For 1e10 the relative part is 20000.
            ASSERT_LE(std::fabs(back - static_cast<double>(x)), 0.01 + std::fabs(static_cast<double>(x)) * 2e-6)
                << x << " dig " << dig << " -> " << buf;
          }
        }
      }
    }
  }
}

// Any finite value at any magnitude: the text reads back as the value to within the
// single-precision step, digits after the seventh significant one are zeros, and the
// truncation never shows more than the value.
TEST(StrFmt, FixedPointReadsBackAtEveryMagnitude) {
  std::mt19937 rng(0xF10Au);
  // Drawing the exponent rather than the value spreads the cases evenly over the magnitudes;
  // uniform values would nearly all fall in the top few decades. It also keeps zero out, which the
  // logarithm below could not take.
  std::uniform_real_distribution<double> exp10(-30.0, 38.5);
  for (int i = 0; i < 20000; ++i) {
    const auto v = static_cast<float>((i & 1 ? -1.0 : 1.0) * std::pow(10.0, exp10(rng)));
    // A negative value of 1e38 or more would need 40 characters in the integer field. The cut at
    // 9e37 leaves room for rounding near that border.
    if (!std::isfinite(v) || (v < 0.0f && v < -9.0e37f)) continue;  // 39 digits and a sign
    const unsigned dp = rng() % 10;
    char buf[64];
    ASSERT_NE(Str_FmtNbr_32(v, 39, static_cast<CPU_INT08U>(dp), ' ', DEF_TRUE, M(buf)), nullptr) << v;
    ASSERT_EQ(std::strlen(buf), 39u + (dp ? dp + 1 : 0));
    const double back = std::strtod(buf, nullptr);
    const double mag = std::fabs(static_cast<double>(v));
    // Truncated at the 7th significant digit (or at dp places), plus single-precision
    // rounding of the place values.
    const double seventh = std::pow(10.0, std::floor(std::log10(mag)) - 6.0);
    // The coarser of the two cuts decides. For 1234.5 with two decimals the seventh digit is worth
    // 0.001 and the last decimal 0.01, so 0.01 applies, plus a small relative allowance.
    const double step = std::max(seventh, dp ? std::pow(10.0, -static_cast<double>(dp)) : 1.0) +
                        mag * 2.4e-7;
    ASSERT_LE(std::fabs(back - static_cast<double>(v)), step) << v << " -> " << buf;
    // Stays 0 through padding and leading zeros, also those after the point, and then counts
    // digits from the first non-zero one. From the eighth on they must be '0'.
    int sig = 0;
    for (const char *c = buf; *c; ++c) {
      if (*c < '0' || *c > '9') continue;
      if (sig == 0) {
        if (*c != '0') sig = 1;
      } else if (++sig > 7) {
        ASSERT_EQ(*c, '0') << buf;
      }
    }
  }
}

// Values with at most 7 significant digits in the field print like printf's truncation.
TEST(StrFmt, FixedPointAgainstExactDigits) {
  std::mt19937 rng(0xF1Au);
  for (int i = 0; i < 5000; ++i) {
    // Below 1000 the integer part takes at most 10 bits and the fraction 8, well within the 24
    // bits of a float, so the sum is exact.
    const int whole = static_cast<int>(rng() % 1000);  // every digit exact in single precision
    const int frac = static_cast<int>(rng() % 256);  // k/256: exact binary fractions
    const bool neg = (i & 1) != 0;
    const float v = (neg ? -1.0f : 1.0f) * (static_cast<float>(whole) + static_cast<float>(frac) / 256.0f);
    char want[40], got[40];
    // The value is exact; 8 fraction digits hold every k/256 exactly. Cut to 2 digits.
    std::snprintf(want, sizeof want, "%.8f", static_cast<double>(v));
    std::string w(want);
    // Keeps the point and two digits, cutting instead of rounding: "12.99609375" becomes "12.99",
    // where "%.2f" would print "13.00".
    w = w.substr(0, w.find('.') + 3);
    while (w.size() < 8) w = " " + w;
    CPU_CHAR *r = Str_FmtNbr_32(v, 5, 2, ' ', DEF_TRUE, M(got));
    ASSERT_EQ(r, M(got));
    // Only an exact zero loses its sign. For -1/256 the expected text is still "-0.00", because
    // the value is below zero although the digits shown are not.
    if (neg && whole == 0 && frac == 0) w = "    0.00";  // -0.0 is not negative
    ASSERT_EQ(std::string(got), w) << v;
  }
}

// ---------------------------------------------------------------------------------------
// Parsing

TEST(StrParse, ListedCases) {
  struct Case {
    const char *in;
    unsigned base;
    bool is_signed;
    long long want;
    // Zero means that no number was found, even if blanks or a sign were passed over, as in "  +".
    // A prefix without digits after it consumes just its '0', so "0x" ends at 1. Saturation still
    // consumes the remaining digits.
    int end;  // offset of the end pointer
  } const cases[] = {
      {"  123abc", 10, false, 123, 5},
      {"0x1A", 0, false, 26, 4},
      {"0x", 0, false, 0, 1},
      {"0xg", 0, false, 0, 1},
      {"017", 0, false, 15, 3},
      {"09", 0, false, 0, 1},
      {"0", 0, false, 0, 1},
      {"0XFF", 16, false, 255, 4},
      {"0x", 16, false, 0, 1},
      {"ff", 16, false, 255, 2},
      {"010", 8, false, 8, 3},
      {"z", 36, false, 35, 1},
      {"Z", 36, false, 35, 1},
      {"+7", 10, false, 7, 2},
      {"4294967295", 10, false, 4294967295ll, 10},
      {"4294967296", 10, false, 4294967295ll, 10},
      {"99999999999", 10, false, 4294967295ll, 11},
      {"4294967296xyz", 10, false, 4294967295ll, 10},
      {"-5", 10, false, 0, 0},
      {"xyz", 10, false, 0, 0},
      {"  +", 10, false, 0, 0},
      {"", 10, false, 0, 0},
      {"12", 1, false, 0, 0},
      {"12", 37, false, 0, 0},
      {"1012", 2, false, 5, 3},
      {"  -42", 10, true, -42, 5},
      {"2147483648", 10, true, 2147483647, 10},
      {"-2147483648", 10, true, -2147483647ll - 1, 11},
      {"-2147483649", 10, true, -2147483647ll - 1, 11},
      {"-99999999999", 10, true, -2147483647ll - 1, 12},
      {"-", 10, true, 0, 0},
      {"- 5", 10, true, 0, 0},
      {"\t\n\v\f\r 8", 10, true, 8, 7},
  };
  for (const Case &c : cases) {
    CPU_CHAR *end = nullptr;
    // Wide enough to hold either function's result unchanged, so one comparison serves the signed
    // and unsigned rows.
    long long got;
    if (c.is_signed) {
      got = Str_ParseNbr_Int32S(S(c.in), &end, static_cast<CPU_INT08U>(c.base));
    } else {
      got = Str_ParseNbr_Int32U(S(c.in), &end, static_cast<CPU_INT08U>(c.base));
    }
    EXPECT_EQ(got, c.want) << c.in << " base " << c.base;
    EXPECT_EQ(end - S(c.in), c.end) << c.in << " base " << c.base;
  }
  // Starts as a non-null pointer so that the check below can tell whether the parser stored null
  // for a null input.
  CPU_CHAR *end = M(const_cast<char *>("x"));
  EXPECT_EQ(Str_ParseNbr_Int32U(nullptr, &end, 10), 0u);
  EXPECT_EQ(end, nullptr);
  EXPECT_EQ(Str_ParseNbr_Int32S(S("17"), nullptr, 10), 17);  // end pointer optional
}

// Random inputs against strtoull / strtoll, saturated to 32 bits.
TEST(StrParse, AgainstStrtol) {
  std::mt19937 rng(0xBA5Eu);
  // Joined at random, these pieces form stacked signs, broken prefixes, digits outside the base
  // and numbers beyond 32 or even 64 bits.
  const char *const pieces[] = {" ", "\t", "+", "-", "0", "0x", "0X", "1", "7", "9", "a", "F",
                                "z", "Z", "g", "4294967295", "2147483648", "99999999999", "x", "."};
  for (int i = 0; i < 40000; ++i) {
    std::string s;
    const int k = 1 + static_cast<int>(rng() % 6);
    for (int j = 0; j < k; ++j) s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    unsigned base = rng() % 37;
    // Base 1 is not valid for the C library functions, so it becomes 0, where the prefix selects
    // the base.
    if (base == 1) base = 0;
    const bool is_signed = (i & 1) != 0;

    char *want_end = nullptr;
    CPU_CHAR *got_end = nullptr;
    if (is_signed) {
      errno = 0;
      long long w = std::strtoll(s.c_str(), &want_end, static_cast<int>(base));
      // strtoll saturates at 64 bits itself, so clamping its result gives the right 32-bit limit
      // even for inputs of dozens of digits.
      w = std::max<long long>(std::min<long long>(w, INT32_MAX), INT32_MIN);
      const CPU_INT32S g = Str_ParseNbr_Int32S(S(s.c_str()), &got_end, static_cast<CPU_INT08U>(base));
      ASSERT_EQ(g, w) << "'" << s << "' base " << base;
    } else {
      // The C library negates after an unsigned parse of '-'; here it ends the number.
      const std::size_t lead = s.find_first_not_of(" \t");
      // Looking past spaces and tabs is enough, because the pieces contain no other white space.
      const bool minus = lead != std::string::npos && s[lead] == '-';
      unsigned long long w = std::strtoull(s.c_str(), &want_end, static_cast<int>(base));
      if (minus) {
        w = 0;
        // The rejected number reports the start of the whole string, not the position of the minus
        // sign.
        want_end = const_cast<char *>(s.c_str());
      }
      w = std::min<unsigned long long>(w, 0xFFFFFFFFu);
      const CPU_INT32U g = Str_ParseNbr_Int32U(S(s.c_str()), &got_end, static_cast<CPU_INT08U>(base));
      ASSERT_EQ(g, w) << "'" << s << "' base " << base;
    }
    // Compares the end offsets too, so a right value with the wrong number of consumed characters
    // still fails.
    ASSERT_EQ(reinterpret_cast<const char *>(got_end) - s.c_str(), want_end - s.c_str())
        << "'" << s << "' base " << base;
  }
}

// Every base: the largest value, one more (saturates), and round trips through the
// formatter.
TEST(StrParse, EveryBaseRoundTripsAndSaturates) {
  std::mt19937 rng(0xB1Bu);
  for (unsigned base = 2; base <= 36; ++base) {
    char buf[40];
    for (int i = 0; i < 200; ++i) {
      const CPU_INT32U v = i == 0 ? 0xFFFFFFFFu : i == 1 ? 0u : static_cast<CPU_INT32U>(rng());
      // Base 2 needs all 32 digits. Without padding the text begins with the number itself, and
      // the alternating letter case makes the parser read both forms.
      ASSERT_NE(Str_FmtNbr_Int32U(v, 32, static_cast<CPU_INT08U>(base), '\0', i & 1, DEF_TRUE, M(buf)), nullptr);
      CPU_CHAR *end = nullptr;
      ASSERT_EQ(Str_ParseNbr_Int32U(S(buf), &end, static_cast<CPU_INT08U>(base)), v) << buf;
      ASSERT_EQ(*end, 0);
    }
    // 0xFFFFFFFF followed by one more digit saturates and consumes every digit.
    Str_FmtNbr_Int32U(0xFFFFFFFFu, 32, static_cast<CPU_INT08U>(base), '\0', DEF_FALSE, DEF_TRUE, M(buf));
    // '1' is a digit in every base from 2 up, and appending it multiplies the value by the base
    // and adds one: in base 10 the input becomes 42949672951. The buffer holds the longest case,
    // 33 digits and the terminator.
    std::strcat(buf, "1");
    CPU_CHAR *end = nullptr;
    EXPECT_EQ(Str_ParseNbr_Int32U(S(buf), &end, static_cast<CPU_INT08U>(base)), 0xFFFFFFFFu) << base;
    EXPECT_EQ(*end, 0);
  }
  EXPECT_EQ(Str_MultOvfThTbl_Int32U[0], 0xFFFFFFFFu);
  // The entry is 0xFFFFFFFF / 10 rounded down, the largest value that can be multiplied by 10
  // within 32 bits: 4294967290 fits, but one step more does not.
  EXPECT_EQ(Str_MultOvfThTbl_Int32U[10], 429496729u);
}

}  // namespace
