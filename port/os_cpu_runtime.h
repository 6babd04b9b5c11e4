// Per-task run time (build option TEZMO_TASK_RUNTIME): every switch charges the outgoing
// task with the time since the previous switch, in SysTick clocks (core clocks on the chip).
#pragma once

#include "cpu.h"

#ifdef __cplusplus
extern "C" {
#endif
// True when the port counts run time; otherwise every count reads 0.
extern const bool OS_CPU_TaskRunTimeOn;
// SysTick clocks the task at prio has run since it was created, its current slice included
// (handlers that interrupted it count as its time). Any context.
CPU_INT64U OS_CPU_TaskRunTime(CPU_INT08U prio);
// The time base: SysTick clocks since the tick started, from the tick count and the
// counter's value. Any context; it masks interrupts for a few instructions.
CPU_INT64U OS_CPU_RunTimeNow(void);

// The port's calls, with the option on: the switch hook, the task-create hook, and the
// periods that passed (the SysTick handler: one; the tickless idle: those slept through).
void OS_CPU_RunTimeSwitch(void);
void OS_CPU_RunTimeCreate(CPU_INT08U prio);
void OS_CPU_RunTimeTicks(CPU_INT32U periods);
#ifdef __cplusplus
}
#endif
