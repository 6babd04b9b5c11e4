// The fault record: what the five fault handlers (here) and the software trap store before
// the system halts, kept in RAM across a reset (fault_record.h); the routines that fill it.
//
// The store runs when the system is already broken, and every image carries it: it calls
// no library, and reads memory only where it is known to be there. A short assembly entry
// hands the exception-return value and the faulting code's stack pointer to the C++ store.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cpu_reg.h"
#include "fault_record.h"
#include "os.h"

extern "C" {
[[gnu::section(".noinit.fault_record"), gnu::used]] APP_FAULT_RECORD App_FaultRecord;

// The kernel's globals are weak here: an image without the kernel sees OSTCBTbl at 0 and
// records no time and no task.
[[gnu::weak]] extern OS_TCB OSTCBTbl[OS_CONF_TCB_POOL];
[[gnu::weak]] extern OS_TCB *OSTCBCur;
[[gnu::weak]] extern BOOLEAN OSRunning;
[[gnu::weak]] extern volatile INT32U OSTime;

// The fault handlers, defined below: 4 bytes apart in exception order from the NMI's.
void App_NMI_ISR(void);
}

namespace {

// The record's words, whatever each field's type (the pointer fields are words too).
using record_word [[gnu::may_alias]] = std::uint32_t;
inline constexpr unsigned kWords = sizeof(APP_FAULT_RECORD) / 4u;
static_assert(sizeof(void *) == 4 && kWords == 18u, "every field one word");
static_assert(offsetof(APP_FAULT_RECORD, magic) == 0u, "the magic is the first word cleared");
inline constexpr unsigned kFirstChecked = offsetof(APP_FAULT_RECORD, exception) / 4u;
inline constexpr unsigned kLastChecked = offsetof(APP_FAULT_RECORD, tcb) / 4u;

// The SRAM a frame must lie in.
inline constexpr std::uint32_t kSramStart = 0x20000000u, kSramSize = 0x8000u;

// Fault status and address registers, the memory protection unit's control.
inline constexpr cpu_reg::Addr kCFSR = 0xE000ED28u, kHFSR = 0xE000ED2Cu;
inline constexpr cpu_reg::Addr kMMFAR = 0xE000ED34u, kBFAR = 0xE000ED38u;
inline constexpr cpu_reg::Addr kMpuCtrl = 0xE000ED94u;
inline constexpr std::uint32_t kMmarValid = 1u << 7, kBfarValid = 1u << 15;
inline constexpr std::uint32_t kMstkErr = 1u << 4, kStkErr = 1u << 12;

// Exception-return bits: 2 the process stack, 3 thread mode, 4 clear: an extended frame.
inline constexpr std::uint32_t kExcProcess = 1u << 2, kExcThread = 1u << 3;
inline constexpr std::uint32_t kExcBasicFrame = 1u << 4;
inline constexpr std::uint32_t kBasicFrameBytes = 32u, kExtendedFrameBytes = 104u;
// Stacked words of the frame.
inline constexpr unsigned kFrameLr = 5u, kFramePc = 6u, kFrameXpsr = 7u;

// A stack pointer this far below the stack's bottom is taken for an overflow (a frame or
// two); farther below, it is merely corrupt.
inline constexpr std::uint32_t kOverflowReach = 256u;

// The first fault of a run owns the record: taken once a store claims it (cleared with
// .bss at every start).
volatile bool fr_taken;

// Claims the record for this fault and starts it in place: every word 0, the magic first
// (not whole from here on). False when an earlier fault of this run holds it.
bool fr_claim() {
  if (fr_taken) {
    return false;
  }
  fr_taken = true;
  auto *const w = reinterpret_cast<volatile record_word *>(&App_FaultRecord);
  for (unsigned i = 0u; i < kWords; ++i) {
    w[i] = 0u;
  }
  return true;
}

// The exclusive-or of the checked words (exception to tcb).
std::uint32_t fr_sum(const APP_FAULT_RECORD &r) {
  const auto *const w = reinterpret_cast<const record_word *>(&r);
  std::uint32_t x = 0u;
  for (unsigned i = kFirstChecked; i <= kLastChecked; ++i) {
    x ^= w[i];
  }
  return x;
}

// The running task's stack ran out. Whatever the context: the faulting access lies in the
// stack's lowest 32-aligned block (the guard, when it is on; mmfar is 0 unless valid, and
// no stack starts at 0), as when the switch's own save of the task's registers hits it in
// a handler. In the task: its stack pointer lies a little below the stack's bottom, or, when
// the processor's stacking of the frame faulted, so close above it that the frame (frame
// bytes below the stack pointer) reached below the guard's end.
bool fr_overflowed(const OS_TCB &t, const APP_FAULT_RECORD &r, std::uint32_t frame_bytes) {
  const std::uint32_t bottom =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(t.OSTCBStkBottom));
  if (bottom == 0u) {
    return false;
  }
  const std::uint32_t guard_end = static_cast<std::uint32_t>(
      OS_CPU_StkGuardBase(t.OSTCBStkBottom) + OS_CPU_STK_GUARD_SIZE);
  if (r.mmfar - bottom < guard_end - bottom) {
    return true;
  }
  if (r.context != App_FAULT_CTX_TASK) {
    return false;
  }
  const std::uint32_t low = bottom - kOverflowReach;
  const std::uint32_t high = (r.cfsr & kMstkErr) != 0u ? guard_end + frame_bytes : bottom;
  return r.sp - low < high - low;
}

// Adds what the kernel knows, seals the record and publishes it: magic last.
void fr_seal(std::uint32_t flags, std::uint32_t frame_bytes) {
  APP_FAULT_RECORD &r = App_FaultRecord;
  if (OSTCBTbl != nullptr) {
    r.os_time = OSTime;
    // The running task, when multitasking runs and OSTCBCur is one of the pool's.
    if (OSRunning == 1u) {
      const OS_TCB *const cur = OSTCBCur;
      for (const OS_TCB &t : OSTCBTbl) {
        if (&t == cur) {
          flags |= App_FAULT_TASK_KNOWN;
          r.prio = t.OSTCBPrio;
          r.name = t.OSTCBTaskName;
          r.tcb  = &t;
          if (fr_overflowed(t, r, frame_bytes)) {
            flags |= App_FAULT_STACK_OVERFLOW;
          }
          break;
        }
      }
    }
  }
  r.flags = flags;
  r.check = ~fr_sum(r);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // every field before the magic
  r.magic = App_FAULT_MAGIC;
  __asm volatile("dsb" ::: "memory");  // the record in memory before the system halts
}

// Where the handler of an exception halts: its branch to itself, 2 bytes in.
std::uint32_t fr_halt(std::uint32_t exception) {
  return static_cast<std::uint32_t>(
      reinterpret_cast<std::uintptr_t>(App_NMI_ISR) + 4u * (exception - App_FAULT_NMI) + 2u);
}

}  // namespace

extern "C" {

// The C++ store of the five fault handlers: exc_return is the handler's exception-return
// value, sp the faulting code's stack pointer (its frame), exception the number in IPSR.
// Returns where the handler goes on: its own branch to itself, to halt there; or, for an
// NMI after an earlier fault, exc_return: it returns to what it interrupted, the store of
// that fault, which then finishes and halts in its own handler, or the halt (the NMI,
// asynchronous, loses nothing by returning; halting would leave a record unmade, and the
// halted program counter keeps naming the first fault).
[[gnu::used]] std::uint32_t App_FaultStoreRecord(std::uint32_t exc_return, std::uint32_t sp,
                                                 std::uint32_t exception) {
  if (!fr_claim()) {
    return exception == App_FAULT_NMI ? exc_return : fr_halt(exception);
  }
  // The memory protection unit off first: the frame may lie in a task's stack guard.
  cpu_reg::wr32(kMpuCtrl, 0u);
  __asm volatile("dsb\n\tisb" ::: "memory");
  APP_FAULT_RECORD &r = App_FaultRecord;
  r.exception  = exception;
  r.context    = (exc_return & kExcThread) == 0u   ? App_FAULT_CTX_HANDLER
                 : (exc_return & kExcProcess) != 0u ? App_FAULT_CTX_TASK
                                                    : App_FAULT_CTX_MAIN;
  r.sp         = sp;
  r.exc_return = exc_return;
  const std::uint32_t cfsr = cpu_reg::rd32(kCFSR);
  r.cfsr       = cfsr;
  r.hfsr       = cpu_reg::rd32(kHFSR);
  std::uint32_t flags = 0u;
  if ((cfsr & kMmarValid) != 0u) {
    r.mmfar = cpu_reg::rd32(kMMFAR);
    flags |= App_FAULT_MMFAR;
  }
  if ((cfsr & kBfarValid) != 0u) {
    r.bfar = cpu_reg::rd32(kBFAR);
    flags |= App_FAULT_BFAR;
  }
  const std::uint32_t frame_bytes =
      (exc_return & kExcBasicFrame) != 0u ? kBasicFrameBytes : kExtendedFrameBytes;
  // The frame only when it was stacked and lies wholly in SRAM (unsigned: below SRAM wraps
  // high), so a corrupt stack pointer cannot make the store fault too.
  if ((cfsr & (kMstkErr | kStkErr)) == 0u && sp - kSramStart <= kSramSize - frame_bytes) {
    const auto *const frame = reinterpret_cast<const std::uint32_t *>(sp);
    r.lr   = frame[kFrameLr];
    r.pc   = frame[kFramePc];
    r.xpsr = frame[kFrameXpsr];
    flags |= App_FAULT_FRAME;
  }
  fr_seal(flags, frame_bytes);
  return fr_halt(exception);
}

// The five fault handlers (NMI, hard, memory-management, bus, usage; vectors.cpp lists them
// in the table) and App_FaultStore, the entry they share. Each handler is a branch to the
// entry and a branch to itself: the store returns to the handler of the exception being
// served (its number in IPSR), so the halted program counter tells which exception stopped
// the system; or, when the store says so, it returns from the exception. The entry is
// reached with the exception-return value still in LR, on the main stack the handler was
// entered on (8-aligned at exception entry, nothing pushed since).
[[gnu::naked, gnu::noinline, gnu::used]] void App_FaultStore(void) {
  __asm(R"(
        mov     r0, lr                  @ the exception-return value
        mrs     r1, msp
        tst     r0, #4                  @ bit 2: the process stack
        it      ne
        mrsne   r1, psp
        mrs     r2, ipsr                @ the exception number
        bl      App_FaultStoreRecord
        bx      r0                      @ where the handler goes on

        .macro  fr_handler name
        .global \name
        .type   \name, %function
        .thumb_func
\name:  b.n     App_FaultStore
        b.n     .
        .size   \name, 4
        .endm
        fr_handler App_NMI_ISR          @ 2
        fr_handler App_Fault_ISR        @ 3
        fr_handler App_MemFault_ISR     @ 4
        fr_handler App_BusFault_ISR     @ 5
        fr_handler App_UsageFault_ISR   @ 6
)");
}

// The software trap's record: call_pc, and sp the caller's stack pointer at the call. At
// the caller's priority; no exception, so no status registers and no frame.
[[gnu::used]] void App_FaultTrapStore(std::uint32_t call_pc, std::uint32_t sp) {
  if (!fr_claim()) {
    return;
  }
  APP_FAULT_RECORD &r = App_FaultRecord;
  std::uint32_t xpsr, ipsr, control;
  __asm volatile("mrs %0, xpsr\n\tmrs %1, ipsr\n\tmrs %2, control"
                 : "=r"(xpsr), "=r"(ipsr), "=r"(control));
  r.sp   = sp;
  r.pc   = call_pc;
  r.xpsr = xpsr;
  r.context = ipsr != 0u             ? App_FAULT_CTX_HANDLER
              : (control & 2u) != 0u ? App_FAULT_CTX_TASK  // SPSEL: the process stack
                                     : App_FAULT_CTX_MAIN;
  fr_seal(0u, 0u);
}

// The trap's entry: the caller's stack pointer as it was at the call.
[[gnu::naked, gnu::noinline]] void App_FaultTrapRecord(std::uint32_t) {
  __asm("  mov     r1, sp\n"
        "  b.w     App_FaultTrapStore\n");
}

// The magic word, and the check word as fr_seal computes it.
bool App_FaultRecordValid(void) {
  const APP_FAULT_RECORD &r = App_FaultRecord;
  return r.magic == App_FAULT_MAGIC && r.check == ~fr_sum(r);
}

void App_FaultRecordClear(void) { App_FaultRecord.magic = 0u; }

}  // extern "C"
