// Shared set-up of the kernel-core tests: a fresh kernel on the host port, tasks whose
// bodies are callables, kernel-aware interrupts, observed application hooks, and short
// readers of the bitmaps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_kernel.h"
#include "os_kernel.h"
#include "port_host.h"

using Body = std::function<void()>;

inline constexpr INT32U kt_stk_size = 128;

// What the application hooks saw since kt_boot.
struct HookLog {
  unsigned tcb_init = 0, task_create = 0, task_del = 0, task_return = 0;
  unsigned idle = 0, stat = 0, sw = 0, tick = 0;
  OS_TCB *last_del = nullptr;
  OS_TCB *last_return = nullptr;
  // At each switch hook: OSTCBCur (outgoing) and OSTCBHighRdy (incoming).
  std::vector<std::pair<OS_TCB *, OS_TCB *>> switches;
  // Creation stamp: App_TaskCreateHook numbers every new task in OSTCBRegTbl[0] (a slot
  // the kernel zeroes at create and does not otherwise use), so the list order is checkable.
  INT32U created = 0;
  INT32U reg_at_init = 0;  // OSTCBRegTbl[0] as App_TCBInitHook last saw it
  // The list is checked newest first by these stamps. A create preempted between its hook
  // and its link by another create is linked after the younger task: a test that lets
  // creates preempt each other turns the order check off.
  bool list_order_by_stamp = true;
  // Called from App_TimeTickHook when set (interrupt level, first thing on a tick).
  void (*on_tick)() = nullptr;
  // Called from App_TaskStatHook when set (the statistics task, before its stack check).
  void (*on_stat)() = nullptr;
};
extern HookLog kt_hooks;

// Resets the kernel world, the hook log and the task bodies, and runs OSInit.
void kt_boot();

// The stack reserved for a task at prio (kt_stk_size entries).
OS_STK *kt_stack(INT8U prio);

// Creates a task at prio running body (copied) with the extended form (options opt) or the
// short form. The body may return: the task is then deleted through OS_TaskReturn.
INT8U kt_create(INT8U prio, Body body, INT16U opt = OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
INT8U kt_create_short(INT8U prio, Body body);

// Ends a body without returning: the task suspends itself for good.
[[noreturn]] inline void kt_park() { host_kernel::park(); }

// fn as the body of a kernel-aware interrupt handler (OSIntEnter ... OSIntExit).
inline void kt_isr(void (*fn)()) { host_kernel::isr(fn); }

inline bool kt_ready(INT8U prio) {
  return (OSRdyTbl[prio >> 3] & (1u << (prio & 7))) != 0;
}
inline bool kt_waits(const OS_EVENT *e, INT8U prio) {
  return (e->OSEventTbl[prio >> 3] & (1u << (prio & 7))) != 0;
}
inline std::string kt_name(const char *p) { return p; }
inline OS_TCB *kt_tcb(INT8U prio) { return OSTCBPrioTbl[prio]; }

// Checks every invariant of the kernel's bookkeeping; empty when all hold, else what broke.
std::string kt_invariants();
// The part of it for queues, flag groups, timers and mutexes (pools, rings, node chains,
// spokes, owners and their priorities).
std::string kt_invariants_services();
std::string kt_invariants_mutexes();
// A task a mutex post or pend under way may leave lagging between its steps (OSMutexBusy).
bool kt_mutex_lagging(const OS_TCB *t);
// A task between the two critical sections of its blocking semaphore pend: waiting (only
// its wait bit set, listed on the semaphore) and still ready. Only a handler or a task that
// runs before it goes on can see it so, never the test's own context (the idle task runs
// only once every ready task has).
bool kt_pend_window(const OS_TCB *t);

// What holds at any instant, inside services too: every published task (OSTCBPrioTbl) is
// listed, and ready or blocked (a task that a mutex service under way moves may be out of
// the ready bitmap meanwhile); OSTaskCtr counts the listed ones. Empty when so.
std::string kt_published_consistent();

struct KernelTest : ::testing::Test {
  void SetUp() override { kt_boot(); }
  void TearDown() override { EXPECT_EQ(kt_invariants(), ""); }
};

// A kernel test with a log the task bodies write to and a semaphore (count 0) for them.
struct LogSemTest : KernelTest {
  static inline std::vector<std::string> log;
  static inline OS_EVENT *sem = nullptr;
  void SetUp() override {
    KernelTest::SetUp();
    log.clear();
    sem = OSSemCreate(0);
  }
};
