// Benchmark image of the queue, flag, timer and mutex services and the task resume: drives
// the paths tools/bench measures, each bracketed by marker labels (global symbols bm_*), as
// the kernel's benchmark image does. SysTick is stopped before the first region, so no tick lands in one.
//
// Tasks: H (priority 10) waits in turn on a semaphore, a queue, a flag group and a second
// semaphore; C (30) posts each of the first three once and deletes the fourth, so every
// post and the delete ready the more urgent H and switch to it. The semaphore row repeats
// the kernel image's switch row here, as the reference of the queue's. Then C takes the
// mutex and signals H, whose pend raises C; C's post hands the mutex to H, which releases
// it and suspends itself; C resumes it.
#include "os.h"
#include "cpu.h"
#include "cpu_reg.h"
#include "periph.h"
#include "tt.h"

#define BM_MARK(name) __asm volatile(".global bm_" #name "\n bm_" #name ":" ::: "memory")
// A marker after a call whose steps are inline and have more than one way out: the result
// passes through it, so the paths join before the marker and it stays one label.
#define BM_MARK_AFTER(name, result)                                                        \
  __asm volatile(".global bm_" #name "\n bm_" #name ":" : "+r"(result) : : "memory")

namespace {

constexpr CPU_INT32U kStCtrl = 0xE000E010u;
constexpr CPU_INT32U kIcsr = 0xE000ED04u;
constexpr CPU_INT32U kPendStClr = 1u << 25;

constexpr INT8U kPrioH = 10u;
constexpr INT8U kPrioC = 30u;
constexpr INT8U kCeiling = 5u;  // the mutex's; C runs at it while H waits
constexpr unsigned kStk = 128u;

OS_STK g_stk_h[kStk];
OS_STK g_stk_c[kStk];

OS_EVENT *g_sem;        // C's post readies H (the reference row)
OS_EVENT *g_sem_del;    // C's delete readies H
OS_EVENT *g_mutex;      // C owns it when H asks for it
OS_EVENT *g_q_h;        // C's post readies H
OS_EVENT *g_q_free;     // nobody waits: post, accept and pend take the fast paths
void *g_q_h_store[4];
void *g_q_free_store[4];
OS_FLAG_GRP *g_grp_h;   // C's post readies H
OS_FLAG_GRP *g_grp_free;
OS_FLAG_GRP *g_grp_8;   // eight tasks wait on it, one bit each: one post readies them all
constexpr unsigned kWaiters = 8u;
constexpr INT8U kPrioWaiter0 = 20u;  // the waiters: 20 to 27, between H and C
constexpr unsigned kStkWaiter = 96u;
OS_STK g_stk_w[kWaiters][kStkWaiter];
int g_msg;
unsigned g_errors;

void expect(bool ok, const char *what) {
  if (!ok) {
    ++g_errors;
    tt::print("bench: unexpected: ");
    tt::println(what);
  }
}

void task_h(void *) {
  INT8U err;
  OSSemPend(g_sem, 0u, &err);
  BM_MARK(sem_ref_end);
  void *m = OSQPend(g_q_h, 0u, &err);
  BM_MARK(q_switch_end);
  expect(m == &g_msg && err == OS_E_NONE, "H's message");
  const OS_FLAGS f = OSFlagPend(g_grp_h, 0x0001u, OS_FLAG_WAIT_SET_ANY | OS_FLAG_CONSUME, 0u, &err);
  BM_MARK(flag_wake_end);
  expect(f == 0x0001u && err == OS_E_NONE, "H's flag");
  OSSemPend(g_sem_del, 0u, &err);
  BM_MARK(sem_del_end);
  expect(err == OS_E_PEND_DELETED, "H's deleted semaphore");
  // C owns the mutex when it signals H: H's pend raises C to the ceiling, C's post hands
  // the mutex over.
  OSSemPend(g_sem, 0u, &err);
  BM_MARK(mutex_switch_start);
  OSMutexPend(g_mutex, 0u, &err);
  BM_MARK(mutex_switch_end);
  expect(err == OS_E_NONE && g_mutex->OSEventPtr == OSTCBCur, "H owns the mutex");
  expect(OSMutexPost(g_mutex) == OS_E_NONE, "H's post");
  (void)OSTaskSuspend(OS_PRIO_CALLER);
  BM_MARK(task_resume_end);
  for (;;) {
    (void)OSTaskSuspend(OS_PRIO_CALLER);
  }
}

// A waiter of g_grp_8 on its own bit; the first to run after C's post (the most urgent,
// 20) passes the marker first.
void task_w(void *arg) {
  const auto bit = static_cast<OS_FLAGS>(reinterpret_cast<std::uintptr_t>(arg));
  for (;;) {
    INT8U err;
    (void)OSFlagPend(g_grp_8, bit, OS_FLAG_WAIT_SET_ANY | OS_FLAG_CONSUME, 0u, &err);
    BM_MARK(flag_post_8_end);
    expect(err == OS_E_NONE, "a waiter's flag");
  }
}

void task_c(void *) {
  INT8U err;
  cpu_reg::wr32(kStCtrl, 0u);
  cpu_reg::wr32(kIcsr, kPendStClr);

  BM_MARK(empty_start);
  BM_MARK(empty_end);

  // Posts that ready the more urgent H (it waits on each in turn).
  BM_MARK(sem_ref_start);
  expect(OSSemPost(g_sem) == OS_E_NONE, "post to H");
  BM_MARK(q_switch_start);
  expect(OSQPost(g_q_h, &g_msg) == OS_E_NONE, "queue post to H");
  BM_MARK(flag_wake_start);
  (void)OSFlagPost(g_grp_h, 0x0001u, OS_FLAG_SET, &err);
  expect(err == OS_E_NONE && g_grp_h->OSFlagFlags == 0u, "flag post to H, consumed");
  // One post readies all eight waiters of g_grp_8; each consumes its bit.
  BM_MARK(flag_post_8_start);
  (void)OSFlagPost(g_grp_8, 0x00FFu, OS_FLAG_SET, &err);
  expect(err == OS_E_NONE && g_grp_8->OSFlagFlags == 0u && g_grp_8->OSFlagWaitList != nullptr,
         "eight waiters readied, their bits consumed, all waiting again");
  BM_MARK(sem_del_start);
  OS_EVENT *const left = OSSemDel(g_sem_del, OS_DEL_ALWAYS, &err);
  expect(left == nullptr && err == OS_E_NONE, "semaphore deleted under H");

  // The mutex: taken free, then H waits for it (C raised), C releases it to H.
  BM_MARK(mutex_pend_fast_start);
  OSMutexPend(g_mutex, 0u, &err);
  BM_MARK(mutex_pend_fast_end);
  expect(err == OS_E_NONE, "fast mutex pend");
  expect(OSSemPost(g_sem) == OS_E_NONE, "signal to H");  // H's pend raises C
  BM_MARK(mutex_raised);
  const INT8U hand_err = OSMutexPost(g_mutex);
  expect(hand_err == OS_E_NONE && OSTCBCur->OSTCBPrio == kPrioC, "C hands the mutex over, lowered");
  OSMutexPend(g_mutex, 0u, &err);
  BM_MARK(mutex_post_fast_start);
  INT8U mutex_post_err = OSMutexPost(g_mutex);
  BM_MARK_AFTER(mutex_post_fast_end, mutex_post_err);
  expect(err == OS_E_NONE && mutex_post_err == OS_E_NONE, "fast mutex post");
  BM_MARK(task_resume_start);
  expect(OSTaskResume(kPrioH) == OS_E_NONE, "H resumed");

  // No waiter: the queue stores and hands back, nothing is scheduled.
  BM_MARK(q_post_fast_start);
  const INT8U post_err = OSQPost(g_q_free, &g_msg);
  BM_MARK(q_post_fast_end);
  expect(post_err == OS_E_NONE, "fast queue post");

  BM_MARK(q_accept_fast_start);
  void *m = OSQAccept(g_q_free, &err);
  BM_MARK(q_accept_fast_end);
  expect(m == &g_msg && err == OS_E_NONE, "fast accept");

  (void)OSQPost(g_q_free, &g_msg);
  BM_MARK(q_pend_fast_start);
  m = OSQPend(g_q_free, 0u, &err);
  BM_MARK(q_pend_fast_end);
  expect(m == &g_msg && err == OS_E_NONE, "fast queue pend");

  BM_MARK(flag_post_fast_start);
  (void)OSFlagPost(g_grp_free, 0x0010u, OS_FLAG_SET, &err);
  BM_MARK(flag_post_fast_end);
  expect(err == OS_E_NONE, "flag post without waiter");

  BM_MARK(flag_accept_fast_start);
  const OS_FLAGS got = OSFlagAccept(g_grp_free, 0x0010u, OS_FLAG_WAIT_SET_ALL, &err);
  BM_MARK(flag_accept_fast_end);
  expect(got == 0x0010u && err == OS_E_NONE, "flag accept");

  OS_TMR *t = OSTmrCreate(5u, 5u, OS_TMRO_PERIODIC, nullptr, nullptr, &err);
  expect(t != nullptr, "timer create");
  BM_MARK(tmr_start_start);
  const INT8U start_err = OSTmrStart(t);
  BM_MARK(tmr_start_end);
  BM_MARK(tmr_stop_start);
  const INT8U stop_err = OSTmrStop(t);
  BM_MARK(tmr_stop_end);
  expect(start_err == OS_E_NONE && stop_err == OS_E_NONE, "timer start and stop");

  BM_MARK(bench_done);
  tt::exit_with(g_errors == 0u);
}

}  // namespace

int main() {
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
  CPU_IntDis();
  OSInit();
  g_sem = OSSemCreate(0u);
  g_q_h = OSQCreate(g_q_h_store, 4u);
  g_q_free = OSQCreate(g_q_free_store, 4u);
  g_grp_h = OSFlagCreate(0u);
  g_grp_free = OSFlagCreate(0u);
  g_grp_8 = OSFlagCreate(0u);
  g_sem_del = OSSemCreate(0u);
  INT8U err;
  g_mutex = OSMutexCreate(kCeiling, &err);
  OSTaskCreateExt(task_h, nullptr, &g_stk_h[kStk - 1u], kPrioH, kPrioH, &g_stk_h[0], kStk, nullptr,
                  OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  OSTaskCreateExt(task_c, nullptr, &g_stk_c[kStk - 1u], kPrioC, kPrioC, &g_stk_c[0], kStk, nullptr,
                  OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  for (unsigned i = 0u; i < kWaiters; ++i) {
    const auto prio = static_cast<INT8U>(kPrioWaiter0 + i);
    OSTaskCreateExt(task_w, reinterpret_cast<void *>(std::uintptr_t{1u} << i),
                    &g_stk_w[i][kStkWaiter - 1u], prio, prio, &g_stk_w[i][0], kStkWaiter,
                    nullptr, OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  }
  OSStart();
  tt::fail_now("OSStart returned");
}
