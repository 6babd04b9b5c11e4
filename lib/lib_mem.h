// Memory library: a static heap that only ever hands memory out, fixed-size block pools
// carved from the heap or from caller segments, and the word-optimised memory primitives.
//
// Every pool function reports through a final LIB_ERR* that must not be null; a null perr
// is a caller fault and traps in CPU_SW_Exception. Shared state is touched only inside the
// CPU layer's critical section, so every function may be called from tasks and handlers.
#pragma once

#include "cpu.h"

// Result codes of the support library (stored in 16 bits).
// 16 bits in both languages: C++ gives the enumeration that width, C a 16-bit type.
#ifdef __cplusplus
enum LIB_ERR : CPU_INT16U {
#else
typedef CPU_INT16U LIB_ERR;
enum {
#endif
  LIB_ERR_NONE                         = 0u,

  LIB_MEM_ERR_NONE                     = 10000u,
  LIB_MEM_ERR_NULL_PTR                 = 10001u,

  LIB_MEM_ERR_INVALID_MEM_SIZE         = 10100u,
  LIB_MEM_ERR_INVALID_MEM_ALIGN        = 10101u,
  LIB_MEM_ERR_INVALID_SEG_SIZE         = 10110u,
  LIB_MEM_ERR_INVALID_SEG_OVERLAP      = 10111u,
  LIB_MEM_ERR_INVALID_POOL             = 10120u,
  LIB_MEM_ERR_INVALID_BLK_NBR          = 10130u,
  LIB_MEM_ERR_INVALID_BLK_SIZE         = 10131u,
  LIB_MEM_ERR_INVALID_BLK_ALIGN        = 10132u,
  LIB_MEM_ERR_INVALID_BLK_IX           = 10133u,
  LIB_MEM_ERR_INVALID_BLK_ADDR         = 10135u,
  LIB_MEM_ERR_INVALID_BLK_ADDR_IN_POOL = 10136u,

  LIB_MEM_ERR_SEG_EMPTY                = 10200u,
  LIB_MEM_ERR_SEG_OVF                  = 10201u,
  LIB_MEM_ERR_POOL_FULL                = 10205u,
  LIB_MEM_ERR_POOL_EMPTY               = 10206u,

  LIB_MEM_ERR_HEAP_EMPTY               = 10210u,
  LIB_MEM_ERR_HEAP_OVF                 = 10211u,
  LIB_MEM_ERR_HEAP_NOT_FOUND           = 10215u,
};
static_assert(sizeof(LIB_ERR) == 2, "LIB_ERR is 16 bits in C and C++");

typedef CPU_INT32U LIB_MEM_TYPE;
typedef CPU_SIZE_T MEM_POOL_BLK_QTY;
typedef MEM_POOL_BLK_QTY MEM_POOL_IX;

// Size of the heap in octets (the same in every image).
#ifdef __cplusplus
inline constexpr CPU_SIZE_T LIB_MEM_CFG_HEAP_SIZE = 1024u;
#else
#define LIB_MEM_CFG_HEAP_SIZE ((CPU_SIZE_T)1024u)
#endif

// Record tags: four ASCII letters, first letter at the lowest address.
#ifdef __cplusplus
constexpr LIB_MEM_TYPE Mem_TagMake(const char (&s)[5]) {
  return static_cast<LIB_MEM_TYPE>(static_cast<CPU_INT08U>(s[0])) |
         static_cast<LIB_MEM_TYPE>(static_cast<CPU_INT08U>(s[1])) << 8 |
         static_cast<LIB_MEM_TYPE>(static_cast<CPU_INT08U>(s[2])) << 16 |
         static_cast<LIB_MEM_TYPE>(static_cast<CPU_INT08U>(s[3])) << 24;
}
inline constexpr LIB_MEM_TYPE MEM_TAG_NONE = Mem_TagMake("NONE");
inline constexpr LIB_MEM_TYPE MEM_TAG_HEAP = Mem_TagMake("HEAP");
inline constexpr LIB_MEM_TYPE MEM_TAG_POOL = Mem_TagMake("POOL");
#else
#define MEM_TAG_NONE ((LIB_MEM_TYPE)0x454E4F4Eu)  // "NONE"
#define MEM_TAG_HEAP ((LIB_MEM_TYPE)0x50414548u)  // "HEAP"
#define MEM_TAG_POOL ((LIB_MEM_TYPE)0x4C4F4F50u)  // "POOL"
#endif
static_assert(MEM_TAG_NONE == 0x454E4F4Eu && MEM_TAG_HEAP == 0x50414548u &&
              MEM_TAG_POOL == 0x4C4F4F50u, "the tags are their four octets, first in the low one");

// Result of Mem_PoolBlkIxGet on error.
#ifdef __cplusplus
inline constexpr MEM_POOL_IX MEM_POOL_IX_NONE = 0xFFFFFFFFu;
#else
#define MEM_POOL_IX_NONE ((MEM_POOL_IX)0xFFFFFFFFu)
#endif

// One record type for the heap, a segment head and a plain pool.
struct mem_pool {
  LIB_MEM_TYPE     Type;              // record tag
  struct mem_pool *SegHeadPtr;        // segment head supplying this pool's blocks
  struct mem_pool *SegPrevPtr;        // segment heads: previous segment (ascending address)
  struct mem_pool *SegNextPtr;        // segment heads: next segment
  struct mem_pool *PoolPrevPtr;       // previous record in the segment's pool list
  struct mem_pool *PoolNextPtr;       // next record in the segment's pool list
  void            *PoolAddrStart;     // block area start, before the first alignment gap
  void            *PoolAddrEnd;       // last octet of the block area
  void           **PoolPtrs;          // block table (BlkNbr entries, from the heap)
  MEM_POOL_IX      BlkIx;             // free blocks: entries 0 .. BlkIx - 1
  CPU_SIZE_T       PoolSize;          // block area size in octets
  MEM_POOL_BLK_QTY BlkNbr;            // number of blocks
  CPU_SIZE_T       BlkSize;           // block size as requested
  CPU_SIZE_T       BlkAlign;          // block alignment
  void            *SegAddr;           // segment heads and heap: segment base
  void            *SegAddrNextAvail;  // segment heads and heap: first octet not handed out
  CPU_SIZE_T       SegSizeTot;        // segment heads and heap: total size
  CPU_SIZE_T       SegSizeRem;        // segment heads and heap: octets not handed out
};
typedef struct mem_pool MEM_POOL;

static_assert(offsetof(MEM_POOL, Type) == 0, "the tag first");
static_assert(offsetof(MEM_POOL, SegHeadPtr) < offsetof(MEM_POOL, SegPrevPtr) &&
              offsetof(MEM_POOL, SegPrevPtr) < offsetof(MEM_POOL, SegNextPtr) &&
              offsetof(MEM_POOL, SegNextPtr) < offsetof(MEM_POOL, PoolPrevPtr) &&
              offsetof(MEM_POOL, PoolPrevPtr) < offsetof(MEM_POOL, PoolNextPtr) &&
              offsetof(MEM_POOL, PoolNextPtr) < offsetof(MEM_POOL, PoolAddrStart) &&
              offsetof(MEM_POOL, PoolAddrStart) < offsetof(MEM_POOL, PoolAddrEnd) &&
              offsetof(MEM_POOL, PoolAddrEnd) < offsetof(MEM_POOL, PoolPtrs) &&
              offsetof(MEM_POOL, PoolPtrs) < offsetof(MEM_POOL, BlkIx) &&
              offsetof(MEM_POOL, BlkIx) < offsetof(MEM_POOL, PoolSize) &&
              offsetof(MEM_POOL, PoolSize) < offsetof(MEM_POOL, BlkNbr) &&
              offsetof(MEM_POOL, BlkNbr) < offsetof(MEM_POOL, BlkSize) &&
              offsetof(MEM_POOL, BlkSize) < offsetof(MEM_POOL, BlkAlign) &&
              offsetof(MEM_POOL, BlkAlign) < offsetof(MEM_POOL, SegAddr) &&
              offsetof(MEM_POOL, SegAddr) < offsetof(MEM_POOL, SegAddrNextAvail) &&
              offsetof(MEM_POOL, SegAddrNextAvail) < offsetof(MEM_POOL, SegSizeTot) &&
              offsetof(MEM_POOL, SegSizeTot) < offsetof(MEM_POOL, SegSizeRem),
              "the fields in the order the assembly and the debugger read them");
#if defined(TEZMO_BOARD) && TEZMO_BOARD
// On the board every field is one 32-bit word, in the order above.
static_assert(sizeof(MEM_POOL) == 18u * 4u && offsetof(MEM_POOL, BlkIx) == 9u * 4u &&
              offsetof(MEM_POOL, SegSizeRem) == 17u * 4u, "the board's layout");
#endif

#ifdef __cplusplus
extern "C" {
#endif

extern CPU_INT08U Mem_Heap[LIB_MEM_CFG_HEAP_SIZE];
extern MEM_POOL   Mem_PoolHeap;
extern MEM_POOL  *Mem_PoolTbl;

// Heap, segments and pools.
void Mem_Init(void);
void *Mem_HeapAlloc(CPU_SIZE_T size, CPU_SIZE_T align, CPU_SIZE_T *poctets_reqd, LIB_ERR *perr);
CPU_SIZE_T Mem_HeapGetSizeRem(CPU_SIZE_T align, LIB_ERR *perr);
CPU_SIZE_T Mem_SegGetSizeRem(MEM_POOL *pmem_pool, CPU_SIZE_T align, LIB_ERR *perr);
void Mem_PoolClr(MEM_POOL *pmem_pool, LIB_ERR *perr);
void Mem_PoolCreate(MEM_POOL *pmem_pool, void *pmem_base_addr, CPU_SIZE_T mem_size,
                    MEM_POOL_BLK_QTY blk_nbr, CPU_SIZE_T blk_size, CPU_SIZE_T blk_align,
                    CPU_SIZE_T *poctets_reqd, LIB_ERR *perr);
void *Mem_PoolBlkGet(MEM_POOL *pmem_pool, CPU_SIZE_T size, LIB_ERR *perr);
void Mem_PoolBlkFree(MEM_POOL *pmem_pool, void *pmem_blk, LIB_ERR *perr);
MEM_POOL_BLK_QTY Mem_PoolBlkGetNbrAvail(MEM_POOL *pmem_pool, LIB_ERR *perr);
MEM_POOL_IX Mem_PoolBlkIxGet(MEM_POOL *pmem_pool, void *pmem_blk, LIB_ERR *perr);
void *Mem_PoolBlkGetUsedAtIx(MEM_POOL *pmem_pool, MEM_POOL_IX used_ix, LIB_ERR *perr);

// Memory primitives. A null pointer or a zero size does nothing.
void Mem_Clr(void *pmem, CPU_SIZE_T size);
void Mem_Set(void *pmem, CPU_INT08U data_val, CPU_SIZE_T size);
void Mem_Copy(void *pdest, const void *psrc, CPU_SIZE_T size);  // forward, no overlap
void Mem_Move(void *pdest, const void *psrc, CPU_SIZE_T size);  // overlap allowed
CPU_NODISCARD CPU_BOOLEAN Mem_Cmp(const void *p1_mem, const void *p2_mem, CPU_SIZE_T size);

#ifdef __cplusplus
}  // extern "C"
#endif

// Copy thresholds of Mem_Copy: unrolled groups are taken only when the whole group fits.
#ifdef __cplusplus
inline constexpr CPU_SIZE_T MEM_COPY_WORD_GROUP  = 360u;  // nine bursts of ten words
inline constexpr CPU_SIZE_T MEM_COPY_WORD_BURST  = 40u;   // one burst of ten words
inline constexpr CPU_SIZE_T MEM_COPY_HALF_GROUP  = 32u;   // sixteen half-words
inline constexpr CPU_SIZE_T MEM_COPY_OCTET_GROUP = 16u;   // sixteen octets
#else
#define MEM_COPY_WORD_GROUP  ((CPU_SIZE_T)360u)
#define MEM_COPY_WORD_BURST  ((CPU_SIZE_T)40u)
#define MEM_COPY_HALF_GROUP  ((CPU_SIZE_T)32u)
#define MEM_COPY_OCTET_GROUP ((CPU_SIZE_T)16u)
#endif
static_assert(MEM_COPY_WORD_GROUP == 9u * MEM_COPY_WORD_BURST && MEM_COPY_WORD_BURST == 10u * 4u &&
              MEM_COPY_HALF_GROUP == 16u * 2u && MEM_COPY_OCTET_GROUP == 16u,
              "the copy's groups in words, half-words and octets");

// Strides of Mem_Set and Mem_Cmp (block stores and loads on the board); each group or block
// is taken only when all of it fits.
#ifdef __cplusplus
inline constexpr CPU_SIZE_T MEM_SET_GROUP       = 128u;  // four blocks of eight words
inline constexpr CPU_SIZE_T MEM_SET_BLOCK       = 32u;   // one block of eight words
inline constexpr CPU_SIZE_T MEM_CMP_WORD_GROUP  = 32u;   // two blocks of four words
inline constexpr CPU_SIZE_T MEM_CMP_WORD_BLOCK  = 16u;   // one block of four words
inline constexpr CPU_SIZE_T MEM_CMP_OCTET_GROUP = 16u;   // four quartets of octets
#else
#define MEM_SET_GROUP       ((CPU_SIZE_T)128u)
#define MEM_SET_BLOCK       ((CPU_SIZE_T)32u)
#define MEM_CMP_WORD_GROUP  ((CPU_SIZE_T)32u)
#define MEM_CMP_WORD_BLOCK  ((CPU_SIZE_T)16u)
#define MEM_CMP_OCTET_GROUP ((CPU_SIZE_T)16u)
#endif
static_assert(MEM_SET_GROUP == 4u * MEM_SET_BLOCK && MEM_SET_BLOCK == 8u * 4u &&
              MEM_CMP_WORD_GROUP == 2u * MEM_CMP_WORD_BLOCK && MEM_CMP_WORD_BLOCK == 4u * 4u &&
              MEM_CMP_OCTET_GROUP == 4u * 4u, "the fill's and the compare's groups");
