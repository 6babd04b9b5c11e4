// Tickless idle, the kernel's side: the earliest wake-up from every task's delay or wait
// timeout and the timer task's next signal, and the ticks slept through, counted at once.
#include "os.h"
#include "os_hot.h"
#include "os_tickless.h"

// This module reaches the hot globals through their record (os.h).
using os_hot::hot;

extern "C" INT32U OS_TicklessTicks(INT32U clocks_per_tick) {
  if (hot.OSTickStepState != OS_STEP_FREE) {
    return 1u;  // a debugger steps or holds the tick: every tick comes as usual
  }
  INT32U ticks = OS_CPU_TmrSignalTicks();
  const INT32U limit = OS_TicklessLimit(clocks_per_tick);
  if (limit < ticks) {
    ticks = limit;
  }
  const OS_TCB *const idle = hot.OSTCBPrioTbl[OS_CONF_IDLE_PRIO];
  for (const OS_TCB *ptcb = hot.OSTCBList; ptcb != idle; ptcb = ptcb->OSTCBNext) {
    const INT32U dly = ptcb->OSTCBDly;
    if (dly != 0u && dly < ticks) {
      ticks = dly;
    }
  }
  return ticks;
}

extern "C" void OS_TicklessAnnounce(INT32U ticks) {
  OS_CPU_TmrTicksSkip(ticks);
  hot.OSTime = hot.OSTime + ticks;
  const OS_TCB *const idle = hot.OSTCBPrioTbl[OS_CONF_IDLE_PRIO];
  for (OS_TCB *ptcb = hot.OSTCBList; ptcb != idle; ptcb = ptcb->OSTCBNext) {
    if (ptcb->OSTCBDly != 0u) {
      ptcb->OSTCBDly -= ticks;
    }
  }
}
