// Object deletion and aborted waits on the target: three waiters (10, 11, 12) pend in turn
// on the objects of six rounds; a less urgent driver (30) ends each round's waits: a
// semaphore, a queue and a flag group deleted under them (each waiter reports the delete,
// the most urgent first), a semaphore's and a queue's waits aborted from an interrupt
// handler (timer 0A's line, pended by software: the switch is taken on its exit), a flag
// group's waits aborted by the driver one and then all. Every block is back in its pool.
#include "cpu.h"
#include "kernel_pools.h"
#include "cpu_reg.h"
#include "os.h"
#include "periph.h"
#include "tt.h"

extern "C" void init_gpio(void);

namespace {

constexpr cpu_reg::Addr kNvicEn0 = 0xE000E100u;
constexpr cpu_reg::Addr kNvicPend0 = 0xE000E200u;
constexpr unsigned kTimerIrq = 19u;  // timer 0A: its handler by name below

enum Round : unsigned { kSemDel, kQDel, kFlagDel, kSemAbortIsr, kQAbortIsr, kFlagAbort, kRounds };
constexpr unsigned kWaiters = 3u;
constexpr INT8U kPrioWaiter = 10u, kPrioDriver = 30u;
OS_STK stk_waiter[kWaiters][256], stk_driver[256];

void *q_store[2][4];
void *obj[kRounds];
INT8U result[kRounds][kWaiters];  // each waiter's code, round by round
unsigned order[kRounds][kWaiters];  // in which order the waiters reported
unsigned reported[kRounds];
volatile unsigned isr_round;
volatile INT8U isr_ended, isr_err;

using kernel_pools::free_events;
using kernel_pools::free_grps;

void waiter(void *arg) {
  const auto me = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(arg));
  for (unsigned r = 0; r < kRounds; ++r) {
    INT8U err = 0xEE;
    switch (r) {
      case kSemDel:
      case kSemAbortIsr:
        OSSemPend(static_cast<OS_EVENT *>(obj[r]), 0u, &err);
        break;
      case kQDel:
      case kQAbortIsr:
        TT_CHECK(OSQPend(static_cast<OS_EVENT *>(obj[r]), 0u, &err) == nullptr);
        break;
      default:
        TT_CHECK_EQ(OSFlagPend(static_cast<OS_FLAG_GRP *>(obj[r]), 0x0001u, OS_FLAG_WAIT_SET_ALL, 0u, &err), 0u);
        break;
    }
    result[r][me] = err;
    order[r][reported[r]++] = me;
  }
  for (;;) OSTaskSuspend(OS_PRIO_CALLER);
}

// Checks the round: every waiter reported `code`, the most urgent first.
void check_round(unsigned r, INT8U code) {
  TT_CHECK_EQ(reported[r], kWaiters);
  for (unsigned w = 0; w < kWaiters; ++w) {
    TT_CHECK_EQ(result[r][w], code);
    TT_CHECK_EQ(order[r][w], w);
  }
}

void driver(void *) {
  const unsigned events0 = free_events(), grps0 = free_grps();
  INT8U err = 0xEE;
  // Deletes: all three waiters readied, the block back in its pool.
  TT_CHECK(OSSemDel(static_cast<OS_EVENT *>(obj[kSemDel]), OS_DEL_NO_PEND, &err) == obj[kSemDel]);
  TT_CHECK_EQ(err, OS_E_TASK_WAITING);
  TT_CHECK(OSSemDel(static_cast<OS_EVENT *>(obj[kSemDel]), OS_DEL_ALWAYS, &err) == nullptr);
  TT_CHECK_EQ(err, OS_E_NONE);
  check_round(kSemDel, OS_E_PEND_DELETED);
  TT_CHECK_EQ(free_events(), events0 + 1u);
  TT_CHECK(OSQDel(static_cast<OS_EVENT *>(obj[kQDel]), OS_DEL_ALWAYS, &err) == nullptr);
  check_round(kQDel, OS_E_PEND_DELETED);
  TT_CHECK_EQ(free_events(), events0 + 2u);
  TT_CHECK(OSFlagDel(static_cast<OS_FLAG_GRP *>(obj[kFlagDel]), OS_DEL_ALWAYS, &err) == nullptr);
  check_round(kFlagDel, OS_E_PEND_DELETED);
  TT_CHECK_EQ(free_grps(), grps0 + 1u);

  // Aborts from the handler: all at once on the semaphore, one by one on the queue.
  cpu_reg::wr32(kNvicEn0, 1u << kTimerIrq);
  isr_round = kSemAbortIsr;
  cpu_reg::wr32(kNvicPend0, 1u << kTimerIrq);
  TT_CHECK_EQ(isr_ended, kWaiters);
  TT_CHECK_EQ(isr_err, OS_E_NONE);
  check_round(kSemAbortIsr, OS_E_PEND_ABORTED);
  isr_round = kQAbortIsr;
  for (unsigned k = 1; k <= kWaiters; ++k) {
    cpu_reg::wr32(kNvicPend0, 1u << kTimerIrq);
    TT_CHECK_EQ(isr_ended, 1u);
    TT_CHECK_EQ(reported[kQAbortIsr], k);  // the readied waiter ran on the handler's exit
  }
  check_round(kQAbortIsr, OS_E_PEND_ABORTED);

  // Aborts from a task: the most urgent waiter, then the other two.
  auto *grp = static_cast<OS_FLAG_GRP *>(obj[kFlagAbort]);
  TT_CHECK_EQ(OSFlagPendAbort(grp, OS_PEND_OPT_NONE, &err), 1u);
  TT_CHECK_EQ(reported[kFlagAbort], 1u);
  TT_CHECK_EQ(OSFlagPendAbort(grp, OS_PEND_OPT_BROADCAST, &err), 2u);
  check_round(kFlagAbort, OS_E_PEND_ABORTED);
  TT_CHECK_EQ(OSFlagPendAbort(grp, OS_PEND_OPT_BROADCAST, &err), 0u);
  TT_CHECK_EQ(err, OS_E_NONE);

  // The objects whose waits were aborted are still there, and go now.
  TT_CHECK(OSSemDel(static_cast<OS_EVENT *>(obj[kSemAbortIsr]), OS_DEL_NO_PEND, &err) == nullptr);
  TT_CHECK(OSQDel(static_cast<OS_EVENT *>(obj[kQAbortIsr]), OS_DEL_NO_PEND, &err) == nullptr);
  TT_CHECK(OSFlagDel(grp, OS_DEL_NO_PEND, &err) == nullptr);
  TT_CHECK_EQ(free_events(), events0 + 4u);
  TT_CHECK_EQ(free_grps(), grps0 + 2u);
  tt::finish();
}

}  // namespace

// Timer 0A's line, pended by the driver: ends waits as isr_round says.
extern "C" void TIMER0A_Handler(void) {
  OSIntEnter();
  INT8U err = 0xEE;
  isr_ended = isr_round == kSemAbortIsr
                  ? OSSemPendAbort(static_cast<OS_EVENT *>(obj[kSemAbortIsr]), OS_PEND_OPT_BROADCAST, &err)
                  : OSQPendAbort(static_cast<OS_EVENT *>(obj[kQAbortIsr]), OS_PEND_OPT_NONE, &err);
  isr_err = err;
  OSIntExit();
}

int main() {
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
  CPU_IntDis();
  OSInit();
  init_gpio();
  obj[kSemDel] = OSSemCreate(0u);
  obj[kQDel] = OSQCreate(q_store[0], 4u);
  obj[kFlagDel] = OSFlagCreate(0u);
  obj[kSemAbortIsr] = OSSemCreate(0u);
  obj[kQAbortIsr] = OSQCreate(q_store[1], 4u);
  obj[kFlagAbort] = OSFlagCreate(0u);
  for (void *o : obj) TT_CHECK(o != nullptr);
  for (unsigned w = 0; w < kWaiters; ++w) {
    TT_CHECK_EQ(OSTaskCreate(waiter, reinterpret_cast<void *>(std::uintptr_t{w}), &stk_waiter[w][255],
                             static_cast<INT8U>(kPrioWaiter + w)), OS_E_NONE);
  }
  TT_CHECK_EQ(OSTaskCreate(driver, nullptr, &stk_driver[255], kPrioDriver), OS_E_NONE);
  OSStart();
  tt::fail_now("OSStart returned");
}
