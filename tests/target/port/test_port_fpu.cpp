// Tasks that use the FPU, under the real kernel with the tick running fast: two FP tasks at
// different priorities hold patterns in all 32 FP registers and FPSCR across semaphore
// ping-pong, delays and ticks that arrive in the middle of a computation; a third formats
// numbers with Str_FmtNbr_32 while it is preempted; an integer task beside them keeps
// every register and its 16-word frame. The FP tasks' stack pointers stay put round after
// round (an unsaved extended frame would make them drift).
#include <cstring>

#include "lib_str.h"
#include "os.h"
#include "tt.h"
#include "tt_kernel.h"

extern "C" {
// fp_regs.S
unsigned fp_hold(std::uint32_t seed, void (*fn)(void *), void *arg);
unsigned fp_spin(std::uint32_t seed, std::uint32_t n);
void int_spin(std::uint32_t seed, std::uint32_t n, std::uint32_t out[13]);
}

namespace {

inline constexpr INT32U kTickClocks = 3000u;  // a tick every few thousand instructions
inline constexpr unsigned kRounds = 40;
inline constexpr std::uint32_t kSpinHi = 1500, kSpinLo = 6000;  // S0 += S1 rounds
inline constexpr INT8U kPrioHi = 10, kPrioLo = 20, kPrioFmt = 25, kPrioInt = 30;
inline constexpr std::uint32_t kStep = 0x01010101u;

OS_STK stk_hi[256], stk_lo[256], stk_fmt[256], stk_int[256];
OS_EVENT *ping, *pong;

std::uint32_t sp_now() {
  std::uint32_t v;
  __asm volatile("mov %0, sp" : "=r"(v));
  return v;
}

// Per FP task: register mismatches, rounds, and the stack pointer at the top of each round.
struct FpTask {
  unsigned lost;
  unsigned rounds;
  std::uint32_t sp_first;
  unsigned sp_moved;
  unsigned spins_with_ticks;  // computations that a tick interrupted
  bool done;
};
FpTask hi, lo;
volatile unsigned hi_wakes;          // T_HI's wake-ups from its delay, which preempt T_LO
unsigned lo_spins_preempted;         // T_LO computations during which T_HI ran
unsigned hi_saw_lo_extended, hi_saw_int_basic, hi_looks;

void note_sp(FpTask &t) {
  const std::uint32_t sp = sp_now();
  if (t.rounds == 0) {
    t.sp_first = sp;
  } else if (sp != t.sp_first) {
    ++t.sp_moved;
  }
}

void pend(void *sem) {
  INT8U err;
  OSSemPend(static_cast<OS_EVENT *>(sem), 0, &err);
  TT_CHECK_EQ(err, OS_E_NONE);
}
void post(void *sem) { TT_CHECK_EQ(OSSemPost(static_cast<OS_EVENT *>(sem)), OS_E_NONE); }
void delay1(void *) { OSTimeDly(1); }
void delay3(void *) { OSTimeDly(3); }

unsigned spin(std::uint32_t seed, std::uint32_t n, FpTask &t) {
  const INT32U t0 = OSTime;
  const unsigned lost = fp_spin(seed, n);
  if (OSTime != t0) ++t.spins_with_ticks;
  return lost;
}

bool frame_is_extended(INT8U prio) {
  return (reinterpret_cast<std::uintptr_t>(OSTCBPrioTbl[prio]->OSTCBStkPtr) & 1u) != 0;
}

// Pends on ping (posted by T_LO, which it then preempts), computes through ticks, posts
// pong and sleeps a tick, so that it wakes in the middle of T_LO's computation.
void task_hi(void *) {
  for (unsigned r = 0; r < kRounds; ++r) {
    note_sp(hi);
    const std::uint32_t seed = 0x10000000u * (r % 16u) + 0x00400000u + r;
    hi.lost += fp_hold(seed, pend, ping);
    if (lo.rounds > 0) {  // T_LO is switched out: its frame has its FP state
      ++hi_looks;
      hi_saw_lo_extended += frame_is_extended(kPrioLo) ? 1u : 0u;
      hi_saw_int_basic += frame_is_extended(kPrioInt) ? 0u : 1u;
    }
    hi.lost += spin(seed + 7u, kSpinHi, hi);
    hi.lost += fp_hold(seed + 1u, post, pong);
    hi.lost += fp_hold(seed + 2u, delay1, nullptr);
    hi_wakes = hi_wakes + 1;
    ++hi.rounds;
  }
  hi.done = true;
  (void)OSTaskSuspend(OS_PRIO_CALLER);
}

void task_lo(void *) {
  for (unsigned r = 0; r < kRounds; ++r) {
    note_sp(lo);
    const std::uint32_t seed = 0x80000000u - 0x10000000u * (r % 8u) + 0x00500000u + 3u * r;
    lo.lost += fp_hold(seed, post, ping);  // T_HI runs inside this post
    lo.lost += fp_hold(seed + 1u, pend, pong);
    const unsigned wakes = hi_wakes;
    lo.lost += spin(seed + 2u, kSpinLo, lo);  // T_HI's delay ends in here
    if (hi_wakes != wakes) ++lo_spins_preempted;
    lo.lost += fp_hold(seed + 3u, delay3, nullptr);  // the tasks below run meanwhile
    ++lo.rounds;
  }
  lo.done = true;
  (void)OSTaskSuspend(OS_PRIO_CALLER);
}

// Formats a table of values again and again while the tasks above preempt it, sleeping two
// ticks after each pass so that the integer task runs too, whatever the phase of the
// tick against the other tasks' rounds.
struct FmtCase {
  CPU_FP32 nbr;
  CPU_INT08U dig, dp;
  const char *text;
};
constexpr FmtCase kFmt[] = {
    {3.25f, 2, 2, " 3.25"},   {-12.5f, 3, 1, "-12.5"},    {1024.0f, 4, 0, "1024"},
    {0.125f, 1, 3, "0.125"},  {65535.5f, 5, 1, "65535.5"}, {-0.75f, 1, 2, "-.75"},
};
unsigned fmt_wrong, fmt_passes;
bool fmt_done;
char fmt_seen[16];  // the first wrong string

void task_fmt(void *) {
  while (!(hi.done && lo.done)) {
    for (const FmtCase &c : kFmt) {
      CPU_CHAR buf[16];
      (void)Str_FmtNbr_32(c.nbr, c.dig, c.dp, ' ', DEF_TRUE, buf);
      if (std::strcmp(reinterpret_cast<const char *>(buf), c.text) != 0) {
        if (fmt_wrong == 0) std::memcpy(fmt_seen, buf, sizeof fmt_seen);
        ++fmt_wrong;
      }
    }
    ++fmt_passes;
    OSTimeDly(2);
  }
  fmt_done = true;
  (void)OSTaskSuspend(OS_PRIO_CALLER);
}

// Integer only: every register survives the FP tasks' switches; then the checks.
void task_int(void *) {
  unsigned lost = 0, passes = 0, sp_moved = 0, preempted = 0;
  const std::uint32_t sp0 = sp_now();
  while (!(hi.done && lo.done && fmt_done)) {
    std::uint32_t out[13];
    const std::uint32_t seed = 0x11000000u + passes;
    const unsigned wakes = hi_wakes;
    int_spin(seed, 300, out);
    preempted += hi_wakes != wakes ? 1u : 0u;
    for (unsigned k = 0; k < 13; ++k) lost += out[k] != seed + k * kStep ? 1u : 0u;
    sp_moved += sp_now() != sp0 ? 1u : 0u;
    ++passes;
  }
  TT_CHECK_EQ(lost, 0u);
  TT_CHECK_EQ(sp_moved, 0u);
  TT_CHECK(passes > 8u);
  TT_CHECK(preempted > 8u);  // an FP task ran in the middle of the count-down

  for (const FpTask *t : {&hi, &lo}) {
    TT_CHECK_EQ(t->rounds, kRounds);
    TT_CHECK_EQ(t->lost, 0u);
    TT_CHECK_EQ(t->sp_moved, 0u);
    TT_CHECK(t->spins_with_ticks > kRounds / 2u);
  }
  TT_CHECK(lo_spins_preempted > kRounds / 2u);
  TT_CHECK(hi_looks > 0u);
  TT_CHECK_EQ(hi_saw_lo_extended, hi_looks);
  TT_CHECK_EQ(hi_saw_int_basic, hi_looks);
  if (!TT_CHECK_EQ(fmt_wrong, 0u)) {
    tt::print("first wrong string: ");
    tt::println(fmt_seen);
  }
  TT_CHECK(fmt_passes > 10u);
  // This task never touched the FPU: its frames stayed basic, so it runs without FP
  // context, and so would the next exception's frame be.
  std::uint32_t control;
  __asm volatile("mrs %0, control" : "=r"(control));
  TT_CHECK_EQ(control & 4u, 0u);
  tt::finish();
}

void create(void (*task)(void *), OS_STK (&stk)[256], INT8U prio) {
  TT_CHECK_EQ(OSTaskCreateExt(task, nullptr, &stk[255], prio, prio, stk, 256, nullptr, 0), OS_E_NONE);
}

}  // namespace

int main() {
  __asm volatile("cpsid i" ::: "memory");
  OSInit();
  ping = OSSemCreate(0);
  pong = OSSemCreate(0);
  create(task_hi, stk_hi, kPrioHi);
  create(task_lo, stk_lo, kPrioLo);
  create(task_fmt, stk_fmt, kPrioFmt);
  create(task_int, stk_int, kPrioInt);

  tt::pick_first_task();
  OS_CPU_SysTickInit(kTickClocks);
  OSStartHighRdy();
}
