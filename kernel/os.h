// The kernel's public interface: scalar types, control blocks, codes, globals and the
// services of the core (init/start, scheduler, event wait lists, time, idle/statistics,
// task management). The service headers of semaphores, timers, partitions and flag/queue
// pools are included at the end, so applications include only "os.h".
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "os_cfg.h"
#include "os_cpu.h"

// ---------------------------------------------------------------------------------------
// Scalar types
// ---------------------------------------------------------------------------------------
using BOOLEAN  = std::uint8_t;   // 0 false, 1 true
using INT8U    = std::uint8_t;
using INT8S    = std::int8_t;
using INT16U   = std::uint16_t;
using INT16S   = std::int16_t;
using INT32U   = std::uint32_t;
using INT32S   = std::int32_t;
using FP32     = float;
using FP64     = double;
using OS_PRIO  = INT8U;          // one byte of a priority bitmap
using OS_FLAGS = INT16U;         // event-flag word

static_assert(sizeof(OS_STK) == 4 && sizeof(OS_CPU_SR) == 4);

// Bitmap geometry: 8 rows of 8 priorities.
inline constexpr INT8U OS_RDY_TBL_SIZE   = OS_CONF_LOWEST_PRIO / 8u + 1u;  // rows of OSRdyTbl
inline constexpr INT8U OS_EVENT_TBL_SIZE = OS_CONF_LOWEST_PRIO / 8u + 1u;  // rows of OSEventTbl
inline constexpr INT8U OS_PRIO_COUNT     = OS_CONF_LOWEST_PRIO + 1u;       // entries of OSTCBPrioTbl
static_assert(OS_RDY_TBL_SIZE == 8u && OS_PRIO_COUNT == 64u);

// ---------------------------------------------------------------------------------------
// Codes
// ---------------------------------------------------------------------------------------
// Error codes: returned, or stored through a service's last parameter perr. Fixed values.
inline constexpr INT8U OS_E_NONE              = 0u;
inline constexpr INT8U OS_E_EVENT_KIND        = 1u;
inline constexpr INT8U OS_E_PEND_IN_ISR       = 2u;
inline constexpr INT8U OS_E_NO_FREE_EVENT     = 4u;    // mutex create: the event pool is exhausted
inline constexpr INT8U OS_E_OPT_INVALID       = 7u;    // an option the service does not know
inline constexpr INT8U OS_E_TIMEOUT           = 10u;
inline constexpr INT8U OS_E_PEND_LOCKED       = 13u;
inline constexpr INT8U OS_E_PEND_ABORTED      = 14u;
inline constexpr INT8U OS_E_PEND_DELETED      = 15u;   // the object waited on was deleted
inline constexpr INT8U OS_E_NAME_GET_IN_ISR   = 17u;
inline constexpr INT8U OS_E_NAME_SET_IN_ISR   = 18u;
inline constexpr INT8U OS_E_Q_FULL            = 30u;   // post to a queue that holds its size
inline constexpr INT8U OS_E_Q_EMPTY           = 31u;   // accept from a queue that holds nothing
inline constexpr INT8U OS_E_PRIO_TAKEN        = 40u;
inline constexpr INT8U OS_E_PRIO_INVALID      = 42u;
inline constexpr INT8U OS_E_SCHED_LOCKED      = 50u;
inline constexpr INT8U OS_E_SEM_OVERFLOW      = 51u;
inline constexpr INT8U OS_E_CREATE_IN_ISR     = 60u;
inline constexpr INT8U OS_E_DEL_PLACEHOLDER   = 61u;
inline constexpr INT8U OS_E_DEL_IDLE          = 62u;
inline constexpr INT8U OS_E_DEL_REQUESTED     = 63u;   // OSTaskDelReq(OS_PRIO_CALLER): a request waits
inline constexpr INT8U OS_E_DEL_IN_ISR        = 64u;
inline constexpr INT8U OS_E_PRIO_RESERVED     = 65u;   // the priority holds only the placeholder
inline constexpr INT8U OS_E_NO_FREE_TCB       = 66u;
inline constexpr INT8U OS_E_TASK_MISSING      = 67u;
inline constexpr INT8U OS_E_STK_CHECK_OFF     = 69u;
inline constexpr INT8U OS_E_TASK_NOT_SUSPENDED = 70u;  // resume of a task that is not suspended
inline constexpr INT8U OS_E_TASK_KERNEL       = 71u;   // the service leaves the kernel's own tasks alone
inline constexpr INT8U OS_E_SUSPEND_NO_TASK   = 72u;
inline constexpr INT8U OS_E_TASK_WAITING      = 73u;   // delete (no-pend) or count set: tasks wait
inline constexpr INT8U OS_E_NOT_DELAYED       = 80u;
inline constexpr INT8U OS_E_DELAY_IN_ISR      = 85u;
inline constexpr INT8U OS_E_NO_FREE_PARTITION = 90u;
inline constexpr INT8U OS_E_NO_FREE_BLOCK     = 93u;
inline constexpr INT8U OS_E_PARTITION_FULL    = 94u;
inline constexpr INT8U OS_E_MUTEX_NOT_OWNER   = 100u;  // mutex post by a task that does not own it
inline constexpr INT8U OS_E_MUTEX_CEILING     = 101u;  // a task not less urgent than the mutex's ceiling
inline constexpr INT8U OS_E_MUTEX_OWNED       = 102u;  // pend or accept by the mutex's own owner
inline constexpr INT8U OS_E_MUTEX_BUSY        = 103u;  // mutex accept: another task owns it
inline constexpr INT8U OS_E_MUTEX_IN_ISR      = 104u;  // mutex accept or post at interrupt level
inline constexpr INT8U OS_E_FLAG_WAIT_TYPE    = 111u;  // flag wait type out of the four kinds
inline constexpr INT8U OS_E_FLAG_NOT_RDY      = 112u;  // flag accept: the condition is not met
inline constexpr INT8U OS_E_FLAG_OPT          = 113u;  // flag post neither sets nor clears
inline constexpr INT8U OS_E_TMR_DLY           = 130u;  // one-shot timer with a delay of 0
inline constexpr INT8U OS_E_TMR_PERIOD        = 131u;  // periodic timer with a period of 0
inline constexpr INT8U OS_E_TMR_OPT           = 132u;  // neither one-shot nor periodic
inline constexpr INT8U OS_E_TMR_NO_FREE       = 134u;  // the timer pool is exhausted
inline constexpr INT8U OS_E_TMR_INACTIVE      = 135u;  // the record is a free timer
inline constexpr INT8U OS_E_TMR_IN_ISR        = 139u;  // timer service at interrupt level
inline constexpr INT8U OS_E_TMR_STOPPED       = 142u;  // stop of a timer that is not running

// Event kinds (OSEventType; OSFlagType uses OS_EVT_UNUSED for a free group). Kind 1
// exists but no service creates it. Timer records carry OS_EVT_TMR in OSTmrType.
inline constexpr INT8U OS_EVT_UNUSED = 0u;
inline constexpr INT8U OS_EVT_Q      = 2u;   // message queue (event block + OS_Q)
inline constexpr INT8U OS_EVT_SEM    = 3u;
inline constexpr INT8U OS_EVT_MUTEX  = 4u;   // mutual exclusion with a ceiling priority
inline constexpr INT8U OS_EVT_FLAG   = 5u;   // event-flag group (OSFlagType)
inline constexpr INT8U OS_EVT_TMR    = 100u;

// Task-state bits (OSTCBStat).
inline constexpr INT8U OS_TS_READY     = 0x00u;  // neither waiting nor suspended (may be delayed)
inline constexpr INT8U OS_TS_SEM       = 0x01u;  // waiting on a semaphore
inline constexpr INT8U OS_TS_Q         = 0x04u;  // waiting on a message queue
inline constexpr INT8U OS_TS_MUTEX     = 0x10u;  // waiting on a mutex
inline constexpr INT8U OS_TS_FLAG      = 0x20u;  // waiting on an event-flag group (no event block)
inline constexpr INT8U OS_TS_SUSPENDED = 0x08u;
inline constexpr INT8U OS_TS_PEND_ANY  = 0x37u;  // every wait bit
// What a wait that ends by timeout (or is resumed) keeps of OSTCBStat: 0xC8.
inline constexpr INT8U OS_TS_PEND_CLR  = static_cast<INT8U>(~OS_TS_PEND_ANY);
static_assert(OS_TS_PEND_CLR == 0xC8u && (OS_TS_PEND_ANY & OS_TS_SUSPENDED) == 0u);
static_assert((OS_TS_PEND_ANY & (OS_TS_SEM | OS_TS_Q | OS_TS_MUTEX | OS_TS_FLAG)) ==
                  (OS_TS_SEM | OS_TS_Q | OS_TS_MUTEX | OS_TS_FLAG),
              "a timeout ends every kind of wait");

// Pend outcomes (OSTCBStatPend).
inline constexpr INT8U OS_PEND_OK      = 0u;
inline constexpr INT8U OS_PEND_TIMEOUT = 1u;
inline constexpr INT8U OS_PEND_ABORT   = 2u;   // the wait was aborted (OSSemPendAbort, ...)
inline constexpr INT8U OS_PEND_DEL     = 3u;   // the object waited on was deleted

// Options of the object deletes (OSSemDel, OSQDel, OSFlagDel): only when no task waits, or
// always, every waiter readied with OS_PEND_DEL.
inline constexpr INT8U OS_DEL_NO_PEND = 0u;
inline constexpr INT8U OS_DEL_ALWAYS  = 1u;

// Options of the pend aborts (OSSemPendAbort, OSQPendAbort, OSFlagPendAbort): the most
// urgent waiter, or every one.
inline constexpr INT8U OS_PEND_OPT_NONE      = 0u;
inline constexpr INT8U OS_PEND_OPT_BROADCAST = 1u;

// Task-create options (OSTCBOpt). STK_CLEAR is honoured only together with STK_CHECK.
inline constexpr INT16U OS_TOPT_STK_CHECK = 0x0001u;
inline constexpr INT16U OS_TOPT_STK_CLEAR = 0x0002u;

// Priority argument naming the calling task.
inline constexpr INT8U OS_PRIO_CALLER = 0xFFu;

// Tick-step states (OSTickStepState). Other values run like OS_STEP_FREE and are reset.
inline constexpr INT8U OS_STEP_FREE = 0u;  // every tick is processed
inline constexpr INT8U OS_STEP_HELD = 1u;  // OSTime advances, delays do not count down
inline constexpr INT8U OS_STEP_ONE  = 2u;  // process the next tick, then hold

// ---------------------------------------------------------------------------------------
// Control blocks
// ---------------------------------------------------------------------------------------
struct os_event;
struct os_tcb;
struct os_flag_node;  // defined with the flag pools (os_flag.h)
using OS_EVENT     = os_event;
using OS_TCB       = os_tcb;
using OS_FLAG_NODE = os_flag_node;

struct os_tcb {
  OS_STK       *OSTCBStkPtr;        // saved stack pointer; the context switch relies on offset 0
  void         *OSTCBExtPtr;        // caller's TCB extension
  OS_STK       *OSTCBStkBottom;     // lowest entry of the stack
  INT32U        OSTCBStkSize;       // stack size in OS_STK entries
  INT16U        OSTCBOpt;           // create options
  INT16U        OSTCBId;            // caller's identifier
  OS_TCB       *OSTCBNext;          // task list / free list
  OS_TCB       *OSTCBPrev;          // task list
  OS_EVENT     *OSTCBEventPtr;      // event waited on, or null
  OS_EVENT    **OSTCBEventMultiPtr; // null-terminated events of a multi-wait, or null
  void         *OSTCBMsg;           // message handed over by the event
  OS_FLAG_NODE *OSTCBFlagNode;      // flag wait node, or null
  OS_FLAGS      OSTCBFlagsRdy;      // flags that made the task ready
  // How many levels a mutex raises the task by: its own priority is OSTCBPrio +
  // OSTCBMutexRaise; 0 (as cleared at create) while it runs at its own priority. In the
  // padding after OSTCBFlagsRdy: the TCB keeps its size and every other field its place.
  INT8U         OSTCBMutexRaise;
  INT32U        OSTCBDly;           // ticks left of a delay or timeout; 0 none
  INT8U         OSTCBStat;          // task-state bits
  INT8U         OSTCBStatPend;      // outcome of the last wait
  INT8U         OSTCBPrio;          // 0..63
  INT8U         OSTCBX;             // prio & 7
  INT8U         OSTCBY;             // prio >> 3
  OS_PRIO       OSTCBBitX;          // 1 << OSTCBX
  OS_PRIO       OSTCBBitY;          // 1 << OSTCBY
  INT8U         OSTCBDelReq;        // another task asked this one to delete itself (OSTaskDelReq)
  INT32U        OSTCBCtxSwCtr;      // switches requested to this task
  INT32U        OSTCBCyclesTot;
  INT32U        OSTCBCyclesStart;
  OS_STK       *OSTCBStkBase;       // one past the highest entry, set by the stack check
  INT32U        OSTCBStkUsed;       // entries in use at the last stack check
  INT8U        *OSTCBTaskName;      // caller-owned name, never copied
  INT32U        OSTCBRegTbl[OS_CONF_TASK_REG_SLOTS];
};
static_assert(offsetof(OS_TCB, OSTCBStkPtr) == 0, "the context switch reads the TCB at offset 0");
static_assert(sizeof(void *) != 4u || sizeof(OS_TCB) == 88u, "OSTCBMutexRaise fills padding");

struct os_event {
  INT8U    OSEventType;                      // event kind; OS_EVT_UNUSED while free
  void    *OSEventPtr;                       // next free block while free; null for a semaphore
  INT16U   OSEventCnt;                       // semaphore count
  OS_PRIO  OSEventGrp;                       // rows of OSEventTbl that are non-zero
  OS_PRIO  OSEventTbl[OS_EVENT_TBL_SIZE];    // wait bitmap, laid out like the ready bitmap
  INT8U   *OSEventName;                      // caller-owned name, never copied
};

// Result of the stack check, in OS_STK entries: OSFree + OSUsed = stack size.
struct OS_STK_DATA {
  INT32U OSFree;
  INT32U OSUsed;
};

// The placeholder that reserves a priority in OSTCBPrioTbl while its task is being
// created: the pointer value 1, never a real TCB. Converts to OS_TCB * wherever one is
// expected, so `OSTCBPrioTbl[p] = OS_TCB_PLACEHOLDER` and `ptcb == OS_TCB_PLACEHOLDER` work.
struct OS_TCB_Placeholder {
  operator OS_TCB *() const { return reinterpret_cast<OS_TCB *>(std::uintptr_t{1}); }
};
inline constexpr OS_TCB_Placeholder OS_TCB_PLACEHOLDER{};

// True when an OSTCBPrioTbl entry names a real task (neither empty nor reserved).
inline bool OS_TCBIsReal(const OS_TCB *ptcb) {
  return ptcb != nullptr && ptcb != static_cast<OS_TCB *>(OS_TCB_PLACEHOLDER);
}

// The two operations on a priority bitmap (the ready bitmap, or an event's wait list):
// enter the task of ptcb, or take it out, clearing the group bit only once its row is
// empty. Callers hold a critical section.
// The TCB fields are read once into locals: the byte stores below may alias them, and
// re-reading them would cost loads on every switch path.
// OSTCBY, OSTCBBitX and OSTCBBitY are read in one aligned word (little-endian): OSTCBY is
// its low byte, OSTCBBitX its second, OSTCBBitY its third. OS_MapBitX and OS_MapBitY leave
// the word's higher bytes above the bit; the bitmaps' byte stores drop them, and below a
// bit cleared out of a byte they are zero.
static_assert(offsetof(OS_TCB, OSTCBY) % 4u == 0u &&
              offsetof(OS_TCB, OSTCBBitX) == offsetof(OS_TCB, OSTCBY) + 1u &&
              offsetof(OS_TCB, OSTCBBitY) == offsetof(OS_TCB, OSTCBY) + 2u);
inline INT32U OS_TCBMapWord(const OS_TCB *ptcb) {
  INT32U w;
  __builtin_memcpy(&w, &ptcb->OSTCBY, sizeof w);
  return w;
}
inline unsigned OS_MapY(INT32U w) { return w & 0xFFu; }
inline INT32U OS_MapBitX(INT32U w) { return w >> 8u; }
inline INT32U OS_MapBitY(INT32U w) { return w >> 16u; }

inline void OS_PrioMapSet(OS_PRIO &grp, OS_PRIO (&tbl)[OS_RDY_TBL_SIZE], const OS_TCB *ptcb) {
  const INT32U w = OS_TCBMapWord(ptcb);
  const unsigned y = OS_MapY(w);
  grp = static_cast<OS_PRIO>(grp | OS_MapBitY(w));
  tbl[y] = static_cast<OS_PRIO>(tbl[y] | OS_MapBitX(w));
}
// The same for a caller that readies several tasks in a row and keeps the group in a
// register meanwhile: OSTCBBitY on its own, where the word's higher bytes would cost a
// truncation for each task.
inline void OS_PrioMapSetRun(OS_PRIO &grp, OS_PRIO (&tbl)[OS_RDY_TBL_SIZE], const OS_TCB *ptcb) {
  const INT32U w = OS_TCBMapWord(ptcb);
  const unsigned y = OS_MapY(w);
  grp = static_cast<OS_PRIO>(grp | ptcb->OSTCBBitY);
  tbl[y] = static_cast<OS_PRIO>(tbl[y] | OS_MapBitX(w));
}
inline void OS_PrioMapClr(OS_PRIO &grp, OS_PRIO (&tbl)[OS_RDY_TBL_SIZE], const OS_TCB *ptcb) {
  const INT32U w = OS_TCBMapWord(ptcb);
  const unsigned y = OS_MapY(w);
  const unsigned row = tbl[y] & ~OS_MapBitX(w);  // a byte: the higher bits are 0
  tbl[y] = static_cast<OS_PRIO>(row);
  if (row == 0u) {
    grp = static_cast<OS_PRIO>(grp & ~OS_MapBitY(w));
  }
}
static_assert(OS_EVENT_TBL_SIZE == OS_RDY_TBL_SIZE, "wait lists are laid out like the ready bitmap");

// ---------------------------------------------------------------------------------------
// Priority resolution table: OSUnMapTbl[v] is the number of the least significant set bit
// of v (0 for v = 0). Two look-ups give the most urgent priority of a bitmap.
// ---------------------------------------------------------------------------------------
constexpr std::array<INT8U, 256> OS_UnMapTblMake() {
  std::array<INT8U, 256> t{};
  for (unsigned v = 1u; v < 256u; ++v) {
    INT8U bit = 0u;
    while (((v >> bit) & 1u) == 0u) {
      ++bit;
    }
    t[v] = bit;
  }
  return t;
}

extern "C" {
inline constexpr std::array<INT8U, 256> OSUnMapTbl = OS_UnMapTblMake();
}

constexpr bool OS_UnMapTblCheck() {
  if (OSUnMapTbl[0] != 0u) {
    return false;
  }
  for (unsigned v = 1u; v < 256u; ++v) {
    if (OSUnMapTbl[v] != std::countr_zero(v)) {
      return false;
    }
  }
  return true;
}
static_assert(OS_UnMapTblCheck(), "OSUnMapTbl holds the lowest set bit of every byte");
static_assert(OSUnMapTbl[0x01] == 0 && OSUnMapTbl[0x02] == 1 && OSUnMapTbl[0x0C] == 2 &&
              OSUnMapTbl[0x80] == 7 && OSUnMapTbl[0xFF] == 0);

// ---------------------------------------------------------------------------------------
// The globals of the kernel core, kept together in one record so that the kernel reaches
// all of them from one base register: the hot paths' first, then the statistics, the
// task bookkeeping and the event pool. Each keeps its own name (OSTCBCur, OSRdyGrp, ...)
// as a symbol at its place in the record, declared below like every other global, which
// is how applications, tests and debuggers use them. The kernel's own core, semaphore and
// time modules use the record; a module uses one form or the other, never both.
// The order serves the code that uses it:
// - the ready table at +0: a row is read at the base plus its index; the bytes below +32,
//   where a byte is reached in a short instruction;
// - OSTCBCur, OSTCBHighRdy, OSPrioCur and OSPrioHighRdy at fixed distances (the PendSV
//   handler; the fault record reads OSRunning and OSTime at theirs);
// - OSIntNesting, OSRunning, OSLockNesting and a spare byte that stays 0 form one word
//   (OS_HOT_RUN_WORD);
// - each of the first steps of OSInit clears one stretch of it: the ready list and the
//   running task (up to OSTickStepState), the counters (from OSIntNesting up to
//   OSCPUUsage), the task bookkeeping (from OSTCBList up to OSEventFreeList).
//   OSTickStepState and OSCPUUsage keep their value.
// ---------------------------------------------------------------------------------------
struct os_kernel_hot {
  OS_PRIO          OSRdyTbl[OS_RDY_TBL_SIZE];      // +0
  OS_TCB          *OSTCBCur;                       // +8
  OS_TCB          *OSTCBHighRdy;                   // +12
  INT8U            OSPrioCur;                      // +16
  INT8U            OSPrioHighRdy;                  // +17
  OS_PRIO          OSRdyGrp;                       // +18
  INT8U            OSTickStepState;                // +19
  INT8U            OSIntNesting;                   // +20
  BOOLEAN          OSRunning;                      // +21
  INT8U            OSLockNesting;                  // +22
  INT8U            OSHotSpare;                     // +23, always 0
  INT8U            OSTaskCtr;                      // +24
  BOOLEAN          OSStatRdy;                      // +25
  INT8U            OSTaskRegNextAvailID;           // +26
  INT32U           OSCtxSwCtr;                     // +28
  volatile INT32U  OSTime;                         // +32
  volatile INT32U  OSIdleCtr;                      // +36
  INT32U           OSIdleCtrRun;                   // +40
  INT32U           OSIdleCtrMax;                   // +44
  INT8U            OSCPUUsage;                     // +48
  OS_TCB          *OSTCBList;                      // +52
  OS_TCB          *OSTCBPrioTbl[OS_PRIO_COUNT];    // +56
  OS_TCB          *OSTCBFreeList;                  // +312
  OS_TCB           OSTCBTbl[OS_CONF_TCB_POOL];     // +316
  OS_EVENT        *OSEventFreeList;                // +2252
  OS_EVENT         OSEventTbl[OS_CONF_EVENT_POOL]; // +2256
};
static_assert(sizeof(void *) != 4u ||  // the offsets of the board's 32-bit pointers
              (offsetof(os_kernel_hot, OSTCBCur) == 8 && offsetof(os_kernel_hot, OSIntNesting) == 20 &&
              offsetof(os_kernel_hot, OSTime) == 32 && offsetof(os_kernel_hot, OSCPUUsage) == 48 &&
              offsetof(os_kernel_hot, OSTCBList) == 52 && offsetof(os_kernel_hot, OSTCBTbl) == 316 &&
              offsetof(os_kernel_hot, OSEventTbl) == 2256),
              "the offsets noted above");
// The word at +20 while tasks run, outside interrupts and with the scheduler unlocked,
// and its two nesting counts.
inline constexpr INT32U OS_HOT_RUN_WORD = 0x00000100u;
inline constexpr INT32U OS_HOT_LEVELS   = 0x00FF00FFu;

// Defines the global symbol `name` at the place of member `name` in `record`, a record of
// globals of type `type` (OSKernelHot, OSTmrData), for a record that keeps its members'
// own names. Used inside a function that is never called, in the record's own module: the
// directives define symbols in the record's section, so the function may be discarded.
#define OS_RECORD_SYMBOL(record, type, name)                                              \
  __asm__(".global " #name "\n\t.type " #name ", %%object\n\t.size " #name ", %c0\n\t"     \
          ".set " #name ", " #record " + %c1"                                             \
          : : "i"(sizeof(type::name)), "i"(offsetof(type, name)))

extern "C" {

extern os_kernel_hot OSKernelHot;

// ---------------------------------------------------------------------------------------
// Globals of the core (os_core.cpp), in OSKernelHot. Zero after reset; OSInit sets them
// again, all but OSCPUUsage and OSTickStepState.
// ---------------------------------------------------------------------------------------
extern OS_TCB          *OSTCBCur;           // running task
extern OS_TCB          *OSTCBHighRdy;       // target of a requested switch
extern INT8U            OSPrioCur;
extern INT8U            OSPrioHighRdy;
extern OS_PRIO          OSRdyGrp;
extern OS_PRIO          OSRdyTbl[OS_RDY_TBL_SIZE];
extern INT8U            OSIntNesting;
extern INT8U            OSLockNesting;
extern BOOLEAN          OSRunning;
extern volatile INT32U  OSTime;
extern INT32U           OSCtxSwCtr;         // switch requests since OSInit
extern INT8U            OSTaskCtr;          // existing tasks, kernel tasks included
extern volatile INT32U  OSIdleCtr;
extern INT32U           OSIdleCtrRun;
extern INT32U           OSIdleCtrMax;
extern INT8U            OSCPUUsage;
extern BOOLEAN          OSStatRdy;
extern INT8U            OSTickStepState;
extern INT8U            OSTaskRegNextAvailID;

extern OS_EVENT         OSEventTbl[OS_CONF_EVENT_POOL];
extern OS_EVENT        *OSEventFreeList;

extern OS_TCB           OSTCBTbl[OS_CONF_TCB_POOL];
extern OS_TCB          *OSTCBFreeList;
extern OS_TCB          *OSTCBList;          // newest first; the idle task is always last
extern OS_TCB          *OSTCBPrioTbl[OS_PRIO_COUNT];

extern OS_STK           OSTaskIdleStk[OS_CONF_SYS_STK_SIZE];
extern OS_STK           OSTaskStatStk[OS_CONF_SYS_STK_SIZE];

// ---------------------------------------------------------------------------------------
// Initialisation and start (os_core.cpp)
// ---------------------------------------------------------------------------------------
void  OSInit(void);
void  OSStart(void);
INT8U OS_TCBInit(INT8U prio, OS_STK *ptos, OS_STK *pbos, INT16U id, INT32U stk_size, void *pext,
                 INT16U opt);
void  OS_MemClr(INT8U *pdest, INT16U size);
void  OS_InitMisc(void);
void  OS_InitRdyList(void);
void  OS_InitTCBList(void);
void  OS_InitEventList(void);
void  OS_InitTaskIdle(void);
void  OS_InitTaskStat(void);
void  OS_InitTaskSys(void (*task)(void *p_arg), OS_STK *pbos, INT8U prio, INT8U *pname);

}  // extern "C"

// The identifier of the kernel task at priority prio (idle 63: 65535, statistics 62: 65534,
// timer 61: 65533).
constexpr INT16U OS_SysTaskId(INT8U prio) {
  return static_cast<INT16U>(0xFFFFu - (OS_CONF_LOWEST_PRIO - prio));
}

extern "C" {
// Scheduler, locking, interrupt nesting
void  OS_SchedNew(void);
void  OS_Sched(void);
void  OSIntEnter(void);
void  OSIntExit(void);
void  OSSchedLock(void);
void  OSSchedUnlock(void);

// Event wait lists (callers hold a critical section, except OSEventNameSet)
void  OS_EventWaitListInit(OS_EVENT *pevent);
INT8U OS_EventTaskRdy(OS_EVENT *pevent, void *pmsg, INT8U msk, INT8U pend_stat);
void  OS_EventTaskWait(OS_EVENT *pevent);
void  OS_EventTaskRemove(OS_TCB *ptcb, OS_EVENT *pevent);
void  OS_EventTaskRemoveMulti(OS_TCB *ptcb, OS_EVENT **pevents_multi);
void  OSEventNameSet(OS_EVENT *pevent, INT8U *pname, INT8U *perr);
}  // extern "C"

// The end of a task's wait on an event block, once the task runs again: the code of the
// wait's outcome, with the task's wait state cleared. A task whose wait timed out is still
// on the wait list (the tick readied it but left it there) and is taken off. Caller holds
// a critical section.
inline INT8U OS_EventPendEnd(OS_TCB *ptcb, OS_EVENT *pevent) {
  INT8U err;
  switch (ptcb->OSTCBStatPend) {
    case OS_PEND_OK:
      err = OS_E_NONE;
      break;
    case OS_PEND_ABORT:
      err = OS_E_PEND_ABORTED;
      break;
    default:
      OS_EventTaskRemove(ptcb, pevent);
      err = OS_E_TIMEOUT;
      break;
  }
  ptcb->OSTCBStat          = OS_TS_READY;
  ptcb->OSTCBStatPend      = OS_PEND_OK;
  ptcb->OSTCBEventPtr      = nullptr;
  ptcb->OSTCBEventMultiPtr = nullptr;
  return err;
}

extern "C" {

// Idle and statistics tasks
void  OS_TaskIdle(void *p_arg);
void  OS_TaskStat(void *p_arg);
void  OS_TaskStatStkChk(void);
void  OS_Dummy(void);

// ---------------------------------------------------------------------------------------
// Clock tick and time services (os_time.cpp)
// ---------------------------------------------------------------------------------------
void  OSTimeTick(void);
void  OSTimeDly(INT32U ticks);
INT8U OSTimeDlyHMSM(INT8U hours, INT8U minutes, INT8U seconds, INT16U ms);
INT8U OSTimeDlyResume(INT8U prio);
[[nodiscard]] INT32U OSTimeGet(void);
void  OSTimeSet(INT32U ticks);

// ---------------------------------------------------------------------------------------
// Task management (os_task.cpp)
// ---------------------------------------------------------------------------------------
INT8U OSTaskCreate(void (*task)(void *p_arg), void *p_arg, OS_STK *ptos, INT8U prio);
INT8U OSTaskCreateExt(void (*task)(void *p_arg), void *p_arg, OS_STK *ptos, INT8U prio, INT16U id,
                      OS_STK *pbos, INT32U stk_size, void *pext, INT16U opt);
INT8U OSTaskDel(INT8U prio);
INT8U OSTaskSuspend(INT8U prio);
void  OSTaskNameSet(INT8U prio, INT8U *pname, INT8U *perr);
INT8U OSTaskStkChk(INT8U prio, OS_STK_DATA *p_stk_data);
void  OS_TaskStkClr(OS_STK *pbos, INT32U size, INT16U opt);
void  OS_TaskReturn(void);
// The OSTCBPrioTbl entry a task service names (OS_PRIO_CALLER: the running task); null for
// a priority out of range, or for OS_PRIO_CALLER before the first task runs. Caller holds
// a critical section.
OS_TCB **OS_TaskSlot(INT8U prio);

// Resume, priority change, query and delete request (os_task_resume.cpp, os_task_prio.cpp,
// os_task_query.cpp, os_task_delreq.cpp). Task or interrupt level.
INT8U OSTaskResume(INT8U prio);
INT8U OSTaskChangePrio(INT8U oldprio, INT8U newprio);
INT8U OSTaskQuery(INT8U prio, OS_TCB *p_task_data);
INT8U OSTaskDelReq(INT8U prio);
// Moves a task to priority prio: its ready bit, its bit in the wait list of the event it
// waits on (or still sits on after a timeout), the bitmap fields of its TCB, OSPrioCur or
// OSPrioHighRdy when they name it. OSTCBPrioTbl is the caller's. Caller holds a critical
// section.
void  OS_TaskPrioMove(OS_TCB *ptcb, INT8U prio);

// ---------------------------------------------------------------------------------------
// Routines of the other kernel modules that the core calls (defined with their services)
// ---------------------------------------------------------------------------------------
void  OS_FlagInit(void);
void  OS_FlagUnlink(OS_FLAG_NODE *pnode);
void  OS_QInit(void);
void  OS_MemInit(void);
void  OSTmr_Init(void);
void  OSDebugInit(void);

}  // extern "C"

// OSIntEnter's steps inline, for kernel-aware handlers that want to save the call (the
// routine itself stays exported). OSIntNesting and OSRunning side by side: OSRunning 1
// with a count below 255 is the halfword range 0x0100..0x01FE.
[[gnu::always_inline]] inline void OSIntEnterInline() {
  static_assert(offsetof(os_kernel_hot, OSRunning) == offsetof(os_kernel_hot, OSIntNesting) + 1u);
  std::uint16_t nesting_running;
  __builtin_memcpy(&nesting_running, &OSKernelHot.OSIntNesting, sizeof nesting_running);
  if (static_cast<unsigned>(nesting_running) - 0x0100u < 0x00FFu) {
    OSKernelHot.OSIntNesting = static_cast<INT8U>(nesting_running + 1u);
  }
}

// ---------------------------------------------------------------------------------------
// Services of the other kernel modules
// ---------------------------------------------------------------------------------------
#include "os_sem.h"
#include "os_tmr.h"
#include "os_mem.h"
#include "os_flag.h"
#include "os_q.h"
#include "os_mutex.h"
