// Strings, formatting and parsing on the target: the fixed-point formatter on the real
// floating-point unit (single-precision instructions, no library calls), the integer
// formatter and parser, character classes and the generator, with the board's unsigned
// characters and 32-bit sizes.
#include <cmath>
#include <cstdint>

#include "cpu.h"
#include "lib_ascii.h"
#include "lib_math.h"
#include "lib_str.h"
#include "str_fmt_cases.h"
#include "tt.h"

namespace {

const CPU_CHAR *S(const char *s) { return reinterpret_cast<const CPU_CHAR *>(s); }

bool same(const CPU_CHAR *a, const char *b) { return Str_Cmp(a, S(b)) == 0; }

// The caller passes its own line, so a failure points there rather than to this helper.
void check_text(const CPU_CHAR *got, const char *want, int line) {
  if (!tt::check(same(got, want), "field text", __FILE__, line)) {
    tt::print("     got '");
    tt::print(reinterpret_cast<const char *>(got));
    tt::print("' want '");
    tt::print(want);
    tt::println("'");
  }
}

void fixed_point() {
  for (const str_cases::FixedPoint &c : str_cases::kFixedPoint) {
    CPU_CHAR buf[64];
    CPU_CHAR *r = Str_FmtNbr_32(c.nbr, c.dig, c.dp, static_cast<CPU_CHAR>(c.lead), DEF_TRUE, buf);
    // A refused number returns null but still leaves text in the buffer, so the text is compared
    // in both cases.
    check_text(buf, c.want, __LINE__);
    TT_CHECK(r == (c.ok ? buf : nullptr));
  }
  CPU_CHAR wide[48];
  TT_CHECK(Str_FmtNbr_32(1.5f, 40, 0, ' ', DEF_TRUE, wide) == nullptr);
  TT_CHECK_EQ(Str_Len(wide), 40u);
  TT_CHECK(Str_Char(wide, '?') == wide);
}

void integers_and_parsing() {
  CPU_CHAR buf[40];
  check_text(Str_FmtNbr_Int32U(255, 4, 16, '0', DEF_TRUE, DEF_TRUE, buf), "00ff", __LINE__);
  // The sign takes one of the five places and the zeros come after it.
  check_text(Str_FmtNbr_Int32S(-42, 5, 10, '0', DEF_FALSE, DEF_TRUE, buf), "-0042", __LINE__);
  check_text(Str_FmtNbr_Int32S(INT32_MIN, 11, 10, ' ', DEF_FALSE, DEF_TRUE, buf), "-2147483648", __LINE__);
  TT_CHECK(Str_FmtNbr_Int32U(12345, 3, 10, ' ', DEF_FALSE, DEF_TRUE, buf) == nullptr);
  check_text(buf, "???", __LINE__);

  CPU_CHAR *end = nullptr;
  // Base 0 takes the base from the prefix: 0x1F is 31, and end stops at the 'z', past two blanks
  // and four characters.
  const CPU_CHAR *in = S("  0x1Fz");
  TT_CHECK_EQ(Str_ParseNbr_Int32U(in, &end, 0), 31u);
  TT_CHECK(end == in + 6);
  // Numbers out of range give the nearest limit instead of wrapping.
  TT_CHECK_EQ(Str_ParseNbr_Int32U(S("99999999999"), &end, 10), 0xFFFFFFFFu);
  TT_CHECK(Str_ParseNbr_Int32S(S("-2147483649"), &end, 10) == INT32_MIN);
  TT_CHECK(Str_ParseNbr_Int32S(S("  -42"), &end, 10) == -42);
  // Base 2 gives the longest text, 32 digits, which buf holds with its terminator.
  for (CPU_INT08U base = 2; base <= 36; ++base) {
    Str_FmtNbr_Int32U(0xFFFFFFFFu, 32, base, '\0', DEF_FALSE, DEF_TRUE, buf);
    TT_CHECK_EQ(Str_ParseNbr_Int32U(buf, &end, base), 0xFFFFFFFFu);
  }

  TT_CHECK_EQ(Str_Cmp(S("\xff"), S("\x01")), 254u);  // unsigned characters
  // The terminator minus 'c' (99) is -99. Both sides are cut to 16 bits, so sign extension in
  // TT_CHECK_EQ's widening cannot make them differ.
  TT_CHECK_EQ(static_cast<std::uint16_t>(Str_Cmp(S("ab"), S("abc"))), static_cast<std::uint16_t>(-99));
  const CPU_CHAR *hw = S("hello world");
  TT_CHECK(Str_Str(hw, S("o w")) == hw + 4);
  // Only "hel" is searched, so the 'l' at index 3 does not count.
  TT_CHECK(Str_Char_Last_N(hw, 3, 'l') == hw + 2);
  TT_CHECK_EQ(ASCII_IsPunct('@'), 1u);
  TT_CHECK_EQ(ASCII_IsAlpha(0xC1), 0u);
  TT_CHECK_EQ(ASCII_ToLower('Q'), static_cast<CPU_CHAR>('q'));

  // The values follow x * 1103515245 + 12345 modulo 2^31, starting from x = 1 after Math_Init. The
  // second call continues from the first, so their order matters; Math_RandSeed starts from its
  // own argument.
  Math_Init();
  TT_CHECK_EQ(Math_Rand(), 1103527590u);
  TT_CHECK_EQ(Math_Rand(), 377401575u);
  TT_CHECK_EQ(Math_RandSeed(0xFFFFFFFFu), 1043980748u);
}

}  // namespace

int main() {
  fixed_point();
  integers_and_parsing();
  tt::finish();
}
