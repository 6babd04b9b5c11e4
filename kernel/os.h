// The kernel's public interface: scalar types, control blocks, codes, globals and the
// services of the core (init/start, scheduler lock, interrupt nesting, time, task
// management). The service headers of semaphores, timers, partitions and flag/queue pools
// are included at the end, so applications and modules include only "os.h". The kernel's
// own routines and steps are in os_kernel.h and os_hot.h.
//
// C and C++ read this header and the service headers alike: a constant is a typed C++
// constant with a C macro of the same name and value beside it, and what only C++ can say
// stays behind __cplusplus (tests/images/public_headers holds the two languages equal).
#pragma once

#ifdef __cplusplus
#include <array>
#include <bit>
#endif

#include "cpu.h"
#include "os_cfg.h"
#include "os_cpu.h"

// ---------------------------------------------------------------------------------------
// Scalar types
// ---------------------------------------------------------------------------------------
typedef uint8_t  BOOLEAN;  // 0 false, 1 true
typedef uint8_t  INT8U;
typedef int8_t   INT8S;
typedef uint16_t INT16U;
typedef int16_t  INT16S;
typedef uint32_t INT32U;
typedef int32_t  INT32S;
typedef float    FP32;
typedef double   FP64;
typedef INT8U    OS_PRIO;  // one byte of a priority bitmap
typedef INT16U   OS_FLAGS;  // event-flag word

static_assert(sizeof(OS_STK) == 4 && sizeof(OS_CPU_SR) == 4, "the port's 32-bit words");

// Bitmap geometry: 8 rows of 8 priorities.
#ifdef __cplusplus
inline constexpr INT8U OS_RDY_TBL_SIZE   = OS_CONF_LOWEST_PRIO / 8u + 1u;  // rows of OSRdyTbl
inline constexpr INT8U OS_EVENT_TBL_SIZE = OS_CONF_LOWEST_PRIO / 8u + 1u;  // rows of OSEventTbl
inline constexpr INT8U OS_PRIO_COUNT     = OS_CONF_LOWEST_PRIO + 1u;       // entries of OSTCBPrioTbl
#else
#define OS_RDY_TBL_SIZE   ((INT8U)(OS_CONF_LOWEST_PRIO / 8u + 1u))
#define OS_EVENT_TBL_SIZE ((INT8U)(OS_CONF_LOWEST_PRIO / 8u + 1u))
#define OS_PRIO_COUNT     ((INT8U)(OS_CONF_LOWEST_PRIO + 1u))
#endif
static_assert(OS_RDY_TBL_SIZE == 8u && OS_PRIO_COUNT == 64u, "8 rows of 8 priorities");

// ---------------------------------------------------------------------------------------
// Codes
// ---------------------------------------------------------------------------------------
// Error codes: returned, or stored through a service's last parameter perr. Fixed values.
#ifdef __cplusplus
inline constexpr INT8U OS_E_NONE              = 0u;
inline constexpr INT8U OS_E_EVENT_KIND        = 1u;
inline constexpr INT8U OS_E_PEND_IN_ISR       = 2u;
inline constexpr INT8U OS_E_NO_FREE_EVENT     = 4u;    // mutex create: the event pool is exhausted
inline constexpr INT8U OS_E_OPT_INVALID       = 7u;    // an option the service does not know
inline constexpr INT8U OS_E_TIMEOUT           = 10u;
inline constexpr INT8U OS_E_PEND_NOT_RUNNING  = 12u;   // a wait before OSStart: no task to wait
inline constexpr INT8U OS_E_PEND_LOCKED       = 13u;
inline constexpr INT8U OS_E_PEND_ABORTED      = 14u;
inline constexpr INT8U OS_E_PEND_DELETED      = 15u;   // the object waited on was deleted
inline constexpr INT8U OS_E_NAME_GET_IN_ISR   = 17u;
inline constexpr INT8U OS_E_NAME_SET_IN_ISR   = 18u;
inline constexpr INT8U OS_E_Q_FULL            = 30u;   // post to a queue that holds its size
inline constexpr INT8U OS_E_Q_EMPTY           = 31u;   // accept from a queue that holds nothing
inline constexpr INT8U OS_E_Q_NOT_EMPTY       = 32u;   // delete (no-pend) of a queue holding messages
inline constexpr INT8U OS_E_PRIO_TAKEN        = 40u;
inline constexpr INT8U OS_E_PRIO_INVALID      = 42u;
inline constexpr INT8U OS_E_SCHED_LOCKED      = 50u;
inline constexpr INT8U OS_E_SEM_OVERFLOW      = 51u;
inline constexpr INT8U OS_E_CREATE_IN_ISR     = 60u;
inline constexpr INT8U OS_E_DEL_PLACEHOLDER   = 61u;
inline constexpr INT8U OS_E_DEL_IDLE          = 62u;
inline constexpr INT8U OS_E_DEL_REQUESTED     = 63u;   // OSTaskDelReq(OS_PRIO_CALLER): a request waits
inline constexpr INT8U OS_E_DEL_IN_ISR        = 64u;   // a task or an object deleted at interrupt level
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
#else
#define OS_E_NONE              ((INT8U)0u)
#define OS_E_EVENT_KIND        ((INT8U)1u)
#define OS_E_PEND_IN_ISR       ((INT8U)2u)
#define OS_E_NO_FREE_EVENT     ((INT8U)4u)
#define OS_E_OPT_INVALID       ((INT8U)7u)
#define OS_E_TIMEOUT           ((INT8U)10u)
#define OS_E_PEND_NOT_RUNNING  ((INT8U)12u)
#define OS_E_PEND_LOCKED       ((INT8U)13u)
#define OS_E_PEND_ABORTED      ((INT8U)14u)
#define OS_E_PEND_DELETED      ((INT8U)15u)
#define OS_E_NAME_GET_IN_ISR   ((INT8U)17u)
#define OS_E_NAME_SET_IN_ISR   ((INT8U)18u)
#define OS_E_Q_FULL            ((INT8U)30u)
#define OS_E_Q_EMPTY           ((INT8U)31u)
#define OS_E_Q_NOT_EMPTY       ((INT8U)32u)
#define OS_E_PRIO_TAKEN        ((INT8U)40u)
#define OS_E_PRIO_INVALID      ((INT8U)42u)
#define OS_E_SCHED_LOCKED      ((INT8U)50u)
#define OS_E_SEM_OVERFLOW      ((INT8U)51u)
#define OS_E_CREATE_IN_ISR     ((INT8U)60u)
#define OS_E_DEL_PLACEHOLDER   ((INT8U)61u)
#define OS_E_DEL_IDLE          ((INT8U)62u)
#define OS_E_DEL_REQUESTED     ((INT8U)63u)
#define OS_E_DEL_IN_ISR        ((INT8U)64u)
#define OS_E_PRIO_RESERVED     ((INT8U)65u)
#define OS_E_NO_FREE_TCB       ((INT8U)66u)
#define OS_E_TASK_MISSING      ((INT8U)67u)
#define OS_E_STK_CHECK_OFF     ((INT8U)69u)
#define OS_E_TASK_NOT_SUSPENDED ((INT8U)70u)
#define OS_E_TASK_KERNEL       ((INT8U)71u)
#define OS_E_SUSPEND_NO_TASK   ((INT8U)72u)
#define OS_E_TASK_WAITING      ((INT8U)73u)
#define OS_E_NOT_DELAYED       ((INT8U)80u)
#define OS_E_DELAY_IN_ISR      ((INT8U)85u)
#define OS_E_NO_FREE_PARTITION ((INT8U)90u)
#define OS_E_NO_FREE_BLOCK     ((INT8U)93u)
#define OS_E_PARTITION_FULL    ((INT8U)94u)
#define OS_E_MUTEX_NOT_OWNER   ((INT8U)100u)
#define OS_E_MUTEX_CEILING     ((INT8U)101u)
#define OS_E_MUTEX_OWNED       ((INT8U)102u)
#define OS_E_MUTEX_BUSY        ((INT8U)103u)
#define OS_E_MUTEX_IN_ISR      ((INT8U)104u)
#define OS_E_FLAG_WAIT_TYPE    ((INT8U)111u)
#define OS_E_FLAG_NOT_RDY      ((INT8U)112u)
#define OS_E_FLAG_OPT          ((INT8U)113u)
#define OS_E_TMR_DLY           ((INT8U)130u)
#define OS_E_TMR_PERIOD        ((INT8U)131u)
#define OS_E_TMR_OPT           ((INT8U)132u)
#define OS_E_TMR_NO_FREE       ((INT8U)134u)
#define OS_E_TMR_INACTIVE      ((INT8U)135u)
#define OS_E_TMR_IN_ISR        ((INT8U)139u)
#define OS_E_TMR_STOPPED       ((INT8U)142u)
#endif

// Event kinds (OSEventType; OSFlagType uses OS_EVT_UNUSED for a free group). Kind 1
// exists but no service creates it. Timer records carry OS_EVT_TMR in OSTmrType.
#ifdef __cplusplus
inline constexpr INT8U OS_EVT_UNUSED = 0u;
inline constexpr INT8U OS_EVT_Q      = 2u;   // message queue (event block + OS_Q)
inline constexpr INT8U OS_EVT_SEM    = 3u;
inline constexpr INT8U OS_EVT_MUTEX  = 4u;   // mutual exclusion with a ceiling priority
inline constexpr INT8U OS_EVT_FLAG   = 5u;   // event-flag group (OSFlagType)
inline constexpr INT8U OS_EVT_TMR    = 100u;
#else
#define OS_EVT_UNUSED ((INT8U)0u)
#define OS_EVT_Q      ((INT8U)2u)
#define OS_EVT_SEM    ((INT8U)3u)
#define OS_EVT_MUTEX  ((INT8U)4u)
#define OS_EVT_FLAG   ((INT8U)5u)
#define OS_EVT_TMR    ((INT8U)100u)
#endif

// Task-state bits (OSTCBStat).
#ifdef __cplusplus
inline constexpr INT8U OS_TS_READY     = 0x00u;  // neither waiting nor suspended (may be delayed)
inline constexpr INT8U OS_TS_SEM       = 0x01u;  // waiting on a semaphore
inline constexpr INT8U OS_TS_Q         = 0x04u;  // waiting on a message queue
inline constexpr INT8U OS_TS_MUTEX     = 0x10u;  // waiting on a mutex
inline constexpr INT8U OS_TS_FLAG      = 0x20u;  // waiting on an event-flag group (no event block)
inline constexpr INT8U OS_TS_SUSPENDED = 0x08u;
inline constexpr INT8U OS_TS_PEND_ANY  = 0x37u;  // every wait bit
// What a wait that ends by timeout (or is resumed) keeps of OSTCBStat: 0xC8.
inline constexpr INT8U OS_TS_PEND_CLR  = static_cast<INT8U>(~OS_TS_PEND_ANY);
#else
#define OS_TS_READY     ((INT8U)0x00u)
#define OS_TS_SEM       ((INT8U)0x01u)
#define OS_TS_Q         ((INT8U)0x04u)
#define OS_TS_MUTEX     ((INT8U)0x10u)
#define OS_TS_FLAG      ((INT8U)0x20u)
#define OS_TS_SUSPENDED ((INT8U)0x08u)
#define OS_TS_PEND_ANY  ((INT8U)0x37u)
#define OS_TS_PEND_CLR  ((INT8U)~OS_TS_PEND_ANY)
#endif
static_assert(OS_TS_PEND_CLR == 0xC8u && (OS_TS_PEND_ANY & OS_TS_SUSPENDED) == 0u,
              "a wait's end keeps the suspension and the bits above the wait bits");
static_assert((OS_TS_PEND_ANY & (OS_TS_SEM | OS_TS_Q | OS_TS_MUTEX | OS_TS_FLAG)) ==
                  (OS_TS_SEM | OS_TS_Q | OS_TS_MUTEX | OS_TS_FLAG),
              "a timeout ends every kind of wait");

// Pend outcomes (OSTCBStatPend).
#ifdef __cplusplus
inline constexpr INT8U OS_PEND_OK      = 0u;
inline constexpr INT8U OS_PEND_TIMEOUT = 1u;
inline constexpr INT8U OS_PEND_ABORT   = 2u;   // the wait was aborted (OSSemPendAbort, ...)
inline constexpr INT8U OS_PEND_DEL     = 3u;   // the object waited on was deleted
#else
#define OS_PEND_OK      ((INT8U)0u)
#define OS_PEND_TIMEOUT ((INT8U)1u)
#define OS_PEND_ABORT   ((INT8U)2u)
#define OS_PEND_DEL     ((INT8U)3u)
#endif

// Options of the object deletes (OSSemDel, OSQDel, OSFlagDel): only when no task waits, or
// always, every waiter readied with OS_PEND_DEL.
#ifdef __cplusplus
inline constexpr INT8U OS_DEL_NO_PEND = 0u;
inline constexpr INT8U OS_DEL_ALWAYS  = 1u;
#else
#define OS_DEL_NO_PEND ((INT8U)0u)
#define OS_DEL_ALWAYS  ((INT8U)1u)
#endif

// Options of the pend aborts (OSSemPendAbort, OSQPendAbort, OSFlagPendAbort): the most
// urgent waiter, or every one.
#ifdef __cplusplus
inline constexpr INT8U OS_PEND_OPT_NONE      = 0u;
inline constexpr INT8U OS_PEND_OPT_BROADCAST = 1u;
#else
#define OS_PEND_OPT_NONE      ((INT8U)0u)
#define OS_PEND_OPT_BROADCAST ((INT8U)1u)
#endif

// Task-create options (OSTCBOpt). STK_CLEAR is honoured only together with STK_CHECK.
#ifdef __cplusplus
inline constexpr INT16U OS_TOPT_STK_CHECK = 0x0001u;
inline constexpr INT16U OS_TOPT_STK_CLEAR = 0x0002u;
#else
#define OS_TOPT_STK_CHECK ((INT16U)0x0001u)
#define OS_TOPT_STK_CLEAR ((INT16U)0x0002u)
#endif

// Priority argument naming the calling task.
#ifdef __cplusplus
inline constexpr INT8U OS_PRIO_CALLER = 0xFFu;
#else
#define OS_PRIO_CALLER ((INT8U)0xFFu)
#endif

// Tick-step states (OSTickStepState). Other values run like OS_STEP_FREE and are reset.
#ifdef __cplusplus
inline constexpr INT8U OS_STEP_FREE = 0u;  // every tick is processed
inline constexpr INT8U OS_STEP_HELD = 1u;  // OSTime advances, delays do not count down
inline constexpr INT8U OS_STEP_ONE  = 2u;  // process the next tick, then hold
#else
#define OS_STEP_FREE ((INT8U)0u)
#define OS_STEP_HELD ((INT8U)1u)
#define OS_STEP_ONE  ((INT8U)2u)
#endif

// ---------------------------------------------------------------------------------------
// Control blocks
// ---------------------------------------------------------------------------------------
typedef struct os_event OS_EVENT;
typedef struct os_tcb   OS_TCB;
typedef struct os_flag_node OS_FLAG_NODE;  // defined with the flag pools (os_flag.h)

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
  // The first of the mutexes this task owns that tasks wait on: 1 + its index in
  // OSEventTbl, 0 for none; each mutex links the next (os_mutex_prio.h). In the padding too.
  INT8U         OSTCBMutexHeld;
  INT32U        OSTCBDly;           // ticks left of a delay or timeout; 0 none
  INT8U         OSTCBStat;          // task-state bits
  INT8U         OSTCBStatPend;      // outcome of the last wait
  INT8U         OSTCBPrio;          // 0..63
  INT8U         OSTCBX;             // prio & 7
  INT8U         OSTCBY;             // prio >> 3
  OS_PRIO       OSTCBBitX;          // 1 << OSTCBX
  OS_PRIO       OSTCBBitY;          // 1 << OSTCBY
  INT8U         OSTCBDelReq;        // another task asked this one to delete itself (OSTaskDelReq)
  INT32U        OSTCBCtxSwCtr;      // switches to this task
  INT32U        OSTCBCyclesTot;
  INT32U        OSTCBCyclesStart;
  OS_STK       *OSTCBStkBase;       // one past the highest entry, set by the stack check
  INT32U        OSTCBStkUsed;       // entries in use at the last stack check
  const char   *OSTCBTaskName;      // caller-owned name, never copied
  INT32U        OSTCBRegTbl[OS_CONF_TASK_REG_SLOTS];
  // What a task create called by this task holds while it is under way (os_kernel.h),
  // so that deleting this task in the middle of it gives everything back.
  OS_TCB       *OSTCBCreateTCB;     // the TCB taken for the new task, not yet published
  INT8U         OSTCBCreatePrio;    // the priority reserved for it
  INT8U         OSTCBCreateStep;    // how far it has come: OS_CREATE_NONE when none is
  // The list of counting tasks (OSTCBDlyList): the next one, and the link that points at
  // this TCB (null while off the list).
  OS_TCB       *OSTCBDlyNext;
  OS_TCB      **OSTCBDlyLink;
};
static_assert(offsetof(OS_TCB, OSTCBStkPtr) == 0, "the context switch reads the TCB at offset 0");
static_assert(sizeof(void *) != 4u || offsetof(OS_TCB, OSTCBDly) == offsetof(OS_TCB, OSTCBFlagsRdy) + 4u,
              "OSTCBMutexRaise and OSTCBMutexHeld fill the padding after OSTCBFlagsRdy");

struct os_event {
  INT8U    OSEventType;                      // event kind; OS_EVT_UNUSED while free
  void    *OSEventPtr;                       // next free block while free; null for a semaphore; a mutex's owner
  INT16U   OSEventCnt;                       // semaphore count
  OS_PRIO  OSEventGrp;                       // rows of OSEventTbl that are non-zero
  OS_PRIO  OSEventTbl[OS_EVENT_TBL_SIZE];    // wait bitmap, laid out like the ready bitmap
  const char *OSEventName;                   // caller-owned name, never copied
};

// Result of the stack check, in OS_STK entries: OSFree + OSUsed = stack size.
typedef struct OS_STK_DATA {
  INT32U OSFree;
  INT32U OSUsed;
} OS_STK_DATA;

// The placeholder that reserves a priority in OSTCBPrioTbl while its task is being
// created: the pointer value 1, never a real TCB. Converts to OS_TCB * wherever one is
// expected, so `OSTCBPrioTbl[p] = OS_TCB_PLACEHOLDER` and `ptcb == OS_TCB_PLACEHOLDER` work.
#ifdef __cplusplus
struct OS_TCB_Placeholder {
  operator OS_TCB *() const { return reinterpret_cast<OS_TCB *>(uintptr_t{1}); }
};
inline constexpr OS_TCB_Placeholder OS_TCB_PLACEHOLDER{};
#else
#define OS_TCB_PLACEHOLDER ((OS_TCB *)(uintptr_t)1u)
#endif


// ---------------------------------------------------------------------------------------
// Priority resolution table: OSUnMapTbl[v] is the number of the least significant set bit
// of v (0 for v = 0). Two look-ups give the most urgent priority of a bitmap. Built and
// checked at compile time in C++; C sees the same table as an array.
// ---------------------------------------------------------------------------------------
#ifdef __cplusplus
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
static_assert(sizeof(OSUnMapTbl) == 256u, "laid out as C's array");
#else
extern const INT8U OSUnMapTbl[256];
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------------------
// Globals of the core (os_core.cpp). Zero after reset; OSInit sets them again, all but
// OSCPUUsage and OSTickStepState.
// ---------------------------------------------------------------------------------------
extern OS_TCB          *OSTCBCur;           // running task
extern OS_TCB          *OSTCBHighRdy;       // incoming task of the switch (PendSV)
extern INT8U            OSPrioCur;
extern INT8U            OSPrioHighRdy;
extern OS_PRIO          OSRdyGrp;
extern OS_PRIO          OSRdyTbl[OS_RDY_TBL_SIZE];
extern INT8U            OSIntNesting;
extern INT8U            OSLockNesting;
extern BOOLEAN          OSRunning;
extern volatile INT32U  OSTime;
extern INT32U           OSCtxSwCtr;         // context switches since OSInit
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
extern OS_TCB          *OSTCBDlyList;       // tasks that count down a delay or timeout
extern OS_TCB          *OSTCBPrioTbl[OS_PRIO_COUNT];

extern OS_STK           OSTaskIdleStk[OS_CONF_SYS_STK_SIZE];
extern OS_STK           OSTaskStatStk[OS_CONF_SYS_STK_SIZE];

// ---------------------------------------------------------------------------------------
// Initialisation and start, scheduler lock, interrupt nesting, event names (os_core.cpp)
// ---------------------------------------------------------------------------------------
void  OSInit(void);
void  OSStart(void);
void  OSIntEnter(void);
void  OSIntExit(void);
void  OSSchedLock(void);
void  OSSchedUnlock(void);
void  OSEventNameSet(OS_EVENT *pevent, const char *pname, INT8U *perr);

// ---------------------------------------------------------------------------------------
// Clock tick and time services (os_time.cpp)
// ---------------------------------------------------------------------------------------
void  OSTimeTick(void);
void  OSTimeDly(INT32U ticks);
INT8U OSTimeDlyHMSM(INT8U hours, INT8U minutes, INT8U seconds, INT16U ms);
INT8U OSTimeDlyResume(INT8U prio);
CPU_NODISCARD INT32U OSTimeGet(void);
void  OSTimeSet(INT32U ticks);

// ---------------------------------------------------------------------------------------
// Task management (os_task.cpp)
// ---------------------------------------------------------------------------------------
INT8U OSTaskCreate(void (*task)(void *p_arg), void *p_arg, OS_STK *ptos, INT8U prio);
INT8U OSTaskCreateExt(void (*task)(void *p_arg), void *p_arg, OS_STK *ptos, INT8U prio, INT16U id,
                      OS_STK *pbos, INT32U stk_size, void *pext, INT16U opt);
INT8U OSTaskDel(INT8U prio);
INT8U OSTaskSuspend(INT8U prio);
void  OSTaskNameSet(INT8U prio, const char *pname, INT8U *perr);
INT8U OSTaskStkChk(INT8U prio, OS_STK_DATA *p_stk_data);

// Resume, priority change, query and delete request (os_task_resume.cpp, os_task_prio.cpp,
// os_task_query.cpp, os_task_delreq.cpp). Task or interrupt level.
INT8U OSTaskResume(INT8U prio);
INT8U OSTaskChangePrio(INT8U oldprio, INT8U newprio);
INT8U OSTaskQuery(INT8U prio, OS_TCB *p_task_data);
INT8U OSTaskDelReq(INT8U prio);

#ifdef __cplusplus
}  // extern "C"
#endif

// OSIntEnter's steps in place, for kernel-aware handlers that want to save the call (the
// routine itself stays exported).
// OSRunning is 0 or 1, so the count rises by it: by one once multitasking runs, not at all
// before; and it stops at 255.
static inline void OSIntEnterInline(void) {
  const unsigned nesting = OSIntNesting + OSRunning;
  if (nesting <= 255u) {
    OSIntNesting = (INT8U)nesting;
  }
}

// ---------------------------------------------------------------------------------------
// Services of the other kernel modules
// ---------------------------------------------------------------------------------------
#include "os_sem.h"
#include "os_mutex.h"
#include "os_tmr.h"
#include "os_mem.h"
#include "os_flag.h"
#include "os_q.h"
