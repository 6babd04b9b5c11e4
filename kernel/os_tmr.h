// Software timers: a pool of timer records, an eight-spoke wheel and the timer task that
// advances the timer clock once per signal from the tick hook and expires due timers, and
// the services that create, start, stop, delete and query timers.
#pragma once

#include "os.h"

// OSTmrOpt: a periodic timer is re-armed after each expiry; any other value is one-shot.
#ifdef __cplusplus
inline constexpr INT8U OS_TMRO_ONE_SHOT = 1u;
inline constexpr INT8U OS_TMRO_PERIODIC = 2u;
#else
#define OS_TMRO_ONE_SHOT ((INT8U)1u)
#define OS_TMRO_PERIODIC ((INT8U)2u)
#endif

// OSTmrState.
#ifdef __cplusplus
inline constexpr INT8U OS_TMRS_UNUSED    = 0u;  // free record
inline constexpr INT8U OS_TMRS_STOPPED   = 1u;  // in use, not on the wheel
inline constexpr INT8U OS_TMRS_COMPLETED = 2u;  // one-shot timer has expired
inline constexpr INT8U OS_TMRS_RUNNING   = 3u;  // linked on a spoke
#else
#define OS_TMRS_UNUSED    ((INT8U)0u)
#define OS_TMRS_STOPPED   ((INT8U)1u)
#define OS_TMRS_COMPLETED ((INT8U)2u)
#define OS_TMRS_RUNNING   ((INT8U)3u)
#endif

// Callback on expiry: the timer record, then the callback argument.
typedef void (*OS_TMR_CALLBACK)(void *ptmr, void *parg);

struct os_tmr {
  INT8U           OSTmrType;         // OS_EVT_TMR
  OS_TMR_CALLBACK OSTmrCallback;     // called on expiry, or null
  void           *OSTmrCallbackArg;  // second argument of the callback
  void           *OSTmrNext;         // next record: free list or spoke
  void           *OSTmrPrev;         // previous record on the spoke; null for the first
  INT32U          OSTmrMatch;        // OSTmrTime at which the timer expires
  INT32U          OSTmrDly;          // timer ticks before the first expiry; 0: use the period
  INT32U          OSTmrPeriod;       // period in timer ticks
  const char     *OSTmrName;         // caller-owned, never copied; "?" until named
  INT8U           OSTmrOpt;          // OS_TMRO_PERIODIC or one-shot
  INT8U           OSTmrState;        // OS_TMRS_*
};
typedef struct os_tmr OS_TMR;

struct os_tmr_wheel {
  OS_TMR *OSTmrFirst;    // most recently linked timer of the spoke, or null
  INT16U  OSTmrEntries;  // timers on the spoke
};
typedef struct os_tmr_wheel OS_TMR_WHEEL;

// A timer linked at OSTmrMatch sits on spoke OSTmrMatch % OS_CONF_TMR_SPOKES. The wheel only
// stays consistent across the wrap of the 32-bit timer clock if the spoke count divides 2^32.
static_assert(OS_CONF_TMR_SPOKES != 0u && (OS_CONF_TMR_SPOKES & (OS_CONF_TMR_SPOKES - 1u)) == 0u,
              "the spoke count must be a power of two");

// Layouts on the 32-bit target, as a debugger reads them.
static_assert(sizeof(void *) != 4 || (sizeof(OS_TMR) == 40 && sizeof(OS_TMR_WHEEL) == 8),
              "layouts on the 32-bit target, as a debugger reads them");

#ifdef __cplusplus
extern "C" {
#endif
extern OS_TMR        OSTmrTbl[OS_CONF_TMR_POOL];
extern OS_TMR_WHEEL  OSTmrWheelTbl[OS_CONF_TMR_SPOKES];
extern OS_TMR       *OSTmrFreeList;
extern INT16U        OSTmrFree;
extern INT16U        OSTmrUsed;
extern INT32U        OSTmrTime;
extern OS_EVENT     *OSTmrSem;        // "Tezmo TmrLock", count 1
extern OS_EVENT     *OSTmrSemSignal;  // "Tezmo TmrSignal", pending timer ticks
extern OS_STK        OSTmrTaskStk[OS_CONF_SYS_STK_SIZE];

// Signals the timer task one timer tick (the port's tick hook, every 100th clock tick).
INT8U OSTmrSignal(void);
#ifdef __cplusplus
}
#endif

// Timer ticks per second: the tick hook signals the timer task on every 100th clock tick.
#ifdef __cplusplus
inline constexpr INT32U OS_TMR_TICKS_PER_SEC = OS_CONF_TICK_HZ / 100u;
#else
#define OS_TMR_TICKS_PER_SEC ((INT32U)(OS_CONF_TICK_HZ / 100u))
#endif

// Timer services, all at task level (a timer callback counts as task level: it runs in the
// timer task). Durations are in timer ticks. A timer started between two timer ticks
// counts the next one as its first, so `dly` timer ticks last between dly - 1 and dly
// periods of the timer clock.
#ifdef __cplusplus
extern "C" {
#endif
// A stopped timer: one-shot (OS_TMRO_ONE_SHOT: expires `dly` timer ticks after each start,
// dly > 0) or periodic (OS_TMRO_PERIODIC: first after `dly`, or after `period` when dly is
// 0, then every `period` > 0, each counted from the previous expiry, so it never drifts).
// On expiry the timer task calls callback(timer, callback_arg) with the scheduler locked;
// the callback may be null. Null with a code when refused or when the pool is exhausted.
CPU_NODISCARD OS_TMR *OSTmrCreate(INT32U dly, INT32U period, INT8U opt,
                                  OS_TMR_CALLBACK callback, void *callback_arg, INT8U *perr);
// Starts the timer from now; a running one is restarted.
INT8U OSTmrStart(OS_TMR *ptmr);
// Stops a running timer; OS_E_TMR_STOPPED (nothing changed) for one that is not running.
INT8U OSTmrStop(OS_TMR *ptmr);
// Stops the timer if it runs and gives its record back to the pool.
INT8U OSTmrDel(OS_TMR *ptmr);
// Timer ticks until the next expiry of a running timer; what a start would give a stopped
// one; 0 for a completed one-shot timer.
INT32U OSTmrRemainGet(OS_TMR *ptmr, INT8U *perr);
// OS_TMRS_STOPPED, OS_TMRS_RUNNING or OS_TMRS_COMPLETED (OS_TMRS_UNUSED for a free record,
// with OS_E_TMR_INACTIVE).
INT8U OSTmrStateGet(OS_TMR *ptmr, INT8U *perr);
// Like OSEventNameSet: the name is never copied.
void OSTmrNameSet(OS_TMR *ptmr, const char *pname, INT8U *perr);
#ifdef __cplusplus
}
#endif
