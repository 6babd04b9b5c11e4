// Message queues and software timers on the target under the real kernel: a producer task
// and a hardware timer interrupt feed one queue that a less urgent consumer reads (every
// message arrives once and in order, with the queue running full now and then), and a
// periodic software timer toggles the green LED every 500 ms (check_services.py checks
// the toggles in the emulator's GPIO trace).
#include "cpu.h"
#include "cpu_reg.h"
#include "os.h"
#include "periph.h"
#include "tt.h"

extern "C" {
extern std::uint32_t __vtable_start[];
void init_gpio(void);
}

namespace {

// General-purpose timer 0 as a periodic interrupt source independent of the tick: on the
// chip and in the emulator at 0x40030000, interrupt line 19.
constexpr cpu_reg::Addr kTimer0 = 0x40030000u;
constexpr cpu_reg::Addr kGptmCfg = kTimer0 + 0x000u;
constexpr cpu_reg::Addr kGptmTamr = kTimer0 + 0x004u;
constexpr cpu_reg::Addr kGptmCtl = kTimer0 + 0x00Cu;
constexpr cpu_reg::Addr kGptmImr = kTimer0 + 0x018u;
constexpr cpu_reg::Addr kGptmIcr = kTimer0 + 0x024u;
constexpr cpu_reg::Addr kGptmTailr = kTimer0 + 0x028u;
constexpr cpu_reg::Addr kRcgcTimer = 0x400FE604u;  // timer clock gates (the chip)
constexpr cpu_reg::Addr kRcgc1 = 0x400FE104u;      // the same gate in the older layout
constexpr cpu_reg::Addr kVTOR = 0xE000ED08u;
constexpr cpu_reg::Addr kNvicEn0 = 0xE000E100u;
constexpr unsigned kTimerIrq = 19u;
constexpr std::uint32_t kTimerPeriod = 80000000u / 10000u * 9u;  // 0.9 ms: out of step with the tick

// The green LED through port F's address-masked data register (pin 3).
constexpr cpu_reg::Addr kGreen = 0x40025000u + (0x08u << 2);

constexpr std::uintptr_t kFromTask = 0x10000u;
constexpr std::uintptr_t kFromIsr = 0x20000u;
constexpr unsigned kMessages = 300u;   // from each source
constexpr INT32U kEndTick = 2700u;     // five timer toggles, then the verdict

constexpr INT8U kPrioProducer = 20u, kPrioConsumer = 25u, kPrioControl = 30u;
OS_STK stk_producer[256], stk_consumer[256], stk_control[256];

void *q_store[8];
OS_EVENT *q;
volatile unsigned isr_next;      // next sequence number the interrupt posts
volatile unsigned isr_full;      // interrupts that found the queue full (and retried later)
volatile unsigned task_full;     // posts of the producer refused as full
unsigned got_task, got_isr;      // next sequence number expected from each source
unsigned out_of_order;
volatile unsigned toggles;
INT32U toggle_ticks[8];

extern "C" void timer0_isr() {
  OSIntEnter();
  cpu_reg::wr32(kGptmIcr, 1u);
  if (isr_next < kMessages) {
    const INT8U err = OSQPost(q, reinterpret_cast<void *>(kFromIsr | isr_next));
    if (err == OS_E_NONE) {
      isr_next = isr_next + 1u;
    } else {
      isr_full = isr_full + 1u;  // the same message goes again next time
    }
  }
  OSIntExit();
}

void start_timer0() {
  cpu_reg::wr32(kRcgcTimer, cpu_reg::rd32(kRcgcTimer) | 1u);
  cpu_reg::wr32(kRcgc1, cpu_reg::rd32(kRcgc1) | (1u << 16));
  const auto *flash = reinterpret_cast<const std::uint32_t *>(cpu_reg::rd32(kVTOR));
  for (unsigned i = 0; i < 128; ++i) __vtable_start[i] = flash[i];
  __vtable_start[16 + kTimerIrq] = reinterpret_cast<std::uintptr_t>(timer0_isr);
  __asm volatile("dsb" ::: "memory");
  cpu_reg::wr32(kVTOR, reinterpret_cast<std::uintptr_t>(__vtable_start));
  __asm volatile("dsb\n\tisb" ::: "memory");
  cpu_reg::wr32(kGptmCtl, 0u);
  cpu_reg::wr32(kGptmCfg, 0u);      // one 32-bit timer
  cpu_reg::wr32(kGptmTamr, 2u);     // periodic
  cpu_reg::wr32(kGptmTailr, kTimerPeriod);
  cpu_reg::wr32(kGptmIcr, 1u);
  cpu_reg::wr32(kGptmImr, 1u);      // time-out interrupt
  cpu_reg::wr32(kNvicEn0, 1u << kTimerIrq);
  cpu_reg::wr32(kGptmCtl, 1u);      // run
}

void producer(void *) {
  for (unsigned i = 0; i < kMessages;) {
    const INT8U err = OSQPost(q, reinterpret_cast<void *>(kFromTask | i));
    if (err == OS_E_NONE) {
      ++i;
      if (i % 16u == 0u) OSTimeDly(2u);  // let the interrupt have the queue for a while
    } else {
      task_full = task_full + 1u;
      TT_CHECK_EQ(err, OS_E_Q_FULL);
      OSTimeDly(1u);
    }
  }
  for (;;) OSTaskSuspend(OS_PRIO_CALLER);
}

void consumer(void *) {
  for (unsigned n = 1;; ++n) {
    INT8U err;
    const auto m = reinterpret_cast<std::uintptr_t>(OSQPend(q, 0u, &err));
    TT_CHECK_EQ(err, OS_E_NONE);
    unsigned &want = (m & kFromIsr) != 0u ? got_isr : got_task;
    if ((m & 0xFFFFu) != want) out_of_order++;
    want = static_cast<unsigned>(m & 0xFFFFu) + 1u;
    if (n % 5u == 0u) OSTimeDly(1u);  // fall behind: the queue fills up
  }
}

void toggle_green(void *, void *) {
  cpu_reg::wr32(kGreen, cpu_reg::rd32(kGreen) ^ 0x08u);
  if (toggles < 8u) toggle_ticks[toggles] = OSTimeGet();
  toggles = toggles + 1u;
}

void control(void *) {
  OSTimeDly(kEndTick);
  cpu_reg::wr32(kGptmCtl, 0u);
  TT_CHECK_EQ(got_task, kMessages);
  TT_CHECK_EQ(got_isr, kMessages);
  TT_CHECK_EQ(isr_next, kMessages);
  TT_CHECK_EQ(out_of_order, 0u);
  TT_CHECK(task_full > 0u);  // the queue did run full
  TT_CHECK(isr_full > 0u);
  OS_Q_DATA d;
  TT_CHECK_EQ(OSQQuery(q, &d), OS_E_NONE);
  TT_CHECK_EQ(d.OSNMsgs, 0u);
  TT_CHECK_EQ(toggles, 5u);
  for (unsigned k = 0; k < 5u; ++k) TT_CHECK_EQ(toggle_ticks[k], 500u * (k + 1u));
  tt::print("services: task full ");
  tt::print_dec(task_full);
  tt::print(", interrupt full ");
  tt::print_dec(isr_full);
  tt::println("");
  tt::finish();
}

}  // namespace

int main() {
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
  CPU_IntDis();
  OSInit();
  init_gpio();
  q = OSQCreate(q_store, 8u);
  TT_CHECK(q != nullptr);
  INT8U err;
  OS_TMR *blink = OSTmrCreate(5u, 5u, OS_TMRO_PERIODIC, toggle_green, nullptr, &err);
  TT_CHECK_EQ(err, OS_E_NONE);
  TT_CHECK_EQ(OSTmrStart(blink), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreate(producer, nullptr, &stk_producer[255], kPrioProducer), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreate(consumer, nullptr, &stk_consumer[255], kPrioConsumer), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreate(control, nullptr, &stk_control[255], kPrioControl), OS_E_NONE);
  start_timer0();
  OSStart();
  tt::fail_now("OSStart returned");
}
