// The fault record: what the fault handlers and the software trap store before the system
// halts, kept in RAM across a reset (fault_record.h), and the routines that fill and check it.
#include <cstdint>

#include "cpu_reg.h"
#include "fault_record.h"
#include "os.h"

// The kernel is read where it is linked: images without it (test images) see these as 0.
extern "C" {
extern OS_TCB *OSTCBCur __attribute__((weak));
extern BOOLEAN OSRunning __attribute__((weak));
extern volatile INT32U OSTime __attribute__((weak));
extern OS_TCB OSTCBTbl[OS_CONF_TCB_POOL] __attribute__((weak));
extern std::uint8_t __sram_start[], __sram_end[];

[[gnu::section(".noinit.fault_record"), gnu::used]] APP_FAULT_RECORD App_FaultRecord;
void App_FaultStore(std::uint32_t exc_return, std::uint32_t msp, std::uint32_t psp);
}

namespace {
inline constexpr cpu_reg::Addr kCFSR = 0xE000ED28u;
inline constexpr cpu_reg::Addr kHFSR = 0xE000ED2Cu;
inline constexpr cpu_reg::Addr kMMFAR = 0xE000ED34u;
inline constexpr cpu_reg::Addr kBFAR = 0xE000ED38u;
inline constexpr cpu_reg::Addr kMPU_CTRL = 0xE000ED94u;

inline constexpr std::uint32_t kMMFSR_M = 0xFFu;        // memory-management status byte
inline constexpr std::uint32_t kMSTKERR = 1u << 4;      // stacking hit a protected area
inline constexpr std::uint32_t kMMARVALID = 1u << 7;
inline constexpr std::uint32_t kSTKERR = 1u << 12;      // stacking hit a bus error
inline constexpr std::uint32_t kBFARVALID = 1u << 15;

inline constexpr std::uint32_t kExcReturnThread = 1u << 3;
inline constexpr std::uint32_t kExcReturnPsp = 1u << 2;
inline constexpr std::uint32_t kExcReturnBasic = 1u << 4;
inline constexpr std::uint32_t kFrameBasic = 8u * 4u;      // R0-R3, R12, LR, PC, xPSR
inline constexpr std::uint32_t kFrameExtended = 26u * 4u;  // and S0-S15, FPSCR, reserved
inline constexpr unsigned kFrameLr = 5u, kFramePc = 6u, kFrameXpsr = 7u;

// How far below its stack's bottom a task's stack pointer may be and still count as having
// overflowed (a frame or two); anything further is a corrupt pointer.
inline constexpr std::uint32_t kOverflowReach = 256u;

// The first fault of a run owns the record; cleared with .bss at every start.
bool g_fault_taken;

std::uint32_t addr_of(const void *p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// size bytes at addr lie wholly in SRAM, word-aligned: safe to read whatever the pointer.
bool in_sram(std::uint32_t addr, std::uint32_t size) {
  const std::uint32_t lo = addr_of(__sram_start), hi = addr_of(__sram_end);
  return (addr & 3u) == 0u && addr >= lo && addr <= hi && size <= hi - addr;
}

// The record's words, whatever each field's type (the pointer fields are words too).
typedef std::uint32_t record_word __attribute__((may_alias));

std::uint32_t check_of(const APP_FAULT_RECORD &r) {
  const record_word *w = &r.exception;
  const record_word *const end = &r.check;
  std::uint32_t x = 0u;
  for (; w < end; ++w) {
    x ^= *w;
  }
  return ~x;
}
static_assert(sizeof(void *) == 4 && sizeof(APP_FAULT_RECORD) == 18u * 4u,
              "the record is read word by word: every field one word");

// The running task, when the kernel runs and OSTCBCur is a TCB of the pool.
const OS_TCB *running_task() {
  if (&OSRunning == nullptr || &OSTCBCur == nullptr || addr_of(OSTCBTbl) == 0u ||
      OSRunning != 1u) {
    return nullptr;
  }
  const OS_TCB *const t = OSTCBCur;
  const std::uint32_t off = addr_of(t) - addr_of(&OSTCBTbl[0]);
  if (off >= sizeof(OS_TCB) * OS_CONF_TCB_POOL || off % sizeof(OS_TCB) != 0u) {
    return nullptr;
  }
  return t;
}

// A task's stack ran out: its stack pointer is below the stack, or a memory-management
// fault hit the stack's lowest block (the guard, when it is on) on an access or while the
// processor stacked the frame.
bool stack_overflow(const APP_FAULT_RECORD &r, const OS_TCB *t, std::uint32_t frame_size) {
  if (r.context != App_FAULT_CTX_TASK || t == nullptr || t->OSTCBStkBottom == nullptr) {
    return false;
  }
  const std::uint32_t bottom = addr_of(t->OSTCBStkBottom);
  const std::uint32_t guard = static_cast<std::uint32_t>(OS_CPU_StkGuardBase(t->OSTCBStkBottom));
  const std::uint32_t guard_end = guard + OS_CPU_STK_GUARD_SIZE;
  if (r.sp < bottom) {  // just past the bottom; far below it the pointer is merely corrupt
    return bottom - r.sp <= kOverflowReach;
  }
  if ((r.cfsr & kMMFSR_M) == 0u) {
    return false;
  }
  const bool access = (r.cfsr & kMMARVALID) != 0u && r.mmfar >= bottom && r.mmfar < guard_end;
  const bool stacking = (r.cfsr & kMSTKERR) != 0u && r.sp - frame_size < guard_end;
  return access || stacking;
}

// Starts this fault's record in place, invalid (magic 0) and cleared, until seal publishes
// it. Word by word, so that no library fill routine is linked for it.
APP_FAULT_RECORD &record_begin() {
  APP_FAULT_RECORD &r = App_FaultRecord;
  r.magic = 0u;
  __asm volatile("" ::: "memory");
  record_word *const w = reinterpret_cast<record_word *>(&r);
  for (unsigned i = 1u; i < sizeof(APP_FAULT_RECORD) / sizeof(record_word); ++i) {
    w[i] = 0u;
  }
  return r;
}

// Adds what the kernel knows, seals the record and publishes it: magic last.
void seal(APP_FAULT_RECORD &r, std::uint32_t frame_size) {
  if (&OSTime != nullptr) {
    r.os_time = OSTime;
  }
  const OS_TCB *const t = running_task();
  if (t != nullptr) {
    r.flags |= App_FAULT_TASK_KNOWN;
    r.prio = t->OSTCBPrio;
    r.name = t->OSTCBTaskName;
    r.tcb = t;
    if (stack_overflow(r, t, frame_size)) {
      r.flags |= App_FAULT_STACK_OVERFLOW;
    }
  }
  __asm volatile("" ::: "memory");
  r.check = check_of(r);
  __asm volatile("" ::: "memory");
  r.magic = App_FAULT_MAGIC;
  __asm volatile("dsb" ::: "memory");
}

// Claims the record for this fault; false when an earlier fault of this run holds it.
bool claim() {
  if (g_fault_taken) {
    return false;
  }
  g_fault_taken = true;
  return true;
}
}  // namespace

extern "C" {

// Called by the five fault handlers, on the main stack, with their exception-return value
// and both stack pointers as they were at entry. Reads the faulting frame only where it
// lies wholly in SRAM and was stacked without error, so a corrupt stack pointer cannot
// make the handler fault too. The memory protection unit is switched off first: the
// frame may sit in a task's stack guard.
[[gnu::used, gnu::noinline]] void App_FaultStore(std::uint32_t exc_return, std::uint32_t msp,
                                                  std::uint32_t psp) {
  cpu_reg::wr32(kMPU_CTRL, 0u);
  __asm volatile("dsb\n\tisb" ::: "memory");
  if (!claim()) {
    return;
  }
  APP_FAULT_RECORD &r = record_begin();
  std::uint32_t ipsr;
  __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
  r.exception = ipsr & 0x1FFu;
  r.exc_return = exc_return;
  const bool thread = (exc_return & kExcReturnThread) != 0u;
  const bool on_psp = thread && (exc_return & kExcReturnPsp) != 0u;
  r.context = !thread ? App_FAULT_CTX_HANDLER : on_psp ? App_FAULT_CTX_TASK : App_FAULT_CTX_MAIN;
  r.sp = on_psp ? psp : msp;
  r.cfsr = cpu_reg::rd32(kCFSR);
  r.hfsr = cpu_reg::rd32(kHFSR);
  if ((r.cfsr & kMMARVALID) != 0u) {
    r.mmfar = cpu_reg::rd32(kMMFAR);
    r.flags |= App_FAULT_MMFAR;
  }
  if ((r.cfsr & kBFARVALID) != 0u) {
    r.bfar = cpu_reg::rd32(kBFAR);
    r.flags |= App_FAULT_BFAR;
  }
  const std::uint32_t frame_size = (exc_return & kExcReturnBasic) != 0u ? kFrameBasic : kFrameExtended;
  const bool stacked = (r.cfsr & (kMSTKERR | kSTKERR)) == 0u;
  if (stacked && in_sram(r.sp, frame_size)) {
    const std::uint32_t *const frame = reinterpret_cast<const std::uint32_t *>(r.sp);
    r.pc = frame[kFramePc];
    r.lr = frame[kFrameLr];
    r.xpsr = frame[kFrameXpsr];
    r.flags |= App_FAULT_FRAME;
  }
  seal(r, frame_size);
}

void App_FaultTrapRecord(std::uint32_t call_pc) {
  if (!claim()) {
    return;
  }
  APP_FAULT_RECORD &r = record_begin();
  std::uint32_t ipsr, control, xpsr, sp;
  __asm volatile("mrs %0, ipsr\n\tmrs %1, control\n\tmrs %2, xpsr\n\tmov %3, sp"
                 : "=r"(ipsr), "=r"(control), "=r"(xpsr), "=r"(sp));
  r.exception = App_FAULT_SW_TRAP;
  r.context = (ipsr & 0x1FFu) != 0u ? App_FAULT_CTX_HANDLER
              : (control & 2u) != 0u ? App_FAULT_CTX_TASK
                                     : App_FAULT_CTX_MAIN;
  r.pc = call_pc;
  r.xpsr = xpsr;
  r.sp = sp;
  seal(r, 0u);
}

bool App_FaultRecordValid(void) {
  return App_FaultRecord.magic == App_FAULT_MAGIC && App_FaultRecord.check == check_of(App_FaultRecord);
}

void App_FaultRecordClear(void) { App_FaultRecord.magic = 0u; }

}  // extern "C"
