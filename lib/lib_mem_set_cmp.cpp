// Portable form of the fill Mem_Set and the compare Mem_Cmp, for the host build. It takes the
// same paths with the same strides as the board's assembly routines (lib_mem_set_cmp_a.S).
#include "lib_mem.h"
#include "lib_mem_word.h"

namespace {

using namespace lib_mem_word;

// One block of eight fill words (one eight-register store on the board).
inline void fill_block(word_alias_t *&w, CPU_DATA fill) {
  for (int i = 0; i < 8; ++i) *w++ = fill;
}

// The four words below each end, all loaded before any compare (two four-register block
// loads on the board); the ends step down past them.
inline bool block_equal(const CPU_INT08U *&e1, const CPU_INT08U *&e2) {
  const auto *w1 = reinterpret_cast<const word_alias_t *>(e1) - 4;
  const auto *w2 = reinterpret_cast<const word_alias_t *>(e2) - 4;
  const CPU_DATA a0 = w1[0], a1 = w1[1], a2 = w1[2], a3 = w1[3];
  const CPU_DATA b0 = w2[0], b1 = w2[1], b2 = w2[2], b3 = w2[3];
  e1 -= MEM_CMP_WORD_BLOCK;
  e2 -= MEM_CMP_WORD_BLOCK;
  return a3 == b3 && a2 == b2 && a1 == b1 && a0 == b0;
}

// The four octets below each end, all loaded before any compare; the ends step down.
inline bool quartet_equal(const CPU_INT08U *&e1, const CPU_INT08U *&e2) {
  const CPU_INT08U a3 = e1[-1], a2 = e1[-2], a1 = e1[-3], a0 = e1[-4];
  const CPU_INT08U b3 = e2[-1], b2 = e2[-2], b1 = e2[-3], b0 = e2[-4];
  e1 -= 4;
  e2 -= 4;
  return a3 == b3 && a2 == b2 && a1 == b1 && a0 == b0;
}

}  // namespace

extern "C" void Mem_Set(void *pmem, CPU_INT08U data_val, CPU_SIZE_T size) {
  if (size == 0u || pmem == nullptr) return;
  auto *p = static_cast<CPU_INT08U *>(pmem);
  const CPU_DATA fill = 0x01010101u * data_val;

  while (!word_aligned(p) && size > 0u) {
    *p++ = data_val;
    --size;
  }
  auto *w = reinterpret_cast<word_alias_t *>(p);
  for (; size >= MEM_SET_GROUP; size -= MEM_SET_GROUP) {
    for (int i = 0; i < 4; ++i) fill_block(w, fill);
  }
  for (; size >= MEM_SET_BLOCK; size -= MEM_SET_BLOCK) fill_block(w, fill);
  for (; size >= sizeof(CPU_DATA); size -= sizeof(CPU_DATA)) *w++ = fill;
  p = reinterpret_cast<CPU_INT08U *>(w);
  for (; size > 0u; --size) *p++ = data_val;
}

extern "C" CPU_BOOLEAN Mem_Cmp(const void *p1_mem, const void *p2_mem, CPU_SIZE_T size) {
  if (size == 0u) return DEF_TRUE;
  if (p1_mem == nullptr || p2_mem == nullptr) return DEF_FALSE;
  // One past the octet compared next, walking down from the ends.
  const auto *e1 = static_cast<const CPU_INT08U *>(p1_mem) + size;
  const auto *e2 = static_cast<const CPU_INT08U *>(p2_mem) + size;

  if (same_word_phase(e1, e2)) {
    while (!word_aligned(e1) && size > 0u) {
      if (*--e1 != *--e2) return DEF_FALSE;
      --size;
    }
    for (; size >= MEM_CMP_WORD_GROUP; size -= MEM_CMP_WORD_GROUP) {
      if (!block_equal(e1, e2) || !block_equal(e1, e2)) return DEF_FALSE;
    }
    if (size >= MEM_CMP_WORD_BLOCK) {
      if (!block_equal(e1, e2)) return DEF_FALSE;
      size -= MEM_CMP_WORD_BLOCK;
    }
    for (; size >= sizeof(CPU_DATA); size -= sizeof(CPU_DATA)) {
      e1 -= sizeof(CPU_DATA);
      e2 -= sizeof(CPU_DATA);
      if (load_word(e1) != load_word(e2)) return DEF_FALSE;
    }
  } else {  // different word phases: octets only
    for (; size >= MEM_CMP_OCTET_GROUP; size -= MEM_CMP_OCTET_GROUP) {
      for (int i = 0; i < 4; ++i) {
        if (!quartet_equal(e1, e2)) return DEF_FALSE;
      }
    }
  }
  for (; size > 0u; --size) {
    if (*--e1 != *--e2) return DEF_FALSE;
  }
  return DEF_TRUE;
}
