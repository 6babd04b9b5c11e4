// Host port: what the port's assembly module does on the chip (critical sections on the
// simulated PRIMASK, first-task start, switch requests, the PendSV switch), with every task
// in a ucontext of its own, and the test-facing driver of host/port_host.h.
//
// Contexts: the test's own context, a start-up context that runs OSStart, and a pool of
// task contexts with static host stacks. A task's OS_STK stack still receives the frame
// built by OSTaskStkInit; its first switch-in starts a context that calls task(arg) and then
// the frame's return landing point (OS_TaskReturn). The full host pointers come from
// its own OSTaskStkInit, as a 32-bit frame word holds only their low half; the frame's PC,
// R0 and LR words are checked against them.
#include "port_host.h"

#include <ucontext.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu_reg.h"
#include "os_cpu_frame.h"
#include "os_kernel.h"
#include "sim_board.h"
#include "sim_cpu.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define TEZMO_HOST_ASAN 1
#else
#define TEZMO_HOST_ASAN 0
#endif

namespace {

constexpr std::size_t kStackBytes = 256u * 1024u;
constexpr unsigned kSlots = OS_CONF_TCB_POOL;   // one per TCB
constexpr unsigned kPool  = kSlots + 2u;         // + start-up context + one being replaced
constexpr unsigned kFrames = 2u * kSlots;        // frames built and not yet started

constexpr cpu_reg::Addr kSysPri14 = 0xE000ED22u;  // PendSV priority byte
constexpr std::uint8_t kPendSvPri = 0xFFu;

struct Ctx {
  ucontext_t uc;
  unsigned char *stk;  // host stack (null for the test's context until learned)
  std::size_t size;
  bool in_use;
  bool dead;           // will never run again; released once it is not current
};

struct Slot {            // the context of the task in OSTCBTbl[i]
  Ctx *ctx;              // null: not started
  OS_STK *frame;         // the fresh frame the context was started from
  void (*task)(void *);
  void *arg;
};

struct Frame {           // a frame built by OSTaskStkInit, with the full host pointers
  OS_STK *frame;
  void (*task)(void *);
  void *arg;
};

struct Irq {
  void (*fn)(void *);
  void *arg;
};

alignas(64) unsigned char g_stacks[kPool][kStackBytes];
Ctx g_pool[kPool];
Ctx g_test;
Ctx *g_cur = &g_test;
Ctx *g_prev = nullptr;
Slot g_slot[kSlots];
Frame g_frames[kFrames];
Irq g_irq[16];
unsigned g_irq_count = 0u;
unsigned g_idle_budget = 0u;
unsigned g_armed_unmasks = 0u;  // host_isr_at_unmask: unmask points still to pass
Irq g_armed{};
unsigned long g_switches = 0u;
bool g_started = false;
// The exclusive access of OS_CPU_LoadExcl: the word it opened and the count of exception
// entries and returns at that time (each ends the access, as on the chip: a handler's own
// access ends when it returns, too).
const volatile void *g_excl = nullptr;
unsigned long g_excl_taken = 0u;
unsigned long g_exceptions = 0u;

[[noreturn]] void fatal(const char *what) {
  std::fprintf(stderr, "host port: %s\n", what);
  std::abort();
}

OS_STK low_word(const void *p) {
  return static_cast<OS_STK>(reinterpret_cast<std::uintptr_t>(p));
}

template <typename F>
OS_STK low_word_fn(F *f) {
  return static_cast<OS_STK>(reinterpret_cast<std::uintptr_t>(f));
}

// -- contexts --------------------------------------------------------------------------
void release_dead() {
  for (Ctx &c : g_pool) {
    if (c.dead && &c != g_cur) {
      c.dead = false;
      c.in_use = false;
    }
  }
}

[[maybe_unused]] void learn_stack(Ctx *c, const void *bottom, std::size_t size) {
  if (c != nullptr && c->stk == nullptr && bottom != nullptr) {
    c->stk = static_cast<unsigned char *>(const_cast<void *>(bottom));
    c->size = size;
  }
}

// Running on a context again, after a switch (fake_stack: the one saved when it left) or as
// the first thing of a new one (nullptr): the sanitizer learns the stack left behind, and
// the contexts that died meanwhile are freed.
void fiber_entered([[maybe_unused]] void *fake_stack) {
#if TEZMO_HOST_ASAN
  const void *bottom = nullptr;
  std::size_t size = 0u;
  __sanitizer_finish_switch_fiber(fake_stack, &bottom, &size);
  learn_stack(g_prev, bottom, size);
#endif
  release_dead();
}

// Switches from the running context to `to`. `from_dies`: the running context will never
// be resumed (its task is gone, or it is the abandoned start-up context).
void switch_to(Ctx *to, bool from_dies) {
  Ctx *const from = g_cur;
  g_prev = from;
  g_cur = to;
  if (from_dies) {
    from->dead = true;
  }
  void *fake = nullptr;  // the sanitizer's fake stack of this context while it is away
#if TEZMO_HOST_ASAN
  __sanitizer_start_switch_fiber(from_dies ? nullptr : &fake, to->stk, to->size);
#endif
  if (swapcontext(&from->uc, &to->uc) != 0) {
    fatal("swapcontext failed");
  }
  fiber_entered(fake);
}

Ctx *ctx_acquire() {
  for (Ctx &c : g_pool) {
    if (!c.in_use) {
      c.in_use = true;
      c.dead = false;
      return &c;
    }
  }
  fatal("no free task context");
}

void ctx_drop(Ctx *c) {
  if (c == nullptr) {
    return;
  }
  if (c == g_cur) {
    c->dead = true;
  } else {
    c->in_use = false;
    c->dead = false;
  }
}

void ctx_prepare(Ctx *c, void (*entry)()) {
  c->stk = g_stacks[c - g_pool];
  c->size = kStackBytes;
#if TEZMO_HOST_ASAN
  __asan_unpoison_memory_region(c->stk, c->size);
#endif
  if (getcontext(&c->uc) != 0) {
    fatal("getcontext failed");
  }
  c->uc.uc_stack.ss_sp = c->stk;
  c->uc.uc_stack.ss_size = c->size;
  c->uc.uc_link = nullptr;
  makecontext(&c->uc, entry, 0);
}

Slot &slot_of(const OS_TCB *ptcb) {
  const std::ptrdiff_t i = ptcb - OSTCBTbl;
  if (i < 0 || i >= static_cast<std::ptrdiff_t>(kSlots)) {
    fatal("switch to a TCB outside OSTCBTbl");
  }
  return g_slot[i];
}

bool in_idle_context() {
  return g_started && OSTCBCur != nullptr && OSTCBCur->OSTCBPrio == OS_CONF_IDLE_PRIO &&
         slot_of(OSTCBCur).ctx == g_cur;
}

// -- interrupts ------------------------------------------------------------------------
void exception_exit();

void run_handler(void (*fn)(void *), void *arg) {
  g_exceptions++;
  sim_cpu::handler_depth++;
  fn(arg);
  sim_cpu::handler_depth--;
  g_exceptions++;
  if (sim_cpu::handler_depth == 0u) {
    exception_exit();
  }
}

// A point where an interrupt armed by host_isr_at_unmask may arrive: at task level with
// interrupts unmasked.
void armed_point() {
  if (g_armed_unmasks > 0u && --g_armed_unmasks == 0u) {
    run_handler(g_armed.fn, g_armed.arg);
  }
}

// Interrupts held while masked are taken, in the order raised, once the mask is clear
// and no handler runs; then a pending PendSV.
void exception_exit() {
  while (g_irq_count > 0u && sim_cpu::primask == 0u && sim_cpu::handler_depth == 0u) {
    const Irq irq = g_irq[0];
    for (unsigned i = 1u; i < g_irq_count; ++i) {
      g_irq[i - 1u] = g_irq[i];
    }
    g_irq_count--;
    g_exceptions++;
    sim_cpu::handler_depth++;
    irq.fn(irq.arg);
    sim_cpu::handler_depth--;
    g_exceptions++;
  }
  sim_cpu::poll_pendsv();
}

void raise_irq(void (*fn)(void *), void *arg) {
  if (sim_cpu::primask == 0u) {
    run_handler(fn, arg);
    return;
  }
  if (g_irq_count == sizeof(g_irq) / sizeof(g_irq[0])) {
    fatal("too many interrupts held while masked");
  }
  g_irq[g_irq_count++] = Irq{fn, arg};
}

void call_plain(void *fn) { reinterpret_cast<void (*)()>(fn)(); }

// -- idle and the test -----------------------------------------------------------------
// Called where the idle task has just unmasked interrupts: after its budget of rounds it
// hands control back to the test, which then plays the interrupts of the idle period.
void idle_yield_point() {
  if (!in_idle_context() || sim_cpu::handler_depth != 0u) {
    return;
  }
  if (g_idle_budget > 1u) {
    g_idle_budget--;
    return;
  }
  g_idle_budget = 0u;
  switch_to(&g_test, false);
  // Resumed by the test: take what it left pending before the next idle round.
  exception_exit();
}

void resume_idle(unsigned rounds) {
  if (!g_started) {
    return;
  }
  if (g_cur != &g_test) {
    fatal("host_run_until_idle/host_idle_loops called from a task");
  }
  const OS_TCB *const idle = OSTCBPrioTbl[OS_CONF_IDLE_PRIO];
  if (!OS_TCBIsReal(idle) || OSTCBCur != idle || slot_of(idle).ctx == nullptr) {
    fatal("the idle task is not the current task while the test has control");
  }
  g_idle_budget = rounds;
  switch_to(slot_of(idle).ctx, false);
}

// -- task contexts ---------------------------------------------------------------------
void task_entry() {
  fiber_entered(nullptr);
  // Exception return into the new task.
  sim_cpu::primask = 0u;
  sim_cpu::handler_depth--;
  Slot &s = slot_of(OSTCBCur);
  void (*const task)(void *) = s.task;
  void *const arg = s.arg;
  exception_exit();
  task(arg);
  OS_TaskReturn();  // the frame's LR
  fatal("OS_TaskReturn returned");
}

Frame *frame_find(const OS_STK *frame) {
  for (Frame &f : g_frames) {
    if (f.frame == frame) {
      return &f;
    }
  }
  return nullptr;
}

// The context to resume for ptcb, starting a new one when the TCB holds a fresh frame.
Ctx *ctx_for(OS_TCB *ptcb) {
  Slot &s = slot_of(ptcb);
  if (s.ctx != nullptr && s.frame == ptcb->OSTCBStkPtr) {
    return s.ctx;
  }
  OS_STK *const fr = ptcb->OSTCBStkPtr;
  Frame *const f = frame_find(fr);
  if (f == nullptr) {
    fatal("switch to a TCB whose stack holds no frame built by OSTaskStkInit");
  }
  if (fr[OS_FRAME_PC] != low_word_fn(f->task) || fr[OS_FRAME_R0] != low_word(f->arg) ||
      fr[OS_FRAME_LR] != low_word_fn(&OS_TaskReturn)) {
    fatal("a task's initial frame was overwritten before it first ran");
  }
  ctx_drop(s.ctx);
  s.ctx = ctx_acquire();
  s.frame = fr;
  s.task = f->task;
  s.arg = f->arg;
  f->frame = nullptr;  // consumed
  ctx_prepare(s.ctx, task_entry);
  return s.ctx;
}

void start_entry() {
  fiber_entered(nullptr);
  OSStart();  // does not return once OSRunning was 0
  fatal("OSStart returned: the kernel was already running");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The port's routines
// ---------------------------------------------------------------------------------------
extern "C" {

OS_CPU_SR OS_CPU_SR_Save(void) {
  const OS_CPU_SR sr = sim_cpu::primask;
  sim_cpu::primask = 1u;
  return sr;
}

void OS_CPU_SR_Restore(OS_CPU_SR cpu_sr) {
  sim_cpu::primask = cpu_sr & 1u;
  if (sim_cpu::primask == 0u && sim_cpu::handler_depth == 0u) {
    armed_point();
    exception_exit();
    idle_yield_point();
  }
}

// The exclusive pair: an interrupt may arrive after the load and before the store (an
// armed one does, at either, at task level with interrupts unmasked); the store is refused
// when an exception was entered or returned from since the load, as the chip's exclusive
// monitor is cleared at both.
INT32U OS_CPU_LoadExcl(volatile void *p) {
  g_excl = p;
  g_excl_taken = g_exceptions;
  INT32U v;
  std::memcpy(&v, const_cast<void *>(p), sizeof v);
  if (sim_cpu::primask == 0u && sim_cpu::handler_depth == 0u) {
    armed_point();
  }
  return v;
}

INT32U OS_CPU_StoreExcl(volatile void *p, INT32U v) {
  if (sim_cpu::primask == 0u && sim_cpu::handler_depth == 0u) {
    armed_point();
  }
  const bool held = g_excl == p && g_excl_taken == g_exceptions;
  g_excl = nullptr;
  if (!held) {
    return 1u;
  }
  std::memcpy(const_cast<void *>(p), &v, sizeof v);
  return 0u;
}

// The idle task's sleep. The test plays the idle period's interrupts once the idle task
// unmasks; a round of the idle task stands for one unit of idle time.
volatile INT8U OS_CPU_IdleAwake;
const bool OS_CPU_TicklessOn = false;
INT32U OS_CPU_IdleSleep(void) { return 1u; }

// The interrupt level as the host answers it: a simulated handler runs, or a test put the
// kernel at interrupt level through OSIntNesting (as a bracketed handler would be).
INT32U OS_CPU_IntActive(void) {
  return sim_cpu::handler_depth != 0u || OSIntNesting != 0u ? 1u : 0u;
}

void OSCtxSw(void) { sim_cpu::pend_pendsv(); }

void OSIntCtxSw(void) { sim_cpu::pend_pendsv(); }

void OSStartHighRdy(void) {
  if (g_cur == &g_test) {
    fatal("OSStart called from the test: use host_start()");
  }
  cpu_reg::wr8(kSysPri14, kPendSvPri);
  OSRunning = 1u;
  g_started = true;
  sim_cpu::pendsv_pending = true;
  sim_cpu::primask = 0u;
  exception_exit();  // a tick held since before the start comes first, then PendSV
  fatal("the first PendSV did not start a task");
}

// PendSV: entered with interrupts unmasked and no other handler active.
void OS_CPU_PendSVHandler(void) {
  g_exceptions++;
  sim_cpu::pendsv_pending = false;
  sim_cpu::handler_depth++;
  sim_cpu::primask = 1u;

  Ctx *const from = g_cur;
  // The outgoing task is gone for good if the start-up context is leaving (first switch)
  // or its TCB no longer holds its priority (it deleted itself).
  bool from_dies = false;
  bool is_task = false;
  if (from != &g_test) {
    is_task = OSTCBCur != nullptr && OS_TCBIsReal(OSTCBCur) && slot_of(OSTCBCur).ctx == from;
    from_dies = !is_task || OSTCBPrioTbl[OSTCBCur->OSTCBPrio] != OSTCBCur;
    if (from_dies && is_task) {
      Slot &s = slot_of(OSTCBCur);
      s.ctx = nullptr;
      s.frame = nullptr;
    }
  }

  // As the board's handler: to the most urgent ready task as it is now, counted as a
  // switch unless it starts the first task (from the start-up context, not a task).
  OSTCBHighRdy = OSTCBPrioTbl[OSPrioHighRdy];
  if (is_task) {
    OSCtxSwCtr++;
    OSTCBHighRdy->OSTCBCtxSwCtr++;
  }
  OSTaskSwHook();
  OSPrioCur = OSPrioHighRdy;
  OSTCBCur = OSTCBHighRdy;
  Ctx *const to = ctx_for(OSTCBHighRdy);
  if (to != from) {
    g_switches++;
    switch_to(to, from_dies);
  }
  // Exception return, in the context that has just been resumed.
  sim_cpu::primask = 0u;
  sim_cpu::handler_depth--;
  g_exceptions++;
}

// The host port's frame set-up: the board's frame (os_cpu_frame.h), and the full entry and
// argument kept beside it, as a 32-bit frame word holds only their low half; a context
// started earlier from a frame at the same place is over.
OS_STK *OSTaskStkInit(void (*task)(void *p_arg), void *p_arg, OS_STK *ptos, INT16U opt) {
  (void)opt;
  OS_STK *const frame = os_cpu_frame::build(task, p_arg, ptos);
  for (Slot &s : g_slot) {
    if (s.ctx != nullptr && s.frame == frame) {
      ctx_drop(s.ctx);
      s.ctx = nullptr;
      s.frame = nullptr;
    }
  }
  Frame *f = frame_find(frame);
  if (f == nullptr) {
    f = frame_find(nullptr);
  }
  if (f == nullptr) {
    // Forget frames that no TCB holds any more (failed creates).
    for (Frame &e : g_frames) {
      bool held = false;
      for (const OS_TCB &t : OSTCBTbl) {
        held = held || t.OSTCBStkPtr == e.frame;
      }
      if (!held) {
        e.frame = nullptr;
      }
    }
    f = frame_find(nullptr);
  }
  if (f == nullptr) {
    fatal("too many task frames built and not started");
  }
  *f = Frame{frame, task, p_arg};
  return frame;
}

}  // extern "C"

namespace {
// The simulated core takes a pending PendSV where the chip would. In the test's context
// (the idle period) that means: resume the idle task, which takes it.
void pendsv_take() {
  if (g_cur == &g_test) {
    if (g_started) {
      resume_idle(1u);
    }
    return;
  }
  OS_CPU_PendSVHandler();
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Test-facing driver
// ---------------------------------------------------------------------------------------
void host_reset() {
  if (g_cur != &g_test) {
    fatal("host_reset called from a task");
  }
  for (Ctx &c : g_pool) {
    c.in_use = false;
    c.dead = false;
  }
  for (Slot &s : g_slot) {
    s = Slot{};
  }
  for (Frame &f : g_frames) {
    f = Frame{};
  }
  g_irq_count = 0u;
  g_idle_budget = 0u;
  g_armed_unmasks = 0u;
  g_excl = nullptr;
  g_switches = 0u;
  g_started = false;
  g_prev = nullptr;

  sim_cpu::primask = 0u;
  sim_cpu::handler_depth = 0u;
  sim_cpu::pendsv_pending = false;
  sim_cpu::pendsv_take = pendsv_take;
  sim_cpu::unmask_take = exception_exit;  // CPU-layer unmasks (CPU_IntEn, IntMasterEnable)
  sim_cpu::wait_for_int = nullptr;
  sim::reset();

  // Kernel state as after reset (all zero). OSInit sets most of it again, but not
  // OSCPUUsage and OSTickStepState.
  OSTCBCur = nullptr;
  OSTCBHighRdy = nullptr;
  OSPrioCur = 0u;
  OSPrioHighRdy = 0u;
  OSRdyGrp = 0u;
  for (OS_PRIO &r : OSRdyTbl) {
    r = 0u;
  }
  OSIntNesting = 0u;
  OSLockNesting = 0u;
  OSRunning = 0u;
  OSTime = 0u;
  OSCtxSwCtr = 0u;
  OSTaskCtr = 0u;
  OSIdleCtr = 0u;
  OSIdleCtrRun = 0u;
  OSIdleCtrMax = 0u;
  OSCPUUsage = 0u;
  OSStatRdy = 0u;
  OSTickStepState = 0u;
  OSTaskRegNextAvailID = 0u;
  OSEventFreeList = nullptr;
  OSTCBFreeList = nullptr;
  OSTCBList = nullptr;
  OSTCBDlyList = nullptr;
  OS_MemClr(reinterpret_cast<INT8U *>(OSEventTbl), sizeof(OSEventTbl));
  OS_MemClr(reinterpret_cast<INT8U *>(OSTCBTbl), sizeof(OSTCBTbl));
  OS_MemClr(reinterpret_cast<INT8U *>(OSTCBPrioTbl), sizeof(OSTCBPrioTbl));
}

void host_boot() {
  host_reset();
  OSInit();
}

void host_start() {
  if (g_cur != &g_test) {
    fatal("host_start called from a task");
  }
  if (g_started) {
    return;
  }
  Ctx *const boot = ctx_acquire();
  ctx_prepare(boot, start_entry);
  switch_to(boot, false);
}

void host_tick(unsigned n) {
  for (unsigned i = 0u; i < n; ++i) {
    raise_irq(call_plain, reinterpret_cast<void *>(&OS_CPU_SysTickHandler));
  }
}

void host_isr(void (*fn)()) { raise_irq(call_plain, reinterpret_cast<void *>(fn)); }

void host_isr(void (*fn)(void *arg), void *arg) { raise_irq(fn, arg); }

void host_isr_at_unmask(unsigned n, void (*fn)(void *arg), void *arg) {
  g_armed = Irq{fn, arg};
  g_armed_unmasks = n;
}

void host_run_until_idle() { resume_idle(1u); }

void host_idle_loops(unsigned n) {
  if (n > 0u) {
    resume_idle(n);
  }
}

bool host_in_task() { return g_cur != &g_test; }

unsigned long host_switch_count() { return g_switches; }
