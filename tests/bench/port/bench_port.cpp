// The port's switch benchmark image: a task posts a semaphore on which a more urgent task
// waits, kRounds times. tools/count-instructions cuts the measured stretch out of the
// emulator's instruction trace, from OSSemPost's first instruction to the first
// instruction the woken task executes (or to the marker bench_port_woken in its code,
// right after its OSSemPend returns). No tick runs: SysTick is never started, so nothing
// asynchronous lands in a measured stretch. Ends through semihosting.
//
// After the kRounds integer-only rounds (tasks with the 16-word frame), both tasks use
// the FPU (each computes with a float every round) and kRounds more rounds follow, from
// the marker bench_port_fpu_arm: the same switch between two tasks with FP state.
#include "os.h"
#include "tt.h"
#include "tt_kernel.h"

namespace {

inline constexpr INT8U kPrioHigh = 5, kPrioLow = 10;
inline constexpr unsigned kRounds = 4;
OS_STK stk_high[128], stk_low[128];
OS_EVENT *sem;
volatile unsigned woken;
volatile bool use_fpu;
volatile float acc_high, acc_low;

// The tasks' FP work, out of line so that the task functions themselves (prologues, values
// kept across the loop) stay integer-only until the first call.
[[gnu::noinline]] void fp_step(volatile float &acc) { acc = acc + 1.0f; }
[[gnu::noinline]] bool fp_is(const volatile float &acc, float v) { return acc == v; }

void task_high(void *) {
  for (;;) {
    INT8U err;
    OSSemPend(sem, 0, &err);
    __asm volatile(".global bench_port_woken\nbench_port_woken:" ::: "memory");
    woken = woken + 1;
    if (use_fpu) {
      fp_step(acc_high);
    }
  }
}

void task_low(void *) {
  for (unsigned i = 0; i < kRounds; ++i) {
    (void)(OSSemPost)(sem);  // the routine (the row starts at its entry): switches to task_high at once
  }
  use_fpu = true;
  fp_step(acc_low);
  (void)(OSSemPost)(sem);  // task_high takes up the FPU too
  __asm volatile(".global bench_port_fpu_arm\nbench_port_fpu_arm:" ::: "memory");
  for (unsigned i = 0; i < kRounds; ++i) {
    fp_step(acc_low);
    (void)(OSSemPost)(sem);
  }
  // Both were switched with their FP state: task_high's saved frame is marked extended.
  const bool extended =
      (reinterpret_cast<std::uintptr_t>(OSTCBPrioTbl[kPrioHigh]->OSTCBStkPtr) & 1u) != 0u;
  tt::exit_with(woken == 2u * kRounds + 1u && extended && fp_is(acc_high, 5.0f) &&
               fp_is(acc_low, 5.0f));
}

}  // namespace

int main() {
  __asm volatile("cpsid i" ::: "memory");
  OSInit();
  sem = OSSemCreate(0);
  (void)OSTaskCreateExt(task_high, nullptr, &stk_high[127], kPrioHigh, 1, stk_high, 128, nullptr, 0);
  (void)OSTaskCreateExt(task_low, nullptr, &stk_low[127], kPrioLow, 2, stk_low, 128, nullptr, 0);
  // OSStart without the tick.
  tt::pick_first_task();
  OSStartHighRdy();
}
