// Tickless idle, the kernel's side: how many ticks the idle task may sleep through, and
// the ticks that passed meanwhile, counted in one step. Used by the port's idle sleep.
#pragma once

#include "os.h"

extern "C" {
// Ticks from now to the earliest wake-up: the shortest delay or wait timeout and the
// timer task's next signal, at most what SysTick's 24-bit counter holds at
// `clocks_per_tick` (the first tick ends the period in progress, the rest one long
// period). 1 when the next tick must come as usual (tick stepping held or stepping).
// Caller holds a critical section.
INT32U OS_TicklessTicks(INT32U clocks_per_tick);

// Counts `ticks` ticks that passed without their interrupt, as that many OSTimeTick calls
// would (less their application hook): OSTime, every delay and wait timeout, the timer
// divider. Fewer ticks than OS_TicklessTicks allowed, so none of them ends a delay.
// Caller holds a critical section.
void OS_TicklessAnnounce(INT32U ticks);
}

// The longest sleep in ticks at `clocks_per_tick` (1 to 2^24): the rest of the tick in
// progress, then at most 2^24 clocks of SysTick's counter.
constexpr INT32U OS_TicklessLimit(INT32U clocks_per_tick) {
  return 1u + (INT32U{1} << 24) / clocks_per_tick;
}
