// Kernel benchmark image: drives the kernel through the paths tools/bench measures, each
// bracketed by marker labels (global symbols bm_*) that the instruction trace is cut at.
//
// A marker is a bare label between two statements: it costs no instruction, and its
// "memory" clobber keeps the compiler from moving kernel calls across it. tools/bench
// pairs the markers (and kernel symbols such as the tick handler's entry) into regions.
//
// Ticks never arrive on their own inside a measured region: the controller task stops
// SysTick first and raises each tick by setting SysTick pending in software. Only the two
// timer-task rounds (empty wheel; one periodic timer expiring) run with SysTick live,
// restarted with a full period just before, so its first tick comes 1 ms (thousands of
// instructions) later.
//
// Tasks: H (priority 10) is the more urgent task that posts and ticks ready; C (30) is the
// controller that runs every step; sixteen delay tasks (11..26) fill the task list for the
// tick's growth per task. With the kernel's three tasks, 21 tasks in all.
#include "os_kernel.h"
#include "cpu.h"
#include "cpu_reg.h"
#include "periph.h"
#include "tt.h"

#define BM_MARK(name) __asm volatile(".global bm_" #name "\n bm_" #name ":" ::: "memory")
// A marker after a call whose steps are inline and have more than one way out: the result
// passes through it, so the paths join before the marker and it stays one label.
#define BM_MARK_AFTER(name, result)                                                        \
  __asm volatile(".global bm_" #name "\n bm_" #name ":" : "+r"(result) : : "memory")

// Sets SysTick pending (the emulator takes the exception right after the store) with the
// marker `name` on the instruction the handler returns to.
#define BM_PEND_TICK(name)                                                                 \
  __asm volatile("str %1, [%0]\n .global bm_" #name "\n bm_" #name ":"                   \
                 : : "r"(kIcsr), "r"(kPendStSet) : "memory")

// The same for an interrupt line through the NVIC set-pending register.
#define BM_PEND_IRQ(name)                                                                  \
  __asm volatile("str %1, [%0]\n .global bm_" #name "\n bm_" #name ":"                   \
                 : : "r"(kNvicPend0), "r"(kUart0Bit) : "memory")
#define BM_PEND_IRQ_NOWAIT(name)                                                           \
  __asm volatile("str %1, [%0]\n .global bm_" #name "\n bm_" #name ":"                   \
                 : : "r"(kNvicPend0), "r"(kUart1Bit) : "memory")
#define BM_PEND_IRQ_BARE(name)                                                             \
  __asm volatile("str %1, [%0]\n .global bm_" #name "\n bm_" #name ":"                   \
                 : : "r"(kNvicPend0), "r"(kUart2Bit) : "memory")

extern "C" {
extern std::uintptr_t g_pfnRAMVectors[128];  // the RAM vector table OSStart switched to
void bench_isr_nowait(void);
void bench_isr_bare(void);
}

namespace {

constexpr CPU_INT32U kStCtrl = 0xE000E010u;
constexpr CPU_INT32U kStCurrent = 0xE000E018u;
constexpr CPU_INT32U kIcsr = 0xE000ED04u;
constexpr CPU_INT32U kPendStSet = 1u << 26;
constexpr CPU_INT32U kPendStClr = 1u << 25;
constexpr CPU_INT32U kNvicEn0 = 0xE000E100u;
constexpr CPU_INT32U kNvicPend0 = 0xE000E200u;
constexpr CPU_INT32U kUart0Bit = 1u << 5;  // vector 21, IRQ 5: the bench's interrupt source
constexpr CPU_INT32U kUart1Bit = 1u << 6;  // vector 22, IRQ 6: the post that readies no task
constexpr unsigned kUart1Entry = 22u;
constexpr CPU_INT32U kUart2Bit = 1u << 7;  // vector 23, IRQ 7: the same post without the bracket
constexpr unsigned kUart2Entry = 23u;
constexpr CPU_INT32U kStEnable = 0x7u;     // counter, interrupt, system clock

constexpr INT8U kPrioH = 10u;
constexpr INT8U kPrioC = 30u;
constexpr INT8U kPrioFill = 11u;
constexpr unsigned kFillTasks = 16u;
constexpr unsigned kStk = 128u;

OS_STK g_stk_h[kStk];
OS_STK g_stk_c[kStk];
OS_STK g_stk_fill[kFillTasks][kStk];

OS_EVENT *g_sem_task;   // post from C readies H
OS_EVENT *g_sem_isr;    // post from the interrupt readies H
OS_EVENT *g_sem_count;  // count high: pend takes the fast path
OS_EVENT *g_sem_free;   // no waiter: post takes the fast path
OS_MEM *g_part;
alignas(8) CPU_INT32U g_area[8][4];
volatile INT32U g_fill_delay = 2u;
unsigned g_errors;

const char kNameH[] = "bench H";
const char kNameC[] = "bench C";
const char kNameFill[] = "bench fill";
const char kNameTmr[] = "bench tmr";
unsigned g_tmr_calls;

void tmr_cb(void *, void *parg) {
  ++*static_cast<unsigned *>(parg);
}

void stop_systick() {
  cpu_reg::wr32(kStCtrl, 0u);
  cpu_reg::wr32(kIcsr, kPendStClr);
}

// Takes a record from the timer pool and starts it as a periodic timer of one timer tick,
// with the timer task kept away (it is less urgent than the caller, and the scheduler is
// locked besides).
OS_TMR *start_timer() {
  OSSchedLock();
  OS_TMR *t = OSTmrFreeList;
  OSTmrFreeList = static_cast<OS_TMR *>(t->OSTmrNext);
  --OSTmrFree;
  ++OSTmrUsed;
  t->OSTmrCallback = tmr_cb;
  t->OSTmrCallbackArg = &g_tmr_calls;
  t->OSTmrNext = nullptr;
  t->OSTmrPrev = nullptr;
  t->OSTmrDly = 0u;
  t->OSTmrPeriod = 1u;
  t->OSTmrOpt = OS_TMRO_PERIODIC;
  t->OSTmrName = kNameTmr;
  OSTmr_Link(t, OS_TLINK_FIRST);
  OSSchedUnlock();
  return t;
}

// Lets the timer task run one round: C blocks for two ticks with SysTick restarted at a
// full period, so the round ends long before the first tick comes.
void timer_round() {
  cpu_reg::wr32(kStCurrent, 0u);
  cpu_reg::wr32(kStCtrl, kStEnable);
  OSTimeDly(2u);
  stop_systick();
}

void expect(bool ok, const char *what) {
  if (!ok) {
    ++g_errors;
    tt::print("bench: unexpected: ");
    tt::println(what);
  }
}

[[gnu::noinline]] void pend_tick() {
  cpu_reg::wr32(kIcsr, kPendStSet);
  __asm volatile("dsb\n isb" ::: "memory");
}

void task_h(void *) {
  INT8U err;
  for (;;) {
    OSSemPend(g_sem_task, 0u, &err);
    BM_MARK(sem_switch_end);
    OSTimeDly(1u);
    BM_MARK(tick_switch_end);
    BM_MARK(pend_block_start);  // this pend waits: to the first instruction of task C
    OSSemPend(g_sem_isr, 0u, &err);
    BM_MARK(isr_switch_end);
  }
}

void task_fill(void *) {
  for (;;) {
    OSTimeDly(g_fill_delay);
  }
}

void report_stacks() {
  static const INT8U prios[] = {OS_CONF_TMR_PRIO, OS_CONF_STAT_PRIO, OS_CONF_IDLE_PRIO, kPrioH,
                                kPrioC};
  for (INT8U prio : prios) {
    OS_STK_DATA d;
    const INT8U err = OSTaskStkChk(prio, &d);
    expect(err == OS_E_NONE, "stack check");
    tt::print("bench: stack ");
    tt::print_dec(prio);
    tt::print(" ");
    tt::print(reinterpret_cast<const char *>(OSTCBPrioTbl[prio]->OSTCBTaskName));
    tt::print(" used ");
    tt::print_dec(d.OSUsed);
    tt::print(" free ");
    tt::print_dec(d.OSFree);
    tt::print(" of ");
    tt::print_dec(d.OSUsed + d.OSFree);
    tt::println("");
  }
}

void task_c(void *) {
  INT8U err;
  stop_systick();

  // Marker overhead: two adjacent markers enclose nothing.
  BM_MARK(empty_start);
  BM_MARK(empty_end);

  // Task-level post that readies the more urgent H (blocked on g_sem_task).
  BM_MARK(sem_switch_start);
  const INT8U post_err = OSSemPost(g_sem_task);
  // H ran, marked, and is delayed by one tick now.
  expect(post_err == OS_E_NONE, "post to H");

  // A tick ends H's OSTimeDly(1): handler entry to H's code.
  BM_MARK(tick_switch_arm);
  BM_PEND_TICK(tick_switch_back);
  // H ran and now pends on g_sem_isr.

  // Interrupt handler posting g_sem_isr: handler entry to H's code.
  cpu_reg::wr32(kNvicEn0, kUart0Bit);
  BM_MARK(isr_switch_arm);
  BM_PEND_IRQ(isr_switch_back);
  // H is back on g_sem_task.

  // Interrupt handler posting g_sem_free, on which no task waits: handler entry to this
  // task again (the post counts the signal, the handler's exit switches nowhere).
  g_pfnRAMVectors[kUart1Entry] = reinterpret_cast<std::uintptr_t>(bench_isr_nowait);
  __asm volatile("dsb" ::: "memory");
  cpu_reg::wr32(kNvicEn0, kUart1Bit);
  BM_MARK(isr_nowait_arm);
  BM_PEND_IRQ_NOWAIT(isr_nowait_back);
  expect(g_sem_free->OSEventCnt == 1u && g_sem_free->OSEventGrp == 0u, "interrupt post counted");

  // The same post from a handler without the OSIntEnter/OSIntExit bracket.
  g_pfnRAMVectors[kUart2Entry] = reinterpret_cast<std::uintptr_t>(bench_isr_bare);
  __asm volatile("dsb" ::: "memory");
  cpu_reg::wr32(kNvicEn0, kUart2Bit);
  BM_MARK(isr_bare_arm);
  BM_PEND_IRQ_BARE(isr_bare_back);
  expect(g_sem_free->OSEventCnt == 2u && g_sem_free->OSEventGrp == 0u, "bare interrupt post counted");

  // Fast paths.
  BM_MARK(sem_pend_fast_start);
  OSSemPend(g_sem_count, 0u, &err);
  BM_MARK(sem_pend_fast_end);
  expect(err == OS_E_NONE, "fast pend");

  BM_MARK(sem_post_fast_start);
  INT8U fast_post = OSSemPost(g_sem_free);
  BM_MARK_AFTER(sem_post_fast_end, fast_post);
  expect(fast_post == OS_E_NONE && g_sem_free->OSEventCnt == 3u, "fast post");

  BM_MARK(mem_get_start);
  void *blk = OSMemGet(g_part, &err);
  BM_MARK_AFTER(mem_get_end, blk);
  expect(blk != nullptr && err == OS_E_NONE, "partition get");

  BM_MARK(mem_put_start);
  INT8U put_err = OSMemPut(g_part, blk);
  BM_MARK_AFTER(mem_put_end, put_err);
  expect(put_err == OS_E_NONE, "partition put");

  BM_MARK(sched_lock_start);
  OSSchedLock();
  BM_MARK(sched_lock_end);
  OSSchedUnlock();
  BM_MARK(sched_unlock_end);

  // Tick with 5 tasks (idle, statistics, timer, H, C): nothing expires.
  BM_MARK(tick5_arm);
  BM_PEND_TICK(tick5_back);

  // Sixteen delay tasks, more urgent than C: each runs at once and delays by 2 ticks.
  for (unsigned i = 0; i < kFillTasks; ++i) {
    const INT8U prio = static_cast<INT8U>(kPrioFill + i);
    const INT8U e = OSTaskCreateExt(task_fill, nullptr, &g_stk_fill[i][kStk - 1u], prio, prio,
                                    &g_stk_fill[i][0], kStk, nullptr,
                                    OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
    expect(e == OS_E_NONE, "fill task create");
    OSTaskNameSet(prio, kNameFill, &err);
  }
  expect(OSTaskCtr == 21u, "21 tasks");

  // Tick with 21 tasks: sixteen delays count down from 2 to 1, none expires.
  BM_MARK(tick21_arm);
  BM_PEND_TICK(tick21_back);

  // Next tick: all sixteen expire at once (the tick's worst case); they run, delay for
  // long, and C continues.
  g_fill_delay = 60000u;
  BM_MARK(tick21x_arm);
  BM_PEND_TICK(tick21x_back);

  // Software ticks up to the 100th, whose hook signals the timer task (ready, but less
  // urgent than C).
  while (OSTime < 99u) {
    pend_tick();
  }
  BM_MARK(tick100_arm);
  BM_PEND_TICK(tick100_back);
  expect(OSTmrSemSignal->OSEventCnt == 1u, "timer signal pending");

  // C blocks: the timer task runs its round now, on an empty wheel.
  BM_MARK(tmr_round_arm);
  timer_round();
  expect(OSTmrTime == 1u, "one timer round");

  // A periodic timer due at the next timer tick: the second round expires it, re-links it
  // and calls its callback.
  OS_TMR *tmr = start_timer();
  while (OSTime < 199u) {
    pend_tick();
  }
  BM_MARK(tick200_arm);
  BM_PEND_TICK(tick200_back);
  // The timer task waits this time: the signal readies it instead of counting.
  expect(OSTmrSemSignal->OSEventGrp == 0u && OSTCBPrioTbl[OS_CONF_TMR_PRIO]->OSTCBStat == 0u,
         "timer task readied by the second signal");
  BM_MARK(tmr_round2_arm);
  timer_round();
  expect(OSTmrTime == 2u && g_tmr_calls == 1u, "timer expired once");
  expect(tmr->OSTmrState == OS_TMRS_RUNNING && tmr->OSTmrMatch == 3u, "timer re-linked");

  report_stacks();
  tt::print("bench: ticks ");
  tt::print_dec(OSTime);
  tt::print(" switches ");
  tt::print_dec(OSCtxSwCtr);
  tt::println("");
  BM_MARK(bench_done);
  tt::exit_with(g_errors == 0u);
}

}  // namespace

// Interrupt source of the interrupt-to-task path, on vector 21 (UART0's line, pended by
// software; the UART itself raises nothing).
extern "C" void bench_isr(void) {
  OSIntEnterInline();
  (void)OSSemPost(g_sem_isr);
  OSIntExit();
}

// Interrupt source of the post that readies no task, on vector 22 (UART1's line, routed
// through the RAM vector table and pended by software).
extern "C" void bench_isr_nowait(void) {
  OSIntEnterInline();
  (void)OSSemPost(g_sem_free);
  OSIntExit();
}

// The same post from a handler that does not bracket its work (vector 23, UART2's line):
// the kernel knows the interrupt level from the processor.
extern "C" void bench_isr_bare(void) { (void)OSSemPost(g_sem_free); }

int main() {
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
  CPU_IntDis();
  OSInit();
  INT8U err;
  g_sem_task = OSSemCreate(0u);
  g_sem_isr = OSSemCreate(0u);
  g_sem_count = OSSemCreate(1000u);
  g_sem_free = OSSemCreate(0u);
  g_part = OSMemCreate(g_area, 8u, sizeof g_area[0], &err);
  OSTaskCreateExt(task_h, nullptr, &g_stk_h[kStk - 1u], kPrioH, kPrioH, &g_stk_h[0], kStk, nullptr,
                  OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  OSTaskNameSet(kPrioH, kNameH, &err);
  OSTaskCreateExt(task_c, nullptr, &g_stk_c[kStk - 1u], kPrioC, kPrioC, &g_stk_c[0], kStk, nullptr,
                  OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  OSTaskNameSet(kPrioC, kNameC, &err);
  OSStart();
  tt::fail_now("OSStart returned");
}
