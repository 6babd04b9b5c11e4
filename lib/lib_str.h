// String library: bounded, null-tolerant operations on NUL-terminated strings, and number
// formatting and parsing.
//
// Every operation has a bounded form (suffix _N, at most len_max characters taken from a
// string) and an unbounded form, which is the bounded one with len_max = STR_LEN_MAX.
// Nothing reports an error code: a null pointer or a zero limit gives a neutral result
// (0 or null); the formatters fill an invalid field with '?' and return null; the parsers
// return 0 when nothing was parsed and saturate on overflow.
#pragma once

#include "cpu.h"

// The largest limit: the unbounded forms use it.
#ifdef __cplusplus
inline constexpr CPU_SIZE_T STR_LEN_MAX = 0xFFFFFFFFu;
#else
#define STR_LEN_MAX ((CPU_SIZE_T)0xFFFFFFFFu)
#endif

// Bases the integer formatter and parser handle.
#ifdef __cplusplus
inline constexpr CPU_INT08U STR_NBR_BASE_MIN = 2u;
inline constexpr CPU_INT08U STR_NBR_BASE_MAX = 36u;
#else
#define STR_NBR_BASE_MIN ((CPU_INT08U)2u)
#define STR_NBR_BASE_MAX ((CPU_INT08U)36u)
#endif

// Significant digits the floating-point formatter writes (the precision of CPU_FP32);
// later digit positions are written as '0'.
#ifdef __cplusplus
inline constexpr CPU_INT08U STR_FP32_DIG_SIG = 7u;
#else
#define STR_FP32_DIG_SIG ((CPU_INT08U)7u)
#endif
// Largest integer-part width of Str_FmtNbr_32: 10^38 is the largest power of ten that is a
// finite CPU_FP32, so a wider field is refused as an invalid format.
#ifdef __cplusplus
inline constexpr CPU_INT08U STR_FP32_DIG_MAX = 39u;
#else
#define STR_FP32_DIG_MAX ((CPU_INT08U)39u)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Entry b (1..36) is the largest value that can be multiplied by b without exceeding
// 0xFFFFFFFF; entry 0 is 0xFFFFFFFF.
extern const CPU_INT32U Str_MultOvfThTbl_Int32U[STR_NBR_BASE_MAX + 1u];

CPU_NODISCARD CPU_SIZE_T Str_Len(const CPU_CHAR *pstr);
CPU_NODISCARD CPU_SIZE_T Str_Len_N(const CPU_CHAR *pstr, CPU_SIZE_T len_max);

CPU_CHAR *Str_Copy(CPU_CHAR *pstr_dest, const CPU_CHAR *pstr_src);
CPU_CHAR *Str_Copy_N(CPU_CHAR *pstr_dest, const CPU_CHAR *pstr_src, CPU_SIZE_T len_max);

CPU_CHAR *Str_Cat(CPU_CHAR *pstr_dest, const CPU_CHAR *pstr_cat);
CPU_CHAR *Str_Cat_N(CPU_CHAR *pstr_dest, const CPU_CHAR *pstr_cat, CPU_SIZE_T len_max);

CPU_NODISCARD CPU_INT16S Str_Cmp(const CPU_CHAR *p1_str, const CPU_CHAR *p2_str);
CPU_NODISCARD CPU_INT16S Str_Cmp_N(const CPU_CHAR *p1_str, const CPU_CHAR *p2_str,
                                   CPU_SIZE_T len_max);
CPU_NODISCARD CPU_INT16S Str_CmpIgnoreCase(const CPU_CHAR *p1_str, const CPU_CHAR *p2_str);
CPU_NODISCARD CPU_INT16S Str_CmpIgnoreCase_N(const CPU_CHAR *p1_str, const CPU_CHAR *p2_str,
                                             CPU_SIZE_T len_max);

CPU_NODISCARD CPU_CHAR *Str_Char(const CPU_CHAR *pstr, CPU_CHAR srch_char);
CPU_NODISCARD CPU_CHAR *Str_Char_N(const CPU_CHAR *pstr, CPU_SIZE_T len_max, CPU_CHAR srch_char);
CPU_NODISCARD CPU_CHAR *Str_Char_Last(const CPU_CHAR *pstr, CPU_CHAR srch_char);
CPU_NODISCARD CPU_CHAR *Str_Char_Last_N(const CPU_CHAR *pstr, CPU_SIZE_T len_max,
                                        CPU_CHAR srch_char);

CPU_CHAR *Str_Char_Replace(CPU_CHAR *pstr, CPU_CHAR char_srch, CPU_CHAR char_replace);
CPU_CHAR *Str_Char_Replace_N(CPU_CHAR *pstr, CPU_CHAR char_srch, CPU_CHAR char_replace,
                             CPU_SIZE_T len_max);

CPU_NODISCARD CPU_CHAR *Str_Str(const CPU_CHAR *pstr, const CPU_CHAR *pstr_srch);
CPU_NODISCARD CPU_CHAR *Str_Str_N(const CPU_CHAR *pstr, const CPU_CHAR *pstr_srch,
                                  CPU_SIZE_T len_max);

// Fixed-width integer fields in bases 2..36; the buffer holds nbr_dig characters and a NUL.
CPU_CHAR *Str_FmtNbr_Int32U(CPU_INT32U nbr, CPU_INT08U nbr_dig, CPU_INT08U nbr_base,
                            CPU_CHAR lead_char, CPU_BOOLEAN lower_case, CPU_BOOLEAN nul,
                            CPU_CHAR *pstr);
CPU_CHAR *Str_FmtNbr_Int32S(CPU_INT32S nbr, CPU_INT08U nbr_dig, CPU_INT08U nbr_base,
                            CPU_CHAR lead_char, CPU_BOOLEAN lower_case, CPU_BOOLEAN nul,
                            CPU_CHAR *pstr);
// Fixed-point field: nbr_dig integer positions, nbr_dp fraction digits, truncated. The only
// floating-point code of the system; no firmware image links it. Infinite and NaN values
// give the invalid ('?') field.
CPU_CHAR *Str_FmtNbr_32(CPU_FP32 nbr, CPU_INT08U nbr_dig, CPU_INT08U nbr_dp, CPU_CHAR lead_char,
                        CPU_BOOLEAN nul, CPU_CHAR *pstr);

// Parsing with white-space skip, sign, base detection (base 0) and saturation.
CPU_INT32U Str_ParseNbr_Int32U(const CPU_CHAR *pstr, CPU_CHAR **pstr_next, CPU_INT08U nbr_base);
CPU_INT32S Str_ParseNbr_Int32S(const CPU_CHAR *pstr, CPU_CHAR **pstr_next, CPU_INT08U nbr_base);

#ifdef __cplusplus
}  // extern "C"
#endif
