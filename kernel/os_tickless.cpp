// Tickless idle, the kernel's side: the earliest wake-up from the counting tasks' delays and
// wait timeouts and the timer task's next signal, and the ticks slept through, counted at once.
#include "os_kernel.h"
#include "os_tickless.h"

extern "C" INT32U OS_TicklessTicks(INT32U clocks_per_tick) {
  if (OSTickStepState != OS_STEP_FREE) {
    return 1u;  // a debugger steps or holds the tick: every tick comes as usual
  }
  INT32U ticks = OS_CPU_TmrSignalTicks();
  const INT32U limit = OS_TicklessLimit(clocks_per_tick);
  if (limit < ticks) {
    ticks = limit;
  }
  for (const OS_TCB *ptcb = OSTCBDlyList; ptcb != nullptr; ptcb = ptcb->OSTCBDlyNext) {
    const INT32U dly = ptcb->OSTCBDly;
    if (dly != 0u && dly < ticks) {
      ticks = dly;
    }
  }
  return ticks;
}

extern "C" void OS_TicklessAnnounce(INT32U ticks) {
  OS_CPU_TmrTicksSkip(ticks);
  OSTime = OSTime + ticks;
  for (OS_TCB *ptcb = OSTCBDlyList; ptcb != nullptr; ptcb = ptcb->OSTCBDlyNext) {
    if (ptcb->OSTCBDly != 0u) {
      ptcb->OSTCBDly -= ticks;
    }
  }
}
