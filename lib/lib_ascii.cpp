// Character classification and case conversion (7-bit ASCII).
#include "lib_ascii.h"

namespace {

// Both bounds are inclusive, so each range below names its first and last member.
constexpr bool in(CPU_CHAR c, CPU_CHAR lo, CPU_CHAR hi) { return c >= lo && c <= hi; }
constexpr CPU_BOOLEAN b(bool v) { return v ? DEF_TRUE : DEF_FALSE; }

constexpr bool is_upper(CPU_CHAR c) { return in(c, 0x41u, 0x5Au); }
constexpr bool is_lower(CPU_CHAR c) { return in(c, 0x61u, 0x7Au); }
constexpr bool is_dig(CPU_CHAR c) { return in(c, 0x30u, 0x39u); }
constexpr bool is_alpha(CPU_CHAR c) { return is_upper(c) || is_lower(c); }
constexpr bool is_graph(CPU_CHAR c) { return in(c, 0x21u, 0x7Eu); }

}  // namespace

extern "C" {

CPU_BOOLEAN ASCII_IsAlpha(CPU_CHAR c) { return b(is_alpha(c)); }
CPU_BOOLEAN ASCII_IsAlphaNum(CPU_CHAR c) { return b(is_alpha(c) || is_dig(c)); }
CPU_BOOLEAN ASCII_IsLower(CPU_CHAR c) { return b(is_lower(c)); }
CPU_BOOLEAN ASCII_IsUpper(CPU_CHAR c) { return b(is_upper(c)); }
CPU_BOOLEAN ASCII_IsDig(CPU_CHAR c) { return b(is_dig(c)); }
CPU_BOOLEAN ASCII_IsDigOct(CPU_CHAR c) { return b(in(c, 0x30u, 0x37u)); }
// Accepts both cases: 0x41 to 0x46 is A to F, 0x61 to 0x66 is a to f.
CPU_BOOLEAN ASCII_IsDigHex(CPU_CHAR c) {
  return b(is_dig(c) || in(c, 0x41u, 0x46u) || in(c, 0x61u, 0x66u));
}
CPU_BOOLEAN ASCII_IsBlank(CPU_CHAR c) { return b(c == 0x20u || c == 0x09u); }
// 0x09 to 0x0D takes in tab, line feed, vertical tab, form feed and carriage return.
CPU_BOOLEAN ASCII_IsSpace(CPU_CHAR c) { return b(c == 0x20u || in(c, 0x09u, 0x0Du)); }
CPU_BOOLEAN ASCII_IsPrint(CPU_CHAR c) { return b(in(c, 0x20u, 0x7Eu)); }
CPU_BOOLEAN ASCII_IsGraph(CPU_CHAR c) { return b(is_graph(c)); }
CPU_BOOLEAN ASCII_IsPunct(CPU_CHAR c) { return b(is_graph(c) && !is_alpha(c) && !is_dig(c)); }
// DEL (0x7F) lies apart from the low block; with it, every 7-bit code is either control or
// printable, never both.
CPU_BOOLEAN ASCII_IsCtrl(CPU_CHAR c) { return b(c <= 0x1Fu || c == 0x7Fu); }

// The cases lie 0x20 apart: 0x41 (A) becomes 0x61 (a). The range test keeps non-letters unchanged.
CPU_CHAR ASCII_ToLower(CPU_CHAR c) { return is_upper(c) ? static_cast<CPU_CHAR>(c + 0x20u) : c; }
CPU_CHAR ASCII_ToUpper(CPU_CHAR c) { return is_lower(c) ? static_cast<CPU_CHAR>(c - 0x20u) : c; }

// Folding touches letters only, so 0x5B and 0x7B still differ although they are 0x20 apart.
CPU_BOOLEAN ASCII_Cmp(CPU_CHAR c1, CPU_CHAR c2) { return b(ASCII_ToUpper(c1) == ASCII_ToUpper(c2)); }

}  // extern "C"
