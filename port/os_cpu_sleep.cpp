// Cortex-M4 port, the idle task's sleep: wait for an interrupt with interrupts masked and
// count the SysTick clocks spent waiting; with TEZMO_TICKLESS, sleep across the ticks that
// nothing waits for and count them afterwards in one step. Board build only (the host port
// has its own).
#include "cpu.h"
#include "cpu_reg.h"
#include "os.h"
#include "os_cpu_runtime.h"
#include "os_tickless.h"

using cpu_reg::rd32;
using cpu_reg::wr32;

extern "C" {
volatile INT8U OS_CPU_IdleAwake;

#if defined(TEZMO_TICKLESS)
const bool OS_CPU_TicklessOn = true;
#else
const bool OS_CPU_TicklessOn = false;
#endif
}

namespace {

inline constexpr cpu_reg::Addr kStReload  = 0xE000E014u;
inline constexpr cpu_reg::Addr kStCurrent = 0xE000E018u;
inline constexpr cpu_reg::Addr kIcsr      = 0xE000ED04u;
inline constexpr CPU_INT32U kIcsrVectPending = 0x1FFu << 12;  // number of the pending exception
inline constexpr CPU_INT32U kIcsrPendStSet   = 1u << 26;      // SysTick pending
inline constexpr CPU_INT32U kIcsrPendStClr   = 1u << 25;

// Interrupts masked: returns once an interrupt is pending, without taking it. Asleep in
// wfi, or awake and polling while the application asks for it (OS_CPU_IdleAwake).
inline void wait_for_interrupt() {
  if (OS_CPU_IdleAwake == 0u) {
    CPU_WaitForInt();
    return;
  }
  while ((rd32(kIcsr) & kIcsrVectPending) == 0u) {
  }
}

// Clocks from `before` to `after`, two readings of the counter counting down with
// `period`, at most one wrap apart (a wrap pends SysTick, which ends every wait).
inline INT32U clocks_between(INT32U before, INT32U after, INT32U period) {
  return before >= after ? before - after : before + period - after;
}

// One wait for an interrupt, timed.
inline INT32U sleep_one(INT32U period) {
  const INT32U before = rd32(kStCurrent);
  wait_for_interrupt();
  return clocks_between(before, rd32(kStCurrent), period);
}

#if defined(TEZMO_TICKLESS)
inline bool systick_pending() { return (rd32(kIcsr) & kIcsrPendStSet) != 0u; }

// Clocks that a reprogramming step takes at most from its reading of the counter to its
// last write: the counter is never reprogrammed closer than this to a wrap.
inline constexpr INT32U kMargin = 1024u;
#endif

}  // namespace

extern "C" {

#if !defined(TEZMO_TICKLESS)

INT32U OS_CPU_IdleSleep(void) { return sleep_one(rd32(kStReload) + 1u); }

#else

// Called by the idle task with interrupts masked. The tick period in progress ends as
// usual; if no task's delay, no wait timeout and no timer signal falls due within n ticks
// (n >= 2), its wrap loads a long period that ends exactly on the n-th tick, so that tick
// comes as an ordinary SysTick interrupt and the n - 1 before it are counted at the wake.
// The counter is never stopped and never written on that path: no clock is lost, however
// long the run. Woken early by another interrupt, the idle counts the ticks that passed,
// and restarts the counter so that the next wrap falls on the next tick of the old phase.
INT32U OS_CPU_IdleSleep(void) {
  const INT32U period = rd32(kStReload) + 1u;
  const INT32U c0 = rd32(kStCurrent);
  const INT32U n = OS_TicklessTicks(period);
  if (n < 2u || c0 < kMargin || systick_pending()) {
    return sleep_one(period);
  }
  const INT32U lng = (n - 1u) * period;  // ticks 2 to n; at most 2^24 clocks
  wr32(kStReload, lng - 1u);
  wait_for_interrupt();
  if (!systick_pending()) {
    // Woken before the first tick: the tick period again for the next wrap. That wrap may
    // have come just before this write (then it loaded the long period).
    wr32(kStReload, period - 1u);
    const INT32U c1 = rd32(kStCurrent);
    if (c1 < period) {
      return clocks_between(c0, c1, period);
    }
  }
  // The first tick has passed, unseen: the long period runs, and after it the ticks again.
  wr32(kIcsr, kIcsrPendStClr);
  wr32(kStReload, period - 1u);
  wait_for_interrupt();
  INT32U c2 = rd32(kStCurrent);
  if (!systick_pending() && c2 < kMargin) {
    // Too close to the n-th tick to restart the counter before it: wait for that tick.
    while (!systick_pending()) {
    }
    c2 = rd32(kStCurrent);
  }
  if (systick_pending()) {
    // The n-th tick is due; its interrupt counts it, the n - 1 before it are counted here.
    OS_TicklessAnnounce(n - 1u);
#if defined(TEZMO_TASK_RUNTIME)
    OS_CPU_RunTimeTicks(n - 1u);  // the run-time base's periods (os_cpu_runtime.cpp)
#endif
    return c0 + lng + period - rd32(kStCurrent);
  }
  // Woken early, c2 clocks before the long period's end: it began lng - 1 - c2 clocks ago.
  const INT32U into = lng - 1u - c2;
  INT32U passed = 1u + into / period;  // the first tick and those within the long period
  INT32U to_next = period - into % period;
  if (to_next < kMargin) {
    // The next tick would fall within the restart: wait for it (at most kMargin clocks;
    // the counter reads c2 - to_next then, at least 1), count it, restart for the one after.
    const INT32U tick_at = c2 - to_next;
    while (rd32(kStCurrent) > tick_at) {
    }
    ++passed;
    to_next += period;
  }
  OS_CPU_SysTickRestart(c2 - to_next, period);
  OS_TicklessAnnounce(passed);
#if defined(TEZMO_TASK_RUNTIME)
  OS_CPU_RunTimeTicks(passed);
#endif
  return c0 + lng - c2;
}

#endif

}  // extern "C"
