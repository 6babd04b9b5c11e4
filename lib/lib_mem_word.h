// Word access for the memory primitives (internal to lib/): addresses as integers, the word
// phase of an address, and whole words and half-words loaded and stored through octet pointers.
#pragma once

#include <cstdint>

#include "lib_mem.h"

namespace lib_mem_word {

using addr_t = std::uintptr_t;
using word_t = CPU_DATA;
// Word and half-word access to octet buffers: these types may alias any object.
using word_alias_t [[gnu::may_alias]] = CPU_DATA;
using half_alias_t [[gnu::may_alias]] = CPU_INT16U;
inline constexpr addr_t WORD_MASK = sizeof(word_t) - 1u;

inline addr_t addr_of(const void *p) { return reinterpret_cast<addr_t>(p); }
inline void  *ptr_of(addr_t a) { return reinterpret_cast<void *>(a); }

// Position of an address within its word: 0 when word-aligned.
inline addr_t word_phase(const void *p) { return addr_of(p) & WORD_MASK; }
inline bool   word_aligned(const void *p) { return word_phase(p) == 0u; }
inline bool   odd(const void *p) { return (addr_of(p) & 1u) != 0u; }

// Whether two addresses lie at the same position within their words (then both reach a
// word boundary together), or at least at the same parity (then both reach a half-word).
inline bool same_word_phase(const void *a, const void *b) {
  return ((addr_of(a) ^ addr_of(b)) & WORD_MASK) == 0u;
}
inline bool same_parity(const void *a, const void *b) {
  return ((addr_of(a) ^ addr_of(b)) & 1u) == 0u;
}

inline word_t load_word(const CPU_INT08U *p) { return *reinterpret_cast<const word_alias_t *>(p); }
inline void   store_word(CPU_INT08U *p, word_t w) { *reinterpret_cast<word_alias_t *>(p) = w; }
inline void   copy_half(CPU_INT08U *d, const CPU_INT08U *s) {
  *reinterpret_cast<half_alias_t *>(d) = *reinterpret_cast<const half_alias_t *>(s);
}

}  // namespace lib_mem_word
