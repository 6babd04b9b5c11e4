// Cortex-M4 port interface: the port's types, critical sections, context-switch requests,
// the initial task frame and the kernel hooks. The board build implements it in
// os_cpu_a.S and os_cpu_c.cpp; the host build replaces the assembly module with the host
// port (host/) and keeps os_cpu_c.cpp as it is.
#pragma once

#include <cstdint>

using OS_STK    = std::uint32_t;  // one stack entry; stacks grow downward
using OS_CPU_SR = std::uint32_t;  // saved PRIMASK: 0 enabled, 1 masked

struct os_tcb;  // OS_TCB, defined by the kernel (os.h)

extern "C" {
// Assembly module (board) / host port (host).
[[nodiscard]] OS_CPU_SR OS_CPU_SR_Save(void);
void OS_CPU_SR_Restore(OS_CPU_SR cpu_sr);
[[noreturn]] void OSStartHighRdy(void);
void OSCtxSw(void);
void OSIntCtxSw(void);
void OS_CPU_PendSVHandler(void);

// Frame, hook and tick module (os_cpu_c.cpp).
extern OS_STK  OS_CPU_ExceptStk[128];
extern OS_STK *OS_CPU_ExceptStkBase;

OS_STK *OSTaskStkInit(void (*task)(void *p_arg), void *p_arg, OS_STK *ptos, std::uint16_t opt);
void OSInitHookBegin(void);
void OSInitHookEnd(void);
void OSTCBInitHook(struct os_tcb *ptcb);
void OSTaskCreateHook(struct os_tcb *ptcb);
void OSTaskDelHook(struct os_tcb *ptcb);
void OSTaskReturnHook(struct os_tcb *ptcb);
void OSTaskIdleHook(void);
void OSTaskStatHook(void);
void OSTaskSwHook(void);
void OSTimeTickHook(void);
void OS_CPU_SysTickHandler(void);
void OS_CPU_SysTickInit(std::uint32_t cnts);
}

// A kernel critical section for the rest of the enclosing scope: saves the interrupt mask,
// masks interrupts, and restores exactly the saved mask on every exit path.
class OS_CriticalSection {
public:
  OS_CriticalSection() : cpu_sr_(OS_CPU_SR_Save()) {}
  ~OS_CriticalSection() { OS_CPU_SR_Restore(cpu_sr_); }
  OS_CriticalSection(const OS_CriticalSection &) = delete;
  OS_CriticalSection &operator=(const OS_CriticalSection &) = delete;
private:
  OS_CPU_SR cpu_sr_;
};
