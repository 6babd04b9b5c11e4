// Run time per task (the port built with TEZMO_TASK_RUNTIME): two tasks whose work per
// tick is one and three units split the CPU one to three, the counts of all tasks add up
// to the time that passed, also across a long sleep of the idle (with the tickless idle,
// one sleep through the ticks), and the time base runs on across a tick taken late.
#include "os_kernel.h"
#include "os_cpu_runtime.h"
#include "tt.h"
#include "tt_kernel.h"

namespace {
inline constexpr INT8U kPrioMain = 5u, kPrioA = 10u, kPrioB = 11u;
inline constexpr unsigned kUnit = 400u;     // loop rounds of one unit of work
inline constexpr INT32U kRounds = 50u;      // ticks measured
inline constexpr INT32U kTickClocks = 80000u;
OS_STK stk_main[256], stk_a[128], stk_b[128];
volatile unsigned sink;
volatile INT32U tick_interrupts;  // SysTick interrupts (the tickless idle's ticks have none)

void work(unsigned units) {
  for (unsigned k = 0u; k < units * kUnit; ++k) {
    sink = sink + 1u;
  }
}

void task_a(void *) {
  for (;;) {
    work(1u);
    OSTimeDly(1u);
  }
}

void task_b(void *) {
  for (;;) {
    work(3u);
    OSTimeDly(1u);
  }
}

// Every task's count and the time base read together.
void totals(CPU_INT64U *sum, CPU_INT64U *now) {
  OS_CriticalSection cs;
  CPU_INT64U s = 0u;
  for (unsigned p = 0u; p < OS_PRIO_COUNT; ++p) {
    s += OS_CPU_TaskRunTime(static_cast<INT8U>(p));
  }
  *sum = s;
  *now = OS_CPU_RunTimeNow();
}

void test_split() {
  OSTimeDly(1u);  // from a tick on, both tasks in step
  const CPU_INT64U a0 = OS_CPU_TaskRunTime(kPrioA), b0 = OS_CPU_TaskRunTime(kPrioB);
  CPU_INT64U sum0, now0, sum1, now1;
  totals(&sum0, &now0);
  OSTimeDly(kRounds);
  totals(&sum1, &now1);
  const CPU_INT64U a = OS_CPU_TaskRunTime(kPrioA) - a0, b = OS_CPU_TaskRunTime(kPrioB) - b0;
  // Each round: A's unit and B's three, each with the same delay and switches around it.
  TT_CHECK(a > 0u);
  TT_CHECK(b * 100u > a * 3u * 90u && b * 100u < a * 3u * 100u);
  // Run on the time base: all counts together grow as the time does (the two readings
  // differ only by the few clocks each takes).
  const CPU_INT64U grown = sum1 - sum0, passed = now1 - now0;
  TT_CHECK(grown <= passed + 64u && passed <= grown + 64u);
  TT_CHECK(passed > CPU_INT64U{kRounds - 1u} * kTickClocks);  // a delay from inside a tick
  TT_CHECK(passed <= CPU_INT64U{kRounds} * kTickClocks);
  TT_CHECK_EQ(OS_CPU_TaskRunTime(30u), 0u);   // no task there
  TT_CHECK_EQ(OS_CPU_TaskRunTime(200u), 0u);  // no such priority
}

// Only the kernel's own tasks left beside this one: with the tickless idle the idle task
// sleeps through most of the delay at once; the counts still add up to the time passed.
void test_long_sleep() {
  TT_CHECK_EQ(OSTaskSuspend(kPrioA), OS_E_NONE);
  TT_CHECK_EQ(OSTaskSuspend(kPrioB), OS_E_NONE);
  const CPU_INT64U idle0 = OS_CPU_TaskRunTime(OS_CONF_IDLE_PRIO);
  CPU_INT64U sum0, now0, sum1, now1;
  totals(&sum0, &now0);
  const INT32U interrupts0 = tick_interrupts;
  OSTimeDly(kRounds);
  totals(&sum1, &now1);
  const CPU_INT64U grown = sum1 - sum0, passed = now1 - now0;
  TT_CHECK(grown <= passed + 64u && passed <= grown + 64u);
  TT_CHECK(passed > CPU_INT64U{kRounds - 1u} * kTickClocks);
  TT_CHECK(passed <= CPU_INT64U{kRounds} * kTickClocks);
  TT_CHECK(OS_CPU_TaskRunTime(OS_CONF_IDLE_PRIO) - idle0 > passed * 9u / 10u);
  // The tickless idle did sleep through the ticks (it has nothing else to wait for).
  const INT32U interrupts = tick_interrupts - interrupts0;
  TT_CHECK(OS_CPU_TicklessOn ? interrupts < kRounds / 2u : interrupts >= kRounds);
}

// With interrupts masked past the end of a period the tick stays pending; the time base
// counts that period itself and never goes back.
void test_time_base_over_a_pending_tick() {
  OS_CriticalSection cs;
  const CPU_INT64U start = OS_CPU_RunTimeNow();
  CPU_INT64U prev = start;
  bool ordered = true;
  for (unsigned n = 0u; n < 100000u && prev - start < kTickClocks * 3u / 2u; ++n) {
    const CPU_INT64U t = OS_CPU_RunTimeNow();
    ordered = ordered && t >= prev;
    prev = t;
  }
  TT_CHECK(ordered);
  TT_CHECK(prev - start >= kTickClocks);
}

void task_main(void *) {
  TT_CHECK(OS_CPU_TaskRunTimeOn);
  test_split();
  test_long_sleep();
  test_time_base_over_a_pending_tick();
  tt::finish();
}
}  // namespace

extern "C" {
void App_TCBInitHook(OS_TCB *) {}
void App_TaskCreateHook(OS_TCB *) {}
void App_TaskDelHook(OS_TCB *) {}
void App_TaskReturnHook(OS_TCB *) {}
void App_TaskIdleHook(void) {}
void App_TaskStatHook(void) {}
void App_TaskSwHook(void) {}
void App_TimeTickHook(void) { tick_interrupts = tick_interrupts + 1u; }
}

int main() {
  __asm volatile("cpsid i" ::: "memory");
  OSInit();
  TT_CHECK_EQ(OSTaskCreate(task_main, nullptr, &stk_main[255], kPrioMain), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreate(task_a, nullptr, &stk_a[127], kPrioA), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreate(task_b, nullptr, &stk_b[127], kPrioB), OS_E_NONE);
  tt::pick_first_task();
  OS_CPU_SysTickInit(kTickClocks);
  OSStartHighRdy();
}
