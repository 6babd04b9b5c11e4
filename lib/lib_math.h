// Pseudo-random numbers: a seeded linear congruential generator with one shared state.
#pragma once

#include "cpu.h"

using RAND_NBR = CPU_INT32U;

// Largest number Math_Rand returns.
inline constexpr RAND_NBR RAND_NBR_MAX = 0x7FFFFFFFu;

extern "C" {
extern RAND_NBR Math_RandSeedCur;  // the last number produced or the last seed set

void Math_Init(void);                        // seed 1
void Math_RandSetSeed(RAND_NBR seed);
[[nodiscard]] RAND_NBR Math_RandSeed(RAND_NBR seed);  // the number that follows seed (pure)
RAND_NBR Math_Rand(void);                    // next number of the shared sequence
}
