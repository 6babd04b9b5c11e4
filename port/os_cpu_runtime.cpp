// Per-task run time, counted at every switch on a time base of SysTick's period count and
// its counter, which the chip and the emulator both have (the core's cycle counter is not
// modelled by the emulator). Built into every port; called only with TEZMO_TASK_RUNTIME.
#include "os_cpu_runtime.h"

#include "cpu_reg.h"
#include "os_kernel.h"

namespace {
inline constexpr cpu_reg::Addr kSysTickReload  = 0xE000E014u;
inline constexpr cpu_reg::Addr kSysTickCurrent = 0xE000E018u;
inline constexpr cpu_reg::Addr kIcsr           = 0xE000ED04u;
inline constexpr std::uint32_t kIcsrPendStSet  = 1u << 26;  // SysTick pending
}  // namespace

extern "C" {

#if defined(TEZMO_TASK_RUNTIME)
const bool OS_CPU_TaskRunTimeOn = true;
#else
const bool OS_CPU_TaskRunTimeOn = false;
#endif

// Run time per priority (a task is named by its priority), the time of the last switch,
// and the SysTick periods counted by the tick handler.
CPU_INT64U OS_CPU_RunTime[OS_PRIO_COUNT];
CPU_INT64U OS_CPU_RunTimeLast;
std::uint32_t OS_CPU_RunTimePeriods;

// Interrupts masked. A period that has ended but whose tick is still pending is counted
// here, with the counter read again after the wrap so that both agree.
static CPU_INT64U now_masked() {
  const std::uint32_t reload = cpu_reg::rd32(kSysTickReload);
  std::uint32_t periods = OS_CPU_RunTimePeriods;
  std::uint32_t current = cpu_reg::rd32(kSysTickCurrent);
  if ((cpu_reg::rd32(kIcsr) & kIcsrPendStSet) != 0u) {
    current = cpu_reg::rd32(kSysTickCurrent);
    ++periods;
  }
  return CPU_INT64U{periods} * (reload + 1u) + (reload - current);
}

CPU_INT64U OS_CPU_RunTimeNow(void) {
  OS_CriticalSection cs;
  return now_masked();
}

CPU_INT64U OS_CPU_TaskRunTime(CPU_INT08U prio) {
  if (!OS_CPU_TaskRunTimeOn || prio >= OS_PRIO_COUNT) {
    return 0u;
  }
  OS_CriticalSection cs;
  CPU_INT64U t = OS_CPU_RunTime[prio];
  if (OSRunning && prio == OSPrioCur) {
    // A handler that preempted the tick handler before it counted its period reads the
    // time one period short: the current slice then counts as empty, never negative.
    const CPU_INT64U now = now_masked();
    t += now > OS_CPU_RunTimeLast ? now - OS_CPU_RunTimeLast : 0u;
  }
  return t;
}

// PendSV, interrupts masked, OSPrioCur still the outgoing task. The first switch starts
// the count: before it no task ran.
void OS_CPU_RunTimeSwitch(void) {
  const CPU_INT64U now = now_masked();
  if (OS_CPU_RunTimeLast != 0u) {
    OS_CPU_RunTime[OSPrioCur] += now - OS_CPU_RunTimeLast;
  }
  OS_CPU_RunTimeLast = now;
}

void OS_CPU_RunTimeCreate(CPU_INT08U prio) { OS_CPU_RunTime[prio] = 0u; }

// The tickless idle sleeps through ticks with a longer period loaded, but only with
// interrupts masked: by the time a switch can read the time base again it has put the tick
// period and its phase back and counts here the periods it slept through.
void OS_CPU_RunTimeTicks(CPU_INT32U periods) { OS_CPU_RunTimePeriods += periods; }

}  // extern "C"
