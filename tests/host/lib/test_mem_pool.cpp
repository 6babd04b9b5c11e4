// Heap, segments and block pools: the worked example, every error code in the order the
// checks are made, segment ordering and overlap, odd alignments, the trap on a null perr
// and the interrupt mask on every exit path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu_host.h"
#include "lib_mem.h"
#include "sim_cpu.h"

namespace {

constexpr CPU_SIZE_T kPtr = sizeof(void *);  // one block-table entry

std::uintptr_t A(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }
CPU_INT08U *P(std::uintptr_t a) { return reinterpret_cast<CPU_INT08U *>(a); }
CPU_SIZE_T gap(std::uintptr_t x, CPU_SIZE_T align) {
  return x % align == 0 ? 0u : static_cast<CPU_SIZE_T>(align - x % align);
}

// Caller segments that are only carved by address (never dereferenced by the library) may
// sit anywhere; these are well below and well above the heap.
void *below_heap(std::uintptr_t off) { return P(0x10000u + off); }
void *above_heap(std::uintptr_t off) { return P(A(Mem_Heap) + 0x1000000u + off); }

class MemPool : public ::testing::Test {
protected:
  void SetUp() override {
    sim_cpu::primask = 0;
    Mem_Init();
  }
  // Pads the heap so its next free address is a multiple of align; returns that address.
  CPU_INT08U *align_heap(CPU_SIZE_T align) {
    const CPU_SIZE_T pad = gap(A(Mem_PoolHeap.SegAddrNextAvail), align);
    if (pad != 0u) {
      EXPECT_NE(Mem_HeapAlloc(pad, 1, nullptr, &err), nullptr);
    }
    return static_cast<CPU_INT08U *>(Mem_PoolHeap.SegAddrNextAvail);
  }
  LIB_ERR err = LIB_ERR_NONE;
  CPU_SIZE_T reqd = 0;
};

TEST_F(MemPool, InitLeavesTheHeapAloneInTheSegmentList) {
  EXPECT_EQ(Mem_PoolTbl, &Mem_PoolHeap);
  EXPECT_EQ(Mem_PoolHeap.Type, MEM_TAG_HEAP);
  EXPECT_EQ(std::memcmp(&Mem_PoolHeap.Type, "HEAP", 4), 0);
  EXPECT_EQ(Mem_PoolHeap.SegHeadPtr, &Mem_PoolHeap);
  EXPECT_EQ(Mem_PoolHeap.SegNextPtr, nullptr);
  EXPECT_EQ(Mem_PoolHeap.SegAddr, Mem_Heap);
  EXPECT_EQ(Mem_PoolHeap.SegSizeTot, 1024u);
  EXPECT_EQ(Mem_HeapGetSizeRem(1, &err), 1024u);
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);
}

// The worked example: three blocks of 10 octets at alignment 4 from the heap, then a heap
// allocation of 5 octets at alignment 8. (The block table holds one pointer per block:
// 4 octets on the board, kPtr here.)
TEST_F(MemPool, WorkedExample) {
  CPU_INT08U *const H = align_heap(8);
  const CPU_SIZE_T rem0 = Mem_HeapGetSizeRem(1, &err);
  MEM_POOL pool;
  Mem_PoolCreate(&pool, nullptr, 0, 3, 10, 4, &reqd, &err);
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(reqd, 0u);
  const CPU_SIZE_T tbl = 3 * kPtr;
  EXPECT_EQ(pool.Type, MEM_TAG_POOL);
  EXPECT_EQ(pool.PoolPtrs, reinterpret_cast<void **>(H));
  EXPECT_EQ(pool.PoolPtrs[0], H + tbl);
  EXPECT_EQ(pool.PoolPtrs[1], H + tbl + 12);
  EXPECT_EQ(pool.PoolPtrs[2], H + tbl + 24);
  EXPECT_EQ(pool.BlkIx, 3u);
  EXPECT_EQ(pool.BlkNbr, 3u);
  EXPECT_EQ(pool.PoolAddrStart, H + tbl);
  EXPECT_EQ(pool.PoolSize, 34u);
  EXPECT_EQ(pool.PoolAddrEnd, H + tbl + 33);
  EXPECT_EQ(pool.SegHeadPtr, &Mem_PoolHeap);
  EXPECT_EQ(Mem_PoolHeap.PoolNextPtr, &pool);
  EXPECT_EQ(pool.PoolPrevPtr, &Mem_PoolHeap);
  EXPECT_EQ(Mem_HeapGetSizeRem(1, &err), rem0 - tbl - 34);

  EXPECT_EQ(Mem_PoolBlkGet(&pool, 10, &err), H + tbl + 24);
  EXPECT_EQ(Mem_PoolBlkGet(&pool, 10, &err), H + tbl + 12);
  EXPECT_EQ(Mem_PoolBlkGet(&pool, 1, &err), H + tbl);
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  Mem_PoolBlkFree(&pool, H + tbl + 1, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_ADDR);
  Mem_PoolBlkFree(&pool, H + tbl + 12, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  Mem_PoolBlkFree(&pool, H + tbl + 12, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_ADDR_IN_POOL);

  // The heap's next free address is H + tbl + 34; the allocation starts at the next
  // multiple of 8 (H + 52 on the board, where H + 46 is 2 more than a multiple of 8).
  const std::uintptr_t next = A(H) + tbl + 34;
  const CPU_SIZE_T g = gap(next, 8);
  void *b = Mem_HeapAlloc(5, 8, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(b, P(next + g));
  EXPECT_EQ(Mem_HeapGetSizeRem(1, &err), rem0 - tbl - 34 - g - 5);
}

TEST_F(MemPool, CreateBeforeInitFindsNoHeap) {
  Mem_PoolTbl = nullptr;
  MEM_POOL pool;
  pool.Type = MEM_TAG_POOL;
  Mem_PoolCreate(&pool, nullptr, 0, 1, 4, 4, nullptr, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_HEAP_NOT_FOUND);
  EXPECT_EQ(pool.Type, MEM_TAG_NONE);
  EXPECT_EQ(Mem_PoolBlkGet(&pool, 1, &err), nullptr);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_POOL);
}

// Each row breaks its own check and every later one: the first failing check decides.
TEST_F(MemPool, CreateArgumentChecksInOrder) {
  static CPU_INT08U seg[64];
  MEM_POOL pool;
  struct Case {
    MEM_POOL *pool;
    void *base;
    CPU_SIZE_T size, nbr, blk, align;
    bool no_heap;
    LIB_ERR want;
  } const cases[] = {
      {nullptr, seg, 0, 0, 0, 0, true, LIB_MEM_ERR_NULL_PTR},
      {&pool, seg, 0, 0, 0, 0, true, LIB_MEM_ERR_INVALID_SEG_SIZE},
      {&pool, nullptr, 0, 0, 0, 0, true, LIB_MEM_ERR_INVALID_BLK_NBR},
      {&pool, seg, 64, 1, 0, 0, true, LIB_MEM_ERR_INVALID_BLK_SIZE},
      {&pool, seg, 64, 1, 4, 0, true, LIB_MEM_ERR_INVALID_BLK_ALIGN},
      {&pool, seg, 64, 1, 4, 4, true, LIB_MEM_ERR_HEAP_NOT_FOUND},
  };
  for (const Case &c : cases) {
    Mem_Init();
    if (c.no_heap) Mem_PoolTbl = nullptr;
    const MEM_POOL heap_before = Mem_PoolHeap;
    pool.Type = MEM_TAG_POOL;
    Mem_PoolCreate(c.pool, c.base, c.size, c.nbr, c.blk, c.align, &reqd, &err);
    EXPECT_EQ(err, c.want);
    EXPECT_EQ(reqd, 0u);
    EXPECT_EQ(std::memcmp(&heap_before, &Mem_PoolHeap, sizeof heap_before), 0);
    if (c.pool != nullptr) {
      EXPECT_EQ(pool.Type, MEM_TAG_NONE);
    }
  }
}

TEST_F(MemPool, HeapPoolTooBigReportsTheMissingOctets) {
  align_heap(8);
  const MEM_POOL heap_before = Mem_PoolHeap;
  const CPU_SIZE_T rem = Mem_PoolHeap.SegSizeRem;
  MEM_POOL pool;
  // One block: the table takes kPtr octets, the block (alignment 1) its size.
  Mem_PoolCreate(&pool, nullptr, 0, 1, rem - kPtr + 30, 1, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_HEAP_EMPTY);
  EXPECT_EQ(reqd, 30u);
  EXPECT_EQ(pool.Type, MEM_TAG_NONE);
  EXPECT_EQ(std::memcmp(&heap_before, &Mem_PoolHeap, sizeof heap_before), 0);
  // Exactly fitting works and leaves nothing.
  Mem_PoolCreate(&pool, nullptr, 0, 1, rem - kPtr, 1, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(Mem_HeapGetSizeRem(1, &err), 0u);
}

TEST_F(MemPool, SizesThatWrapAreOverflowsAndChangeNothing) {
  align_heap(8);
  const MEM_POOL heap_before = Mem_PoolHeap;
  MEM_POOL pool;
  // Table size kPtr x N wraps 32 bits to a small figure (N = 2 + 2^32 / kPtr).
  const CPU_SIZE_T n_wrap = static_cast<CPU_SIZE_T>(2u + (0x100000000ull / kPtr));
  Mem_PoolCreate(&pool, nullptr, 0, n_wrap, 4, 4, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_HEAP_OVF);
  EXPECT_EQ(reqd, 0u);
  Mem_PoolCreate(&pool, nullptr, 0, 2, 0xFFFFFFF0u, 4, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_HEAP_OVF);
  // Table and blocks each fit 32 bits, their sum does not.
  Mem_PoolCreate(&pool, nullptr, 0, 1, 0xFFFFFFFCu, 1, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_HEAP_OVF);
  EXPECT_EQ(reqd, 0u);
  // Blocks of a caller segment that overflow: a segment error, not a heap one.
  Mem_PoolCreate(&pool, above_heap(0), 0x1000, 3, 0x80000000u, 4, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_SEG_OVF);
  // A caller segment that runs past the top of the address space.
  Mem_PoolCreate(&pool, P(UINTPTR_MAX - 15u), 32, 1, 4, 4, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_ADDR);
  EXPECT_EQ(Mem_PoolTbl, &Mem_PoolHeap);
  EXPECT_EQ(std::memcmp(&heap_before, &Mem_PoolHeap, sizeof heap_before), 0);
}

// A caller segment's blocks take their table from the heap: no room there is reported
// as the heap's shortfall, and nothing is linked.
TEST_F(MemPool, SegmentPoolWithoutRoomForItsTable) {
  align_heap(8);
  const CPU_SIZE_T rem = Mem_PoolHeap.SegSizeRem;
  ASSERT_NE(Mem_HeapAlloc(rem - 2 * kPtr + 4, 1, nullptr, &err), nullptr);  // 2 x kPtr - 4 left
  const MEM_POOL heap_before = Mem_PoolHeap;
  MEM_POOL pool;
  Mem_PoolCreate(&pool, above_heap(0), 64, 2, 8, 4, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_HEAP_EMPTY);
  EXPECT_GE(reqd, 4u);  // the table's alignment gap may add up to kPtr - 1
  EXPECT_LE(reqd, 4u + kPtr - 1u);
  EXPECT_EQ(pool.Type, MEM_TAG_NONE);
  EXPECT_EQ(Mem_PoolTbl, &Mem_PoolHeap);
  EXPECT_EQ(Mem_PoolHeap.SegNextPtr, nullptr);
  EXPECT_EQ(std::memcmp(&heap_before, &Mem_PoolHeap, sizeof heap_before), 0);
}

TEST_F(MemPool, HeapAllocChecks) {
  // Unalign the heap so that a gap is needed at alignment 8.
  CPU_INT08U *H = align_heap(8);
  ASSERT_NE(Mem_HeapAlloc(1, 1, nullptr, &err), nullptr);
  const CPU_SIZE_T rem = Mem_PoolHeap.SegSizeRem;
  reqd = 99;
  EXPECT_EQ(Mem_HeapAlloc(0, 4, &reqd, &err), nullptr);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_MEM_SIZE);
  EXPECT_EQ(reqd, 0u);
  EXPECT_EQ(Mem_HeapAlloc(4, 0, &reqd, &err), nullptr);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_MEM_ALIGN);
  EXPECT_EQ(Mem_HeapAlloc(0xFFFFFFFCu, 8, &reqd, &err), nullptr);  // size + gap wraps
  EXPECT_EQ(err, LIB_MEM_ERR_HEAP_OVF);
  EXPECT_EQ(reqd, 0xFFFFFFFCu);
  EXPECT_EQ(Mem_HeapAlloc(rem, 8, &reqd, &err), nullptr);  // the gap of 7 does not fit
  EXPECT_EQ(err, LIB_MEM_ERR_HEAP_EMPTY);
  EXPECT_EQ(reqd, 7u);
  EXPECT_EQ(Mem_PoolHeap.SegSizeRem, rem);
  EXPECT_EQ(Mem_HeapAlloc(rem - 7, 8, nullptr, &err), H + 8);
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(Mem_HeapAlloc(1, 1, &reqd, &err), nullptr);
  EXPECT_EQ(err, LIB_MEM_ERR_HEAP_EMPTY);
  EXPECT_EQ(reqd, 1u);
}

TEST_F(MemPool, SegGetSizeRemChecksAndGaps) {
  MEM_POOL none;
  Mem_PoolClr(&none, &err);
  EXPECT_EQ(Mem_SegGetSizeRem(nullptr, 0, &err), 0u);  // alignment is checked first
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_MEM_ALIGN);
  EXPECT_EQ(Mem_HeapGetSizeRem(4097, &err), 0u);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_MEM_ALIGN);
  EXPECT_EQ(Mem_SegGetSizeRem(nullptr, 4, &err), 0u);
  EXPECT_EQ(err, LIB_MEM_ERR_NULL_PTR);
  EXPECT_EQ(Mem_SegGetSizeRem(&none, 4, &err), 0u);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_POOL);
  CPU_INT08U *H = align_heap(4);
  const CPU_SIZE_T rem = Mem_PoolHeap.SegSizeRem;
  ASSERT_NE(Mem_HeapAlloc(1, 1, nullptr, &err), nullptr);
  EXPECT_EQ(Mem_HeapGetSizeRem(4, &err), rem - 4u);
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(Mem_HeapGetSizeRem(1, &err), rem - 1u);
  const CPU_SIZE_T g = gap(A(H) + 1u, 4096);
  EXPECT_EQ(Mem_HeapGetSizeRem(4096, &err), g > rem - 1u ? 0u : rem - 1u - g);
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);

  // A pool record answers for the segment that supplies it. The segment ends exactly on
  // a 4096 boundary after one 4096-aligned block: 4096 left with no gap, then 0 once the
  // next free address is off the boundary (gap larger than what is left).
  MEM_POOL pool, small;
  Mem_PoolCreate(&pool, above_heap(0x10000), 0x2000, 1, 0x1000, 4096, nullptr, &err);
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(Mem_SegGetSizeRem(&pool, 4096, &err), 0x1000u - gap(A(above_heap(0x10000)), 4096));
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  Mem_PoolCreate(&small, above_heap(0x10000), 0x2000, 1, 1, 1, nullptr, &err);  // shares it
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(Mem_SegGetSizeRem(&small, 1, &err), Mem_SegGetSizeRem(&pool, 1, &err));
  EXPECT_EQ(Mem_SegGetSizeRem(&small, 4096, &err), 0u);
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);
}

TEST_F(MemPool, CallerSegmentsSharedAndOverlapping) {
  alignas(8) static CPU_INT08U seg[128];
  MEM_POOL a, b, c;
  Mem_PoolCreate(&a, seg, 128, 2, 16, 4, &reqd, &err);
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(a.SegHeadPtr, &a);
  EXPECT_EQ(a.SegAddr, seg);
  // Exactly the same base and size: shares the segment, blocks after a's.
  Mem_PoolCreate(&b, seg, 128, 2, 16, 4, &reqd, &err);
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(b.SegHeadPtr, &a);
  EXPECT_EQ(b.PoolAddrStart, P(A(a.PoolAddrEnd) + 1u));
  EXPECT_EQ(b.SegAddr, nullptr);  // only the head describes the segment
  EXPECT_EQ(a.PoolNextPtr, &b);
  EXPECT_EQ(b.PoolPrevPtr, &a);
  // Newest pool right after the head.
  Mem_PoolCreate(&c, seg, 128, 1, 8, 4, &reqd, &err);
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(a.PoolNextPtr, &c);
  EXPECT_EQ(c.PoolNextPtr, &b);
  EXPECT_EQ(b.PoolPrevPtr, &c);
  // The shared segment is full now (128 - 2 x 32 - 8 = 56 left): too many blocks.
  MEM_POOL d;
  Mem_PoolCreate(&d, seg, 128, 4, 16, 4, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_SEG_EMPTY);
  EXPECT_EQ(reqd, 64u - 56u);

  const MEM_POOL heap_before = Mem_PoolHeap;
  struct Case {
    void *base;
    CPU_SIZE_T size;
  } const overlaps[] = {
      {seg, 100},                     // same base, other size
      {seg + 8, 16},                  // inside
      {seg + 100, 100},               // starts inside
      {seg + 1, 127},                 // inside, ending at the same octet
      {P(A(seg) - 16), 32},           // ends inside
      {P(A(seg) - 16), 256},          // contains
      {Mem_Heap + 100, 8},            // inside the heap
      {P(A(Mem_Heap) - 4), 8},        // ends inside the heap
  };
  for (const Case &o : overlaps) {
    Mem_PoolCreate(&d, o.base, o.size, 1, 4, 4, &reqd, &err);
    EXPECT_EQ(err, LIB_MEM_ERR_INVALID_SEG_OVERLAP) << o.size;
    EXPECT_EQ(d.Type, MEM_TAG_NONE);
  }
  EXPECT_EQ(std::memcmp(&heap_before, &Mem_PoolHeap, sizeof heap_before), 0);
  // Adjacent regions do not overlap.
  MEM_POOL e;
  Mem_PoolCreate(&d, above_heap(0), 0x100, 1, 4, 4, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  Mem_PoolCreate(&e, above_heap(0x100), 0x100, 1, 4, 4, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  Mem_PoolCreate(&e, above_heap(0xFF), 0x2, 1, 1, 1, &reqd, &err);  // straddles both
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_SEG_OVERLAP);
}

// The heap named exactly as a caller segment is shared like any segment: the pool is laid
// out as a heap pool, its area starting after its block table, and every block it hands
// out can be returned.
TEST_F(MemPool, HeapNamedAsCallerSegmentIsAHeapPool) {
  align_heap(8);
  const CPU_SIZE_T rem0 = Mem_PoolHeap.SegSizeRem;
  MEM_POOL pool;
  Mem_PoolCreate(&pool, Mem_Heap, LIB_MEM_CFG_HEAP_SIZE, 3, 10, 4, &reqd, &err);
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(pool.SegHeadPtr, &Mem_PoolHeap);
  EXPECT_EQ(Mem_PoolTbl, &Mem_PoolHeap);
  EXPECT_EQ(Mem_PoolHeap.SegNextPtr, nullptr);
  EXPECT_EQ(A(pool.PoolAddrStart), A(pool.PoolPtrs) + 3 * kPtr);  // after the table
  EXPECT_EQ(pool.PoolSize, 34u);
  EXPECT_EQ(Mem_PoolHeap.SegSizeRem, rem0 - 3 * kPtr - 34u);
  void *blk[3];
  for (void *&b : blk) b = Mem_PoolBlkGet(&pool, 10, &err);
  for (void *b : blk) {
    EXPECT_GE(A(b), A(pool.PoolAddrStart));
    EXPECT_LE(A(b) + 9u, A(pool.PoolAddrEnd));
    Mem_PoolBlkFree(&pool, b, &err);
    EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  }
  // Table and blocks are sized together: room for the blocks alone is not enough.
  MEM_POOL big;
  const CPU_SIZE_T left = Mem_PoolHeap.SegSizeRem;
  Mem_PoolCreate(&big, Mem_Heap, LIB_MEM_CFG_HEAP_SIZE, 1, left, 1, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_HEAP_EMPTY);
  EXPECT_EQ(big.Type, MEM_TAG_NONE);
  EXPECT_EQ(Mem_PoolHeap.SegSizeRem, left);
}

TEST_F(MemPool, SegmentsCreatedOutOfOrderAreChainedByAddress) {
  MEM_POOL s1, s2, s3, s4;
  Mem_PoolCreate(&s1, above_heap(0x200), 0x100, 1, 4, 4, nullptr, &err);
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  Mem_PoolCreate(&s2, above_heap(0x000), 0x100, 1, 4, 4, nullptr, &err);
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  Mem_PoolCreate(&s3, above_heap(0x100), 0x100, 1, 4, 4, nullptr, &err);
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(Mem_PoolTbl, &Mem_PoolHeap);
  Mem_PoolCreate(&s4, below_heap(0), 0x100, 1, 4, 4, nullptr, &err);  // new list head
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  const MEM_POOL *const want[] = {&s4, &Mem_PoolHeap, &s2, &s3, &s1};
  const MEM_POOL *prev = nullptr;
  const MEM_POOL *t = Mem_PoolTbl;
  for (const MEM_POOL *w : want) {
    ASSERT_EQ(t, w);
    EXPECT_EQ(t->SegPrevPtr, prev);
    prev = t;
    t = t->SegNextPtr;
  }
  EXPECT_EQ(t, nullptr);
}

// Alignment 3 and a block size that is no multiple of it: gaps by remainder.
TEST_F(MemPool, AlignmentThree) {
  static CPU_INT08U seg[64];
  // A base that is 1 more than a multiple of 3: the first block needs a gap of 2.
  CPU_INT08U *base = seg + gap(A(seg) + 2u, 3);
  ASSERT_EQ(A(base) % 3u, 1u);
  MEM_POOL pool;
  Mem_PoolCreate(&pool, base, 40, 4, 5, 3, &reqd, &err);  // 2 + 5 + 3 x 6 = 25 octets
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(pool.PoolSize, 25u);
  EXPECT_EQ(pool.PoolAddrStart, base);
  EXPECT_EQ(Mem_SegGetSizeRem(&pool, 1, &err), 15u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pool.PoolPtrs[i], base + 2 + 6 * i);
    EXPECT_EQ(A(pool.PoolPtrs[i]) % 3u, 0u);
  }
  std::vector<void *> got;
  for (int i = 0; i < 4; ++i) got.push_back(Mem_PoolBlkGet(&pool, 5, &err));
  // An address in the first gap, inside a block, in a gap between blocks, past the end.
  for (CPU_INT08U *bad : {base, base + 1, base + 3, base + 7, base + 25, base + 26}) {
    Mem_PoolBlkFree(&pool, bad, &err);
    EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_ADDR) << (bad - base);
  }
  for (void *blk : got) {
    Mem_PoolBlkFree(&pool, blk, &err);
    EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  }
  // Not enough room: the figure is what is missing.
  MEM_POOL more;
  // 15 left at base + 25 (2 more than a multiple of 3): needs 1 + 5 + 2 x 6 = 18.
  Mem_PoolCreate(&more, base, 40, 3, 5, 3, &reqd, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_SEG_EMPTY);
  EXPECT_EQ(reqd, 3u);
}

TEST_F(MemPool, BlockGetChecksInOrder) {
  MEM_POOL pool, none;
  Mem_PoolClr(&none, &err);
  Mem_PoolCreate(&pool, nullptr, 0, 2, 8, 4, nullptr, &err);
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(Mem_PoolBlkGet(nullptr, 0, &err), nullptr);
  EXPECT_EQ(err, LIB_MEM_ERR_NULL_PTR);
  EXPECT_EQ(Mem_PoolBlkGet(&none, 0, &err), nullptr);  // size before the record
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_SIZE);
  EXPECT_EQ(Mem_PoolBlkGet(&none, 1, &err), nullptr);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_POOL);
  EXPECT_EQ(Mem_PoolBlkGet(&pool, 9, &err), nullptr);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_SIZE);
  EXPECT_NE(Mem_PoolBlkGet(&pool, 8, &err), nullptr);
  EXPECT_NE(Mem_PoolBlkGet(&pool, 8, &err), nullptr);
  EXPECT_EQ(Mem_PoolBlkGetNbrAvail(&pool, &err), 0u);
  EXPECT_EQ(Mem_PoolBlkGet(&pool, 8, &err), nullptr);
  EXPECT_EQ(err, LIB_MEM_ERR_POOL_EMPTY);
  pool.BlkIx = 3;  // inconsistent bookkeeping
  EXPECT_EQ(Mem_PoolBlkGet(&pool, 8, &err), nullptr);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_IX);
  EXPECT_EQ(Mem_PoolBlkGetNbrAvail(nullptr, &err), 0u);
  EXPECT_EQ(err, LIB_MEM_ERR_NULL_PTR);
  EXPECT_EQ(Mem_PoolBlkGetNbrAvail(&none, &err), 0u);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_POOL);
}

TEST_F(MemPool, BlockFreeChecksInOrder) {
  MEM_POOL pool, none;
  Mem_PoolClr(&none, &err);
  Mem_PoolCreate(&pool, nullptr, 0, 3, 8, 4, nullptr, &err);
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  auto *first = static_cast<CPU_INT08U *>(pool.PoolPtrs[0]);
  Mem_PoolBlkFree(nullptr, first, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_NULL_PTR);
  Mem_PoolBlkFree(&pool, nullptr, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_NULL_PTR);
  Mem_PoolBlkFree(&none, first, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_POOL);
  // All free: the double-free test comes before the full test.
  Mem_PoolBlkFree(&pool, first, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_ADDR_IN_POOL);
  Mem_PoolBlkFree(&pool, first + 4, &err);  // inside a block
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_ADDR);
  Mem_PoolBlkFree(&pool, first - 4, &err);  // below the area (the block table)
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_ADDR);
  Mem_PoolBlkFree(&pool, first + 24, &err);  // past the area
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_ADDR);

  // Free in a different order than taken: the free stack swaps entries.
  void *b2 = Mem_PoolBlkGet(&pool, 8, &err);
  void *b1 = Mem_PoolBlkGet(&pool, 8, &err);
  void *b0 = Mem_PoolBlkGet(&pool, 8, &err);
  Mem_PoolBlkFree(&pool, b2, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(pool.PoolPtrs[0], b2);
  EXPECT_EQ(Mem_PoolBlkGet(&pool, 8, &err), b2);
  Mem_PoolBlkFree(&pool, b1, &err);
  Mem_PoolBlkFree(&pool, b0, &err);
  Mem_PoolBlkFree(&pool, b2, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(Mem_PoolBlkGetNbrAvail(&pool, &err), 3u);

  // Inconsistent bookkeeping: a block start missing from the table, or no block counted
  // in use although the block is not among the free entries.
  void *taken = Mem_PoolBlkGet(&pool, 8, &err);
  pool.PoolPtrs[2] = first + 1;
  Mem_PoolBlkFree(&pool, taken, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_POOL);
  pool.BlkIx = 3;
  Mem_PoolBlkFree(&pool, taken, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_POOL_FULL);
}

TEST_F(MemPool, IndexRoundTrip) {
  MEM_POOL pool;
  Mem_PoolCreate(&pool, nullptr, 0, 6, 12, 8, nullptr, &err);
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  EXPECT_EQ(Mem_PoolBlkGetUsedAtIx(&pool, 0, &err), nullptr);  // none in use
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_IX);
  std::vector<void *> used;
  for (int i = 0; i < 4; ++i) used.push_back(Mem_PoolBlkGet(&pool, 12, &err));
  Mem_PoolBlkFree(&pool, used[1], &err);
  used.erase(used.begin() + 1);
  for (void *b : used) {
    const MEM_POOL_IX ix = Mem_PoolBlkIxGet(&pool, b, &err);
    ASSERT_EQ(err, LIB_MEM_ERR_NONE);
    EXPECT_LT(ix, 3u);
    EXPECT_EQ(Mem_PoolBlkGetUsedAtIx(&pool, ix, &err), b);
    EXPECT_EQ(err, LIB_MEM_ERR_NONE);
  }
  EXPECT_EQ(Mem_PoolBlkGetUsedAtIx(&pool, 3, &err), nullptr);  // = number in use
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_IX);
  EXPECT_EQ(Mem_PoolBlkGetUsedAtIx(&pool, 0xFFFFFFFFu, &err), nullptr);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_IX);
  EXPECT_EQ(Mem_PoolBlkIxGet(&pool, pool.PoolPtrs[0], &err), MEM_POOL_IX_NONE);  // free
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_ADDR_IN_POOL);
  EXPECT_EQ(Mem_PoolBlkIxGet(&pool, static_cast<CPU_INT08U *>(used[0]) + 1, &err), MEM_POOL_IX_NONE);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_BLK_ADDR);
  EXPECT_EQ(Mem_PoolBlkIxGet(&pool, nullptr, &err), MEM_POOL_IX_NONE);
  EXPECT_EQ(err, LIB_MEM_ERR_NULL_PTR);
  MEM_POOL none;
  Mem_PoolClr(&none, &err);
  EXPECT_EQ(Mem_PoolBlkIxGet(&none, used[0], &err), MEM_POOL_IX_NONE);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_POOL);
  EXPECT_EQ(Mem_PoolBlkGetUsedAtIx(&none, 0, &err), nullptr);
  EXPECT_EQ(err, LIB_MEM_ERR_INVALID_POOL);
  EXPECT_EQ(Mem_PoolBlkGetUsedAtIx(nullptr, 0, &err), nullptr);
  EXPECT_EQ(err, LIB_MEM_ERR_NULL_PTR);
  Mem_PoolClr(nullptr, &err);
  EXPECT_EQ(err, LIB_MEM_ERR_NULL_PTR);
}

// A null perr traps in CPU_SW_Exception before anything is touched.
TEST_F(MemPool, NullErrorPointerTraps) {
  MEM_POOL pool;
  Mem_PoolCreate(&pool, nullptr, 0, 2, 8, 4, nullptr, &err);
  ASSERT_EQ(err, LIB_MEM_ERR_NONE);
  void *blk = Mem_PoolBlkGet(&pool, 8, &err);
  std::vector<void (*)(MEM_POOL *, void *)> calls = {
      [](MEM_POOL *, void *) { (void)Mem_HeapAlloc(4, 4, nullptr, nullptr); },
      [](MEM_POOL *, void *) { (void)Mem_HeapGetSizeRem(4, nullptr); },
      [](MEM_POOL *p, void *) { (void)Mem_SegGetSizeRem(p, 4, nullptr); },
      [](MEM_POOL *p, void *) { Mem_PoolClr(p, nullptr); },
      [](MEM_POOL *p, void *) { Mem_PoolCreate(p, nullptr, 0, 1, 4, 4, nullptr, nullptr); },
      [](MEM_POOL *p, void *) { (void)Mem_PoolBlkGet(p, 4, nullptr); },
      [](MEM_POOL *p, void *b) { Mem_PoolBlkFree(p, b, nullptr); },
      [](MEM_POOL *p, void *) { (void)Mem_PoolBlkGetNbrAvail(p, nullptr); },
      [](MEM_POOL *p, void *b) { (void)Mem_PoolBlkIxGet(p, b, nullptr); },
      [](MEM_POOL *p, void *) { (void)Mem_PoolBlkGetUsedAtIx(p, 0, nullptr); },
  };
  std::vector<CPU_INT08U> heap_bytes(Mem_Heap, Mem_Heap + LIB_MEM_CFG_HEAP_SIZE);
  for (std::uint32_t mask : {0u, 1u}) {
    for (auto call : calls) {
      const MEM_POOL heap_before = Mem_PoolHeap;
      const MEM_POOL pool_before = pool;
      const unsigned traps_before = cpu_host::trap_count();
      sim_cpu::primask = mask;
      EXPECT_TRUE(cpu_host::traps([&] { call(&pool, blk); }));
      EXPECT_EQ(cpu_host::trap_count(), traps_before + 1);
      EXPECT_EQ(cpu_host::last_trap_primask(), mask);  // trapped before any critical section
      EXPECT_EQ(std::memcmp(&heap_before, &Mem_PoolHeap, sizeof heap_before), 0);
      EXPECT_EQ(std::memcmp(&pool_before, &pool, sizeof pool), 0);
      EXPECT_TRUE(std::equal(heap_bytes.begin(), heap_bytes.end(), Mem_Heap));
    }
  }
  sim_cpu::primask = 0;
}

// Every exit path, success or failure, hands back the interrupt mask it found.
TEST_F(MemPool, InterruptMaskRestoredOnEveryPath) {
  static CPU_INT08U seg[64];
  for (std::uint32_t mask : {0u, 1u}) {
    Mem_Init();
    sim_cpu::primask = mask;
    MEM_POOL pool, other, third, none;
    Mem_PoolClr(&none, &err);
    std::vector<void *> blks;
    auto check = [&](const char *what) { EXPECT_EQ(sim_cpu::primask, mask) << what; };
    (void)Mem_HeapAlloc(8, 4, nullptr, &err), check("alloc");
    (void)Mem_HeapAlloc(0xFFFFFFF0u, 64, nullptr, &err), check("alloc ovf");
    (void)Mem_HeapAlloc(2000, 4, nullptr, &err), check("alloc empty");
    (void)Mem_HeapGetSizeRem(4, &err), check("rem");
    (void)Mem_SegGetSizeRem(&none, 4, &err), check("rem invalid");
    Mem_PoolCreate(&pool, nullptr, 0, 2, 8, 4, nullptr, &err), check("create");
    Mem_PoolCreate(&other, nullptr, 0, 2, 4000, 4, nullptr, &err), check("create empty");
    Mem_PoolCreate(&other, nullptr, 0, 2, 0xFFFFFFF0u, 4, nullptr, &err), check("create ovf");
    Mem_PoolCreate(&other, seg, 64, 1, 8, 4, nullptr, &err), check("create seg");
    Mem_PoolCreate(&third, seg, 32, 1, 8, 4, nullptr, &err), check("create overlap");
    blks.push_back(Mem_PoolBlkGet(&pool, 8, &err)), check("get");
    (void)Mem_PoolBlkGet(&none, 8, &err), check("get invalid");
    (void)Mem_PoolBlkGet(&pool, 9, &err), check("get size");
    blks.push_back(Mem_PoolBlkGet(&pool, 8, &err)), check("get");
    (void)Mem_PoolBlkGet(&pool, 8, &err), check("get empty");
    (void)Mem_PoolBlkIxGet(&pool, blks[0], &err), check("ix");
    (void)Mem_PoolBlkGetUsedAtIx(&pool, 0, &err), check("at ix");
    (void)Mem_PoolBlkGetUsedAtIx(&pool, 7, &err), check("at ix bad");
    (void)Mem_PoolBlkGetNbrAvail(&pool, &err), check("avail");
    Mem_PoolBlkFree(&pool, blks[0], &err), check("free");
    Mem_PoolBlkFree(&pool, blks[0], &err), check("double free");
    Mem_PoolBlkFree(&pool, static_cast<CPU_INT08U *>(blks[1]) + 1, &err), check("free bad");
    (void)Mem_PoolBlkIxGet(&pool, blks[0], &err), check("ix free");
  }
  sim_cpu::primask = 0;
}

}  // namespace
