// Interrupts in the stretches that run without masking: the semaphore post raises its count
// with an exclusive load and store (os_cpu.h) and chooses its waiter before masking, and the
// switch saves and loads the task registers unmasked. First the processor's exclusive
// monitor, which the post relies on: ended by every exception entry and return, not by an
// ordinary store (the post's slow path pushes registers between its load and its store).
// Then a task posts to a more urgent waiter while SysTick, restarted at a later clock each
// time, lands a handler's post to the same semaphore on every instruction from the post
// through the switch, the waiter's pend and the switch back; the handler is bracketed on
// one sweep and bare on the other. Each round must wake the waiter exactly twice, whether
// the second post finds it waiting or suspended. The last two sweeps run with both tasks
// holding patterns in every FP register: the integer-only handler then preempts the switch
// before its FP save (the lazily stacked state still to be written), after it (its own
// frame extended) and around the FP load, and no register may change.
#include "cpu_reg.h"
#include "os.h"
#include "periph.h"
#include "tt.h"
#include "../port/two_lines.h"

extern "C" {
void OS_CPU_PendSVHandler(void);
// ../port/fp_regs.S: S0-S31 and FPSCR loaded with a pattern, fn(arg) called, the registers
// that lost their pattern counted.
unsigned fp_hold(std::uint32_t seed, void (*fn)(void *), void *arg);
}

namespace {

using namespace two_lines;

// ---- the exclusive monitor -----------------------------------------------------------
alignas(4) volatile std::uint32_t word;
volatile std::uint32_t other;
volatile std::uint32_t handler_store;  // a handler's own exclusive store's result

void isr_quiet() {}
void isr_aba() { word = word + 1u; word = word - 1u; }
void isr_store() { handler_store = OS_CPU_StoreExcl(&word, 77u); }
void isr_load() { (void)OS_CPU_LoadExcl(&word); }

// An interrupt line pended with interrupts on: taken right after the store that pends it.
void take(unsigned irq) {
  cpu_reg::wr32(kNvicPend0, 1u << irq);
  __asm volatile("dsb\n\tisb" ::: "memory");
}

[[gnu::noinline]] std::uint32_t pushes(std::uint32_t v) {  // a call that stores on the stack
  volatile std::uint32_t spill = v;
  return spill + 1u;
}

void test_monitor() {
  install_vector_table(isr_quiet, isr_aba);
  __asm volatile("cpsie i" ::: "memory");
  word = 5u;
  std::uint32_t v = OS_CPU_LoadExcl(&word);
  TT_CHECK_EQ(OS_CPU_StoreExcl(&word, v + 1u), 0u);  // nothing in between
  TT_CHECK_EQ(word, 6u);

  v = OS_CPU_LoadExcl(&word);
  other = pushes(v);  // ordinary stores, the stack's and another word's
  TT_CHECK_EQ(OS_CPU_StoreExcl(&word, v + 1u), 0u);
  TT_CHECK_EQ(word, 7u);

  v = OS_CPU_LoadExcl(&word);
  take(kOuterIrq);  // a handler that touches nothing
  TT_CHECK_EQ(OS_CPU_StoreExcl(&word, v + 1u), 1u);
  TT_CHECK_EQ(word, 7u);

  v = OS_CPU_LoadExcl(&word);
  take(kInnerIrq);  // a handler that changes the word and puts it back
  TT_CHECK_EQ(OS_CPU_StoreExcl(&word, v + 1u), 1u);
  TT_CHECK_EQ(word, 7u);

  install_vector_table(isr_store, isr_load);
  v = OS_CPU_LoadExcl(&word);
  take(kOuterIrq);  // entry ends the access: the handler's store without a load of its own
  TT_CHECK_EQ(handler_store, 1u);
  TT_CHECK_EQ(OS_CPU_StoreExcl(&word, v + 1u), 1u);
  TT_CHECK_EQ(word, 7u);

  take(kInnerIrq);  // return ends the handler's access: a store here has none
  TT_CHECK_EQ(OS_CPU_StoreExcl(&word, 9u), 1u);
  TT_CHECK_EQ(word, 7u);

  __asm volatile("cpsid i" ::: "memory");
  cpu_reg::wr32(0xE000E180u, (1u << kOuterIrq) | (1u << kInnerIrq));  // NVIC_DIS0
  cpu_reg::wr32(kVTOR, 0u);
}

// ---- a handler's post in every window -------------------------------------------------
inline constexpr cpu_reg::Addr kStCtrl = 0xE000E010u, kStReload = 0xE000E014u,
                               kStCurrent = 0xE000E018u;
inline constexpr std::uint32_t kStOn = 7u;        // enable, interrupt, core clock
inline constexpr std::uint32_t kPendStClr = 1u << 25;
inline constexpr unsigned kFirstDelay = 1u, kLastDelay = 3200u, kDelayStep = 3u;
inline constexpr std::uint32_t kSwitchSpan = 256u;  // bytes of PendSV's code looked at

inline constexpr INT8U kPrioWaiter = 5u, kPrioDriver = 10u;
OS_STK stk_waiter[256], stk_driver[256];
OS_EVENT *wake;
volatile unsigned waiter_runs, waiter_errors;
volatile bool bracketed, fired, with_fpu;
unsigned fp_lost;
bool pendsv_hit[kSwitchSpan / 2u];

void wait_once(void *) {
  INT8U err;
  OSSemPend(wake, 0u, &err);
  if (err != OS_E_NONE) waiter_errors = waiter_errors + 1u;
}

void waiter(void *) {
  for (;;) {
    if (with_fpu) {
      fp_lost += fp_hold(0x40000000u + waiter_runs, wait_once, nullptr);
    } else {
      wait_once(nullptr);
    }
    waiter_runs = waiter_runs + 1u;
    // Off the semaphore until the round ends: a post working from what it read before an
    // interrupt woke this task would find it gone, not back on the list as it was.
    (void)OSTaskSuspend(OS_PRIO_CALLER);
  }
}

// SysTick: stopped at once (one interrupt per round), then the post.
extern "C" [[gnu::used]] void sweep_post(const std::uint32_t *frame) {
  cpu_reg::wr32(kStCtrl, 0u);
  cpu_reg::wr32(kICSR, kPendStClr);
  const std::uint32_t off = frame[6] - reinterpret_cast<std::uintptr_t>(OS_CPU_PendSVHandler);
  if ((off & ~1u) < kSwitchSpan) pendsv_hit[off / 2u] = true;  // the Thumb bit is 1 in the symbol
  if (bracketed) {
    OSIntEnter();
    (void)OSSemPost(wake);
    OSIntExit();
  } else {
    (void)OSSemPost(wake);
  }
  fired = true;
}
[[gnu::naked]] void sweep_isr() {
  __asm volatile(
      "tst   lr, #4\n\t"
      "ite   eq\n\t"
      "mrseq r0, msp\n\t"
      "mrsne r0, psp\n\t"
      "push  {r0, lr}\n\t"
      "bl    sweep_post\n\t"
      "pop   {r0, pc}\n\t");
}

// One round: SysTick to fire delay clocks on, the post, and the waiter back on the
// semaphore (each resume lets it take a count left by a post that found it suspended, until
// it waits again and a resume finds it not suspended).
INT8U post_err;
void round(void *arg) {
  const unsigned delay = *static_cast<const unsigned *>(arg);
  fired = false;
  cpu_reg::wr32(kStReload, delay);
  cpu_reg::wr32(kStCurrent, 0u);
  cpu_reg::wr32(kStCtrl, kStOn);
  post_err = OSSemPost(wake);
  while (!fired) {
  }
  for (unsigned i = 0u; i < 3u && OSTaskResume(kPrioWaiter) == OS_E_NONE; ++i) {
  }
}

unsigned sweep(bool with_bracket) {
  bracketed = with_bracket;
  unsigned first_bad = 0u;
  unsigned rounds = 0u;
  for (unsigned delay = kFirstDelay; delay <= kLastDelay; delay += kDelayStep) {
    const unsigned runs = waiter_runs;
    if (with_fpu) {
      fp_lost += fp_hold(0x80000000u + delay, round, &delay);
    } else {
      round(&delay);
    }
    const INT8U err = post_err;
    ++rounds;
    if (first_bad == 0u && (err != OS_E_NONE || waiter_runs != runs + 2u ||
                            wake->OSEventCnt != 0u || wake->OSEventGrp == 0u)) {
      first_bad = delay;
    }
  }
  TT_CHECK_EQ(first_bad, 0u);
  return rounds;
}

void driver(void *) {
  cpu_reg::wr32(kStCtrl, 0u);  // the kernel's tick off: SysTick is the sweep's from here
  cpu_reg::wr32(kICSR, kPendStClr);
  IntRegister(15u, sweep_isr);
  const unsigned runs = waiter_runs;
  unsigned rounds = sweep(true) + sweep(false);
  with_fpu = true;
  rounds += sweep(true) + sweep(false);
  TT_CHECK_EQ(fp_lost, 0u);
  TT_CHECK_EQ(waiter_runs, runs + 2u * rounds);
  TT_CHECK_EQ(waiter_errors, 0u);
  unsigned hits = 0u;
  for (bool h : pendsv_hit) hits += h ? 1u : 0u;
  tt::print("windows: rounds ");
  tt::print_dec(rounds);
  tt::print(", distinct points inside the switch ");
  tt::print_dec(hits);
  tt::println("");
  TT_CHECK(hits > 0u);  // some posts landed in the switch's unmasked save or load
  tt::finish();
}

}  // namespace

int main() {
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
  CPU_IntDis();
  test_monitor();
  OSInit();
  wake = OSSemCreate(0u);
  TT_CHECK(wake != nullptr);
  TT_CHECK_EQ(OSTaskCreate(waiter, nullptr, &stk_waiter[255], kPrioWaiter), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreate(driver, nullptr, &stk_driver[255], kPrioDriver), OS_E_NONE);
  OSStart();
  tt::fail_now("OSStart returned");
}
