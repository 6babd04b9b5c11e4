// Cortex-M4 port, the part written in C++: the exception stack, the kernel hooks (each
// forwards to its application hook), the timer divider in the tick hook, the SysTick
// handler and a direct SysTick set-up routine. Shared by the board and the host build, so
// it contains no assembly.
#include <cstddef>

#include "app_hooks.h"
#include "cpu.h"
#include "cpu_reg.h"
#include "os_cpu_runtime.h"
#include "os_kernel.h"

// The context switch reads and writes the saved stack pointer at the TCB's own address.
static_assert(offsetof(OS_TCB, OSTCBStkPtr) == 0, "OSTCBStkPtr must be the first member of OS_TCB");
static_assert(sizeof(OS_STK) == 4 && sizeof(OS_CPU_SR) == 4);
#if defined(TEZMO_BOARD)
// With the stack guard, the switch reads the incoming task's stack bottom at this offset.
static_assert(offsetof(OS_TCB, OSTCBStkBottom) == 8, "TCB_STK_BOTTOM in os_cpu_a.S");
static_assert(offsetof(OS_TCB, OSTCBPrio) == 54, "TCB_PRIO in os_cpu_a.S");
static_assert(offsetof(OS_TCB, OSTCBCtxSwCtr) == 60, "TCB_CTX_SW_CTR in os_cpu_a.S");
#endif

namespace {

// Ticks between two software-timer signals.
inline constexpr INT16U kTmrTicksPerSignal = 100u;

// SysTick and system-handler priority registers of the Cortex-M4 system control space.
inline constexpr cpu_reg::Addr kSysTickCtrl   = 0xE000E010u;
inline constexpr cpu_reg::Addr kSysTickReload = 0xE000E014u;
inline constexpr cpu_reg::Addr kSysTickCurrent = 0xE000E018u;
inline constexpr cpu_reg::Addr kSysPri3       = 0xE000ED20u;
inline constexpr CPU_INT32U kSysTickEnable    = 1u << 0;
inline constexpr CPU_INT32U kSysTickIntEn     = 1u << 1;
inline constexpr CPU_INT32U kSysTickClkCore   = 1u << 2;
inline constexpr CPU_INT32U kSysPri3TickField = 0xFFu << 24;

}  // namespace

extern "C" {
// The exception stack: 8-byte aligned, as the stack pointer must be at every call, so its
// end is a valid stack top as it is; os_cpu_a.S also takes that end as a link-time
// constant (EXCEPT_STK_TOP).
alignas(8) OS_STK OS_CPU_ExceptStk[128];
OS_STK *OS_CPU_ExceptStkBase;
}  // extern "C"
static_assert(sizeof(OS_CPU_ExceptStk) == 512u, "EXCEPT_STK_BYTES in os_cpu_a.S");

extern "C" {
INT16U OSTmrCtr;  // ticks to the next timer signal, 100..1; only this module uses it

#if defined(TEZMO_STACK_GUARD)
const bool OS_CPU_StkGuardOn = true;
#else
const bool OS_CPU_StkGuardOn = false;
#endif
}  // extern "C"

extern "C" {

[[gnu::cold]] void OSInitHookBegin(void) {
  OS_CPU_ExceptStkBase = OS_CPU_ExceptStk + 128;
  OSTmrCtr = kTmrTicksPerSignal;
  OS_MemClr(reinterpret_cast<INT8U *>(OS_CPU_ExceptStk), sizeof OS_CPU_ExceptStk);
}

void OSInitHookEnd(void) {}

void OSTCBInitHook(OS_TCB *ptcb) { App_TCBInitHook(ptcb); }
void OSTaskCreateHook(OS_TCB *ptcb) {
#if defined(TEZMO_TASK_RUNTIME)
  OS_CPU_RunTimeCreate(ptcb->OSTCBPrio);
#endif
  App_TaskCreateHook(ptcb);
}
void OSTaskDelHook(OS_TCB *ptcb) { App_TaskDelHook(ptcb); }
void OSTaskReturnHook(OS_TCB *ptcb) { App_TaskReturnHook(ptcb); }
void OSTaskIdleHook(void) { App_TaskIdleHook(); }
void OSTaskStatHook(void) { App_TaskStatHook(); }
void OSTaskSwHook(void) {
#if defined(TEZMO_TASK_RUNTIME)
  OS_CPU_RunTimeSwitch();  // os_cpu_runtime.cpp
#endif
  App_TaskSwHook();
}

// First thing on every tick, at interrupt level. Every 100th tick wakes the timer task:
// the count runs down to the next signal, so the tick only tests it for 0.
void OSTimeTickHook(void) {
  App_TimeTickHook();
  const INT16U left = static_cast<INT16U>(OSTmrCtr - 1u);
  if (left != 0u) {
    OSTmrCtr = left;
    return;
  }
  OSTmrCtr = kTmrTicksPerSignal;
  (void)OSTmrSignal();  // an overflowing timer-tick count has nowhere to be reported
}

INT32U OS_CPU_TmrSignalTicks(void) { return OSTmrCtr; }

void OS_CPU_TmrTicksSkip(INT32U ticks) {
  OSTmrCtr = static_cast<INT16U>(OSTmrCtr - ticks);
}

// SysTick: nothing to acknowledge. The nesting count is raised without masking, as
// OSIntEnter does: a handler that preempts the increment leaves the count as it found it.
void OS_CPU_SysTickHandler(void) {
  OSIntNesting = static_cast<INT8U>(OSIntNesting + 1u);
#if defined(TEZMO_TASK_RUNTIME)
  // The run-time base's period count has no other writer at this time (the tickless idle
  // counts with interrupts masked): no masking either.
  OS_CPU_RunTimeTicks(1u);
#endif
  OSTimeTick();
  OSIntExit();
}

// Programs SysTick directly: an interrupt every cnts processor clocks, at priority 0. The
// counter's value is unknown after reset on the chip: it is cleared (any write does) before
// the counter is enabled, so the first tick comes a whole period later.
[[gnu::cold]] void OS_CPU_SysTickInit(INT32U cnts) {
  cpu_reg::wr32(kSysTickReload, cnts - 1u);
  cpu_reg::modify32(kSysPri3, kSysPri3TickField, 0u);
  cpu_reg::wr32(kSysTickCurrent, 0u);
  cpu_reg::modify32(kSysTickCtrl, 0u, kSysTickEnable | kSysTickClkCore);
  cpu_reg::modify32(kSysTickCtrl, 0u, kSysTickIntEn);
}

}  // extern "C"
