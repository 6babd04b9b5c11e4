// Memory partitions, and OS_PoolInit, which builds each of the kernel's pools of control
// blocks. Delivered on its own too: it uses no kernel code, only a public global.
#include "os_kernel.h"

#include <cstddef>
#include <cstdint>

namespace {

// Name every partition control block carries until the application names it.

}  // namespace

extern "C" {

OS_MEM  OSMemTbl[OS_CONF_MEM_POOL];
OS_MEM *OSMemFreeList;

[[gnu::cold]] void OS_PoolInit(void *tbl, INT32U shape, const char *name, void *head) {
  using slot [[gnu::may_alias]] = void *;  // a pointer field of any of the blocks
  using name_slot [[gnu::may_alias]] = const char *;  // the name field of any of them
  *static_cast<slot *>(head) = tbl;
  using word [[gnu::may_alias]] = INT32U;  // any word of any of the blocks
  INT8U *pblk = static_cast<INT8U *>(tbl);
  // Block by block: its words cleared, then its kind, its name and its link written (a
  // link at the name's place overwrites it); the last block's link stays null.
  for (unsigned left = shape & 0xFFu;;) {
    const unsigned size = (shape >> 8u) & 0xFFu;  // a whole number of words (OS_PoolShape)
    INT8U *const pnext = pblk + size;
    word *pword = reinterpret_cast<word *>(pblk);
    do {
      *pword++ = 0u;
    } while (reinterpret_cast<INT8U *>(pword) != pnext);
    *pblk = static_cast<INT8U>(shape >> 25u);
    *reinterpret_cast<name_slot *>(pblk + ((shape >> 20u) & 0x1Fu) * sizeof(void *)) = name;
    if (--left == 0u) {
      break;
    }
    *reinterpret_cast<slot *>(pblk + ((shape >> 16u) & 0xFu) * sizeof(void *)) = pnext;
    pblk = pnext;
  }
}

[[gnu::cold]] void OS_MemInit(void) {
  constexpr INT32U shape = OS_PoolShape(OS_CONF_MEM_POOL, sizeof(OS_MEM),
                                        offsetof(OS_MEM, OSMemFreeList),
                                        offsetof(OS_MEM, OSMemName), 0u);
  OS_PoolInit(OSMemTbl, shape, OS_NameUnset, &OSMemFreeList);
}

[[gnu::cold]] OS_MEM *OSMemCreate(void *addr, INT32U nblks, INT32U blksize, INT8U *perr) {
  // Counts and sizes first, so that a refusal takes no control block. The area pointer
  // itself is the caller's to get right: the kernel checks no pointers.
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(addr);
  if (nblks == 0u) {
    *perr = OS_E_MEM_INVALID_BLKS;
    return nullptr;
  }
  if (blksize < sizeof(void *)) {
    *perr = OS_E_MEM_INVALID_SIZE;
    return nullptr;
  }
  // The last block must end inside the address space.
  if (nblks > (UINTPTR_MAX - base) / blksize) {
    *perr = OS_E_MEM_INVALID_BLKS;
    return nullptr;
  }

  // An exhausted pool is refused before the area is touched. (Read without a critical
  // section: a create that takes the last block meanwhile is caught below.)
  if (OSMemFreeList == nullptr) {
    *perr = OS_E_NO_FREE_PARTITION;
    return nullptr;
  }

  // The chain of free blocks is threaded first, outside any critical section: it lies in
  // the caller's area, which no one else uses yet. Block k's first word points at block
  // k + 1; the last holds null.
  INT8U *pblk = static_cast<INT8U *>(addr);
  for (INT32U k = 0; k + 1u < nblks; ++k) {
    INT8U *pnext = pblk + blksize;
    *reinterpret_cast<void **>(pblk) = pnext;
    pblk = pnext;
  }
  *reinterpret_cast<void **>(pblk) = nullptr;

  // The control block is taken and filled in one critical section: a caller deleted at
  // any instant leaves it either free or a whole partition, never taken and unmade.
  OS_CriticalSection cs;
  OS_MEM *const pmem = OSMemFreeList;
  if (pmem == nullptr) {
    *perr = OS_E_NO_FREE_PARTITION;
    return nullptr;
  }
  OSMemFreeList = static_cast<OS_MEM *>(pmem->OSMemFreeList);
  pmem->OSMemAddr     = addr;
  pmem->OSMemFreeList = addr;
  pmem->OSMemNFree    = nblks;
  pmem->OSMemNBlks    = nblks;
  pmem->OSMemBlkSize  = blksize;
  *perr = OS_E_NONE;
  return pmem;
}

// The routines, kept in every image that links them for modules and debuggers: the
// inline steps of os_mem.h.
void *(OSMemGet)(OS_MEM *pmem, INT8U *perr) { return OS_MemGetInline(pmem, perr); }

INT8U (OSMemPut)(OS_MEM *pmem, void *pblk) { return OS_MemPutInline(pmem, pblk); }

[[gnu::cold]] INT8U OSMemQuery(OS_MEM *pmem, OS_MEM_DATA *p_mem_data) {
  {
    OS_CriticalSection cs;
    p_mem_data->OSAddr     = pmem->OSMemAddr;
    p_mem_data->OSFreeList = pmem->OSMemFreeList;
    p_mem_data->OSBlkSize  = pmem->OSMemBlkSize;
    p_mem_data->OSNBlks    = pmem->OSMemNBlks;
    p_mem_data->OSNFree    = pmem->OSMemNFree;
  }
  p_mem_data->OSNUsed = p_mem_data->OSNBlks - p_mem_data->OSNFree;
  return OS_E_NONE;
}

[[gnu::cold]] INT8U OSMemNameGet(OS_MEM *pmem, const char **pname, INT8U *perr) {
  if (OS_IntLevel()) {
    *perr = OS_E_NAME_GET_IN_ISR;
    return 0u;
  }
  INT8U len;
  {
    OS_CriticalSection cs;
    *pname = pmem->OSMemName;
    len    = OS_StrLen(pmem->OSMemName);
  }
  *perr = OS_E_NONE;
  return len;
}

void OSMemNameSet(OS_MEM *pmem, const char *pname, INT8U *perr) {
  if (OS_IntLevel()) {
    *perr = OS_E_NAME_SET_IN_ISR;
    return;
  }
  {
    OS_CriticalSection cs;
    pmem->OSMemName = pname;
  }
  *perr = OS_E_NONE;
}

INT8U OS_StrLen(const char *psrc) {
  INT8U len = 0u;
  while (len < 255u && psrc[len] != 0u) {
    ++len;
  }
  return len;
}

}  // extern "C"
