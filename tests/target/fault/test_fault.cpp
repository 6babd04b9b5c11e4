// Fault record test image: the kernel runs a task "faulter" (15) that, after 3 ticks,
// commits the fault the debugger chose in tt_fault_kind before the run. check_fault.py
// stops the image where the record has been stored and checks it field by field.
// Without a debugger (kind 0) the task ends the run with success.
#include <cstdint>

#include "cpu_reg.h"
#include "fault_record.h"
#include "lib_mem.h"
#include "os.h"
#include "tt.h"

extern "C" {
volatile std::uint32_t tt_fault_kind;  // set by the debugger; see check_fault.py
volatile std::uint32_t tt_sink;
volatile std::uint32_t tt_nmi_raised;  // kNmiInStore, kNmiAtHalt: the NMI was raised
const std::uintptr_t tt_bad_address = 0x60000000u;  // nothing answers there
extern std::uintptr_t g_pfnRAMVectors[];
}

namespace {
inline constexpr cpu_reg::Addr kICSR = 0xE000ED04u, kVTOR = 0xE000ED08u, kCCR = 0xE000ED14u,
                               kSHCSR = 0xE000ED24u, kNVIC_EN0 = 0xE000E100u,
                               kNVIC_PEND0 = 0xE000E200u, kUsageFaultPri = 0xE000ED1Au,
                               kSTCTRL = 0xE000E010u, kSTRELOAD = 0xE000E014u,
                               kSTCURRENT = 0xE000E018u;
inline constexpr std::uint32_t kDivByZeroTrap = 1u << 4;   // CCR.DIV_0_TRP
inline constexpr std::uint32_t kUsageFaultEna = 1u << 18;  // SHCSR
inline constexpr std::uint32_t kBusFaultEna = 1u << 17;
inline constexpr std::uint32_t kNmiPendSet = 1u << 31;     // ICSR
inline constexpr std::uint32_t kPendStClr = 1u << 25;      // ICSR: SysTick no longer pending

enum Kind : std::uint32_t {
  kNone, kDivide, kUndefined, kBusError, kCorruptStack, kNmi, kSoftwareTrap, kInHandler,
  kStackOverflow, kSoftwareTrapBlx, kNmiInStore, kSwitchOverflow, kSwitchOverflowFp,
  kNmiAtHalt,
};

OS_STK faulter_stk[256];
OS_STK deep_stk[96];
}  // namespace

extern "C" {
[[gnu::noinline]] std::uint32_t tt_divide(std::uint32_t a, std::uint32_t b) { return a / b; }
// The task's stack pointer at an address where nothing answers, until the next tick: the
// processor's stacking of the interrupt's frame ends in a bus error. (The emulator answers
// plain loads and stores there with 0 and no fault; only its exception stacking and
// unstacking report a bus error.)
[[gnu::naked, gnu::noinline]] void tt_stack_at(std::uintptr_t) {
  __asm("mov sp, r0\n\tdsb\n1:\tb 1b");
}
[[gnu::naked, gnu::noinline]] void tt_undefined(void) { __asm("udf #0\n\tbx lr"); }
// The task's stack pointer pointed into flash, then an undefined instruction.
[[gnu::naked, gnu::noinline]] void tt_corrupt_stack(void) {
  __asm("movs r0, #0x100\n\tmov sp, r0\n\tudf #1");
}
[[gnu::noinline]] void tt_nmi(void) { cpu_reg::wr32(kICSR, kNmiPendSet); }
// Recursion that only a fault ends (tt_fault_kind never changes while it runs): every
// level keeps a frame of several words on the stack.
[[gnu::noinline]] std::uint32_t tt_recurse(std::uint32_t n) {
  volatile std::uint32_t pad[4] = {n, n, n, n};
  if (tt_fault_kind != kStackOverflow) {
    return pad[0];
  }
  return tt_recurse(n + 1u) + pad[1];
}
void tt_faulting_isr(void) { tt_undefined(); }
// The SysTick handler of kNmiInStore and kNmiAtHalt: the first tick that finds the usage
// fault's record being stored (claimed, its exception written, not yet sealed), or sealed
// for kNmiAtHalt, stops the ticks and raises the NMI, which is taken at once: in the middle
// of that store, or at the usage fault's halt.
void tt_nmi_tick(void) {
  const bool sealed = App_FaultRecord.magic == App_FAULT_MAGIC;
  if (App_FaultRecord.exception == App_FAULT_USAGE && sealed == (tt_fault_kind == kNmiAtHalt)) {
    cpu_reg::wr32(kSTCTRL, 0u);
    tt_nmi_raised = 1u;
    cpu_reg::wr32(kICSR, kNmiPendSet | kPendStClr);
  }
}
// switch_at.S: the task's stack pointer at sp, then PendSV pended by the task itself.
void tt_switch_at(std::uintptr_t sp, std::uint32_t fp);
// The trap called through a register (blx rN, 2 bytes) instead of a direct bl (4 bytes);
// the store after it keeps the call from becoming a tail branch.
[[gnu::noinline]] void tt_trap_through_pointer(void) {
  void (*volatile trap)(void) = CPU_SW_Exception;
  trap();
  tt_sink = 0u;
}
}

namespace {
void faulter(void *) {
  OSTimeDly(3);
  switch (tt_fault_kind) {
    case kDivide:
      cpu_reg::modify32(kCCR, 0u, kDivByZeroTrap);
      cpu_reg::modify32(kSHCSR, 0u, kUsageFaultEna);
      tt_sink = tt_divide(7u, tt_fault_kind - kDivide);
      break;
    case kUndefined:  // usage fault left disabled: escalates to the hard fault
      tt_undefined();
      break;
    case kBusError:
      cpu_reg::modify32(kSHCSR, 0u, kBusFaultEna);
      tt_stack_at(tt_bad_address);
      break;
    case kCorruptStack:
      tt_corrupt_stack();
      break;
    case kNmi:
      tt_nmi();
      break;
    case kSoftwareTrap: {
      CPU_SIZE_T need;
      (void)Mem_HeapAlloc(8u, 4u, &need, nullptr);  // a null perr traps
      break;
    }
    case kSoftwareTrapBlx:
      tt_trap_through_pointer();
      break;
    case kInHandler:  // interrupt line 0 from the RAM vector table, an undefined instruction inside
      cpu_reg::modify32(kSHCSR, 0u, kUsageFaultEna);
      g_pfnRAMVectors[16] = reinterpret_cast<std::uintptr_t>(tt_faulting_isr);
      TT_CHECK_EQ(cpu_reg::rd32(kVTOR), reinterpret_cast<std::uintptr_t>(g_pfnRAMVectors));
      cpu_reg::wr32(kNVIC_EN0, 1u);
      cpu_reg::wr32(kNVIC_PEND0, 1u);
      break;
    case kNmiInStore:  // the divide, its store and its halt preempted by the ticks: see
    case kNmiAtHalt:   // tt_nmi_tick
      cpu_reg::modify32(kCCR, 0u, kDivByZeroTrap);
      cpu_reg::modify32(kSHCSR, 0u, kUsageFaultEna);
      cpu_reg::wr8(kUsageFaultPri, 0x80u);  // below SysTick's 0
      g_pfnRAMVectors[15] = reinterpret_cast<std::uintptr_t>(tt_nmi_tick);
      cpu_reg::wr32(kSTRELOAD, 400u);  // about 40 instructions: many ticks in one store
      cpu_reg::wr32(kSTCURRENT, 0u);
      tt_sink = tt_divide(7u, tt_sink);  // nothing has written tt_sink yet: 0
      break;
    case kStackOverflow:  // task 20's fault: this one only waits
    case kSwitchOverflow:
    case kSwitchOverflowFp:
      for (;;) {
        OSTimeDly(1000u);
      }
    default:
      break;
  }
  TT_CHECK_EQ(tt_fault_kind, kNone);  // every fault kind halts before this
  // Its own stack check: with the guard on, the guard block is counted free, never read.
  OS_STK_DATA d;
  TT_CHECK_EQ(OSTaskStkChk(OS_PRIO_CALLER, &d), OS_E_NONE);
  TT_CHECK_EQ(d.OSFree + d.OSUsed, 256u);
  TT_CHECK(d.OSFree > 8u && d.OSUsed > 16u);
  tt::finish();
}

void deep(void *) {
  OSTimeDly(3);
  // The switch's own save overflows: the stack pointer 10 entries above the guard block's
  // end (a basic frame of 8 entries fits, R4-R11 do not), or 40 (an extended frame of 26
  // fits, S16-S31 and R4-R11 do not).
  const std::uintptr_t guard_end = OS_CPU_StkGuardBase(deep_stk) + OS_CPU_STK_GUARD_SIZE;
  if (tt_fault_kind == kStackOverflow) {
    tt_sink = tt_recurse(0u);
  } else if (tt_fault_kind == kSwitchOverflow) {
    tt_switch_at(guard_end + 10u * sizeof(OS_STK), 0u);
  } else if (tt_fault_kind == kSwitchOverflowFp) {
    tt_switch_at(guard_end + 40u * sizeof(OS_STK), 1u);
  }
  for (;;) {
    OSTimeDly(1000u);
  }
}

// Run alone: the record in start-up code, read back, and forgotten. RAM starts zeroed in
// the emulator, so there is no record from before.
void record_in_start_up() {
  TT_CHECK(!App_FaultRecordValid());
  App_FaultTrapRecord(0x1234u);
  TT_CHECK(App_FaultRecordValid());
  const APP_FAULT_RECORD &r = App_FaultRecord;
  TT_CHECK_EQ(r.exception, App_FAULT_SW_TRAP);
  TT_CHECK_EQ(r.context, App_FAULT_CTX_MAIN);
  TT_CHECK_EQ(r.flags, 0u);  // no frame, no task before the start
  TT_CHECK_EQ(r.pc, 0x1234u);
  TT_CHECK(r.name == nullptr && r.tcb == nullptr);
  App_FaultRecord.os_time ^= 1u;  // a record changed after sealing is not whole
  TT_CHECK(!App_FaultRecordValid());
  App_FaultRecord.os_time ^= 1u;
  TT_CHECK(App_FaultRecordValid());
  App_FaultTrapRecord(0x5678u);  // the first record of a run stays
  TT_CHECK_EQ(App_FaultRecord.pc, 0x1234u);
  App_FaultRecordClear();
  TT_CHECK(!App_FaultRecordValid());
}
}  // namespace

int main() {
  if (tt_fault_kind == kNone) {
    record_in_start_up();
  }
  CPU_IntDis();
  OSInit();
  INT8U err;
  TT_CHECK_EQ(OSTaskCreateExt(faulter, nullptr, &faulter_stk[255], 15, 15, faulter_stk, 256,
                              nullptr, OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR), OS_E_NONE);
  OSTaskNameSet(15, "faulter", &err);
  TT_CHECK_EQ(OSTaskCreateExt(deep, nullptr, &deep_stk[95], 20, 20, deep_stk, 96, nullptr,
                              OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR), OS_E_NONE);
  OSTaskNameSet(20, "deep", &err);
  OSStart();
  tt::fail_now("OSStart returned");
}
