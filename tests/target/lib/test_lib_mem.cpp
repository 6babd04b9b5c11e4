// The memory primitives on the target: the assembly Mem_Copy, Mem_Set and Mem_Cmp and the
// word paths of Mem_Move against byte-by-byte references for every alignment phase pair,
// with guard octets around every buffer, and the registers the assembly routines must keep;
// the worked pool example with the board's 4-octet block-table entries; the interrupt mask
// around the pool functions.
#include <cstdint>

#include "cpu.h"
#include "lib_mem.h"
#include "tt.h"

namespace {

constexpr unsigned kMax = 1100;   // largest size copied
constexpr unsigned kGuard = 12;   // guard octets on each side
constexpr CPU_INT08U kDstGuard = 0xA5;  // differs from the source's guards, so octets
constexpr CPU_INT08U kSrcGuard = 0x5A;  // copied from outside the source show

alignas(8) CPU_INT08U src_buf[kGuard + 4 + kMax + kGuard];
alignas(8) CPU_INT08U dst_buf[kGuard + 4 + kMax + kGuard];

unsigned failures = 0;

void report(const char *what, unsigned a, unsigned b, unsigned n) {
  if (++failures > 8) return;
  tt::print("FAIL ");
  tt::print(what);
  tt::print(" phases ");
  tt::print_dec(a);
  tt::print("/");
  tt::print_dec(b);
  tt::print(" size ");
  tt::print_dec(n);
  tt::println("");
}

// Source pattern that differs for every (position, round), so a copy from the wrong
// place or a stale octet shows.
void fill_src(CPU_INT08U *s, unsigned n, unsigned round) {
  for (unsigned i = 0; i < n; ++i) s[i] = static_cast<CPU_INT08U>(i * 7u + round * 13u + 1u);
}

void guard(CPU_INT08U *p, unsigned n, CPU_INT08U val) {
  for (unsigned i = 1; i <= kGuard; ++i) {
    p[-static_cast<int>(i)] = val;
    p[n - 1 + i] = val;
  }
}

bool guards_intact(const CPU_INT08U *p, unsigned n, CPU_INT08U val) {
  for (unsigned i = 1; i <= kGuard; ++i) {
    if (p[-static_cast<int>(i)] != val || p[n - 1 + i] != val) return false;
  }
  return true;
}

void copy_all_phases() {
  unsigned round = 0;
  for (unsigned dp = 0; dp < 4; ++dp) {
    for (unsigned sp = 0; sp < 4; ++sp) {
      CPU_INT08U *d = dst_buf + kGuard + dp;
      CPU_INT08U *s = src_buf + kGuard + sp;
      for (unsigned n = 0; n <= kMax; ++n, ++round) {
        fill_src(s, n, round);
        guard(s, n, kSrcGuard);
        for (unsigned i = 0; i < n; ++i) d[i] = 0;
        guard(d, n, kDstGuard);
        Mem_Copy(d, s, n);
        bool ok = guards_intact(d, n, kDstGuard) && guards_intact(s, n, kSrcGuard);
        for (unsigned i = 0; ok && i < n; ++i) {
          ok = d[i] == static_cast<CPU_INT08U>(i * 7u + round * 13u + 1u) && s[i] == d[i];
        }
        if (!ok) report("Mem_Copy", dp, sp, n);
      }
    }
  }
}

void set_all_phases() {
  for (unsigned dp = 0; dp < 4; ++dp) {
    CPU_INT08U *d = dst_buf + kGuard + dp;
    for (unsigned n = 0; n <= kMax; n += (n < 300 ? 1 : 37)) {
      const auto v = static_cast<CPU_INT08U>(n * 3u + dp);
      for (unsigned i = 0; i < n; ++i) d[i] = static_cast<CPU_INT08U>(~v);
      guard(d, n, kDstGuard);
      Mem_Set(d, v, n);
      bool ok = guards_intact(d, n, kDstGuard);
      for (unsigned i = 0; ok && i < n; ++i) ok = d[i] == v;
      if (!ok) report("Mem_Set", dp, dp, n);
    }
  }
}

// Moves between separate buffers in both address orders (forward through Mem_Copy when the
// destination is lower, the backward word path when it is higher), and within one buffer
// at every small distance.
void move_all_phases() {
  unsigned round = 0;
  for (unsigned dp = 0; dp < 4; ++dp) {
    for (unsigned sp = 0; sp < 4; ++sp) {
      for (unsigned n = 0; n <= kMax; n += (n < 300 ? 1 : 37), ++round) {
        for (int dir = 0; dir < 2; ++dir) {
          CPU_INT08U *lo = (dir ? dst_buf : src_buf) + kGuard;
          CPU_INT08U *hi = (dir ? src_buf : dst_buf) + kGuard;
          CPU_INT08U *s = (dir ? lo : hi) + sp;
          CPU_INT08U *d = (dir ? hi : lo) + dp;
          fill_src(s, n, round);
          guard(s, n, kSrcGuard);
          for (unsigned i = 0; i < n; ++i) d[i] = 0;
          guard(d, n, kDstGuard);
          Mem_Move(d, s, n);
          bool ok = guards_intact(d, n, kDstGuard) && guards_intact(s, n, kSrcGuard);
          for (unsigned i = 0; ok && i < n; ++i) ok = d[i] == s[i];
          if (!ok) report(dir ? "Mem_Move up" : "Mem_Move down", dp, sp, n);
        }
      }
    }
  }
  // Overlaps: the destination 0..9 octets above or below the source.
  static CPU_INT08U ref[kMax + 32];
  for (unsigned dist = 0; dist < 10; ++dist) {
    for (unsigned start = 0; start < 4; ++start) {
      for (unsigned n = 0; n <= 200; n += (n < 40 ? 1 : 13)) {
        for (int up = 0; up < 2; ++up) {
          CPU_INT08U *base = dst_buf + kGuard;
          const unsigned total = n + dist + 8;
          for (unsigned i = 0; i < total; ++i) base[i] = ref[i] = static_cast<CPU_INT08U>(i * 11u + dist);
          guard(base, total, kDstGuard);
          const unsigned so = up ? start : start + dist;
          const unsigned doff = up ? start + dist : start;
          // Reference: a byte copy through a temporary.
          static CPU_INT08U tmp[kMax];
          for (unsigned i = 0; i < n; ++i) tmp[i] = ref[so + i];
          for (unsigned i = 0; i < n; ++i) ref[doff + i] = tmp[i];
          Mem_Move(base + doff, base + so, n);
          bool ok = guards_intact(base, total, kDstGuard);
          for (unsigned i = 0; ok && i < total; ++i) ok = base[i] == ref[i];
          if (!ok) report(up ? "Mem_Move overlap up" : "Mem_Move overlap down", dist, start, n);
        }
      }
    }
  }
}

void cmp_all_phases() {
  unsigned round = 0;
  for (unsigned ap = 0; ap < 4; ++ap) {
    for (unsigned bp = 0; bp < 4; ++bp) {
      CPU_INT08U *a = dst_buf + kGuard + ap;
      CPU_INT08U *b = src_buf + kGuard + bp;
      for (unsigned n = 0; n <= kMax; n += (n < 300 ? 1 : 37), ++round) {
        fill_src(a, n, round);
        fill_src(b, n, round);
        // Guards that differ between the buffers: reading outside changes nothing here,
        // but a comparison that strays would see them differ.
        guard(a, n, kDstGuard);
        guard(b, n, kSrcGuard);
        bool ok = Mem_Cmp(a, b, n) == 1;
        if (n > 0) {
          const unsigned at[3] = {0, n - 1, (round * 7u) % n};
          for (unsigned k = 0; k < 3; ++k) {
            b[at[k]] ^= 0x10;
            ok = ok && Mem_Cmp(a, b, n) == 0;
            b[at[k]] ^= 0x10;
          }
        }
        if (!ok) report("Mem_Cmp", ap, bp, n);
      }
    }
  }
}

// A one-octet difference at every position for every phase pair: every size up to 100
// (heads, word blocks and groups, octet groups, single words, tails), and every 7th position
// (every octet lane of every block slot) of a few sizes of many groups.
void cmp_every_position() {
  static const unsigned big[] = {255, 256, 257, 1023, 1024, 1025};
  for (unsigned ap = 0; ap < 4; ++ap) {
    for (unsigned bp = 0; bp < 4; ++bp) {
      CPU_INT08U *a = dst_buf + kGuard + ap;
      CPU_INT08U *b = src_buf + kGuard + bp;
      for (unsigned k = 0; k < 100u + sizeof big / sizeof big[0]; ++k) {
        const unsigned n = k < 100u ? k + 1u : big[k - 100u];
        const unsigned step = k < 100u ? 1u : 7u;
        fill_src(a, n, k);
        fill_src(b, n, k);
        guard(a, n, kDstGuard);
        guard(b, n, kSrcGuard);
        bool ok = Mem_Cmp(a, b, n) == 1;
        for (unsigned at = 0; ok && at < n; at += step) {
          b[at] ^= 0x01;
          ok = Mem_Cmp(a, b, n) == 0;
          b[at] ^= 0x01;
        }
        if (!ok) report("Mem_Cmp position", ap, bp, n);
      }
    }
  }
}

}  // namespace

// Calls fn(a0, a1, a2) with a marker value in each of r4-r11; out[0..7] receives r4-r11
// after the call, out[8] and out[9] the stack pointer at the call and after it. Returns
// what fn left in r0.
extern "C" std::uint32_t tt_call_marked(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2,
                                        const void *fn, std::uint32_t *out);
__asm(R"(
    .pushsection .text.tt_call_marked, "ax", %progbits
    .align  2
    .global tt_call_marked
    .thumb
    .thumb_func
    .type   tt_call_marked, %function
tt_call_marked:
    push    {r4-r11, lr}
    ldr     r12, [sp, #36]
    push    {r12}
    mov     lr, sp
    str     lr, [r12, #32]
    mov     r12, r3
    ldr     r4, =0xC0DE0004
    ldr     r5, =0xC0DE0005
    ldr     r6, =0xC0DE0006
    ldr     r7, =0xC0DE0007
    ldr     r8, =0xC0DE0008
    ldr     r9, =0xC0DE0009
    ldr     r10, =0xC0DE000A
    ldr     r11, =0xC0DE000B
    blx     r12
    ldr     r3, [sp]
    stm     r3, {r4-r11}
    mov     r1, sp
    str     r1, [r3, #36]
    pop     {r12}
    pop     {r4-r11, pc}
    .ltorg
    .size   tt_call_marked, . - tt_call_marked
    .popsection
)");

namespace {

std::uint32_t u32(const void *p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// The assembly routines keep r4-r11 and the stack pointer on every path that saves
// registers, including Mem_Cmp's return from inside a block or quartet that differs.
void registers_kept() {
  struct Case {
    const char *what;
    const void *fn;
    unsigned doff, soff, n;
    int flip;  // Mem_Cmp: the octet of the second region changed before the call, or -1
  };
  const Case cases[] = {
      {"Mem_Copy word groups", reinterpret_cast<const void *>(&Mem_Copy), 0, 0, 400, -1},
      {"Mem_Set blocks", reinterpret_cast<const void *>(&Mem_Set), 1, 0, 300, -1},
      {"Mem_Cmp word groups", reinterpret_cast<const void *>(&Mem_Cmp), 0, 0, 300, -1},
      {"Mem_Cmp word block differs", reinterpret_cast<const void *>(&Mem_Cmp), 0, 0, 300, 290},
      {"Mem_Cmp octet groups", reinterpret_cast<const void *>(&Mem_Cmp), 0, 1, 300, -1},
      {"Mem_Cmp quartet differs", reinterpret_cast<const void *>(&Mem_Cmp), 0, 1, 300, 285},
  };
  for (const Case &c : cases) {
    CPU_INT08U *d = dst_buf + kGuard + c.doff;
    CPU_INT08U *s = src_buf + kGuard + c.soff;
    fill_src(d, c.n, 1);
    fill_src(s, c.n, 1);
    if (c.flip >= 0) s[c.flip] ^= 0x40;
    std::uint32_t out[10] = {};
    const bool is_set = c.fn == reinterpret_cast<const void *>(&Mem_Set);
    const std::uint32_t r0 = tt_call_marked(u32(d), is_set ? 0x5Au : u32(s), c.n, c.fn, out);
    bool ok = out[8] == out[9];
    for (unsigned i = 0; i < 8; ++i) ok = ok && out[i] == 0xC0DE0004u + i;
    if (c.fn == reinterpret_cast<const void *>(&Mem_Cmp)) ok = ok && (r0 & 0xFFu) == (c.flip < 0 ? 1u : 0u);
    if (!TT_CHECK(ok)) tt::println(c.what);
  }
}

void worked_example() {
  LIB_ERR err;
  Mem_Init();
  // Make the next free address 4 more than a multiple of 8, so that H + 46 is 2 more.
  const auto next = reinterpret_cast<std::uintptr_t>(Mem_PoolHeap.SegAddrNextAvail);
  const CPU_SIZE_T pad = static_cast<CPU_SIZE_T>((12u - next % 8u) % 8u);
  if (pad != 0u) TT_CHECK(Mem_HeapAlloc(pad, 1, nullptr, &err) != nullptr);
  auto *H = static_cast<CPU_INT08U *>(Mem_PoolHeap.SegAddrNextAvail);
  TT_CHECK_EQ(reinterpret_cast<std::uintptr_t>(H) % 8u, 4u);

  static MEM_POOL pool;
  CPU_SIZE_T reqd = 1;
  Mem_PoolCreate(&pool, nullptr, 0, 3, 10, 4, &reqd, &err);
  TT_CHECK_EQ(err, LIB_MEM_ERR_NONE);
  TT_CHECK_EQ(reqd, 0u);
  TT_CHECK(pool.PoolPtrs == reinterpret_cast<void **>(H));
  TT_CHECK(pool.PoolPtrs[0] == H + 12);
  TT_CHECK(pool.PoolPtrs[1] == H + 24);
  TT_CHECK(pool.PoolPtrs[2] == H + 36);
  TT_CHECK_EQ(pool.BlkIx, 3u);
  TT_CHECK(pool.PoolAddrStart == H + 12);
  TT_CHECK_EQ(pool.PoolSize, 34u);
  TT_CHECK(pool.PoolAddrEnd == H + 45);
  TT_CHECK_EQ(Mem_HeapGetSizeRem(1, &err), 978u - pad);
  TT_CHECK(Mem_PoolBlkGet(&pool, 10, &err) == H + 36);
  TT_CHECK(Mem_PoolBlkGet(&pool, 10, &err) == H + 24);
  TT_CHECK(Mem_PoolBlkGet(&pool, 10, &err) == H + 12);
  Mem_PoolBlkFree(&pool, H + 13, &err);
  TT_CHECK_EQ(err, LIB_MEM_ERR_INVALID_BLK_ADDR);
  Mem_PoolBlkFree(&pool, H + 24, &err);
  TT_CHECK_EQ(err, LIB_MEM_ERR_NONE);
  Mem_PoolBlkFree(&pool, H + 24, &err);
  TT_CHECK_EQ(err, LIB_MEM_ERR_INVALID_BLK_ADDR_IN_POOL);
  TT_CHECK(Mem_HeapAlloc(5, 8, &reqd, &err) == H + 52);
  TT_CHECK_EQ(err, LIB_MEM_ERR_NONE);
  TT_CHECK_EQ(Mem_HeapGetSizeRem(1, &err), 967u - pad);
  TT_CHECK_EQ(sizeof(MEM_POOL), 72u);
  const auto *tag = reinterpret_cast<const CPU_INT08U *>(&pool.Type);  // "POOL" in memory
  TT_CHECK(tag[0] == 'P' && tag[1] == 'O' && tag[2] == 'O' && tag[3] == 'L');
}

std::uint32_t primask() {
  std::uint32_t v;
  __asm volatile("mrs %0, primask" : "=r"(v));
  return v;
}

// The pool functions leave PRIMASK as they found it, masked or not, on success and failure.
void mask_restored() {
  static MEM_POOL pool, none;
  LIB_ERR err;
  for (int masked = 0; masked < 2; ++masked) {
    Mem_Init();
    if (masked) CPU_IntDis();
    const std::uint32_t want = masked ? 1u : 0u;
    Mem_PoolClr(&none, &err);
    Mem_PoolCreate(&pool, nullptr, 0, 2, 8, 4, nullptr, &err);
    TT_CHECK_EQ(primask(), want);
    Mem_PoolCreate(&none, nullptr, 0, 2, 5000, 4, nullptr, &err);  // heap empty
    TT_CHECK_EQ(primask(), want);
    void *b = Mem_PoolBlkGet(&pool, 8, &err);
    TT_CHECK_EQ(primask(), want);
    (void)Mem_PoolBlkGet(&none, 8, &err);
    TT_CHECK_EQ(primask(), want);
    Mem_PoolBlkFree(&pool, b, &err);
    Mem_PoolBlkFree(&pool, b, &err);  // double free
    TT_CHECK_EQ(err, LIB_MEM_ERR_INVALID_BLK_ADDR_IN_POOL);
    TT_CHECK_EQ(primask(), want);
    (void)Mem_HeapGetSizeRem(8, &err);
    (void)Mem_HeapAlloc(0xFFFFFFF0u, 64, nullptr, &err);
    TT_CHECK_EQ(primask(), want);
    CPU_IntEn();
  }
}

}  // namespace

int main() {
  copy_all_phases();
  set_all_phases();
  move_all_phases();
  cmp_all_phases();
  cmp_every_position();
  TT_CHECK_EQ(failures, 0u);
  registers_kept();
  // Null pointers and size 0 touch nothing.
  dst_buf[0] = 1;
  Mem_Copy(nullptr, src_buf, 4);
  Mem_Copy(dst_buf, nullptr, 4);
  Mem_Copy(dst_buf, src_buf, 0);
  Mem_Move(dst_buf, nullptr, 4);
  Mem_Set(nullptr, 0, 4);
  TT_CHECK_EQ(dst_buf[0], 1u);
  worked_example();
  mask_restored();
  tt::finish();
}
