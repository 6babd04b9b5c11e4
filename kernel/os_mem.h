// Memory partitions: fixed-size blocks carved from a caller-supplied area, handed out and
// taken back in constant time. Free blocks are chained through their own first word.
#pragma once

#include "os.h"

// Partition control block.
struct os_mem {
  void  *OSMemAddr;      // start of the partition's area
  void  *OSMemFreeList;  // first free block (null when none); next free control block while unused
  INT32U OSMemBlkSize;   // bytes per block
  INT32U OSMemNBlks;     // blocks in the partition
  INT32U OSMemNFree;     // blocks currently free
  INT8U *OSMemName;      // caller-owned, never copied; "?" until named
};
using OS_MEM = os_mem;

// Snapshot returned by OSMemQuery.
struct os_mem_data {
  void  *OSAddr;
  void  *OSFreeList;
  INT32U OSBlkSize;
  INT32U OSNBlks;
  INT32U OSNFree;
  INT32U OSNUsed;  // OSNBlks - OSNFree
};
using OS_MEM_DATA = os_mem_data;

// Layouts on the 32-bit target, as a debugger reads them.
static_assert(sizeof(void *) != 4 || (sizeof(OS_MEM) == 24 && sizeof(OS_MEM_DATA) == 24));

// Refusals of bad arguments. A refused call changes nothing and takes no control block.
inline constexpr INT8U OS_E_MEM_INVALID_BLKS = 91u;  // create: no blocks, or the area would wrap the address space
inline constexpr INT8U OS_E_MEM_INVALID_SIZE = 92u;  // create: block smaller than a pointer

// The shape word of OS_PoolInit: block count (1..255) and size in bytes (whole words, up
// to 255), the offsets of the link and of the name (pointer-aligned, below 64), and the
// kind byte. A shape out of these ranges does not compile.
void OS_PoolShapeOutOfRange();
consteval INT32U OS_PoolShape(unsigned count, unsigned size, unsigned link_at, unsigned name_at,
                              INT8U kind) {
  if (count == 0u || count > 255u || size > 255u || size % 4u != 0u || link_at > 60u ||
      name_at > 60u || link_at % 4u != 0u || name_at % 4u != 0u) {
    OS_PoolShapeOutOfRange();
  }
  return count | size << 8u | (link_at / 4u) << 16u | (name_at / 4u) << 20u |
         INT32U{kind} << 24u;
}

extern "C" {
extern OS_MEM  OSMemTbl[OS_CONF_MEM_POOL];
extern OS_MEM *OSMemFreeList;

void OS_MemInit(void);
[[nodiscard]] OS_MEM *OSMemCreate(void *addr, INT32U nblks, INT32U blksize, INT8U *perr);
[[nodiscard]] void *OSMemGet(OS_MEM *pmem, INT8U *perr);
INT8U OSMemPut(OS_MEM *pmem, void *pblk);
INT8U OSMemQuery(OS_MEM *pmem, OS_MEM_DATA *p_mem_data);
INT8U OSMemNameGet(OS_MEM *pmem, INT8U **pname, INT8U *perr);
void OSMemNameSet(OS_MEM *pmem, INT8U *pname, INT8U *perr);

// Builds a pool of control blocks at `tbl` (kernel-internal: the partition, flag, queue and
// timer pools): every byte zeroed, then in each block the byte at offset 0 set to the
// shape's kind, the pointer at its name offset to `name` and the pointer at its link
// offset to the following block (the last one's stays null); *head = the first block.
// The name is stored before the link, so both offsets may be the same.
void OS_PoolInit(void *tbl, INT32U shape, INT8U *name, void *head);

// Length of a zero-terminated name, in bytes before the terminator; saturates at 255.
[[nodiscard]] INT8U OS_StrLen(const INT8U *psrc);
}
