// Two timer interrupts, each posting a semaphore that a task of its own pends on: timer 0A's
// handler is in the vector table by its name (TIMER0A_Handler defined here overrides the
// weak one), timer 1A's is placed at run time with IntRegister before OSStart and must
// survive the kernel's own SysTickIntRegister. The two lines run at different priorities,
// so the more urgent one preempts the other now and then; both nest under the kernel's
// interrupt bracket. IntRegister's refusals and IntUnregister's restore are checked too.
// Timer 1A's handler does not bracket its work: its post to a more urgent task switches
// to that task on the handler's return, not at the next tick.
#include "cpu.h"
#include "cpu_reg.h"
#include "os.h"
#include "periph.h"
#include "tt.h"

extern "C" {
extern const std::uintptr_t g_pfnVectors[];
extern std::uintptr_t g_pfnRAMVectors[];
void App_Spurious_ISR(void);
void init_gpio(void);
}

namespace {

// General-purpose timers 0 and 1 (in the emulator too), 32-bit periodic, time-out interrupt.
constexpr cpu_reg::Addr kTimerBase[2] = {0x40030000u, 0x40031000u};
constexpr cpu_reg::Addr kCfg = 0x000u, kTamr = 0x004u, kCtl = 0x00Cu, kImr = 0x018u,
                        kIcr = 0x024u, kTailr = 0x028u;
constexpr cpu_reg::Addr kRcgcTimer = 0x400FE604u;  // timer clock gates (the chip)
constexpr cpu_reg::Addr kRcgc1 = 0x400FE104u;      // the same gates in the older layout
constexpr cpu_reg::Addr kVTOR = 0xE000ED08u;
// Periods out of step with the tick and with each other (0.7 ms and 1.3 ms at 80 MHz).
constexpr std::uint32_t kPeriod[2] = {56000u, 104000u};

constexpr unsigned kPosts = 200u;  // each task waits for this many
constexpr INT32U kPendTimeout = 20u;
constexpr INT8U kPrioByName = 20u, kPrioRegistered = 21u, kPrioControl = 30u;
OS_STK stk_by_name[256], stk_registered[256], stk_control[256];

OS_EVENT *sem[2];
volatile unsigned fired[2];
unsigned woke[2], timeouts[2];
volatile unsigned max_nesting;
volatile unsigned preempted;          // timer 1's handler found timer 0's running
volatile INT32U posted_at[2];         // OSTime of each handler's last post
unsigned late[2];                     // wakes in a later tick than their post

std::uintptr_t addr(void (*fn)(void)) { return reinterpret_cast<std::uintptr_t>(fn); }

void serve(unsigned t) {
  OSIntEnter();
  cpu_reg::wr32(kTimerBase[t] + kIcr, 1u);
  if (OSIntNesting > max_nesting) max_nesting = OSIntNesting;
  fired[t] = fired[t] + 1u;
  posted_at[t] = OSTime;
  (void)OSSemPost(sem[t]);
  OSIntExit();
}

// Without the bracket: the kernel takes the interrupt level from the processor.
void timer1_isr() {
  cpu_reg::wr32(kTimerBase[1] + kIcr, 1u);
  if (OSIntNesting != 0u) preempted = preempted + 1u;  // inside timer 0's bracket
  fired[1] = fired[1] + 1u;
  posted_at[1] = OSTime;
  (void)OSSemPost(sem[1]);
}

void start_timer(unsigned t) {
  const cpu_reg::Addr b = kTimerBase[t];
  cpu_reg::wr32(kRcgcTimer, cpu_reg::rd32(kRcgcTimer) | (1u << t));
  cpu_reg::wr32(kRcgc1, cpu_reg::rd32(kRcgc1) | (1u << (16u + t)));
  cpu_reg::wr32(b + kCtl, 0u);
  cpu_reg::wr32(b + kCfg, 0u);   // one 32-bit timer
  cpu_reg::wr32(b + kTamr, 2u);  // periodic
  cpu_reg::wr32(b + kTailr, kPeriod[t]);
  cpu_reg::wr32(b + kIcr, 1u);
  cpu_reg::wr32(b + kImr, 1u);   // time-out interrupt
  cpu_reg::wr32(b + kCtl, 1u);   // run
}

void waiter(void *arg) {
  const auto t = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(arg));
  while (woke[t] < kPosts) {
    INT8U err;
    (void)OSSemPend(sem[t], kPendTimeout, &err);
    if (err == OS_E_NONE) {
      woke[t]++;
      if (OSTime != posted_at[t]) late[t]++;
    } else {
      timeouts[t]++;
      if (timeouts[t] > 3u) break;  // the interrupt has stopped: the control task reports it
    }
  }
  for (;;) OSTaskSuspend(OS_PRIO_CALLER);
}

void control(void *) {
  OSTimeDly(400u);  // about 570 interrupts of timer 0 and 300 of timer 1
  IntDisable(INT_TIMER0A);
  IntDisable(INT_TIMER1A);
  TT_CHECK_EQ(woke[0], kPosts);
  TT_CHECK_EQ(woke[1], kPosts);
  TT_CHECK_EQ(timeouts[0], 0u);
  TT_CHECK_EQ(timeouts[1], 0u);
  TT_CHECK(fired[0] >= kPosts);
  TT_CHECK(fired[1] >= kPosts);
  TT_CHECK(preempted >= 1u);  // timer 1 (more urgent) preempted timer 0's handler
  TT_CHECK_EQ(max_nesting, 1u);  // the bracket's count: timer 1 does not raise it
  // Woken in the tick of the post: the switch came at the handler's return (a tick taken
  // just between the two now and then delays it; deferred to the tick, every wake would be).
  TT_CHECK(late[1] < kPosts / 4u);
  TT_CHECK(late[0] < kPosts / 4u);
  // The tick's entry and the registered one are both in the RAM table the kernel runs on.
  TT_CHECK_EQ(cpu_reg::rd32(kVTOR), addr(reinterpret_cast<void (*)(void)>(g_pfnRAMVectors)));
  TT_CHECK_EQ(g_pfnRAMVectors[INT_TIMER1A], addr(timer1_isr));
  // Unregistered: back to the flash table's entry, the handler by name or the spurious one.
  IntUnregister(INT_TIMER1A);
  TT_CHECK_EQ(g_pfnRAMVectors[INT_TIMER1A], addr(App_Spurious_ISR));
  IntRegister(INT_TIMER0A, timer1_isr);
  IntUnregister(INT_TIMER0A);
  TT_CHECK_EQ(g_pfnRAMVectors[INT_TIMER0A], addr(TIMER0A_Handler));
  tt::print("interrupts: timer 0 fired ");
  tt::print_dec(fired[0]);
  tt::print(", timer 1 fired ");
  tt::print_dec(fired[1]);
  tt::print(", timer 1 inside timer 0 ");
  tt::print_dec(preempted);
  tt::print(", wakes a tick late ");
  tt::print_dec(late[0]);
  tt::print(" and ");
  tt::print_dec(late[1]);
  tt::println("");
  tt::finish();
}

}  // namespace

// Timer 0A's handler by name: the flash table's entry 35 is this function.
extern "C" void TIMER0A_Handler(void) { serve(0u); }

int main() {
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
  CPU_IntDis();
  OSInit();
  init_gpio();

  // The flash table: the line defined by name is there, an undefined one is spurious.
  TT_CHECK_EQ(g_pfnVectors[INT_TIMER0A], addr(TIMER0A_Handler));
  TT_CHECK_EQ(g_pfnVectors[INT_TIMER1A], addr(App_Spurious_ISR));
  TT_CHECK_EQ(g_pfnVectors[INT_TIMER1B], addr(TIMER1B_Handler));  // a weak name: spurious
  TT_CHECK_EQ(addr(TIMER1B_Handler), addr(App_Spurious_ISR));

  // Registered before OSStart: the table moves to RAM now, the tick's registration keeps it.
  TT_CHECK_EQ(cpu_reg::rd32(kVTOR), 0u);
  IntRegister(INT_TIMER1A, timer1_isr);
  TT_CHECK_EQ(cpu_reg::rd32(kVTOR), addr(reinterpret_cast<void (*)(void)>(g_pfnRAMVectors)));
  TT_CHECK_EQ(g_pfnRAMVectors[INT_TIMER1A], addr(timer1_isr));
  unsigned same = 0;
  for (unsigned i = 0; i < 128u; ++i) same += g_pfnRAMVectors[i] == g_pfnVectors[i] ? 1u : 0u;
  TT_CHECK_EQ(same, 127u);
  // Entries 0 (stack) and 1 (reset) and numbers beyond the table are not handlers: ignored.
  for (const std::uint32_t n : {0u, 1u, 128u, 0xFFFFFFFFu}) {
    IntRegister(n, timer1_isr);
    IntUnregister(n);
  }
  TT_CHECK_EQ(g_pfnRAMVectors[0], g_pfnVectors[0]);
  TT_CHECK_EQ(g_pfnRAMVectors[1], g_pfnVectors[1]);

  sem[0] = OSSemCreate(0u);
  sem[1] = OSSemCreate(0u);
  TT_CHECK(sem[0] != nullptr && sem[1] != nullptr);
  TT_CHECK_EQ(OSTaskCreate(waiter, reinterpret_cast<void *>(0u), &stk_by_name[255], kPrioByName),
              OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreate(waiter, reinterpret_cast<void *>(1u), &stk_registered[255],
                           kPrioRegistered), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreate(control, nullptr, &stk_control[255], kPrioControl), OS_E_NONE);

  IntPrioritySet(INT_TIMER0A, 0x40u);  // less urgent than the tick (0) and than timer 1
  IntPrioritySet(INT_TIMER1A, 0x20u);
  start_timer(0u);
  start_timer(1u);
  IntEnable(INT_TIMER0A);
  IntEnable(INT_TIMER1A);
  OSStart();  // unmasks interrupts with the first task
  tt::fail_now("OSStart returned");
}
