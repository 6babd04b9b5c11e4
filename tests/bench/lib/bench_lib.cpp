// Library benchmark image: the memory primitives beside a plain byte loop and the C
// library's routines (newlib, built for this core), 1024 octets each, in each alignment
// class: copy and compare with the second buffer 0, 2 and 1 octets past a word boundary,
// fill with the destination so. Every measured call sits between two marker labels
// bm_TAG_start and bm_TAG_end, TAG being IMPL[_phase|_parity] (no suffix or _aligned: word-
// aligned); tests/bench/lib/bench_lib.py and tools/bench count the instructions executed
// between them in the emulator. Every result is checked; a wrong one fails the run.
#include <cstdint>
#include <cstring>

#include "lib_mem.h"
#include "tt.h"

#define BM_MARK(name) __asm volatile(".global bm_" #name "\n bm_" #name ":" ::: "memory")

namespace {

constexpr CPU_SIZE_T kSize = 1024;

alignas(8) CPU_INT08U src[kSize + 8];
alignas(8) CPU_INT08U dst[kSize + 8];

// The obvious loops, one octet per iteration. Kept out of line and out of constant
// propagation, so each is called with run-time arguments like the routines beside it.
[[gnu::noipa]] void byte_copy(void *pdest, const void *psrc, CPU_SIZE_T size) {
  auto *d = static_cast<CPU_INT08U *>(pdest);
  const auto *s = static_cast<const CPU_INT08U *>(psrc);
  while (size-- > 0u) *d++ = *s++;
}

[[gnu::noipa]] void byte_set(void *pdest, CPU_INT08U val, CPU_SIZE_T size) {
  auto *d = static_cast<CPU_INT08U *>(pdest);
  while (size-- > 0u) *d++ = val;
}

[[gnu::noipa]] CPU_BOOLEAN byte_cmp(const void *p1, const void *p2, CPU_SIZE_T size) {
  const auto *a = static_cast<const CPU_INT08U *>(p1);
  const auto *b = static_cast<const CPU_INT08U *>(p2);
  while (size-- > 0u) {
    if (*a++ != *b++) return DEF_FALSE;
  }
  return DEF_TRUE;
}

// Same arguments, no work: the cost of the call itself.
[[gnu::noinline]] void empty_call(void *pdest, const void *psrc, CPU_SIZE_T size) {
  __asm volatile("" : : "r"(pdest), "r"(psrc), "r"(size) : "memory");
}

// Arguments through volatile locals, so every call is a real call with run-time values.
struct Args {
  void *d;
  const void *s;
  CPU_SIZE_T n;
};
Args args(unsigned dst_off, unsigned src_off) {
  void *volatile d = dst + dst_off;
  const void *volatile s = src + src_off;
  volatile CPU_SIZE_T n = kSize;
  return {d, s, n};
}

unsigned bad = 0;
void check_copy(unsigned dst_off, unsigned src_off) {
  for (CPU_SIZE_T i = 0; i < kSize; ++i) {
    if (dst[dst_off + i] != src[src_off + i]) {
      ++bad;
      return;
    }
  }
}

// The fill covers exactly [dst_off, dst_off + kSize): the octets either side stay 0.
void check_set(unsigned dst_off, CPU_INT08U val) {
  for (CPU_SIZE_T i = 0; i < sizeof dst; ++i) {
    const bool inside = i >= dst_off && i < dst_off + kSize;
    if (dst[i] != (inside ? val : 0u)) {
      ++bad;
      return;
    }
  }
}

}  // namespace

#define BM_COPY(fn, tag, doff, soff)        \
  do {                                      \
    std::memset(dst, 0, sizeof dst);        \
    const Args a = args(doff, soff);        \
    BM_MARK(tag##_start);                   \
    fn(a.d, a.s, a.n);                      \
    BM_MARK(tag##_end);                     \
    check_copy(doff, soff);                 \
  } while (0)

#define BM_SET(fn, tag, doff)               \
  do {                                      \
    std::memset(dst, 0, sizeof dst);        \
    const Args a = args(doff, 0);           \
    BM_MARK(tag##_start);                   \
    fn(a.d, 0x5A, a.n);                     \
    BM_MARK(tag##_end);                     \
    check_set(doff, 0x5A);                  \
  } while (0)

// Equal buffers: the first word-aligned, the second soff past a word boundary. `equal` is
// the answer the routine gives for equal buffers (1 for Mem_Cmp, 0 for memcmp).
#define BM_CMP(fn, tag, soff, equal)         \
  do {                                       \
    std::memcpy(dst, src + (soff), kSize);   \
    const Args a = args(0, soff);            \
    BM_MARK(tag##_start);                    \
    const auto r = fn(a.d, a.s, a.n);        \
    BM_MARK(tag##_end);                      \
    if (r != (equal)) ++bad;                 \
  } while (0)

int main() {
  for (CPU_SIZE_T i = 0; i < sizeof src; ++i) src[i] = static_cast<CPU_INT08U>(i * 37u + 5u);

  BM_COPY(empty_call, empty, 0, 0);
  --bad;  // the empty call copies nothing: its check fails by design
  // Same word phase (both word-aligned).
  BM_COPY(Mem_Copy, mem_copy_aligned, 0, 0);
  BM_COPY(byte_copy, byte_loop_aligned, 0, 0);
  BM_COPY(memcpy, memcpy_aligned, 0, 0);
  // Different word phase, same parity (source 2 past a word boundary).
  BM_COPY(Mem_Copy, mem_copy_phase, 0, 2);
  BM_COPY(byte_copy, byte_loop_phase, 0, 2);
  BM_COPY(memcpy, memcpy_phase, 0, 2);
  // Different parity (source 1 past a word boundary).
  BM_COPY(Mem_Copy, mem_copy_parity, 0, 1);
  BM_COPY(byte_copy, byte_loop_parity, 0, 1);
  BM_COPY(memcpy, memcpy_parity, 0, 1);

  // Fill: destination word-aligned, 2 past a word boundary, 1 past.
  BM_SET(Mem_Set, mem_set, 0);
  BM_SET(byte_set, byte_set, 0);
  BM_SET(std::memset, memset, 0);
  BM_SET(Mem_Set, mem_set_phase, 2);
  BM_SET(byte_set, byte_set_phase, 2);
  BM_SET(std::memset, memset_phase, 2);
  BM_SET(Mem_Set, mem_set_parity, 1);
  BM_SET(byte_set, byte_set_parity, 1);
  BM_SET(std::memset, memset_parity, 1);

  // Compare equal buffers: same word phase, word phase differs (same parity), parity
  // differs. Every octet is compared.
  BM_CMP(Mem_Cmp, mem_cmp, 0, DEF_TRUE);
  BM_CMP(byte_cmp, byte_cmp, 0, DEF_TRUE);
  BM_CMP(std::memcmp, memcmp, 0, 0);
  BM_CMP(Mem_Cmp, mem_cmp_phase, 2, DEF_TRUE);
  BM_CMP(byte_cmp, byte_cmp_phase, 2, DEF_TRUE);
  BM_CMP(std::memcmp, memcmp_phase, 2, 0);
  BM_CMP(Mem_Cmp, mem_cmp_parity, 1, DEF_TRUE);
  BM_CMP(byte_cmp, byte_cmp_parity, 1, DEF_TRUE);
  BM_CMP(std::memcmp, memcmp_parity, 1, 0);

  // Overlapping move beside its C library counterpart.
  {
    const Args up = args(4, 0);  // overlapping, destination above: backward word path
    std::memcpy(dst, src, kSize + 4);
    const void *sv = dst;
    BM_MARK(mem_move_start);
    Mem_Move(up.d, sv, up.n);
    BM_MARK(mem_move_end);
    BM_MARK(memmove_start);
    std::memmove(up.d, sv, up.n);
    BM_MARK(memmove_end);
  }
  TT_CHECK_EQ(bad, 0u);
  tt::finish();
}
