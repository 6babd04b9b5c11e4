// The application hooks: the kernel port's hook functions forward to these, so they are
// the single place where an application attaches code to kernel events. Empty in every
// image (board/app_hooks.cpp, library tezmo_app_hooks).
#pragma once

struct os_tcb;  // OS_TCB

#ifdef __cplusplus
extern "C" {
#endif
void App_TCBInitHook(struct os_tcb *ptcb);     // OS_TCBInit, before the TCB is in OSTCBPrioTbl
void App_TaskCreateHook(struct os_tcb *ptcb);  // OS_TCBInit, after the init hook, before the task is published
void App_TaskDelHook(struct os_tcb *ptcb);     // OSTaskDel, in a critical section
void App_TaskReturnHook(struct os_tcb *ptcb);  // a task function returned
void App_TaskIdleHook(void);                   // once per idle round, before it sleeps
void App_TaskStatHook(void);                   // once per statistics cycle
void App_TaskSwHook(void);                     // PendSV, interrupts masked
void App_TimeTickHook(void);                   // first thing on every tick, interrupt level
#ifdef __cplusplus
}
#endif
