// The Cortex-M4 port under the real kernel: OSInit's use of the exception stack, the timer
// divider in the tick hook, OS_CPU_SysTickInit, ticks through OS_CPU_SysTickHandler,
// interrupt nesting through OSIntEnter/OSIntExit with two interrupt lines of different
// priority, and a task function that returns and is deleted.
#include "cpu_reg.h"
#include "os.h"
#include "tt.h"
#include "tt_kernel.h"
#include "two_lines.h"

namespace {

using namespace two_lines;

inline constexpr cpu_reg::Addr kSysPri3 = 0xE000ED20u;
inline constexpr cpu_reg::Addr kSysTickCtrl = 0xE000E010u;
inline constexpr cpu_reg::Addr kSysTickReload = 0xE000E014u;
inline constexpr INT32U kTickClocks = 10000u;

bool pendsv_pending() { return (cpu_reg::rd32(kICSR) & kPendSVSet) != 0; }

inline constexpr INT8U kPrioHi = 5, kPrioMain = 10, kPrioRet = 20;
OS_STK stk_hi[128], stk_main[128], stk_ret[128];
OS_EVENT *sem_hi;
int arg_ret;

volatile unsigned tick_hooks;  // App_TimeTickHook calls
volatile unsigned hi_runs;
volatile void *ret_arg_seen;
volatile OS_TCB *ret_hook_tcb, *del_hook_tcb;
volatile unsigned ret_hook_calls, del_hook_calls;

void task_hi(void *) {
  for (;;) {
    INT8U err;
    OSSemPend(sem_hi, 0, &err);
    hi_runs = hi_runs + 1;
  }
}

void task_ret(void *p_arg) { ret_arg_seen = p_arg; }

// ---- nested handlers ---------------------------------------------------------------
volatile INT8U inner_nesting;
volatile unsigned inner_hi_runs, outer_hi_runs_after_inner;
volatile bool inner_left_pendsv, outer_saw_pendsv_before_exit, outer_saw_pendsv_after_exit;

void inner_isr() {
  OSIntEnter();
  inner_nesting = OSIntNesting;
  (void)OSSemPost(sem_hi);  // readies the most urgent task ...
  inner_hi_runs = hi_runs;
  OSIntExit();              // ... but the outer handler is still active: no request
  inner_left_pendsv = pendsv_pending();
}
volatile OS_STK outer_frame_pc;  // the return address in the exception stack's top frame
void outer_isr() {
  outer_frame_pc = OS_CPU_ExceptStkBase[-2];
  OSIntEnter();
  cpu_reg::wr32(kNvicPend0, 1u << kInnerIrq);  // preempted by the inner handler here
  outer_hi_runs_after_inner = hi_runs;
  outer_saw_pendsv_before_exit = pendsv_pending();
  OSIntExit();                                 // back to level 0: the switch is requested
  outer_saw_pendsv_after_exit = pendsv_pending();
}

// ---- before multitasking -------------------------------------------------------------
// OSTimeTickHook called by hand: the timer task's semaphore is posted on calls 100, 200,
// ... and never in between; OSInitHookBegin restarts the count.
void test_tick_divider() {
  const INT16U base = OSTmrSemSignal->OSEventCnt;
  unsigned first_bad = 0;
  for (unsigned i = 1; i <= 1000; ++i) {
    OSTimeTickHook();
    if (first_bad == 0 && (tick_hooks != i || OSTmrSemSignal->OSEventCnt != base + i / 100)) {
      first_bad = i;
    }
  }
  TT_CHECK_EQ(first_bad, 0u);
  TT_CHECK_EQ(OSTmrSemSignal->OSEventCnt, base + 10u);

  for (unsigned i = 0; i < 50; ++i) OSTimeTickHook();
  OSInitHookBegin();
  for (unsigned i = 0; i < 99; ++i) OSTimeTickHook();
  TT_CHECK_EQ(OSTmrSemSignal->OSEventCnt, base + 10u);
  OSTimeTickHook();
  TT_CHECK_EQ(OSTmrSemSignal->OSEventCnt, base + 11u);

  // Leave the system as OSInit left it for the run below.
  OSTmrSemSignal->OSEventCnt = base;
  OSInitHookBegin();
  tick_hooks = 0;
}

void test_systick_init() {
  cpu_reg::wr32(kSysPri3, 0x80400000u);  // SysTick 0x80, PendSV 0x40
  OS_CPU_SysTickInit(kTickClocks);
  TT_CHECK_EQ(cpu_reg::rd32(kSysTickReload), kTickClocks - 1u);
  TT_CHECK_EQ(cpu_reg::rd32(kSysPri3), 0x00400000u);  // SysTick 0, the rest kept
  TT_CHECK_EQ(cpu_reg::rd32(kSysTickCtrl) & 7u, 7u);    // enable, interrupt, core clock
}

// ---- task level ----------------------------------------------------------------------
void test_task_return() {
  const INT8U tasks = OSTaskCtr;
  OSTimeDly(2);  // task_ret runs, returns and is deleted
  TT_CHECK(ret_arg_seen == &arg_ret);
  TT_CHECK_EQ(ret_hook_calls, 1u);
  TT_CHECK_EQ(del_hook_calls, 1u);
  TT_CHECK(ret_hook_tcb != nullptr && ret_hook_tcb == del_hook_tcb);
  TT_CHECK_EQ(ret_hook_tcb->OSTCBPrio, kPrioRet);
  TT_CHECK(OSTCBPrioTbl[kPrioRet] == nullptr);
  TT_CHECK_EQ(OSTaskCtr, tasks - 1u);
}

void test_nested_interrupts() {
  const unsigned runs = hi_runs;
  install_vector_table(outer_isr, inner_isr);
  // The outer handler's frame is the first on the exception stack: at its very top.
  OS_CPU_ExceptStkBase[-2] = 0u;
  cpu_reg::wr32(kNvicPend0, 1u << kOuterIrq);
  TT_CHECK(outer_frame_pc > 0u && outer_frame_pc < 0x00040000u);  // an address in flash
  TT_CHECK_EQ(inner_nesting, 2u);
  TT_CHECK_EQ(inner_hi_runs, runs);
  TT_CHECK(!inner_left_pendsv);
  TT_CHECK_EQ(outer_hi_runs_after_inner, runs);
  TT_CHECK(!outer_saw_pendsv_before_exit);
  TT_CHECK(outer_saw_pendsv_after_exit);
  TT_CHECK_EQ(hi_runs, runs + 1);  // the readied task ran before this one resumed
  TT_CHECK_EQ(OSIntNesting, 0u);
}

// The tick runs through OS_CPU_SysTickHandler: OSTime and the application tick hook count
// every tick, and the timer clock follows OSTime / 100.
void check_timer_clock(const char *when) {
  const INT32U now = OSTime;
  const INT32U tmr = OSTmrTime;
  const bool just_signalled = now % 100u == 0u;  // the timer task may not have run yet
  const bool ok = tmr == now / 100u || (just_signalled && tmr + 1u == now / 100u);
  if (!TT_CHECK(ok)) {
    tt::print(when);
    tt::print(": OSTime ");
    tt::print_dec(now);
    tt::print(", OSTmrTime ");
    tt::print_dec(tmr);
    tt::print("\n");
  }
  if (OS_CPU_TicklessOn) {
    TT_CHECK(tick_hooks <= now);  // the ticks slept through come without the hook
  } else {
    TT_CHECK_EQ(tick_hooks, now);
  }
}

void test_ticks() {
  const INT32U t0 = OSTime;
  OSTimeDly(1000);
  TT_CHECK_EQ(OSTime - t0, 1000u);
  check_timer_clock("after 1000 ticks");
  OSTimeDly(155);
  check_timer_clock("after 155 more");
  OSTimeDly(45);
  check_timer_clock("on a multiple of 100");
  TT_CHECK(OSTmrTime >= 10u);
  TT_CHECK_EQ(OSIntNesting, 0u);
}

void task_main(void *) {
  // Handlers run on the exception stack, all of it: the first switch's frame is not kept.
  std::uint32_t msp;
  __asm volatile("mrs %0, msp" : "=r"(msp));
  TT_CHECK_EQ(msp, reinterpret_cast<std::uintptr_t>(OS_CPU_ExceptStkBase));
  TT_CHECK_EQ(hi_runs, 0u);  // task_hi ran first and waits
  TT_CHECK(OSTCBCur == OSTCBPrioTbl[kPrioMain]);
  test_task_return();
  test_nested_interrupts();
  test_ticks();
  tt::finish();
}

}  // namespace

extern "C" {
void App_TCBInitHook(OS_TCB *) {}
void App_TaskCreateHook(OS_TCB *) {}
void App_TaskDelHook(OS_TCB *ptcb) {
  del_hook_tcb = ptcb;
  del_hook_calls = del_hook_calls + 1;
}
void App_TaskReturnHook(OS_TCB *ptcb) {
  ret_hook_tcb = ptcb;
  ret_hook_calls = ret_hook_calls + 1;
}
void App_TaskIdleHook(void) {}
void App_TaskStatHook(void) {}
void App_TaskSwHook(void) {}
void App_TimeTickHook(void) { tick_hooks = tick_hooks + 1; }
}

int main() {
  __asm volatile("cpsid i" ::: "memory");
  for (OS_STK &w : OS_CPU_ExceptStk) w = 0xDEADBEEFu;
  OSInit();
  unsigned zero = 0;
  for (OS_STK w : OS_CPU_ExceptStk) zero += w == 0u ? 1u : 0u;
  TT_CHECK_EQ(zero, 128u);
  TT_CHECK_EQ(reinterpret_cast<std::uintptr_t>(OS_CPU_ExceptStkBase) % 8, 0u);

  test_tick_divider();

  sem_hi = OSSemCreate(0);
  TT_CHECK(sem_hi != nullptr);
  TT_CHECK_EQ(OSTaskCreateExt(task_hi, nullptr, &stk_hi[127], kPrioHi, 1, stk_hi, 128, nullptr, 0), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreateExt(task_main, nullptr, &stk_main[127], kPrioMain, 2, stk_main, 128, nullptr, 0),
              OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreateExt(task_ret, &arg_ret, &stk_ret[127], kPrioRet, 3, stk_ret, 128, nullptr, 0),
              OS_E_NONE);

  // The start of OSStart, with the tick programmed by the port's own set-up routine.
  tt::pick_first_task();
  test_systick_init();
  OSStartHighRdy();
}
