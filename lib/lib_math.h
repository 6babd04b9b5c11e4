// Pseudo-random numbers: a seeded linear congruential generator with one shared state.
#pragma once

#include "cpu.h"

typedef CPU_INT32U RAND_NBR;

// Largest number Math_Rand returns.
#ifdef __cplusplus
inline constexpr RAND_NBR RAND_NBR_MAX = 0x7FFFFFFFu;
#else
#define RAND_NBR_MAX ((RAND_NBR)0x7FFFFFFFu)
#endif

#ifdef __cplusplus
extern "C" {
#endif
extern RAND_NBR Math_RandSeedCur;  // the last number produced or the last seed set

void Math_Init(void);                        // seed 1
void Math_RandSetSeed(RAND_NBR seed);
CPU_NODISCARD RAND_NBR Math_RandSeed(RAND_NBR seed);  // the number that follows seed (pure)
RAND_NBR Math_Rand(void);                    // next number of the shared sequence
#ifdef __cplusplus
}
#endif
