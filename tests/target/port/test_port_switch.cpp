// The Cortex-M4 port on the target, driven directly: the test sets OSTCBCur/OSTCBHighRdy
// itself and calls the port's routines, without the scheduler, so every switch is one the
// test asked for. Covered: the initial frame (both alignments, every option value), the
// exception stack, the first switch, the saved frame and the register round trip (with
// and without the processor's padding word), switches requested inside critical sections,
// a switch requested by the inner of two nested interrupt handlers, and a task function
// that returns.
#include <cstddef>

#include "cpu_reg.h"
#include "os_kernel.h"
#include "tt.h"
#include "two_lines.h"

extern "C" {
// port_regs.S
void regs_switch(std::uint32_t misalign);
void regs_clobber_switch(void);
void regs_resume(void);
extern std::uint32_t regs_after[14];
extern std::uint32_t regs_apsr_after;
extern std::uint32_t regs_sp_before;
extern std::uint32_t regs_sp_after;
}

namespace {

using namespace two_lines;

inline constexpr cpu_reg::Addr kPendSVPri = 0xE000ED22u;

std::uint32_t primask() {
  std::uint32_t v;
  __asm volatile("mrs %0, primask" : "=r"(v));
  return v;
}
std::uint32_t control() {
  std::uint32_t v;
  __asm volatile("mrs %0, control" : "=r"(v));
  return v;
}
std::uint32_t msp() {
  std::uint32_t v;
  __asm volatile("mrs %0, msp" : "=r"(v));
  return v;
}
std::uint32_t psp() {
  std::uint32_t v;
  __asm volatile("mrs %0, psp" : "=r"(v));
  return v;
}
std::uint32_t addr(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }
std::uint32_t code_addr(void (*f)(void *)) { return reinterpret_cast<std::uintptr_t>(f); }
std::uint32_t code_addr(void (*f)(void)) { return reinterpret_cast<std::uintptr_t>(f); }

// ---- tasks, TCBs, stacks -----------------------------------------------------------
inline constexpr INT8U kPrioA = 10, kPrioB = 5, kPrioC = 20;
OS_TCB tcb_a, tcb_b, tcb_c;
alignas(8) OS_STK stk_a[128], stk_b[128], stk_c[128];
int arg_a, arg_b, arg_c;
OS_STK *initial_a, *initial_b;

// What the switch hook saw, per call.
struct SwRecord {
  OS_TCB *cur, *high;
  INT8U prio_cur, prio_high;
  std::uint32_t psp, primask;
  OS_STK *cur_stk_ptr;
  std::uint32_t sp;  // the hook's stack pointer on entry
};
SwRecord sw_log[32];
volatile unsigned sw_count;

// Task B: a servant. Each time it runs it notes what it saw, then switches back to A.
volatile unsigned b_runs;
volatile unsigned marker;
volatile unsigned b_saw_marker;
void *b_arg_seen;
std::uint32_t b_sp_at_entry;
OS_STK a_frame_seen[16];  // A's saved frame, as B found it while A was switched out
OS_STK *a_stk_ptr_seen;

// The switch goes to OSTCBPrioTbl[OSPrioHighRdy]: the table names the test's TCBs.
void to(OS_TCB *tcb, INT8U prio) {
  OSTCBPrioTbl[prio] = tcb;
  OSTCBHighRdy = tcb;
  OSPrioHighRdy = prio;
}

// Task C: returns at once; the frame's LR takes it to OS_TaskReturn.
volatile void *c_arg_seen;
volatile OS_TCB *return_hook_tcb;
volatile OS_TCB *return_hook_cur;
void task_c(void *p_arg) { c_arg_seen = p_arg; }

void task_b(void *p_arg) {
  b_arg_seen = p_arg;
  b_sp_at_entry = addr(__builtin_frame_address(0));
  for (;;) {
    b_runs = b_runs + 1;
    b_saw_marker = marker;
    a_stk_ptr_seen = tcb_a.OSTCBStkPtr;
    for (unsigned i = 0; i < 16; ++i) {
      a_frame_seen[i] = a_stk_ptr_seen[i];
    }
    to(&tcb_a, kPrioA);
    regs_clobber_switch();
  }
}

// ---- nested interrupt handlers -----------------------------------------------------
volatile unsigned inner_b_runs, outer_b_runs_after_inner, outer_done;
volatile bool outer_saw_pendsv_pending;

void inner_isr() {
  inner_b_runs = b_runs;
  to(&tcb_b, kPrioB);
  OSIntCtxSw();
}
void outer_isr() {
  cpu_reg::wr32(kNvicPend0, 1u << kInnerIrq);  // the inner handler preempts right here
  outer_b_runs_after_inner = b_runs;
  outer_saw_pendsv_pending = (cpu_reg::rd32(kICSR) & kPendSVSet) != 0;
  outer_done = 1;
}

// ---- frame builder -----------------------------------------------------------------
void check_frame(const OS_STK *f, void (*task)(void *), void *p_arg) {
  static constexpr OS_STK fill[16] = {0x04040404u, 0x05050505u, 0x06060606u, 0x07070707u,
                                      0x08080808u, 0x09090909u, 0x10101010u, 0x11111111u,
                                      0, 0x01010101u, 0x02020202u, 0x03030303u,
                                      0x12121212u, 0, 0, 0x01000000u};
  for (unsigned i = 0; i < 16; ++i) {
    if (i == OS_FRAME_R0 || i == OS_FRAME_LR || i == OS_FRAME_PC) continue;
    TT_CHECK_EQ(f[i], fill[i]);
  }
  TT_CHECK_EQ(f[OS_FRAME_R0], addr(p_arg));
  TT_CHECK_EQ(f[OS_FRAME_PC], code_addr(task));
  TT_CHECK_EQ(f[OS_FRAME_LR], code_addr(OS_TaskReturn));
}

void test_frame_builder() {
  constexpr OS_STK kSentinel = 0xCAFEF00Du;
  alignas(8) static OS_STK stk[129];
  static constexpr INT16U opts[] = {0u, OS_TOPT_STK_CHECK, OS_TOPT_STK_CLEAR, 0x0003u, 0x0004u,
                                    0x8000u, 0xFFFFu};
  // Case 1: stk[0..127], end 8-byte aligned. Case 2: stk[1..128], end only 4-byte aligned.
  for (unsigned base = 0; base < 2; ++base) {
    OS_STK *const s = stk + base;
    TT_CHECK_EQ(addr(s + 128) % 8, base == 0 ? 0u : 4u);
    for (INT16U opt : opts) {
      for (OS_STK &w : stk) w = kSentinel;
      OS_STK *const f = OSTaskStkInit(task_c, &arg_c, &s[127], opt);
      const unsigned lowest = base == 0 ? 112u : 111u;
      TT_CHECK_EQ(addr(f), addr(&s[lowest]));
      TT_CHECK_EQ(addr(f + 8) % 8, 0u);  // the processor's part starts 8-byte aligned
      check_frame(f, task_c, &arg_c);
      unsigned untouched = 0;  // every element outside the frame keeps the sentinel
      for (unsigned i = 0; i < 129; ++i) {
        const bool in_frame = &stk[i] >= f && &stk[i] < f + 16;
        if (!in_frame && stk[i] == kSentinel) ++untouched;
      }
      TT_CHECK_EQ(untouched, 129u - 16u);
      if (base == 1) TT_CHECK_EQ(s[127], kSentinel);  // the top element is left alone
    }
  }
}

void test_exception_stack() {
  for (OS_STK &w : OS_CPU_ExceptStk) w = 0xDEADBEEFu;
  OSInitHookBegin();
  unsigned zero = 0;
  for (OS_STK w : OS_CPU_ExceptStk) zero += w == 0u ? 1u : 0u;
  TT_CHECK_EQ(zero, 128u);
  TT_CHECK_EQ(addr(OS_CPU_ExceptStkBase) % 8, 0u);
  TT_CHECK(OS_CPU_ExceptStkBase == OS_CPU_ExceptStk + 128 || OS_CPU_ExceptStkBase == OS_CPU_ExceptStk + 127);
}

// ---- task A: the driver ------------------------------------------------------------
void test_first_switch(void *p_arg) {
  TT_CHECK(p_arg == &arg_a);
  TT_CHECK_EQ(sw_count, 1u);
  const SwRecord &r = sw_log[0];
  TT_CHECK(r.cur == &tcb_a && r.high == &tcb_a);  // OSTCBCur == OSTCBHighRdy
  TT_CHECK_EQ(r.psp, 0u);
  TT_CHECK_EQ(r.primask, 1u);
  // The hook runs on the exception stack with the 8-byte alignment calls are owed.
  TT_CHECK(r.sp > addr(OS_CPU_ExceptStk) && r.sp <= addr(OS_CPU_ExceptStkBase));
  TT_CHECK_EQ(r.sp % 8, 0u);
  TT_CHECK(tcb_a.OSTCBStkPtr == initial_a);  // nothing saved, no OSTCBStkPtr written
  TT_CHECK(tcb_b.OSTCBStkPtr == initial_b);
  TT_CHECK(OSTCBCur == &tcb_a);
  TT_CHECK_EQ(OSPrioCur, kPrioA);
  TT_CHECK_EQ(OSRunning, 1u);
  // 0xFF: the chip keeps the top 3 bits (0xE0), the emulator all 8.
  TT_CHECK_EQ(cpu_reg::rd8(kPendSVPri) & 0xE0u, 0xE0u);
  TT_CHECK_EQ(control() & 2u, 2u);               // thread mode on the process stack
  TT_CHECK_EQ(control() & 4u, 0u);               // no FP context, though main used the FPU
  TT_CHECK_EQ(primask(), 0u);
  const std::uint32_t sp = addr(__builtin_frame_address(0));
  TT_CHECK(sp > addr(stk_a) && sp < addr(stk_a + 128));
  // Handlers now use the exception stack, from its top: the first PendSV's frame, which
  // is never popped, does not stay on it.
  TT_CHECK_EQ(msp(), addr(OS_CPU_ExceptStkBase));
}

void test_register_round_trip(std::uint32_t misalign) {
  const unsigned runs = b_runs;
  const unsigned log0 = sw_count;
  to(&tcb_b, kPrioB);
  regs_switch(misalign);
  TT_CHECK_EQ(b_runs, runs + 1);
  for (unsigned i = 0; i < 13; ++i) TT_CHECK_EQ(regs_after[i], 0xA0A0A000u + i);
  TT_CHECK_EQ(regs_after[13], 0xA0A0A00Eu);  // LR
  TT_CHECK_EQ(regs_apsr_after & 0xF80F0000u, 0xF80F0000u);
  TT_CHECK_EQ(regs_sp_after, regs_sp_before);
  TT_CHECK_EQ(regs_sp_before % 8, misalign ? 4u : 0u);

  // The frame A left while switched out, as B read it.
  const std::uint32_t pad = misalign ? 4u : 0u;
  TT_CHECK_EQ(addr(a_stk_ptr_seen), regs_sp_before - pad - 64u);
  for (unsigned i = 0; i < 8; ++i) TT_CHECK_EQ(a_frame_seen[OS_FRAME_R4 + i], 0xA0A0A004u + i);
  for (unsigned i = 0; i < 4; ++i) TT_CHECK_EQ(a_frame_seen[OS_FRAME_R0 + i], 0xA0A0A000u + i);
  TT_CHECK_EQ(a_frame_seen[OS_FRAME_R12], 0xA0A0A00Cu);
  TT_CHECK_EQ(a_frame_seen[OS_FRAME_LR], 0xA0A0A00Eu);
  TT_CHECK_EQ(a_frame_seen[OS_FRAME_PC], code_addr(regs_resume) & ~1u);
  const OS_STK xpsr = a_frame_seen[OS_FRAME_XPSR];
  TT_CHECK_EQ(xpsr & 0xF80F0000u, 0xF80F0000u);
  TT_CHECK_EQ(xpsr & (1u << 24), 1u << 24);            // Thumb
  TT_CHECK_EQ(xpsr & (1u << 9), misalign ? 1u << 9 : 0u);  // padding word marked

  // The switch hook saw A going out after its registers were saved, B coming in.
  TT_CHECK_EQ(sw_count, log0 + 2);
  const SwRecord &out = sw_log[log0];
  TT_CHECK(out.cur == &tcb_a && out.high == &tcb_b);
  TT_CHECK(out.prio_cur == kPrioA && out.prio_high == kPrioB);
  TT_CHECK_EQ(addr(out.cur_stk_ptr), out.psp - 32u);
  TT_CHECK(out.cur_stk_ptr == a_stk_ptr_seen);
  TT_CHECK_EQ(out.primask, 1u);
  TT_CHECK_EQ(out.sp % 8, 0u);
  const SwRecord &back = sw_log[log0 + 1];
  TT_CHECK(back.cur == &tcb_b && back.high == &tcb_a);
}

void test_critical_sections() {
  // Nested sections: only the outer restore unmasks; the switch requested inside waits.
  const unsigned runs = b_runs;
  marker = 0;
  const OS_CPU_SR outer = OS_CPU_SR_Save();
  TT_CHECK_EQ(outer, 0u);
  const OS_CPU_SR inner = OS_CPU_SR_Save();
  TT_CHECK_EQ(inner, 1u);
  to(&tcb_b, kPrioB);
  OSCtxSw();
  marker = 1;
  OS_CPU_SR_Restore(inner);
  const std::uint32_t mask_after_inner = primask();
  const unsigned runs_after_inner = b_runs;
  marker = 2;
  OS_CPU_SR_Restore(outer);  // B runs here
  TT_CHECK_EQ(mask_after_inner, 1u);
  TT_CHECK_EQ(runs_after_inner, runs);
  TT_CHECK_EQ(b_runs, runs + 1);
  TT_CHECK_EQ(b_saw_marker, 2u);
  TT_CHECK_EQ(primask(), 0u);

  // A section entered with interrupts already masked leaves them masked.
  __asm volatile("cpsid i" ::: "memory");
  const OS_CPU_SR sr = OS_CPU_SR_Save();
  OS_CPU_SR_Restore(sr);
  TT_CHECK_EQ(sr, 1u);
  TT_CHECK_EQ(primask(), 1u);
  __asm volatile("cpsie i" ::: "memory");

  // Two requests before the section ends: one switch, to the last target.
  OS_CPU_SR s = OS_CPU_SR_Save();
  to(&tcb_c, kPrioC);
  OSCtxSw();
  to(&tcb_b, kPrioB);
  OSCtxSw();
  OS_CPU_SR_Restore(s);
  TT_CHECK_EQ(b_runs, runs + 2);
}

void test_nested_handlers() {
  const unsigned runs = b_runs;
  install_vector_table(outer_isr, inner_isr);
  cpu_reg::wr32(kNvicPend0, 1u << kOuterIrq);  // outer, then inner, then PendSV to B
  TT_CHECK_EQ(outer_done, 1u);
  TT_CHECK_EQ(inner_b_runs, runs);
  TT_CHECK_EQ(outer_b_runs_after_inner, runs);  // no switch while the outer handler runs
  TT_CHECK(outer_saw_pendsv_pending);
  TT_CHECK_EQ(b_runs, runs + 1);                 // ... and right after it returned
}

void test_task_return() {
  tcb_c.OSTCBStkPtr = OSTaskStkInit(task_c, &arg_c, &stk_c[127], 0);
  to(&tcb_c, kPrioC);
  OSCtxSw();  // C runs, returns, lands in OS_TaskReturn, whose hook switches back here
  TT_CHECK(c_arg_seen == &arg_c);
  TT_CHECK(return_hook_tcb == &tcb_c);
  TT_CHECK(return_hook_cur == &tcb_c);
  TT_CHECK(OSTCBCur == &tcb_a);
}

void task_a(void *p_arg) {
  test_first_switch(p_arg);
  // B's first run: its argument and an 8-byte aligned stack at entry.
  test_register_round_trip(0);
  TT_CHECK(b_arg_seen == &arg_b);
  TT_CHECK(b_sp_at_entry > addr(stk_b) && b_sp_at_entry <= addr(stk_b + 128));
  test_register_round_trip(1);
  test_critical_sections();
  test_nested_handlers();
  test_task_return();
  tt::finish();
}

}  // namespace

// ---- application hooks: this image's own ---------------------------------------------
extern "C" {
void App_TCBInitHook(OS_TCB *) {}
void App_TaskCreateHook(OS_TCB *) {}
void App_TaskDelHook(OS_TCB *) {}
void App_TaskIdleHook(void) {}
void App_TaskStatHook(void) {}
void App_TimeTickHook(void) {}
// App_TaskSwHook (port_regs.S) passes its entry stack pointer here.
void sw_hook_record(std::uint32_t sp) {
  if (sw_count < sizeof sw_log / sizeof sw_log[0]) {
    sw_log[sw_count] = SwRecord{OSTCBCur, OSTCBHighRdy, OSPrioCur, OSPrioHighRdy, psp(),
                                primask(), OSTCBCur->OSTCBStkPtr, sp};
  }
  sw_count = sw_count + 1;
}
// OS_TaskReturn would now delete the task; this image has no scheduler state, so the hook
// switches back to A instead and C is never resumed.
void App_TaskReturnHook(OS_TCB *ptcb) {
  return_hook_tcb = ptcb;
  return_hook_cur = OSTCBCur;
  to(&tcb_a, kPrioA);
  OSCtxSw();
  tt::fail_now("a returned task was resumed");
}
}

int main() {
  __asm volatile("cpsid i" ::: "memory");
  test_frame_builder();
  test_exception_stack();

  initial_a = OSTaskStkInit(task_a, &arg_a, &stk_a[127], 0);
  initial_b = OSTaskStkInit(task_b, &arg_b, &stk_b[127], 0);
  tcb_a.OSTCBStkPtr = initial_a;
  tcb_b.OSTCBStkPtr = initial_b;
  // The switch takes OSPrioCur from the incoming TCB.
  tcb_a.OSTCBPrio = kPrioA;
  tcb_b.OSTCBPrio = kPrioB;
  tcb_c.OSTCBPrio = kPrioC;
  OSTCBCur = OSTCBHighRdy = &tcb_a;
  OSPrioCur = OSPrioHighRdy = kPrioA;
  OSTCBPrioTbl[kPrioA] = &tcb_a;
  OSRunning = 0;
  cpu_reg::wr8(kPendSVPri, 0x00u);  // OSStartHighRdy must set the lowest priority itself
  // Start-up code that touched an FPU register (CONTROL.FPCA set) must not make the first
  // switch stack an extended frame on the exception stack.
  __asm volatile("vmov.f32 s0, s0" ::: "memory");
  OSStartHighRdy();
}
