// The sleeping idle task on the target under the real kernel, built with each idle (tt_idle
// sleeps in wfi between ticks, tt_idle_tickless through the ticks nothing waits for):
// the statistics task's CPU usage from the time asleep, asleep and kept awake; delays of 1,
// 2, 1000 and 20000 ticks and a periodic software timer ending on their exact ticks; the
// kernel's time against a hardware timer that runs on its own (its interrupts, arriving in
// the middle of sleeps, are answered at once); and how many ticks come as an interrupt.
#include "cpu.h"
#include "cpu_reg.h"
#include "os.h"
#include "periph.h"
#include "tt.h"

extern "C" {
extern std::uintptr_t g_pfnRAMVectors[128];
void init_gpio(void);
}

namespace {

using cpu_reg::rd32;
using cpu_reg::wr32;

constexpr INT32U kClocksPerTick = 80000u;  // 80 MHz, 1000 ticks a second

// General-purpose timer 0, periodic, as a clock of its own: interrupt line 19.
constexpr cpu_reg::Addr kTimer0 = 0x40030000u;
constexpr cpu_reg::Addr kGptmCfg = kTimer0 + 0x000u;
constexpr cpu_reg::Addr kGptmTamr = kTimer0 + 0x004u;
constexpr cpu_reg::Addr kGptmCtl = kTimer0 + 0x00Cu;
constexpr cpu_reg::Addr kGptmImr = kTimer0 + 0x018u;
constexpr cpu_reg::Addr kGptmIcr = kTimer0 + 0x024u;
constexpr cpu_reg::Addr kGptmTailr = kTimer0 + 0x028u;
constexpr cpu_reg::Addr kRcgcTimer = 0x400FE604u;
constexpr cpu_reg::Addr kRcgc1 = 0x400FE104u;
constexpr cpu_reg::Addr kNvicEn0 = 0xE000E100u;
constexpr cpu_reg::Addr kStCurrent = 0xE000E018u;
constexpr unsigned kTimerIrq = 19u;
constexpr INT32U kTimerTicks = 500u;   // its period, in ticks' worth of clocks
constexpr unsigned kTimerRuns = 5u;       // interrupts measured
constexpr unsigned kTimerRecords = 320u;
// Then every 7.3 ticks (584000 clocks): its interrupts fall on every phase of a tick,
// the restart's margins included.
constexpr INT32U kFastClocks = 584000u;
constexpr unsigned kFastRuns = 300u;

constexpr INT8U kPrioWoken = 8u, kPrioDelayer = 9u, kPrioControl = 10u, kPrioLoad = 20u;
OS_STK stk_woken[256], stk_delayer[256], stk_control[256], stk_load[256];

OS_EVENT *timer_sem;
volatile unsigned timer_count;
INT32U timer_at[kTimerRecords];   // OSTime in the timer's interrupt
INT32U woken_at[kTimerRecords];   // OSTime in the task it readies
volatile unsigned tmr_count;
INT32U tmr_at[8];                 // OSTime in the software timer's callback
volatile unsigned tick_irqs;      // SysTick exceptions taken
volatile bool load_on;

extern "C" void counting_tick_handler() {
  tick_irqs = tick_irqs + 1u;
  OS_CPU_SysTickHandler();
}

extern "C" void timer0_isr() {
  OSIntEnter();
  wr32(kGptmIcr, 1u);
  if (timer_count < kTimerRecords) {
    timer_at[timer_count] = OSTimeGet();
  }
  timer_count = timer_count + 1u;
  (void)OSSemPost(timer_sem);
  OSIntExit();
}

// Started half a tick after a tick, so that each of its interrupts falls in the middle of a
// tick: the tick it sees is unambiguous.
void start_timer0(INT32U clocks) {
  OSTimeDly(1u);
  while (rd32(kStCurrent) > kClocksPerTick / 2u) {
  }
  wr32(kRcgcTimer, rd32(kRcgcTimer) | 1u);
  wr32(kRcgc1, rd32(kRcgc1) | (1u << 16));
  g_pfnRAMVectors[16 + kTimerIrq] = reinterpret_cast<std::uintptr_t>(timer0_isr);
  wr32(kGptmCtl, 0u);
  wr32(kGptmCfg, 0u);
  wr32(kGptmTamr, 2u);
  wr32(kGptmTailr, clocks - 1u);
  wr32(kGptmIcr, 1u);
  wr32(kGptmImr, 1u);
  wr32(kNvicEn0, 1u << kTimerIrq);
  wr32(kGptmCtl, 1u);
}

void record_tmr(void *, void *) {
  if (tmr_count < 8u) {
    tmr_at[tmr_count] = OSTimeGet();
  }
  tmr_count = tmr_count + 1u;
}

// Readied by the hardware timer's interrupt: runs at once, in the tick of the interrupt.
volatile unsigned woken_count;
void woken(void *) {
  for (;;) {
    INT8U err;
    OSSemPend(timer_sem, 0u, &err);
    if (woken_count < kTimerRecords) {
      woken_at[woken_count] = OSTimeGet();
    }
    woken_count = woken_count + 1u;
  }
}

// Once started, while delayer_on: delays of 37 ticks in a row, each exactly 37 by the
// kernel's time.
OS_EVENT *delayer_go;
volatile bool delayer_on;
volatile unsigned delayer_runs, delayer_off;
void delayer(void *) {
  for (;;) {
    if (!delayer_on) {
      INT8U err;
      OSSemPend(delayer_go, 0u, &err);
      continue;
    }
    const INT32U from = OSTimeGet();
    OSTimeDly(37u);
    delayer_runs = delayer_runs + 1u;
    if (OSTimeGet() - from != 37u) {
      delayer_off = delayer_off + 1u;
    }
  }
}

// 30 ticks busy in every 100 while load_on.
void load(void *) {
  for (;;) {
    if (load_on) {
      const INT32U from = OSTimeGet();
      while (OSTimeGet() - from < 30u) {
      }
      OSTimeDly(70u);
    } else {
      OSTimeDly(100u);
    }
  }
}

// Clocks the idle task spent waiting in the next 100 ticks, nothing else running.
INT32U idle_clocks_per_period() {
  OSTimeDly(1u);
  {
    OS_CPU_SR cpu_sr = OS_CPU_SR_Save();
    OSIdleCtr = 0u;
    OS_CPU_SR_Restore(cpu_sr);
  }
  OSTimeDly(100u);
  return OSIdleCtr;
}

void check_delay(INT32U ticks) {
  OSTimeDly(1u);
  const INT32U from = OSTimeGet();
  OSTimeDly(ticks);
  TT_CHECK_EQ(OSTimeGet() - from, ticks);
}

// Every tick an interrupt with wfi between ticks; a few percent of them tickless.
void report_ticks(INT32U ticks, INT32U irqs) {
  tt::print("ticks ");
  tt::print_dec(ticks);
  tt::print(", of them as an interrupt ");
  tt::print_dec(irqs);
  tt::println("");
  if (OS_CPU_TicklessOn) {
    TT_CHECK(irqs * 100u <= 3u * ticks);
  } else {
    TT_CHECK_EQ(irqs, ticks);
  }
}

void control(void *) {
  g_pfnRAMVectors[15] = reinterpret_cast<std::uintptr_t>(counting_tick_handler);

  // The reference: the time asleep in one statistics period of an idle system. Only the
  // tick interrupts (or, tickless, the few wake-ups) and the idle loop are awake.
  const INT32U ref = idle_clocks_per_period();
  tt::print("idle clocks per period ");
  tt::print_dec(ref);
  tt::println(" of 8000000");
  TT_CHECK(ref <= 100u * kClocksPerTick);
  TT_CHECK(ref >= 95u * kClocksPerTick);

  // Kept awake, the idle task measures the same time.
  OS_CPU_IdleAwake = 1u;
  const INT32U awake = idle_clocks_per_period();
  OS_CPU_IdleAwake = 0u;
  TT_CHECK(awake <= 100u * kClocksPerTick);
  TT_CHECK(awake >= ref - ref / 50u);

  // The usage of a 30 % load, asleep and awake.
  OSIdleCtrMax = ref;
  OSStatRdy = 1u;
  load_on = true;
  OSTimeDly(800u);
  tt::print("usage asleep ");
  tt::print_dec(OSCPUUsage);
  TT_CHECK(OSCPUUsage >= 28u && OSCPUUsage <= 33u);
  OS_CPU_IdleAwake = 1u;
  OSTimeDly(300u);
  tt::print(", awake ");
  tt::print_dec(OSCPUUsage);
  tt::println(" %");
  TT_CHECK(OSCPUUsage >= 28u && OSCPUUsage <= 33u);
  OS_CPU_IdleAwake = 0u;
  load_on = false;
  OSTimeDly(100u);

  // Delays and a periodic software timer against the kernel's time, and the ticks that
  // came as an interrupt.
  const INT32U irqs0 = tick_irqs;
  const INT32U t0 = OSTimeGet();
  for (INT32U ticks : {1u, 2u, 1000u, 20000u}) {
    check_delay(ticks);
  }
  report_ticks(OSTimeGet() - t0, tick_irqs - irqs0);
  // Started half-way between two timer ticks (every 100th tick), it expires on every 5th.
  while (OSTimeGet() % 100u != 50u) {
    OSTimeDly(1u);
  }
  const INT32U from = OSTimeGet() - 50u;
  INT8U err;
  OS_TMR *tmr = OSTmrCreate(5u, 5u, OS_TMRO_PERIODIC, record_tmr, nullptr, &err);
  TT_CHECK_EQ(err, OS_E_NONE);
  TT_CHECK_EQ(OSTmrStart(tmr), OS_E_NONE);
  OSTimeDly(2000u);
  TT_CHECK_EQ(OSTmrDel(tmr), OS_E_NONE);
  TT_CHECK_EQ(tmr_count, 4u);  // at 500, 1000, 1500 and 2000 from the timer tick before
  for (unsigned k = 0; k < 4u; ++k) {
    TT_CHECK_EQ(tmr_at[k], from + 500u * (k + 1u));
  }

  // The kernel's time against the hardware timer, whose interrupts come in the middle of
  // sleeps. Kept awake: the emulator's clock loses time when its core sleeps in wfi
  // under instruction counting (see tests/target/idle/CMakeLists.txt); polling, it keeps
  // it, and every step of the idle is the same but the wait itself.
  OS_CPU_IdleAwake = 1u;
  start_timer0(kTimerTicks * kClocksPerTick);
  const INT32U irqs1 = tick_irqs;
  const INT32U t1 = OSTimeGet();
  check_delay(kTimerTicks * kTimerRuns + kTimerTicks / 2u);
  report_ticks(OSTimeGet() - t1, tick_irqs - irqs1);
  wr32(kGptmCtl, 0u);
  TT_CHECK_EQ(timer_count, kTimerRuns);
  for (unsigned k = 1; k < kTimerRuns; ++k) {
    TT_CHECK_EQ(timer_at[k] - timer_at[0], kTimerTicks * k);
    TT_CHECK_EQ(woken_at[k], timer_at[k]);
  }

  // Interrupts on every phase of a tick, against the hardware timer, with delays running
  // across them: each delay exact, each interrupt in the tick the time says (7.3 ticks
  // apart: 7 or 8, and the sum within a tick of the elapsed clocks). Kept awake, as above.
  timer_count = 0u;
  woken_count = 0u;
  delayer_on = true;
  (void)OSSemPost(delayer_go);
  start_timer0(kFastClocks);
  while (timer_count < kFastRuns) {
    OSTimeDly(50u);
  }
  wr32(kGptmCtl, 0u);
  delayer_on = false;
  unsigned bad_gaps = 0u, late_tasks = 0u;
  for (unsigned k = 1; k < kFastRuns; ++k) {
    const INT32U gap = timer_at[k] - timer_at[k - 1u];
    bad_gaps += gap == 7u || gap == 8u ? 0u : 1u;
    // The task runs right after the interrupt, in its tick or, the interrupt just before a
    // tick, in the next.
    late_tasks += woken_at[k] - timer_at[k] <= 1u ? 0u : 1u;
  }
  const INT32U span = timer_at[kFastRuns - 1u] - timer_at[0];
  const INT32U want = (kFastRuns - 1u) * kFastClocks / kClocksPerTick;
  tt::print("fast interrupts: span ");
  tt::print_dec(span);
  tt::print(" ticks for ");
  tt::print_dec(want);
  tt::print(", delays ");
  tt::print_dec(delayer_runs);
  tt::println("");
  TT_CHECK_EQ(bad_gaps, 0u);
  TT_CHECK_EQ(late_tasks, 0u);
  TT_CHECK(span + 1u >= want && span <= want + 1u);
  TT_CHECK(delayer_runs >= 50u);
  TT_CHECK_EQ(delayer_off, 0u);
  tt::finish();
}

}  // namespace

int main() {
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
  CPU_IntDis();
  OSInit();
  init_gpio();
  timer_sem = OSSemCreate(0u);
  delayer_go = OSSemCreate(0u);
  TT_CHECK(timer_sem != nullptr && delayer_go != nullptr);
  TT_CHECK_EQ(OSTaskCreate(woken, nullptr, &stk_woken[255], kPrioWoken), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreate(delayer, nullptr, &stk_delayer[255], kPrioDelayer), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreate(control, nullptr, &stk_control[255], kPrioControl), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreate(load, nullptr, &stk_load[255], kPrioLoad), OS_E_NONE);
  OSStart();
  tt::fail_now("OSStart returned");
}
