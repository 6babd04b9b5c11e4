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
  const char *OSMemName;  // caller-owned, never copied; "?" until named
};
typedef struct os_mem OS_MEM;

// Snapshot returned by OSMemQuery.
struct os_mem_data {
  void  *OSAddr;
  void  *OSFreeList;
  INT32U OSBlkSize;
  INT32U OSNBlks;
  INT32U OSNFree;
  INT32U OSNUsed;  // OSNBlks - OSNFree
};
typedef struct os_mem_data OS_MEM_DATA;

// Layouts on the 32-bit target, as a debugger reads them.
static_assert(sizeof(void *) != 4 || (sizeof(OS_MEM) == 24 && sizeof(OS_MEM_DATA) == 24),
              "layouts on the 32-bit target, as a debugger reads them");

// Refusals of bad arguments. A refused call changes nothing and takes no control block.
#ifdef __cplusplus
inline constexpr INT8U OS_E_MEM_INVALID_BLKS = 91u;  // create: no blocks, or the area would wrap the address space
inline constexpr INT8U OS_E_MEM_INVALID_SIZE = 92u;  // create: block smaller than a pointer
#else
#define OS_E_MEM_INVALID_BLKS ((INT8U)91u)
#define OS_E_MEM_INVALID_SIZE ((INT8U)92u)
#endif

#ifdef __cplusplus
extern "C" {
#endif
extern OS_MEM  OSMemTbl[OS_CONF_MEM_POOL];
extern OS_MEM *OSMemFreeList;

CPU_NODISCARD OS_MEM *OSMemCreate(void *addr, INT32U nblks, INT32U blksize, INT8U *perr);
CPU_NODISCARD void *OSMemGet(OS_MEM *pmem, INT8U *perr);
INT8U OSMemPut(OS_MEM *pmem, void *pblk);
INT8U OSMemQuery(OS_MEM *pmem, OS_MEM_DATA *p_mem_data);
INT8U OSMemNameGet(OS_MEM *pmem, const char **pname, INT8U *perr);
void OSMemNameSet(OS_MEM *pmem, const char *pname, INT8U *perr);

#ifdef __cplusplus
}
#endif

// The whole of OSMemGet and OSMemPut in place, for C and C++: a call of either compiles to
// these steps (always in the caller); the exported routines are the same steps (for modules, function pointers
// and debuggers: `(OSMemGet)(p, &err)` or `&OSMemGet` names the routine).
__attribute__((always_inline)) static inline void *OS_MemGetInline(OS_MEM *pmem, INT8U *perr) {
  void *pblk = 0;
  INT8U err  = OS_E_NO_FREE_BLOCK;
  const OS_CPU_SR cpu_sr = OS_CPU_SR_SaveInline();
  if (pmem->OSMemNFree > 0u) {
    pblk = pmem->OSMemFreeList;
    pmem->OSMemFreeList = *(void **)pblk;
    pmem->OSMemNFree--;
    err = OS_E_NONE;
  }
  OS_CPU_SR_RestoreInline(cpu_sr);
  *perr = err;
  return pblk;
}

__attribute__((always_inline)) static inline INT8U OS_MemPutInline(OS_MEM *pmem, void *pblk) {
  INT8U err = OS_E_PARTITION_FULL;
  const OS_CPU_SR cpu_sr = OS_CPU_SR_SaveInline();
  if (pmem->OSMemNFree < pmem->OSMemNBlks) {
    *(void **)pblk = pmem->OSMemFreeList;
    pmem->OSMemFreeList = pblk;
    pmem->OSMemNFree++;
    err = OS_E_NONE;
  }
  OS_CPU_SR_RestoreInline(cpu_sr);
  return err;
}

#define OSMemGet(pmem, perr) OS_MemGetInline(pmem, perr)
#define OSMemPut(pmem, pblk) OS_MemPutInline(pmem, pblk)
