// Library benchmark image: the memory primitives beside a plain byte loop and the C
// library's routines (newlib, built for this core), 1024 octets each, at three alignment
// cases. Every measured call sits between two marker labels (bm_*); tests/bench/lib/
// bench_lib.py counts the instructions executed between them in the emulator.
#include <cstdint>
#include <cstring>

#include "lib_mem.h"
#include "tt.h"

#define BM_MARK(name) __asm volatile(".global bm_" #name "\n bm_" #name ":" ::: "memory")

namespace {

constexpr CPU_SIZE_T kSize = 1024;

alignas(8) CPU_INT08U src[kSize + 8];
alignas(8) CPU_INT08U dst[kSize + 8];

// The obvious loop, one octet per iteration.
[[gnu::noinline]] void byte_copy(void *pdest, const void *psrc, CPU_SIZE_T size) {
  auto *d = static_cast<CPU_INT08U *>(pdest);
  const auto *s = static_cast<const CPU_INT08U *>(psrc);
  while (size-- > 0u) *d++ = *s++;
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

  // The other primitives on 1024 aligned octets beside their C library counterparts.
  {
    const Args a = args(0, 0);
    BM_MARK(mem_set_start);
    Mem_Set(a.d, 0x5A, a.n);
    BM_MARK(mem_set_end);
    BM_MARK(memset_start);
    std::memset(a.d, 0x5A, a.n);
    BM_MARK(memset_end);
    std::memcpy(dst, src, kSize);
    BM_MARK(mem_cmp_start);
    const CPU_BOOLEAN eq = Mem_Cmp(a.d, a.s, a.n);
    BM_MARK(mem_cmp_end);
    BM_MARK(memcmp_start);
    const int c = std::memcmp(a.d, a.s, a.n);
    BM_MARK(memcmp_end);
    if (eq != 1 || c != 0) ++bad;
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
