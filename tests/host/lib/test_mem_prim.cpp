// Memory primitives against the C library over every alignment phase pair and sizes 0 to
// 420, with guard octets around every buffer that must stay intact. Guard areas are also
// poisoned for AddressSanitizer, so a word path that reads past a buffer end is caught.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "lib_mem.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr std::size_t kMaxSize = 420;
constexpr std::size_t kGuard = 16;

// A buffer of `size` octets at a chosen word phase, with guard octets on both sides.
struct Guarded {
  alignas(16) CPU_INT08U raw[kGuard + 4 + kMaxSize + kGuard + 8];
  std::size_t off = 0, size = 0;
  CPU_INT08U *p() { return raw + kGuard + off; }
  void init(std::size_t phase, std::size_t n, std::mt19937 &rng) {
    UNPOISON(raw, sizeof raw);
    off = phase;
    size = n;
    for (auto &b : raw) b = static_cast<CPU_INT08U>(rng());
  }
  void guard() {  // poison everything outside [p, p + size)
    POISON(raw, kGuard + off);
    POISON(p() + size, sizeof raw - (kGuard + off + size));
  }
  void unguard() { UNPOISON(raw, sizeof raw); }
};

class MemPrim : public ::testing::Test {
protected:
  std::mt19937 rng{0x7E2Du};
  Guarded dst, src;
  CPU_INT08U expect[sizeof(Guarded::raw)];

  // A copy between disjoint buffers, for every pair of word phases and every size: the
  // destination gets the source's octets and nothing else, the source is left as it was.
  void check_disjoint_copy(void (*copy)(void *, const void *, CPU_SIZE_T)) {
    for (std::size_t dp = 0; dp < 4; ++dp) {
      for (std::size_t sp = 0; sp < 4; ++sp) {
        for (std::size_t n = 0; n <= kMaxSize; ++n) {
          dst.init(dp, n, rng);
          src.init(sp, n, rng);
          std::memcpy(expect, dst.raw, sizeof expect);
          std::memcpy(expect + kGuard + dp, src.p(), n);
          const std::vector<CPU_INT08U> src_before(src.raw, src.raw + sizeof src.raw);
          dst.guard();
          src.guard();
          copy(dst.p(), src.p(), static_cast<CPU_SIZE_T>(n));
          dst.unguard();
          src.unguard();
          ASSERT_EQ(std::memcmp(dst.raw, expect, sizeof expect), 0) << dp << " " << sp << " " << n;
          ASSERT_TRUE(std::equal(src_before.begin(), src_before.end(), src.raw));
        }
      }
    }
  }
};

TEST_F(MemPrim, CopyMatchesMemcpyForEveryPhasePair) { check_disjoint_copy(Mem_Copy); }

TEST_F(MemPrim, SetAndClrMatchMemset) {
  for (std::size_t dp = 0; dp < 4; ++dp) {
    for (std::size_t n = 0; n <= kMaxSize; ++n) {
      for (bool clr : {false, true}) {
        dst.init(dp, n, rng);
        const auto v = clr ? CPU_INT08U{0} : static_cast<CPU_INT08U>(rng());
        std::memcpy(expect, dst.raw, sizeof expect);
        std::memset(expect + kGuard + dp, v, n);
        dst.guard();
        if (clr) {
          Mem_Clr(dst.p(), static_cast<CPU_SIZE_T>(n));
        } else {
          Mem_Set(dst.p(), v, static_cast<CPU_SIZE_T>(n));
        }
        dst.unguard();
        ASSERT_EQ(std::memcmp(dst.raw, expect, sizeof expect), 0) << dp << " " << n;
      }
    }
  }
}

TEST_F(MemPrim, MoveMatchesMemmoveForDisjointRegions) { check_disjoint_copy(Mem_Move); }

// Overlapping moves in one buffer, both directions, every distance up to 9 and random
// ones; distances of 0..3 take the octet path, larger ones the word path.
TEST_F(MemPrim, MoveMatchesMemmoveForOverlaps) {
  constexpr std::size_t kBuf = 2 * kMaxSize + 64;
  alignas(16) CPU_INT08U buf[kBuf], ref[kBuf];
  std::uniform_int_distribution<std::size_t> any_size(0, kMaxSize);
  for (int round = 0; round < 6000; ++round) {
    const std::size_t n = round < 2000 ? static_cast<std::size_t>(round % 64) : any_size(rng);
    const std::size_t dist = round % 3 == 2 ? rng() % (n + 8) : static_cast<std::size_t>(round % 10);
    const std::size_t lo = 16 + rng() % 8;
    const bool up = (round & 1) != 0;
    for (auto &b : buf) b = static_cast<CPU_INT08U>(rng());
    std::memcpy(ref, buf, kBuf);
    CPU_INT08U *d = up ? buf + lo + dist : buf + lo;
    CPU_INT08U *s = up ? buf + lo : buf + lo + dist;
    std::memmove(ref + (d - buf), ref + (s - buf), n);
    Mem_Move(d, s, static_cast<CPU_SIZE_T>(n));
    ASSERT_EQ(std::memcmp(buf, ref, kBuf), 0) << "n=" << n << " dist=" << dist << " up=" << up;
  }
}

TEST_F(MemPrim, CmpMatchesMemcmpEquality) {
  for (std::size_t ap = 0; ap < 4; ++ap) {
    for (std::size_t bp = 0; bp < 4; ++bp) {
      for (std::size_t n = 0; n <= kMaxSize; ++n) {
        dst.init(ap, n, rng);
        src.init(bp, n, rng);
        std::memcpy(src.p(), dst.p(), n);
        // Equal, or one octet changed: first, last, or anywhere.
        const int kind = static_cast<int>(n % 4);
        if (n > 0 && kind != 0) {
          const std::size_t at = kind == 1 ? 0 : kind == 2 ? n - 1 : rng() % n;
          src.p()[at] ^= static_cast<CPU_INT08U>(1u << (rng() % 8));
        }
        const bool want = std::memcmp(dst.p(), src.p(), n) == 0;
        dst.guard();
        src.guard();
        const CPU_BOOLEAN got = Mem_Cmp(dst.p(), src.p(), static_cast<CPU_SIZE_T>(n));
        dst.unguard();
        src.unguard();
        ASSERT_EQ(got, want ? 1 : 0) << ap << " " << bp << " " << n;
      }
    }
  }
}

// A one-octet difference at every position, for every phase pair and every size up to 100
// (heads of 0..3 octets, the 16- and 32-octet word blocks and groups, the 16-octet octet
// groups, single words and tails) and a few sizes of several groups. Mem_Cmp finds each one
// while the octets outside the regions, which differ, are never read.
TEST_F(MemPrim, CmpFindsADifferenceAtEveryPosition) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 100; ++n) sizes.push_back(n);
  for (std::size_t n : {255u, 256u, 257u, 419u, 420u}) sizes.push_back(n);
  for (std::size_t ap = 0; ap < 4; ++ap) {
    for (std::size_t bp = 0; bp < 4; ++bp) {
      for (const std::size_t n : sizes) {
        dst.init(ap, n, rng);
        src.init(bp, n, rng);
        std::memcpy(src.p(), dst.p(), n);
        dst.guard();
        src.guard();
        ASSERT_EQ(Mem_Cmp(dst.p(), src.p(), static_cast<CPU_SIZE_T>(n)), 1) << ap << " " << bp << " " << n;
        for (std::size_t at = 0; at < n; ++at) {
          const auto bit = static_cast<CPU_INT08U>(1u << (at % 8));
          src.p()[at] ^= bit;
          ASSERT_EQ(Mem_Cmp(dst.p(), src.p(), static_cast<CPU_SIZE_T>(n)), 0)
              << ap << " " << bp << " " << n << " at " << at;
          src.p()[at] ^= bit;
        }
        dst.unguard();
        src.unguard();
      }
    }
  }
}

TEST_F(MemPrim, NullPointersAndZeroSizesDoNothing) {
  CPU_INT08U a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CPU_INT08U b[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  Mem_Copy(a, b, 0);
  Mem_Copy(nullptr, b, 8);
  Mem_Copy(a, nullptr, 8);
  Mem_Move(a, b, 0);
  Mem_Move(nullptr, b, 8);
  Mem_Move(a, nullptr, 8);
  Mem_Set(a, 0xEE, 0);
  Mem_Set(nullptr, 0xEE, 8);
  Mem_Clr(nullptr, 8);
  const CPU_INT08U want[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(a, want, 8), 0);
  EXPECT_EQ(Mem_Cmp(nullptr, nullptr, 0), 1);
  EXPECT_EQ(Mem_Cmp(a, nullptr, 1), 0);
  EXPECT_EQ(Mem_Cmp(nullptr, a, 1), 0);
  Mem_Move(a + 1, a + 1, 6);  // onto itself
  EXPECT_EQ(std::memcmp(a, want, 8), 0);
}

}  // namespace
