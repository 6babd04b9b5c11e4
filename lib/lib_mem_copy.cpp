// Portable form of the forward block copy Mem_Copy, for the host build. It takes the same
// paths with the same thresholds as the board's assembly routine (lib_mem_a.S): word phase
// equal -> ten-word bursts, half-word phase equal -> half-words, otherwise octets.
#include "lib_mem.h"
#include "lib_mem_word.h"

namespace {

using namespace lib_mem_word;

// One burst: ten words loaded, then stored (ldm/stm of ten registers on the board).
inline void burst10(CPU_INT08U *&d, const CPU_INT08U *&s) {
  auto       *wd = reinterpret_cast<word_alias_t *>(d);
  const auto *ws = reinterpret_cast<const word_alias_t *>(s);
  const word_t r0 = ws[0], r1 = ws[1], r2 = ws[2], r3 = ws[3], r4 = ws[4];
  const word_t r5 = ws[5], r6 = ws[6], r7 = ws[7], r8 = ws[8], r9 = ws[9];
  wd[0] = r0; wd[1] = r1; wd[2] = r2; wd[3] = r3; wd[4] = r4;
  wd[5] = r5; wd[6] = r6; wd[7] = r7; wd[8] = r8; wd[9] = r9;
  d += MEM_COPY_WORD_BURST;
  s += MEM_COPY_WORD_BURST;
}

inline void step_half(CPU_INT08U *&d, const CPU_INT08U *&s) {
  copy_half(d, s);
  d += 2;
  s += 2;
}

}  // namespace

extern "C" void Mem_Copy(void *pdest, const void *psrc, CPU_SIZE_T size) {
  if (pdest == nullptr || psrc == nullptr || size == 0u) return;
  auto       *d = static_cast<CPU_INT08U *>(pdest);
  const auto *s = static_cast<const CPU_INT08U *>(psrc);

  if (same_word_phase(d, s)) {
    while (!word_aligned(d) && size > 0u) {
      *d++ = *s++;
      --size;
    }
    for (; size >= MEM_COPY_WORD_GROUP; size -= MEM_COPY_WORD_GROUP) {
      for (int i = 0; i < 9; ++i) burst10(d, s);
    }
    for (; size >= MEM_COPY_WORD_BURST; size -= MEM_COPY_WORD_BURST) burst10(d, s);
    for (; size >= sizeof(word_t); size -= sizeof(word_t)) {
      store_word(d, load_word(s));
      d += sizeof(word_t);
      s += sizeof(word_t);
    }
    for (; size >= 2u; size -= 2u) step_half(d, s);
  } else if (same_parity(d, s)) {  // same half-word phase only
    if (odd(d)) {
      *d++ = *s++;
      --size;
    }
    for (; size >= MEM_COPY_HALF_GROUP; size -= MEM_COPY_HALF_GROUP) {
      for (int i = 0; i < 16; ++i) step_half(d, s);
    }
    for (; size >= 2u; size -= 2u) step_half(d, s);
  } else {  // different parity: octets only
    for (; size >= MEM_COPY_OCTET_GROUP; size -= MEM_COPY_OCTET_GROUP) {
      for (int i = 0; i < 16; ++i) *d++ = *s++;
    }
  }
  for (; size > 0u; --size) *d++ = *s++;
}
