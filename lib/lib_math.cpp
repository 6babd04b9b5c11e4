// Pseudo-random generator: x' = (x * 0xC1C64E6D + 12345) mod 2^32 with bit 31 cleared, which
// is (x * 1103515245 + 12345) mod 2^31.
#include "lib_math.h"

namespace {
// Equals 1103515245 + 2^31; the extra term can change only bit 31 of the product, which rand_step
// masks off.
inline constexpr RAND_NBR RAND_LCG_MULT = 0xC1C64E6Du;
inline constexpr RAND_NBR RAND_LCG_INCR = 12345u;

constexpr RAND_NBR rand_step(RAND_NBR seed) {
  return (seed * RAND_LCG_MULT + RAND_LCG_INCR) & RAND_NBR_MAX;
}
static_assert(rand_step(0u) == 12345u && rand_step(0xFFFFFFFFu) == 1043980748u);
static_assert(rand_step(1u) == 1103527590u && rand_step(1103527590u) == 377401575u);
static_assert(((0xFFFFFFFFu * 1103515245u + 12345u) & RAND_NBR_MAX) == rand_step(0xFFFFFFFFu));
}  // namespace

extern "C" {

RAND_NBR Math_RandSeedCur;

void Math_Init(void) { Math_RandSetSeed(1u); }

void Math_RandSetSeed(RAND_NBR seed) {
  CPU_CriticalSection cs;
  // Stored unmasked, but bit 31 never reaches later numbers: seeds 1 and 0x80000001 are both
  // followed by 1103527590.
  Math_RandSeedCur = seed;
}

RAND_NBR Math_RandSeed(RAND_NBR seed) { return rand_step(seed); }

RAND_NBR Math_Rand(void) {
  // Spans the step and the read for the return, so two callers cannot advance from the same state
  // and get the same number.
  CPU_CriticalSection cs;
  Math_RandSeedCur = rand_step(Math_RandSeedCur);
  return Math_RandSeedCur;
}

}  // extern "C"
