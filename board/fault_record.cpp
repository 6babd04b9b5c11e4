// The fault record: what the five fault handlers (here) and the software trap store before
// the system halts, kept in RAM across a reset (fault_record.h); the routines that fill it.
//
// The store runs when the system is already broken, and every image carries it, so it is
// written in assembly: it uses five saved registers of the main stack (the exception stack
// once tasks run) and nothing else, calls no library, and reads memory only where it is
// known to be there. The record's layout and the kernel offsets it reads are checked
// against the C++ types below.
#include <cstddef>
#include <cstdint>

#include "fault_record.h"
#include "os.h"

extern "C" {
[[gnu::section(".noinit.fault_record"), gnu::used]] APP_FAULT_RECORD App_FaultRecord;
}

// Offsets the assembly uses (record words, TCB fields, the TCB pool).
static_assert(sizeof(void *) == 4 && sizeof(APP_FAULT_RECORD) == 18u * 4u,
              "the record is read word by word: every field one word");
static_assert(offsetof(APP_FAULT_RECORD, exception) == 4 && offsetof(APP_FAULT_RECORD, context) == 8 &&
              offsetof(APP_FAULT_RECORD, flags) == 12 && offsetof(APP_FAULT_RECORD, cfsr) == 16 &&
              offsetof(APP_FAULT_RECORD, hfsr) == 20 && offsetof(APP_FAULT_RECORD, mmfar) == 24 &&
              offsetof(APP_FAULT_RECORD, bfar) == 28 && offsetof(APP_FAULT_RECORD, pc) == 32 &&
              offsetof(APP_FAULT_RECORD, lr) == 36 && offsetof(APP_FAULT_RECORD, xpsr) == 40 &&
              offsetof(APP_FAULT_RECORD, sp) == 44 && offsetof(APP_FAULT_RECORD, exc_return) == 48 &&
              offsetof(APP_FAULT_RECORD, os_time) == 52 && offsetof(APP_FAULT_RECORD, prio) == 56 &&
              offsetof(APP_FAULT_RECORD, name) == 60 && offsetof(APP_FAULT_RECORD, tcb) == 64 &&
              offsetof(APP_FAULT_RECORD, check) == 68);
static_assert(offsetof(OS_TCB, OSTCBStkBottom) == 8 && offsetof(OS_TCB, OSTCBPrio) == 54 &&
              offsetof(OS_TCB, OSTCBTaskName) == 80 && sizeof(OS_TCB) == 96 &&
              OS_CONF_TCB_POOL == 22 && sizeof(OSRunning) == 1);
static_assert(offsetof(os_kernel_hot, OSRunning) - offsetof(os_kernel_hot, OSTCBCur) == 13 &&
              offsetof(os_kernel_hot, OSTime) - offsetof(os_kernel_hot, OSTCBCur) == 24,
              "OSRunning and OSTime are read at their offsets from OSTCBCur");
static_assert(App_FAULT_FRAME == 1 && App_FAULT_MMFAR == 2 && App_FAULT_BFAR == 4 &&
              App_FAULT_TASK_KNOWN == 8 && App_FAULT_STACK_OVERFLOW == 16);
static_assert(App_FAULT_CTX_HANDLER == 0 && App_FAULT_CTX_TASK == 1 && App_FAULT_CTX_MAIN == 2);
static_assert(OS_CPU_STK_GUARD_SIZE == 32, "the guard block: the lowest 32-aligned 32 bytes");
static_assert(App_FAULT_MAGIC == 0x525A7A54u);

// The SRAM the frame must lie in (the link checks its layout against these).
inline constexpr std::uint32_t kSramStart = 0x20000000u, kSramSize = 0x8000u;

// The kernel's symbols are weak: an image without the kernel sees OSTCBTbl at 0 and records
// no time and no task. The first fault of a run owns the record: fr_fault_taken, cleared
// with .bss at every start.
asm(R"(
        .weak   OSTCBTbl, OSTCBCur

@ push {r4-r7, lr}, and where a debugger finds them: both entries start so, fr_begin and
@ fr_seal return through it.
        .macro  fr_push
        push    {r4-r7, lr}
        .cfi_def_cfa_offset 20
        .cfi_offset r4, -20
        .cfi_offset r5, -16
        .cfi_offset r6, -12
        .cfi_offset r7, -8
        .cfi_offset lr, -4
        .endm
        .section .bss.fr_fault_taken, "aw", %nobits
        .type   fr_fault_taken, %object
fr_fault_taken:
        .space  1
        .size   fr_fault_taken, 1
)");

extern "C" {

// The five fault handlers (NMI, hard, memory-management, bus, usage; vectors.cpp lists them
// in the table) and App_FaultStore, the store they share. Each handler is a branch to the
// store and a branch to itself: the store returns to the handler of the exception being
// served (its number in IPSR, the handlers 4 bytes apart in that order), so the halted
// program counter tells which exception stopped the system.
//
// App_FaultStore is entered by that branch with the exception-return value still in LR, on
// the main stack the handler was entered on (the exception stack once tasks run), nothing
// pushed. It never touches the faulting code's stack beyond its frame, and reads the frame
// only where it lies wholly in SRAM and was stacked without error, so a corrupt stack
// pointer cannot make the handler fault too. (The stack pointers' two low bits are always 0.)
// Register use: r0 the exception-return value, r1 the faulting code's stack pointer, r5 the
// record, r6 its flags, r7 the exception number, then the size of the exception frame, r4
// the fault status registers (CFSR at 0xE000ED28; HFSR +4, MMFAR +12, BFAR +16, MPU_CTRL
// +0x6C). The record's seal (fr_seal, shared with the trap) and its start (fr_begin)
// follow in the same section.
[[gnu::naked, gnu::noinline, gnu::used]] void App_FaultStore(void) {
  __asm(R"(
        .cfi_remember_state
fr_entry:
        mov     r0, lr
        mrs     r1, msp
        lsls    r2, r0, #29             @ EXC_RETURN bit 2: the process stack
        it      mi
        mrsmi   r1, psp
        mrs     r7, ipsr                @ the exception number, bits 8-0 alone
        adr.w   r3, fr_handlers - 5     @ returns to its handler's branch to itself:
        add.w   lr, r3, r7, lsl #2      @ fr_handlers + 4 * (number - 2) + 2, Thumb
        fr_push
        ldr     r4, =0xE000ED28
        movs    r6, #0                  @ the memory protection unit off first: the frame
        str     r6, [r4, #0x6C]         @ may lie in a task's stack guard
        dsb
        isb
        bl      fr_begin
        str     r7, [r5, #4]
        ubfx    r2, r0, #2, #2          @ EXC_RETURN bits 3-2: 0 handler, 2 main stack, 3
        bic     r2, r2, r2, lsl #1      @ process stack -> context 0, 2, 1
        str     r2, [r5, #8]
        str     r1, [r5, #44]
        str     r0, [r5, #48]
        ldmia   r4!, {r2, r3}           @ CFSR, HFSR; r4 -> MMFAR - 4
        strd    r2, r3, [r5, #16]
        lsls    r3, r2, #24             @ MMARVALID
        ittt    mi
        ldrmi   r3, [r4, #4]
        strmi   r3, [r5, #24]
        addmi   r6, #2                  @ App_FAULT_MMFAR
        lsls    r3, r2, #16             @ BFARVALID
        ittt    mi
        ldrmi   r3, [r4, #8]
        strmi   r3, [r5, #28]
        addmi   r6, #4                  @ App_FAULT_BFAR
        movs    r7, #32                 @ basic frame: R0-R3, R12, LR, PC, xPSR
        lsls    r3, r0, #27             @ EXC_RETURN bit 4 clear: with S0-S15, FPSCR
        it      pl
        movpl   r7, #104
        movw    r3, #0x1010             @ MSTKERR, STKERR: the frame was not stacked
        tst     r2, r3
        bne     fr_seal
        sub.w   r2, r1, #%c0            @ the frame within SRAM: its offset in SRAM at
        rsb     r3, r7, #%c1            @ most the size less the frame (unsigned: below
        cmp     r2, r3                  @ SRAM wraps high)
        bhi     fr_seal
        ldrd    r2, r3, [r1, #20]       @ stacked LR, PC
        strd    r3, r2, [r5, #32]
        ldr     r2, [r1, #28]           @ stacked xPSR
        str     r2, [r5, #40]
        adds    r6, #1                  @ App_FAULT_FRAME

@ Adds what the kernel knows, seals the record and publishes it: magic last. Entered with
@ r1, r5, r6, r7 set and {r4-r7, lr} pushed; returns from the store (or the trap).
        .type   fr_seal, %%function
        .thumb_func
fr_seal:
        ldr     r0, =OSTCBTbl
        cbz     r0, fr_publish
        ldr     r4, =OSTCBCur           @ OSRunning +13, OSTime +24 (the kernel's hot record)
        ldr     r2, [r4, #24]
        str     r2, [r5, #52]
        ldrb    r2, [r4, #13]
        cmp     r2, #1
        bne     fr_publish
        ldr     r2, [r4]                @ the running task, if it is a TCB of the pool
        movs    r3, #22                 @ OS_CONF_TCB_POOL
1:      cmp     r0, r2
        beq     2f
        adds    r0, #96                 @ sizeof(OS_TCB)
        subs    r3, #1
        bne     1b
        b       fr_publish
2:      adds    r6, #8                  @ App_FAULT_TASK_KNOWN
        ldrb    r3, [r2, #54]           @ OSTCBPrio
        ldr     r0, [r2, #80]           @ OSTCBTaskName
        strd    r3, r0, [r5, #56]
        str     r2, [r5, #64]
@ A task's stack ran out: its stack pointer is just below the stack's bottom (a frame or
@ two; far below, the pointer is merely corrupt), or a memory-management fault hit the
@ stack's lowest 32-aligned block (the guard, when it is on) on an access or while the
@ processor stacked the frame.
        ldr     r3, [r5, #8]
        cmp     r3, #1                  @ App_FAULT_CTX_TASK
        bne     fr_publish
        ldr     r3, [r2, #8]            @ OSTCBStkBottom
        cbz     r3, fr_publish
        subs    r2, r3, r1
        bls     fr_in_stack
        cmp     r2, #256
        bhi     fr_publish
fr_overflow:
        adds    r6, #16                 @ App_FAULT_STACK_OVERFLOW
fr_publish:
        str     r6, [r5, #12]
        movs    r0, #0                  @ the check word: ~(exclusive-or of words 1-16)
        movs    r2, #64
1:      ldr     r3, [r5, r2]
        eors    r0, r3
        subs    r2, #4
        bne     1b
        mvns    r0, r0
        str     r0, [r5, #68]
        ldr     r0, =0x525A7A54         @ App_FAULT_MAGIC
        str     r0, [r5]
        dsb
        pop     {r4-r7, pc}
fr_in_stack:
        add     r2, r3, #63
        bic     r2, r2, #31             @ the guard block's end
        ldr     r0, [r5, #24]           @ MMFAR (0 unless valid) in [bottom, guard end)
        subs    r0, r0, r3
        subs    r4, r2, r3
        cmp     r0, r4
        bcc     fr_overflow
        ldr     r0, [r5, #16]
        lsls    r0, r0, #27             @ MSTKERR: stacking reached below the guard's end
        bpl     fr_publish
        subs    r0, r1, r7
        cmp     r0, r2
        bcc     fr_overflow
        b       fr_publish
        .cfi_restore_state

        .macro  fr_handler name
        .global \name
        .type   \name, %%function
        .thumb_func
\name:  b.n     fr_entry
        b.n     .
        .size   \name, 4
        .endm
fr_handlers:
        fr_handler App_NMI_ISR          @ 2
        fr_handler App_Fault_ISR        @ 3
        fr_handler App_MemFault_ISR     @ 4
        fr_handler App_BusFault_ISR     @ 5
        fr_handler App_UsageFault_ISR   @ 6

@ Claims the record for this fault and starts it in place: magic 0 first (not whole from
@ here on), then every other word 0 (r6, which the callers set to 0: the flags so far).
@ Returns r5 = the record. When an earlier fault of this run holds it, returns from the
@ caller instead (both callers push {r4-r7, lr} first). Keeps r0, r1, r4, r6, r7.
        .type   fr_begin, %%function
        .thumb_func
fr_begin:
        ldr     r3, =fr_fault_taken
        ldrb    r2, [r3]
        cbnz    r2, 2f
        movs    r2, #1
        strb    r2, [r3]
        ldr     r5, =App_FaultRecord
        str     r6, [r5]
        movs    r2, #68
1:      str     r6, [r5, r2]
        subs    r2, #4
        bne     1b
        bx      lr
2:      pop     {r4-r7, pc}
        .ltorg
)"
          :
          : "i"(kSramStart), "i"(kSramSize));
}

// The software trap's record (call_pc in r0), at the caller's priority. The stack pointer
// is the caller's; no exception, so no status registers and no frame.
[[gnu::naked, gnu::noinline]] void App_FaultTrapRecord(std::uint32_t) {
  __asm(R"(
        fr_push
        movs    r6, #0
        bl      fr_begin
        add     r1, sp, #20
        str     r1, [r5, #44]
        str     r0, [r5, #32]
        mrs     r2, xpsr
        str     r2, [r5, #40]
        mrs     r2, ipsr
        cbnz    r2, 1f                  @ in a handler: App_FAULT_CTX_HANDLER
        mrs     r2, control
        lsls    r2, r2, #30             @ SPSEL: a task
        ite     mi
        movmi   r2, #1
        movpl   r2, #2
        str     r2, [r5, #8]
1:      movs    r7, #0
        b.w     fr_seal
)");
}

// The record's words, whatever each field's type (the pointer fields are words too).
typedef std::uint32_t record_word __attribute__((may_alias));

// The magic word, and the check word as fr_seal computes it.
bool App_FaultRecordValid(void) {
  const record_word *const w = reinterpret_cast<const record_word *>(&App_FaultRecord);
  std::uint32_t x = 0u;
  for (unsigned i = 1u; i <= 16u; ++i) {  // exception .. tcb
    x ^= w[i];
  }
  return App_FaultRecord.magic == App_FAULT_MAGIC && App_FaultRecord.check == ~x;
}

void App_FaultRecordClear(void) { App_FaultRecord.magic = 0u; }

}  // extern "C"
