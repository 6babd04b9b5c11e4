/*
 * The switch's own save of a task's registers overflowing the task's stack (fault test).
 *
 * void tt_switch_at(uintptr_t sp, uint32_t fp): the task's stack pointer becomes sp, then
 * the task pends PendSV itself and waits. The processor stacks PendSV's frame below sp,
 * and PendSV's save of the task's registers (R4-R11, and S16-S31 after an extended frame)
 * goes below that. With fp non-zero an FP instruction comes first, so the task has live
 * FP state and the frame is the extended one. Never returns.
 */
        .syntax unified
        .cpu    cortex-m4
        .fpu    fpv4-sp-d16
        .thumb

        .section .text.tt_switch_at, "ax", %progbits
        .global tt_switch_at
        .type   tt_switch_at, %function
        .thumb_func
tt_switch_at:
        cbz     r1, 1f
        vmov    s0, r1
1:      mov     sp, r0
        ldr     r2, =0xE000ED04                 /* ICSR */
        mov     r3, #0x10000000                 /* PENDSVSET */
        str     r3, [r2]
        dsb
        isb
2:      b       2b
        .ltorg
        .size   tt_switch_at, . - tt_switch_at
