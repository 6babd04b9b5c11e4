/*
 * Passes booting, starting, running and ticking on to the host port, creates tasks on static
 * stacks, one per priority, and supplies the application hooks, empty except for the tick hook,
 * which counts its calls.
 */
#include "ks_fixture.h"

#include <cstdlib>

unsigned ks_tick_hook_calls = 0;

namespace {
constexpr INT32U kStkSize = 256;
OS_STK ks_stacks[OS_PRIO_COUNT][kStkSize];
}  // namespace

void ks_boot() {
  ks_tick_hook_calls = 0;
  host_boot();
}

void ks_start() { host_start(); }

void ks_run() { host_run_until_idle(); }

void ks_tick(unsigned n) { host_tick(n); }

void ks_task(INT8U prio, void (*task)(void *), void *arg) {
  OS_STK *stk = ks_stacks[prio];
  // The top of stack is the highest element and the bottom is stk[0]; prio also serves as the task
  // id.
  const INT8U err = OSTaskCreateExt(task, arg, &stk[kStkSize - 1], prio, prio, &stk[0], kStkSize,
                                    nullptr, OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  ASSERT_EQ(err, OS_E_NONE) << "creating the task at " << int(prio);
}

extern "C" {
void App_TCBInitHook(OS_TCB *) {}
void App_TaskCreateHook(OS_TCB *) {}
void App_TaskDelHook(OS_TCB *) {}
void App_TaskReturnHook(OS_TCB *) {}
void App_TaskIdleHook(void) {}
void App_TaskStatHook(void) {}
void App_TaskSwHook(void) {}
void App_TimeTickHook(void) { ks_tick_hook_calls++; }
}
