// Memory library: heap, segments and block pools; clear and move.
// (The copy Mem_Copy, the fill Mem_Set and the compare Mem_Cmp live in their own files.)
#include "lib_mem.h"

#include "lib_mem_word.h"

extern "C" {
MEM_POOL   Mem_PoolHeap;
MEM_POOL  *Mem_PoolTbl;
CPU_INT08U Mem_Heap[LIB_MEM_CFG_HEAP_SIZE];
}

namespace {

using lib_mem_word::addr_t;
using lib_mem_word::addr_of;
using lib_mem_word::ptr_of;
using lib_mem_word::same_word_phase;
using lib_mem_word::word_alias_t;
using lib_mem_word::word_phase;
using lib_mem_word::word_t;
using lib_mem_word::WORD_MASK;

// Octets from x up to the next multiple of align (any positive alignment, not only powers of
// two), by unsigned remainder.
CPU_SIZE_T align_gap(addr_t x, CPU_SIZE_T align) {
  const auto rem = static_cast<CPU_SIZE_T>(x % align);
  return rem == 0u ? 0u : align - rem;
}

}  // namespace

// File-local workers, unmangled for the debugger.
extern "C" {

// Total size of blk_nbr blocks placed at pmem_addr: the first block's gap, every block and
// the gap after each block but the last; 0 when a sum overflows. blk_nbr >= 1.
static CPU_SIZE_T Mem_SegCalcTotSize(const void *pmem_addr, MEM_POOL_BLK_QTY blk_nbr,
                              CPU_SIZE_T blk_size, CPU_SIZE_T blk_align) {
  const CPU_SIZE_T gap_addr = align_gap(addr_of(pmem_addr), blk_align);
  const CPU_SIZE_T gap_blk  = align_gap(blk_size, blk_align);

  const CPU_SIZE_T first = gap_addr + blk_size;
  if (first < gap_addr || first < blk_size) return 0u;
  if (blk_nbr <= 1u) return first;

  const CPU_SIZE_T step = blk_size + gap_blk;
  if (step < gap_blk || step < blk_size) return 0u;

  const CPU_SIZE_T n_rest = blk_nbr - 1u;
  if (n_rest > 0xFFFFFFFFu / step) return 0u;  // step x (N - 1) would wrap
  const CPU_SIZE_T rest = step * n_rest;
  if (rest < step || rest < gap_blk || rest < blk_size) return 0u;

  const CPU_SIZE_T tail = blk_size + rest;
  if (tail < rest || tail < blk_size) return 0u;

  const CPU_SIZE_T total = gap_addr + rest + blk_size;
  if (total < first || total < rest || total < tail) return 0u;
  return total;
}

// Carves size octets at the given alignment from a segment record. The caller holds the
// critical section.
static void *Mem_SegAlloc(MEM_POOL *pmem_pool, CPU_SIZE_T size, CPU_SIZE_T align) {
  const addr_t     next = addr_of(pmem_pool->SegAddrNextAvail);
  const CPU_SIZE_T gap  = align_gap(next, align);
  const CPU_SIZE_T need = size + gap;
  if (pmem_pool->SegSizeRem < need || need < gap || need < size) return nullptr;
  pmem_pool->SegAddrNextAvail = ptr_of(next + need);
  pmem_pool->SegSizeRem -= need;
  return ptr_of(next + gap);
}

// True when pmem_blk is the start of one of the pool's blocks (free or in use). The caller
// holds the critical section.
static CPU_BOOLEAN Mem_PoolBlkIsValidAddr(const MEM_POOL *pmem_pool, const void *pmem_blk) {
  const addr_t blk   = addr_of(pmem_blk);
  const addr_t start = addr_of(pmem_pool->PoolAddrStart);
  const addr_t end   = addr_of(pmem_pool->PoolAddrEnd);
  const addr_t first = start + align_gap(start, pmem_pool->BlkAlign);
  const CPU_SIZE_T step =
      pmem_pool->BlkSize + align_gap(pmem_pool->BlkSize, pmem_pool->BlkAlign);
  // An address in the first block's alignment gap is below every block: rejected here
  // rather than left to the wrapped difference below.
  if (blk < first || blk > end || step == 0u) return DEF_FALSE;
  return (blk - first) % step == 0u ? DEF_TRUE : DEF_FALSE;
}

}  // extern "C"

namespace {

// Searches table entries [from, to) for pmem_blk; returns the entry number or to.
MEM_POOL_IX find_blk(const MEM_POOL *pmem_pool, const void *pmem_blk, MEM_POOL_IX from,
                     MEM_POOL_IX to) {
  for (MEM_POOL_IX i = from; i < to; ++i) {
    if (pmem_pool->PoolPtrs[i] == pmem_blk) return i;
  }
  return to;
}

// Validity checks shared by Mem_PoolBlkFree and Mem_PoolBlkIxGet, inside the critical
// section: LIB_MEM_ERR_NONE when pmem_blk is a block of the pool that is in use.
LIB_ERR check_used_blk(const MEM_POOL *pmem_pool, const void *pmem_blk) {
  if (pmem_pool->Type != MEM_TAG_POOL) return LIB_MEM_ERR_INVALID_POOL;
  if (!Mem_PoolBlkIsValidAddr(pmem_pool, pmem_blk)) return LIB_MEM_ERR_INVALID_BLK_ADDR;
  if (find_blk(pmem_pool, pmem_blk, 0u, pmem_pool->BlkIx) != pmem_pool->BlkIx) {
    return LIB_MEM_ERR_INVALID_BLK_ADDR_IN_POOL;
  }
  if (pmem_pool->BlkNbr <= pmem_pool->BlkIx) return LIB_MEM_ERR_POOL_FULL;
  return LIB_MEM_ERR_NONE;
}

}  // namespace

extern "C" {

// Runs once, before multitasking: the heap record cleared, then the fields that start
// otherwise set.
[[gnu::cold]] void Mem_Init(void) {
  MEM_POOL &heap = Mem_PoolHeap;
  for (CPU_INT08U *p = reinterpret_cast<CPU_INT08U *>(&heap) + sizeof heap;
       p != reinterpret_cast<CPU_INT08U *>(&heap);) {
    *--p = 0u;
  }
  heap.Type             = MEM_TAG_HEAP;
  heap.SegHeadPtr       = &heap;
  heap.SegAddr          = &Mem_Heap[0];
  heap.SegAddrNextAvail = &Mem_Heap[0];
  heap.SegSizeTot       = LIB_MEM_CFG_HEAP_SIZE;
  heap.SegSizeRem       = LIB_MEM_CFG_HEAP_SIZE;
  Mem_PoolTbl           = &heap;
}

void *Mem_HeapAlloc(CPU_SIZE_T size, CPU_SIZE_T align, CPU_SIZE_T *poctets_reqd, LIB_ERR *perr) {
  if (perr == nullptr) CPU_SW_Exception();
  CPU_SIZE_T dummy;
  if (poctets_reqd == nullptr) poctets_reqd = &dummy;
  *poctets_reqd = 0u;

  if (size == 0u) {
    *perr = LIB_MEM_ERR_INVALID_MEM_SIZE;
    return nullptr;
  }
  if (align == 0u) {
    *perr = LIB_MEM_ERR_INVALID_MEM_ALIGN;
    return nullptr;
  }

  CPU_CriticalSection cs;
  const CPU_SIZE_T total = Mem_SegCalcTotSize(Mem_PoolHeap.SegAddrNextAvail, 1u, size, align);
  if (total == 0u) {
    *poctets_reqd = size;
    *perr = LIB_MEM_ERR_HEAP_OVF;
    return nullptr;
  }
  if (Mem_PoolHeap.SegSizeRem < total) {
    *poctets_reqd = total - Mem_PoolHeap.SegSizeRem;
    *perr = LIB_MEM_ERR_HEAP_EMPTY;
    return nullptr;
  }
  void *blk = Mem_SegAlloc(&Mem_PoolHeap, size, align);
  if (blk == nullptr) {
    *poctets_reqd = total;
    *perr = LIB_MEM_ERR_HEAP_EMPTY;
    return nullptr;
  }
  *perr = LIB_MEM_ERR_NONE;
  return blk;
}

CPU_SIZE_T Mem_SegGetSizeRem(MEM_POOL *pmem_pool, CPU_SIZE_T align, LIB_ERR *perr) {
  if (perr == nullptr) CPU_SW_Exception();
  if (align - 1u >= 4096u) {  // align outside 1..4096
    *perr = LIB_MEM_ERR_INVALID_MEM_ALIGN;
    return 0u;
  }
  if (pmem_pool == nullptr) {
    *perr = LIB_MEM_ERR_NULL_PTR;
    return 0u;
  }

  CPU_SIZE_T rem;
  addr_t     next;
  {
    CPU_CriticalSection cs;
    if (pmem_pool->Type != MEM_TAG_POOL && pmem_pool->Type != MEM_TAG_HEAP) {
      *perr = LIB_MEM_ERR_INVALID_POOL;
      return 0u;
    }
    const MEM_POOL *seg = pmem_pool->SegHeadPtr;
    if (seg == nullptr || seg->SegAddr == nullptr) seg = &Mem_PoolHeap;
    rem  = seg->SegSizeRem;
    next = addr_of(seg->SegAddrNextAvail);
  }
  if (align > 1u) {
    const CPU_SIZE_T gap = align_gap(next, align);
    rem = gap > rem ? 0u : rem - gap;
  }
  *perr = LIB_MEM_ERR_NONE;
  return rem;
}

CPU_SIZE_T Mem_HeapGetSizeRem(CPU_SIZE_T align, LIB_ERR *perr) {
  return Mem_SegGetSizeRem(&Mem_PoolHeap, align, perr);
}

void Mem_PoolClr(MEM_POOL *pmem_pool, LIB_ERR *perr) {
  if (perr == nullptr) CPU_SW_Exception();
  if (pmem_pool == nullptr) {
    *perr = LIB_MEM_ERR_NULL_PTR;
    return;
  }
  pmem_pool->Type             = MEM_TAG_NONE;
  pmem_pool->SegHeadPtr       = nullptr;
  pmem_pool->SegPrevPtr       = nullptr;
  pmem_pool->SegNextPtr       = nullptr;
  pmem_pool->PoolPrevPtr      = nullptr;
  pmem_pool->PoolNextPtr      = nullptr;
  pmem_pool->PoolAddrStart    = nullptr;
  pmem_pool->PoolAddrEnd      = nullptr;
  pmem_pool->PoolPtrs         = nullptr;
  pmem_pool->BlkIx            = 0u;
  pmem_pool->PoolSize         = 0u;
  pmem_pool->BlkNbr           = 0u;
  pmem_pool->BlkSize          = 0u;
  pmem_pool->BlkAlign         = 0u;
  pmem_pool->SegAddr          = nullptr;
  pmem_pool->SegAddrNextAvail = nullptr;
  pmem_pool->SegSizeTot       = 0u;
  pmem_pool->SegSizeRem       = 0u;
  *perr = LIB_MEM_ERR_NONE;
}

void Mem_PoolCreate(MEM_POOL *pmem_pool, void *pmem_base_addr, CPU_SIZE_T mem_size,
                    MEM_POOL_BLK_QTY blk_nbr, CPU_SIZE_T blk_size, CPU_SIZE_T blk_align,
                    CPU_SIZE_T *poctets_reqd, LIB_ERR *perr) {
  if (perr == nullptr) CPU_SW_Exception();
  CPU_SIZE_T dummy;
  if (poctets_reqd == nullptr) poctets_reqd = &dummy;
  *poctets_reqd = 0u;

  Mem_PoolClr(pmem_pool, perr);
  if (*perr != LIB_MEM_ERR_NONE) return;
  if (pmem_base_addr != nullptr && mem_size == 0u) {
    *perr = LIB_MEM_ERR_INVALID_SEG_SIZE;
    return;
  }
  if (blk_nbr == 0u) {
    *perr = LIB_MEM_ERR_INVALID_BLK_NBR;
    return;
  }
  if (blk_size == 0u) {
    *perr = LIB_MEM_ERR_INVALID_BLK_SIZE;
    return;
  }
  if (blk_align == 0u) {
    *perr = LIB_MEM_ERR_INVALID_BLK_ALIGN;
    return;
  }
  if (Mem_PoolTbl == nullptr) {
    *perr = LIB_MEM_ERR_HEAP_NOT_FOUND;
    return;
  }

  CPU_CriticalSection cs;
  void *const heap_next = Mem_PoolHeap.SegAddrNextAvail;
  MEM_POOL   *seg       = nullptr;
  MEM_POOL   *seg_prev  = nullptr;  // new segment: neighbours in the segment list
  MEM_POOL   *seg_next  = nullptr;
  void       *blks_addr;
  CPU_SIZE_T  blks_size;
  CPU_SIZE_T  tbl_need;             // heap octets the block table needs (for the reports)

  bool from_heap = pmem_base_addr == nullptr;
  if (!from_heap) {                 // a caller segment: find it, or its place in the list
    const addr_t base = addr_of(pmem_base_addr);
    const addr_t last = base + mem_size - 1u;
    if (last < base) {
      *perr = LIB_MEM_ERR_INVALID_BLK_ADDR;
      return;
    }
    for (MEM_POOL *t = Mem_PoolTbl; t != nullptr; t = t->SegNextPtr) {
      const addr_t s = addr_of(t->SegAddr);
      const addr_t e = s + t->SegSizeTot - 1u;
      if (s == base && t->SegSizeTot == mem_size) {
        seg = t;
        break;
      }
      if (s > last) {
        seg_next = t;
        break;
      }
      if (s >= base || e >= base) {
        *perr = LIB_MEM_ERR_INVALID_SEG_OVERLAP;
        return;
      }
      seg_prev = t;
    }
    // The heap named as a caller segment: its table and blocks both come from the heap,
    // so it is laid out like any heap pool (blocks after the table, both sized together).
    if (seg == &Mem_PoolHeap) from_heap = true;
  }

  // The block table: one pointer per block from the heap, pointer-aligned.
  const CPU_SIZE_T tbl = Mem_SegCalcTotSize(heap_next, blk_nbr, sizeof(void *), sizeof(void *));
  if (tbl == 0u) {
    *perr = LIB_MEM_ERR_HEAP_OVF;
    return;
  }

  if (from_heap) {                  // blocks from the heap, right after the table
    blks_addr = ptr_of(addr_of(heap_next) + tbl);
    blks_size = Mem_SegCalcTotSize(blks_addr, blk_nbr, blk_size, blk_align);
    if (blks_size == 0u) {
      *perr = LIB_MEM_ERR_HEAP_OVF;
      return;
    }
    const CPU_SIZE_T sum = tbl + blks_size;
    if (sum < tbl || sum < blks_size) {
      *perr = LIB_MEM_ERR_HEAP_OVF;
      return;
    }
    if (Mem_PoolHeap.SegSizeRem < sum) {
      *poctets_reqd = sum - Mem_PoolHeap.SegSizeRem;
      *perr = LIB_MEM_ERR_HEAP_EMPTY;
      return;
    }
    seg      = &Mem_PoolHeap;
    tbl_need = sum;
  } else {                          // blocks from a caller segment
    if (seg == nullptr) {
      seg = pmem_pool;
      pmem_pool->SegAddr          = pmem_base_addr;
      pmem_pool->SegAddrNextAvail = pmem_base_addr;
      pmem_pool->SegSizeTot       = mem_size;
      pmem_pool->SegSizeRem       = mem_size;
    }
    if (Mem_PoolHeap.SegSizeRem < tbl) {
      *poctets_reqd = tbl - Mem_PoolHeap.SegSizeRem;
      *perr = LIB_MEM_ERR_HEAP_EMPTY;
      return;
    }
    blks_addr = seg->SegAddrNextAvail;
    blks_size = Mem_SegCalcTotSize(blks_addr, blk_nbr, blk_size, blk_align);
    if (blks_size == 0u) {
      *perr = LIB_MEM_ERR_SEG_OVF;
      return;
    }
    if (seg->SegSizeRem < blks_size) {
      *poctets_reqd = blks_size - seg->SegSizeRem;
      *perr = LIB_MEM_ERR_SEG_EMPTY;
      return;
    }
    tbl_need = static_cast<CPU_SIZE_T>(sizeof(void *)) * blk_nbr;
  }

  // Block table, then the blocks. The checks above make both carvings succeed; the
  // failure paths stay for a corrupted segment record.
  auto **tab = static_cast<void **>(
      Mem_SegAlloc(&Mem_PoolHeap, static_cast<CPU_SIZE_T>(sizeof(void *)) * blk_nbr, sizeof(void *)));
  if (tab == nullptr) {
    *poctets_reqd = tbl_need > Mem_PoolHeap.SegSizeRem ? tbl_need - Mem_PoolHeap.SegSizeRem : tbl_need;
    *perr = LIB_MEM_ERR_HEAP_EMPTY;
    return;
  }
  for (MEM_POOL_BLK_QTY i = 0u; i < blk_nbr; ++i) {
    tab[i] = Mem_SegAlloc(seg, blk_size, blk_align);
    if (tab[i] == nullptr) {
      const CPU_SIZE_T need =
          Mem_SegCalcTotSize(seg->SegAddrNextAvail, blk_nbr - i, blk_size, blk_align);
      *poctets_reqd = need > seg->SegSizeRem ? need - seg->SegSizeRem : need;
      *perr = LIB_MEM_ERR_SEG_EMPTY;
      return;
    }
  }

  if (seg != pmem_pool) {  // heap or shared segment: newest pool right after the head
    MEM_POOL *old_next     = seg->PoolNextPtr;
    pmem_pool->PoolPrevPtr = seg;
    pmem_pool->PoolNextPtr = old_next;
    seg->PoolNextPtr       = pmem_pool;
    if (old_next != nullptr) old_next->PoolPrevPtr = pmem_pool;
  } else {                 // new segment head, in ascending address order
    pmem_pool->SegPrevPtr = seg_prev;
    pmem_pool->SegNextPtr = seg_next;
    if (seg_prev != nullptr) {
      seg_prev->SegNextPtr = pmem_pool;
    } else {
      Mem_PoolTbl = pmem_pool;
    }
    if (seg_next != nullptr) seg_next->SegPrevPtr = pmem_pool;
  }

  pmem_pool->SegHeadPtr    = seg;
  pmem_pool->PoolAddrStart = blks_addr;
  pmem_pool->PoolAddrEnd   = ptr_of(addr_of(blks_addr) + blks_size - 1u);
  pmem_pool->PoolPtrs      = tab;
  pmem_pool->PoolSize      = blks_size;
  pmem_pool->BlkNbr        = blk_nbr;
  pmem_pool->BlkIx         = blk_nbr;
  pmem_pool->BlkSize       = blk_size;
  pmem_pool->BlkAlign      = blk_align;
  pmem_pool->Type          = MEM_TAG_POOL;
  *perr = LIB_MEM_ERR_NONE;
}

void *Mem_PoolBlkGet(MEM_POOL *pmem_pool, CPU_SIZE_T size, LIB_ERR *perr) {
  if (perr == nullptr) CPU_SW_Exception();
  if (pmem_pool == nullptr) {
    *perr = LIB_MEM_ERR_NULL_PTR;
    return nullptr;
  }
  if (size == 0u) {
    *perr = LIB_MEM_ERR_INVALID_BLK_SIZE;
    return nullptr;
  }
  CPU_CriticalSection cs;
  if (pmem_pool->Type != MEM_TAG_POOL) {
    *perr = LIB_MEM_ERR_INVALID_POOL;
    return nullptr;
  }
  if (size > pmem_pool->BlkSize) {
    *perr = LIB_MEM_ERR_INVALID_BLK_SIZE;
    return nullptr;
  }
  if (pmem_pool->BlkIx == 0u) {
    *perr = LIB_MEM_ERR_POOL_EMPTY;
    return nullptr;
  }
  if (pmem_pool->BlkIx > pmem_pool->BlkNbr) {
    *perr = LIB_MEM_ERR_INVALID_BLK_IX;
    return nullptr;
  }
  pmem_pool->BlkIx -= 1u;
  *perr = LIB_MEM_ERR_NONE;
  return pmem_pool->PoolPtrs[pmem_pool->BlkIx];
}

void Mem_PoolBlkFree(MEM_POOL *pmem_pool, void *pmem_blk, LIB_ERR *perr) {
  if (perr == nullptr) CPU_SW_Exception();
  if (pmem_pool == nullptr || pmem_blk == nullptr) {
    *perr = LIB_MEM_ERR_NULL_PTR;
    return;
  }
  CPU_CriticalSection cs;
  const LIB_ERR err = check_used_blk(pmem_pool, pmem_blk);
  if (err != LIB_MEM_ERR_NONE) {
    *perr = err;
    return;
  }
  const MEM_POOL_IX ix = pmem_pool->BlkIx;
  const MEM_POOL_IX i  = find_blk(pmem_pool, pmem_blk, ix, pmem_pool->BlkNbr);
  if (i == pmem_pool->BlkNbr) {
    *perr = LIB_MEM_ERR_INVALID_POOL;
    return;
  }
  pmem_pool->PoolPtrs[i]  = pmem_pool->PoolPtrs[ix];
  pmem_pool->PoolPtrs[ix] = pmem_blk;
  pmem_pool->BlkIx        = ix + 1u;
  *perr = LIB_MEM_ERR_NONE;
}

MEM_POOL_BLK_QTY Mem_PoolBlkGetNbrAvail(MEM_POOL *pmem_pool, LIB_ERR *perr) {
  if (perr == nullptr) CPU_SW_Exception();
  if (pmem_pool == nullptr) {
    *perr = LIB_MEM_ERR_NULL_PTR;
    return 0u;
  }
  CPU_CriticalSection cs;
  if (pmem_pool->Type != MEM_TAG_POOL) {
    *perr = LIB_MEM_ERR_INVALID_POOL;
    return 0u;
  }
  *perr = LIB_MEM_ERR_NONE;
  return pmem_pool->BlkIx;
}

MEM_POOL_IX Mem_PoolBlkIxGet(MEM_POOL *pmem_pool, void *pmem_blk, LIB_ERR *perr) {
  if (perr == nullptr) CPU_SW_Exception();
  if (pmem_pool == nullptr || pmem_blk == nullptr) {
    *perr = LIB_MEM_ERR_NULL_PTR;
    return MEM_POOL_IX_NONE;
  }
  CPU_CriticalSection cs;
  const LIB_ERR err = check_used_blk(pmem_pool, pmem_blk);
  if (err != LIB_MEM_ERR_NONE) {
    *perr = err;
    return MEM_POOL_IX_NONE;
  }
  const MEM_POOL_IX i = find_blk(pmem_pool, pmem_blk, pmem_pool->BlkIx, pmem_pool->BlkNbr);
  if (i == pmem_pool->BlkNbr) {
    *perr = LIB_MEM_ERR_INVALID_POOL;
    return MEM_POOL_IX_NONE;
  }
  *perr = LIB_MEM_ERR_NONE;
  return pmem_pool->BlkNbr - i - 1u;
}

void *Mem_PoolBlkGetUsedAtIx(MEM_POOL *pmem_pool, MEM_POOL_IX used_ix, LIB_ERR *perr) {
  if (perr == nullptr) CPU_SW_Exception();
  if (pmem_pool == nullptr) {
    *perr = LIB_MEM_ERR_NULL_PTR;
    return nullptr;
  }
  CPU_CriticalSection cs;
  if (pmem_pool->Type != MEM_TAG_POOL) {
    *perr = LIB_MEM_ERR_INVALID_POOL;
    return nullptr;
  }
  if (pmem_pool->BlkNbr <= pmem_pool->BlkIx) {
    *perr = LIB_MEM_ERR_INVALID_BLK_IX;
    return nullptr;
  }
  const MEM_POOL_IX j = pmem_pool->BlkNbr - used_ix - 1u;
  if (j >= pmem_pool->BlkNbr || j < pmem_pool->BlkIx) {
    *perr = LIB_MEM_ERR_INVALID_BLK_IX;
    return nullptr;
  }
  *perr = LIB_MEM_ERR_NONE;
  return pmem_pool->PoolPtrs[j];
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// Memory primitives. Whole 32-bit words wherever both addresses allow, single octets only
// where alignment forces them; nothing outside [p, p + size) is ever read or written.

extern "C" {

void Mem_Clr(void *pmem, CPU_SIZE_T size) { Mem_Set(pmem, 0u, size); }

void Mem_Move(void *pdest, const void *psrc, CPU_SIZE_T size) {
  if (size == 0u || pdest == nullptr || psrc == nullptr) return;
  if (addr_of(pdest) < addr_of(psrc)) {  // a forward copy is safe even when overlapping
    Mem_Copy(pdest, psrc, size);
    return;
  }
  // Backwards from the last octet.
  auto       *d = static_cast<CPU_INT08U *>(pdest) + (size - 1u);
  const auto *s = static_cast<const CPU_INT08U *>(psrc) + (size - 1u);

  if (addr_of(pdest) - addr_of(psrc) < sizeof(word_t) || !same_word_phase(d, s)) {
    for (; size > 0u; --size) *d-- = *s--;
    return;
  }
  const CPU_SIZE_T k = static_cast<CPU_SIZE_T>(word_phase(d));
  if (k != WORD_MASK) {  // up to the last octet of a word
    for (CPU_SIZE_T n = k + 1u; n > 0u && size > 0u; --n, --size) *d-- = *s--;
  }
  if (size >= sizeof(word_t)) {
    // d and s now point at the last octet of a word; step over whole words.
    auto       *wd = reinterpret_cast<word_alias_t *>(d - (sizeof(word_t) - 1u));
    const auto *ws = reinterpret_cast<const word_alias_t *>(s - (sizeof(word_t) - 1u));
    for (CPU_SIZE_T n = size / sizeof(word_t); n > 0u; --n) {
      *wd = *ws;
      if (n > 1u) {
        --wd;
        --ws;
      }
    }
    const CPU_SIZE_T moved = size - size % sizeof(word_t);
    d -= moved;
    s -= moved;
    size -= moved;
  }
  for (; size > 0u; --size) *d-- = *s--;
}

}  // extern "C"
