// Memory partitions: creation and its refusals, block order, full and empty partitions,
// pool exhaustion, query, names at task and interrupt level.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "ks_fixture.h"

namespace {

// Tests partitions of fixed-size blocks carved from one 256-byte area owned by the fixture. A test
// either creates its partition through make, which also checks for success, or calls OSMemCreate
// directly where a refusal is expected, then compares results with the control block's fields.
// Free blocks are linked through their own first word, which first_word reads back, so the chain
// can be followed in the raw bytes. The area is aligned to 8 for those pointer reads and is new
// and zeroed for each test. Interrupt level is imitated by setting OSIntNesting around the calls.
struct MemTest : KernelTest {
  alignas(8) std::array<std::uint8_t, 256> area{};
  std::uint8_t *A = area.data();

  // Every partition is laid over the same area from A, so a test that calls this repeatedly may
  // only look at control blocks. The 0xEE preset makes a create that never writes err fail the
  // check.
  OS_MEM *make(INT32U nblks, INT32U blksize) {
    INT8U err = 0xEE;
    OS_MEM *p = OSMemCreate(A, nblks, blksize, &err);
    EXPECT_EQ(err, OS_E_NONE);
    return p;
  }
  static void *first_word(void *blk) { return *static_cast<void **>(blk); }
};

TEST_F(MemTest, CreateThreadsTheChainInAddressOrder) {
  // Four blocks of 16 take 64 of the 256 bytes, with links at offsets 0, 16, 32 and 48.
  OS_MEM *pmem = make(4, 16);
  ASSERT_EQ(pmem, &OSMemTbl[0]);  // the lowest control block is handed out first
  EXPECT_EQ(OSMemFreeList, &OSMemTbl[1]);
  EXPECT_EQ(pmem->OSMemAddr, A);
  EXPECT_EQ(pmem->OSMemFreeList, A);
  EXPECT_EQ(pmem->OSMemNBlks, 4u);
  EXPECT_EQ(pmem->OSMemNFree, 4u);
  EXPECT_EQ(pmem->OSMemBlkSize, 16u);
  EXPECT_STREQ(pmem->OSMemName, "?");
  EXPECT_EQ(first_word(A), A + 16);
  EXPECT_EQ(first_word(A + 16), A + 32);
  EXPECT_EQ(first_word(A + 32), A + 48);
  // The last block's null link ends the chain.
  EXPECT_EQ(first_word(A + 48), nullptr);
  // Only the first word of each block is written.
  for (std::size_t i = 64; i < area.size(); ++i) ASSERT_EQ(area[i], 0u) << i;
}

TEST_F(MemTest, GetsInChainOrderThenEmptyThenLifo) {
  OS_MEM *pmem = make(4, 16);
  INT8U err;
  for (int k = 0; k < 4; ++k) {
    err = 0xEE;
    EXPECT_EQ(OSMemGet(pmem, &err), A + 16 * k);
    EXPECT_EQ(err, OS_E_NONE);
  }
  err = 0xEE;
  EXPECT_EQ(OSMemGet(pmem, &err), nullptr);
  EXPECT_EQ(err, OS_E_NO_FREE_BLOCK);
  EXPECT_EQ(pmem->OSMemNFree, 0u);
  EXPECT_EQ(pmem->OSMemFreeList, nullptr);

  // Putting back A + 32 and then A leaves the chain A, A + 32, the reverse of the order of the
  // puts.
  EXPECT_EQ(OSMemPut(pmem, A + 32), OS_E_NONE);
  EXPECT_EQ(OSMemPut(pmem, A + 0), OS_E_NONE);
  EXPECT_EQ(pmem->OSMemNFree, 2u);
  // err still holds OS_E_NO_FREE_BLOCK from the failed get, so the final check shows that a
  // successful get overwrites it.
  EXPECT_EQ(OSMemGet(pmem, &err), A + 0);  // last in, first out
  EXPECT_EQ(OSMemGet(pmem, &err), A + 32);
  EXPECT_EQ(err, OS_E_NONE);
}

TEST_F(MemTest, PutOnFullPartitionIsRefusedAndChangesNothing) {
  OS_MEM *pmem = make(4, 16);
  // Zero-filled, so a put that linked the block before refusing it would leave the old list head A
  // in its first word.
  std::uint8_t foreign[16]{};
  EXPECT_EQ(OSMemPut(pmem, foreign), OS_E_PARTITION_FULL);
  EXPECT_EQ(pmem->OSMemNFree, 4u);
  EXPECT_EQ(pmem->OSMemFreeList, A);
  EXPECT_EQ(first_word(foreign), nullptr);

  // Full again after a get and its put.
  INT8U err;
  void *b = OSMemGet(pmem, &err);
  EXPECT_EQ(OSMemPut(pmem, b), OS_E_NONE);
  // All 4 blocks are free again here; accepting b a second time would raise the count to 5.
  EXPECT_EQ(OSMemPut(pmem, b), OS_E_PARTITION_FULL);
  EXPECT_EQ(pmem->OSMemNFree, 4u);
}

TEST_F(MemTest, QueryAfterOneGet) {
  OS_MEM *pmem = make(4, 16);
  INT8U err;
  (void)OSMemGet(pmem, &err);
  OS_MEM_DATA d;
  // The 0xA5 fill ensures that a field the query fails to write cannot match by luck.
  std::memset(&d, 0xA5, sizeof d);
  EXPECT_EQ(OSMemQuery(pmem, &d), OS_E_NONE);
  EXPECT_EQ(d.OSAddr, A);
  EXPECT_EQ(d.OSFreeList, A + 16);
  EXPECT_EQ(d.OSBlkSize, 16u);
  EXPECT_EQ(d.OSNBlks, 4u);
  EXPECT_EQ(d.OSNFree, 3u);
  // Used is total minus free: 4 - 3 = 1.
  EXPECT_EQ(d.OSNUsed, 1u);
}

TEST_F(MemTest, OneBlockPartition) {
  // The block starts as 0xFF bytes, so the null link below must have been written by the create.
  std::memset(A, 0xFF, sizeof(void *));
  // One block of exactly pointer size is accepted; one byte less is refused in
  // CreateRefusesBadArguments.
  OS_MEM *pmem = make(1, sizeof(void *));
  EXPECT_EQ(first_word(A), nullptr);
  INT8U err;
  EXPECT_EQ(OSMemGet(pmem, &err), A);
  EXPECT_EQ(OSMemGet(pmem, &err), nullptr);
  EXPECT_EQ(err, OS_E_NO_FREE_BLOCK);
}

TEST_F(MemTest, SixthCreateFindsThePoolExhausted) {
  // Control blocks are handed out in table order until the list is empty, and the create after the
  // loop is refused.
  for (unsigned i = 0; i < OS_CONF_MEM_POOL; ++i) {
    EXPECT_EQ(make(2, 16), &OSMemTbl[i]);
  }
  EXPECT_EQ(OSMemFreeList, nullptr);
  INT8U err = 0xEE;
  EXPECT_EQ(OSMemCreate(A, 2, 16, &err), nullptr);
  EXPECT_EQ(err, OS_E_NO_FREE_PARTITION);
}

// Bad arguments are refused before a control block is taken, and the area is not written.
TEST_F(MemTest, CreateRefusesBadArguments) {
  struct Case {
    const char *what;
    std::uintptr_t offset;  // from A
    INT32U nblks, blksize;
    INT8U err;
  };
  // With 8-byte pointers the refused size P - 1 is 7.
  const std::uintptr_t P = sizeof(void *);
  const Case cases[] = {
      {"no blocks", 0, 0, 16, OS_E_MEM_INVALID_BLKS},
      {"block smaller than a pointer", 0, 4, static_cast<INT32U>(P - 1), OS_E_MEM_INVALID_SIZE},
      {"block size 0", 0, 4, 0, OS_E_MEM_INVALID_SIZE},
      {"checks made in order: count before size", 0, 0, 1, OS_E_MEM_INVALID_BLKS},
  };
  for (const Case &c : cases) {
    // Cleared for each case, so any byte the create writes shows up below.
    area.fill(0);
    void *addr = A + c.offset;
    INT8U err = 0xEE;
    EXPECT_EQ(OSMemCreate(addr, c.nblks, c.blksize, &err), nullptr) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
    EXPECT_EQ(OSMemFreeList, &OSMemTbl[0]) << c.what;
    for (std::uint8_t b : area) ASSERT_EQ(b, 0u) << c.what;
  }
}

TEST_F(MemTest, CreateRefusesAnAreaThatWrapsTheAddressSpace) {
  // Only the address range is checked; the area is never touched on refusal.
  void *top = reinterpret_cast<void *>(UINTPTR_MAX & ~std::uintptr_t{0xFFF});
  INT8U err = 0xEE;
  // top is the start of the last 4096 bytes of the address space. 256 blocks of 16 would fill them
  // exactly; the 257th makes 4112 bytes and wraps past the end.
  EXPECT_EQ(OSMemCreate(top, 0x1000u / 16u + 1u, 16u, &err), nullptr);
  EXPECT_EQ(err, OS_E_MEM_INVALID_BLKS);
  EXPECT_EQ(OSMemFreeList, &OSMemTbl[0]);
}

TEST_F(MemTest, NamesAtTaskLevel) {
  OS_MEM *pmem = make(2, 16);
  const char *pname = nullptr;
  INT8U err = 0xEE;
  EXPECT_EQ(OSMemNameGet(pmem, &pname, &err), 1u);
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_STREQ(pname, "?");

  // Static because the partition keeps this pointer after the call returns.
  static const char name[] = "rx buffers";
  err = 0xEE;
  OSMemNameSet(pmem, name, &err);
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(pmem->OSMemName, name);  // the pointer is kept, the text is not copied
  EXPECT_EQ(OSMemNameGet(pmem, &pname, &err), 10u);
  EXPECT_EQ(pname, name);
}

TEST_F(MemTest, NamesAreRefusedAtInterruptLevel) {
  OS_MEM *pmem = make(2, 16);
  static const char name[] = "late";
  // An address that differs from the stored name and is only compared, never read through.
  const char *const sentinel = reinterpret_cast<const char *>(&area[100]);
  const char *pname = sentinel;
  INT8U get_err = 0xEE, set_err = 0xEE, len = 0xEE;
  // A nonzero nesting count puts both calls at interrupt level; it returns to 0 before any result
  // is checked.
  OSIntNesting = 1;
  len = OSMemNameGet(pmem, &pname, &get_err);
  OSMemNameSet(pmem, name, &set_err);
  OSIntNesting = 0;
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(get_err, OS_E_NAME_GET_IN_ISR);
  EXPECT_EQ(pname, sentinel);  // not written
  EXPECT_EQ(set_err, OS_E_NAME_SET_IN_ISR);
  EXPECT_STREQ(pmem->OSMemName, "?");
}

TEST_F(MemTest, NameLengthSaturatesAt255) {
  // Static storage is zeroed, so filling 300 of the 301 bytes leaves the terminator in place.
  static char longname[301];
  std::memset(longname, 'x', 300);
  OS_MEM *pmem = make(2, 16);
  INT8U err;
  OSMemNameSet(pmem, longname, &err);
  const char *pname;
  // 300 does not fit the 8-bit length; plain truncation would give 300 - 256 = 44 instead of 255.
  EXPECT_EQ(OSMemNameGet(pmem, &pname, &err), 255u);
  static const char empty[] = "";
  EXPECT_EQ(OS_StrLen(empty), 0u);
}

TEST_F(MemTest, GetAndPutWorkFromAnInterruptHandler) {
  OS_MEM *pmem = make(2, 16);
  // Unlike the name services, get and put succeed at this level. The checks before the reset use
  // EXPECT, which does not leave the test early with the count still raised.
  OSIntNesting = 1;
  INT8U err = 0xEE;
  void *b = OSMemGet(pmem, &err);
  EXPECT_EQ(err, OS_E_NONE);
  EXPECT_EQ(OSMemPut(pmem, b), OS_E_NONE);
  OSIntNesting = 0;
  EXPECT_EQ(pmem->OSMemNFree, 2u);
}

}  // namespace
