// Mutexes and task control on the target. L (30) owns the mutex (ceiling 5), H (10) asks for
// it, M (20) becomes ready together with L in one interrupt (timer 0A's line, pended by
// software): L runs at the ceiling, so it releases before M runs, and H gets the mutex
// first. Then H waits with a timeout while L holds it (L raised, then back at 30 after the
// ticks); L deleted while H waits (H owns it at once); M suspended, resumed and moved.
#include "cpu.h"
#include "cpu_reg.h"
#include "os.h"
#include "periph.h"
#include "tt.h"

extern "C" void init_gpio(void);

namespace {

constexpr cpu_reg::Addr kNvicEn0 = 0xE000E100u;
constexpr cpu_reg::Addr kNvicPend0 = 0xE000E200u;
constexpr unsigned kTimerIrq = 19u;  // timer 0A: its handler by name below

constexpr INT8U kCeiling = 5u, kPrioH = 10u, kPrioM = 20u, kPrioL = 30u, kPrioD = 40u;
OS_STK stk_h[256], stk_m[256], stk_l[256], stk_d[256];
OS_EVENT *mutex, *go_h, *go_m, *go_l;

enum Event : INT8U { kLHas = 1, kLReleases, kHHas, kHReleases, kMRuns, kHTimedOut, kLRan };
Event log_[16];
unsigned logged;
void note(Event e) {
  if (logged < 16u) log_[logged++] = e;
}

void wait(OS_EVENT *sem) {
  INT8U err;
  OSSemPend(sem, 0u, &err);
}

// The task at priority id, raised or not (by its identifier).
INT8U prio_of(INT16U id) {
  for (INT8U p = 0; p < OS_PRIO_COUNT; ++p) {
    const OS_TCB *t = OSTCBPrioTbl[p];
    if (t != nullptr && t != static_cast<OS_TCB *>(OS_TCB_PLACEHOLDER) && t->OSTCBId == id) return p;
  }
  return 0xFFu;
}

void task_l(void *) {
  INT8U err;
  OSMutexPend(mutex, 0u, &err);
  TT_CHECK_EQ(err, OS_E_NONE);
  note(kLHas);
  wait(go_l);
  note(kLReleases);
  TT_CHECK_EQ(OSMutexPost(mutex), OS_E_NONE);
  // Second round: holds it again until deleted.
  OSMutexPend(mutex, 0u, &err);
  TT_CHECK_EQ(err, OS_E_NONE);
  note(kLHas);
  wait(go_l);
  note(kLRan);  // not reached: deleted while it waits
  for (;;) OSTaskSuspend(OS_PRIO_CALLER);
}

void task_h(void *) {
  INT8U err;
  wait(go_h);
  OSMutexPend(mutex, 0u, &err);
  TT_CHECK_EQ(err, OS_E_NONE);
  note(kHHas);
  note(kHReleases);
  TT_CHECK_EQ(OSMutexPost(mutex), OS_E_NONE);
  wait(go_h);
  OSMutexPend(mutex, 5u, &err);  // L holds it: times out, L comes down
  if (err == OS_E_TIMEOUT) note(kHTimedOut);
  wait(go_h);
  OSMutexPend(mutex, 0u, &err);  // L deleted meanwhile: H owns it
  TT_CHECK_EQ(err, OS_E_NONE);
  note(kHHas);
  TT_CHECK_EQ(OSMutexPost(mutex), OS_E_NONE);
  for (;;) OSTaskSuspend(OS_PRIO_CALLER);
}

void task_m(void *) {
  wait(go_m);
  note(kMRuns);
  for (;;) OSTaskSuspend(OS_PRIO_CALLER);
}

void driver(void *) {
  // H asks for the mutex L holds: L runs at the ceiling, its own priority reserved.
  TT_CHECK_EQ(OSSemPost(go_h), OS_E_NONE);
  TT_CHECK_EQ(prio_of(kPrioL), kCeiling);
  TT_CHECK(OSTCBPrioTbl[kPrioL] == static_cast<OS_TCB *>(OS_TCB_PLACEHOLDER));
  OS_MUTEX_DATA d;
  TT_CHECK_EQ(OSMutexQuery(mutex, &d), OS_E_NONE);
  TT_CHECK_EQ(d.OSOwnerPrio, kPrioL);
  TT_CHECK_EQ(d.OSEventGrp, 1u << (kPrioH >> 3));
  // M and L ready in one interrupt: L (at 5) first, then H, then M.
  cpu_reg::wr32(kNvicEn0, 1u << kTimerIrq);
  cpu_reg::wr32(kNvicPend0, 1u << kTimerIrq);
  const Event want[] = {kLHas, kLReleases, kHHas, kHReleases, kMRuns, kLHas};
  TT_CHECK_EQ(logged, 6u);
  for (unsigned i = 0; i < 6u; ++i) TT_CHECK_EQ(log_[i], want[i]);
  TT_CHECK_EQ(prio_of(kPrioL), kPrioL);  // L holds it again, at its own priority

  // H waits with a timeout: L raised meanwhile, back at 30 when H's wait times out.
  TT_CHECK_EQ(OSSemPost(go_h), OS_E_NONE);
  TT_CHECK_EQ(prio_of(kPrioL), kCeiling);
  OSTimeDly(10u);
  TT_CHECK_EQ(logged, 7u);
  TT_CHECK_EQ(log_[6], kHTimedOut);
  TT_CHECK_EQ(prio_of(kPrioL), kPrioL);

  // H waits again; L, raised, deleted by its raised priority: H owns the mutex and runs.
  TT_CHECK_EQ(OSSemPost(go_h), OS_E_NONE);
  TT_CHECK_EQ(OSTaskDel(kPrioL), OS_E_DEL_PLACEHOLDER);
  TT_CHECK_EQ(OSTaskDel(kCeiling), OS_E_NONE);
  TT_CHECK_EQ(logged, 8u);
  TT_CHECK_EQ(log_[7], kHHas);
  TT_CHECK(OSTCBPrioTbl[kCeiling] == static_cast<OS_TCB *>(OS_TCB_PLACEHOLDER));
  TT_CHECK(OSTCBPrioTbl[kPrioL] == nullptr);

  // M (suspended after it ran) resumed, and moved.
  TT_CHECK_EQ(OSTaskResume(kPrioM), OS_E_NONE);  // runs and suspends itself again
  TT_CHECK_EQ(OSTaskResume(kPrioM), OS_E_NONE);
  TT_CHECK_EQ(OSTaskSuspend(kPrioM), OS_E_NONE);
  TT_CHECK_EQ(OSTaskChangePrio(kPrioM, 25u), OS_E_NONE);
  TT_CHECK_EQ(prio_of(kPrioM), 25u);
  TT_CHECK_EQ(OSTaskResume(25u), OS_E_NONE);
  TT_CHECK_EQ(OSTaskChangePrio(25u, 4u), OS_E_NONE);
  TT_CHECK_EQ(OSTaskChangePrio(4u, kCeiling), OS_E_PRIO_TAKEN);
  INT8U err;
  TT_CHECK(OSMutexDel(mutex, OS_DEL_NO_PEND, &err) == nullptr);
  TT_CHECK(OSTCBPrioTbl[kCeiling] == nullptr);
  tt::finish();
}

}  // namespace

// Timer 0A's line, pended by the driver: M and L ready in the same interrupt.
extern "C" void TIMER0A_Handler(void) {
  OSIntEnter();
  (void)OSSemPost(go_m);
  (void)OSSemPost(go_l);
  OSIntExit();
}

int main() {
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
  CPU_IntDis();
  OSInit();
  init_gpio();
  INT8U err;
  mutex = OSMutexCreate(kCeiling, &err);
  TT_CHECK(mutex != nullptr);
  go_h = OSSemCreate(0u);
  go_m = OSSemCreate(0u);
  go_l = OSSemCreate(0u);
  TT_CHECK_EQ(OSTaskCreateExt(task_h, nullptr, &stk_h[255], kPrioH, kPrioH, &stk_h[0], 256u, nullptr, 0u), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreateExt(task_m, nullptr, &stk_m[255], kPrioM, kPrioM, &stk_m[0], 256u, nullptr, 0u), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreateExt(task_l, nullptr, &stk_l[255], kPrioL, kPrioL, &stk_l[0], 256u, nullptr, 0u), OS_E_NONE);
  TT_CHECK_EQ(OSTaskCreateExt(driver, nullptr, &stk_d[255], kPrioD, kPrioD, &stk_d[0], 256u, nullptr, 0u), OS_E_NONE);
  OSStart();
  tt::fail_now("OSStart returned");
}
