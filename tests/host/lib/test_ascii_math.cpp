// Character classes against <cctype> in the C locale, and the generator against glibc's
// random() in its 8-byte state mode (the same linear congruential step).
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <random>

#include "cpu_host.h"
#include "lib_ascii.h"
#include "lib_math.h"
#include "sim_cpu.h"

namespace {

// All 256 codes go through as unsigned values, because the cctype functions are defined only for
// EOF and the unsigned char range. Those functions may return any nonzero value for true, so each
// is reduced to a bool; the ASCII_ results are not, so they must be exactly 0 or 1.
TEST(Ascii, ClassesMatchTheCLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  for (unsigned c = 0; c < 256; ++c) {
    const auto ch = static_cast<CPU_CHAR>(c);
    const int i = static_cast<int>(c);
    EXPECT_EQ(ASCII_IsAlpha(ch), std::isalpha(i) != 0) << c;
    EXPECT_EQ(ASCII_IsAlphaNum(ch), std::isalnum(i) != 0) << c;
    EXPECT_EQ(ASCII_IsLower(ch), std::islower(i) != 0) << c;
    EXPECT_EQ(ASCII_IsUpper(ch), std::isupper(i) != 0) << c;
    EXPECT_EQ(ASCII_IsDig(ch), std::isdigit(i) != 0) << c;
    // The C library has no octal class, so the range is spelled out.
    EXPECT_EQ(ASCII_IsDigOct(ch), c >= '0' && c <= '7') << c;
    EXPECT_EQ(ASCII_IsDigHex(ch), std::isxdigit(i) != 0) << c;
    EXPECT_EQ(ASCII_IsBlank(ch), std::isblank(i) != 0) << c;
    EXPECT_EQ(ASCII_IsSpace(ch), std::isspace(i) != 0) << c;
    EXPECT_EQ(ASCII_IsPrint(ch), std::isprint(i) != 0) << c;
    EXPECT_EQ(ASCII_IsGraph(ch), std::isgraph(i) != 0) << c;
    EXPECT_EQ(ASCII_IsPunct(ch), std::ispunct(i) != 0) << c;
    EXPECT_EQ(ASCII_IsCtrl(ch), std::iscntrl(i) != 0) << c;
    EXPECT_EQ(ASCII_ToLower(ch), std::tolower(i)) << c;
    EXPECT_EQ(ASCII_ToUpper(ch), std::toupper(i)) << c;
  }
}

TEST(Ascii, ListedCases) {
  EXPECT_EQ(ASCII_ToUpper(0xE1), 0xE1);
  EXPECT_EQ(ASCII_IsPunct(' '), 0);
  for (CPU_CHAR c : {'@', '[', '`', '~'}) EXPECT_EQ(ASCII_IsPunct(c), 1) << c;
  EXPECT_EQ(ASCII_IsCtrl(0x7F), 1);
  EXPECT_EQ(ASCII_IsSpace('\v'), 1);
  EXPECT_EQ(ASCII_IsBlank('\v'), 0);
  EXPECT_EQ(ASCII_Cmp('a', 'A'), 1);
  // '[' (0x5B) and '{' (0x7B) differ by 0x20 just as 'A' and 'a' do, but they are not letters, so
  // they must not compare equal.
  EXPECT_EQ(ASCII_Cmp('[', '{'), 0);
  EXPECT_EQ(ASCII_Cmp('z', 'Z'), 1);
  EXPECT_EQ(ASCII_Cmp(0xE1, 0xC1), 0);
}

TEST(Math, ListedSequence) {
  Math_Init();
  // The first value is 1 x 1103515245 + 12345, so Math_Init must leave a seed of 1.
  for (RAND_NBR want : {1103527590u, 377401575u, 662824084u, 1147902781u, 2035015474u}) {
    EXPECT_EQ(Math_Rand(), want);
  }
  EXPECT_EQ(Math_RandSeed(0), 12345u);
  // The product and sum wrap at 32 bits to 3191464396; dropping the top bit gives 1043980748.
  EXPECT_EQ(Math_RandSeed(0xFFFFFFFFu), 1043980748u);
  Math_RandSetSeed(0);
  EXPECT_EQ(Math_Rand(), 12345u);  // an unseeded generator starts from 0
  Math_RandSetSeed(77);
  EXPECT_EQ(Math_Rand(), Math_RandSeed(77));
  // The number returned is also the state kept for the next step.
  EXPECT_EQ(Math_RandSeedCur, Math_RandSeed(77));
}

TEST(Math, MatchesGlibcRandomWithEightBytesOfState) {
  std::mt19937 rng(0x4A4Du);
  // Static because random() keeps using this buffer after initstate returns.
  static char state[8];
  for (int s = 0; s < 200; ++s) {
    RAND_NBR seed = s == 0 ? 0u : s == 1 ? 0xFFFFFFFFu : static_cast<RAND_NBR>(rng());
    initstate(seed, state, sizeof state);  // glibc turns seed 0 into 1
    Math_RandSetSeed(seed == 0 ? 1u : seed);
    for (int i = 0; i < 500; ++i) {
      const RAND_NBR got = Math_Rand();
      ASSERT_EQ(got, static_cast<RAND_NBR>(random())) << "seed " << seed << " step " << i;
      ASSERT_LE(got, RAND_NBR_MAX);
    }
  }
}

TEST(Math, CriticalSectionLeavesTheMaskAsFound) {
  // Starting from both values tells a real restore from code that just clears or sets the mask on
  // exit.
  for (std::uint32_t mask : {0u, 1u}) {
    sim_cpu::primask = mask;
    Math_RandSetSeed(5);
    (void)Math_Rand();
    Math_Init();
    EXPECT_EQ(sim_cpu::primask, mask);
  }
  sim_cpu::primask = 0;
}

}  // namespace
