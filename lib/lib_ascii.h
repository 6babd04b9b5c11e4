// Character classification and case conversion for 7-bit ASCII, independent of any locale.
// Every class is false for the codes 0x80-0xFF, and case conversion leaves them unchanged.
#pragma once

#include "cpu.h"

extern "C" {
[[nodiscard]] CPU_BOOLEAN ASCII_IsAlpha(CPU_CHAR c);
[[nodiscard]] CPU_BOOLEAN ASCII_IsAlphaNum(CPU_CHAR c);
[[nodiscard]] CPU_BOOLEAN ASCII_IsLower(CPU_CHAR c);
[[nodiscard]] CPU_BOOLEAN ASCII_IsUpper(CPU_CHAR c);
[[nodiscard]] CPU_BOOLEAN ASCII_IsDig(CPU_CHAR c);
[[nodiscard]] CPU_BOOLEAN ASCII_IsDigOct(CPU_CHAR c);
[[nodiscard]] CPU_BOOLEAN ASCII_IsDigHex(CPU_CHAR c);
[[nodiscard]] CPU_BOOLEAN ASCII_IsBlank(CPU_CHAR c);
[[nodiscard]] CPU_BOOLEAN ASCII_IsSpace(CPU_CHAR c);
[[nodiscard]] CPU_BOOLEAN ASCII_IsPrint(CPU_CHAR c);
[[nodiscard]] CPU_BOOLEAN ASCII_IsGraph(CPU_CHAR c);
[[nodiscard]] CPU_BOOLEAN ASCII_IsPunct(CPU_CHAR c);
[[nodiscard]] CPU_BOOLEAN ASCII_IsCtrl(CPU_CHAR c);
[[nodiscard]] CPU_CHAR    ASCII_ToLower(CPU_CHAR c);
[[nodiscard]] CPU_CHAR    ASCII_ToUpper(CPU_CHAR c);
[[nodiscard]] CPU_BOOLEAN ASCII_Cmp(CPU_CHAR c1, CPU_CHAR c2);  // 1 when equal ignoring case
}
