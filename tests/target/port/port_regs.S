/*
 * Register round trip through a context switch, for the port's on-target tests.
 *
 * regs_switch(misalign): with interrupts masked, pends PendSV, loads a known pattern into
 * R0-R12, LR and the APSR flags (N Z C V Q and GE), then unmasks: the switch is taken right
 * there, with every register holding its pattern. Once the task is switched back in, every
 * register is stored to regs_after[0..13] (R0-R12, LR), the APSR to regs_apsr_after and
 * the stack pointer to regs_sp_after; the stack pointer seen before the switch is in
 * regs_sp_before. misalign != 0 takes the switch with the stack pointer 4 bytes off an
 * 8-byte boundary, so the processor adds its padding word.
 * The resume address (the instruction after the unmask) is regs_resume.
 *
 * regs_clobber_switch(): the same switch with other patterns and all flags clear, so
 * that a register the switch failed to save or restore shows up in the other task.
 *
 * App_TaskSwHook: see below.
 */
        .syntax unified
        .cpu    cortex-m4
        .thumb

        .equ    ICSR, 0xE000ED04
        .equ    PENDSVSET, 0x10000000
        .equ    APSR_PATTERN, 0xF80F0000        /* N Z C V Q and GE[3:0] set */

        .bss
        .align  3
        .global regs_after, regs_apsr_after, regs_sp_before, regs_sp_after
regs_after:      .space 14 * 4
regs_apsr_after: .space 4
regs_sp_before:  .space 4
regs_sp_after:   .space 4
regs_sp_entry:   .space 4

        .section .text.regs_switch, "ax", %progbits
        .global regs_switch, regs_resume
        .type   regs_switch, %function
        .align  2
        .thumb_func
regs_switch:
        push    {r0, r4-r11, lr}                /* 10 words: alignment as on entry */
        ldr     r2, =regs_sp_entry
        mov     r3, sp
        str     r3, [r2]
        cbz     r0, 1f
        sub     sp, sp, #4
1:      ldr     r2, =regs_sp_before
        mov     r3, sp
        str     r3, [r2]

        cpsid   i
        ldr     r2, =ICSR
        ldr     r3, =PENDSVSET
        str     r3, [r2]                        /* pending, held off by PRIMASK */
        ldr     r0, =APSR_PATTERN
        msr     APSR_nzcvqg, r0
        ldr     r0, =0xA0A0A000                 /* ldr and mov leave the flags alone */
        ldr     r1, =0xA0A0A001
        ldr     r2, =0xA0A0A002
        ldr     r3, =0xA0A0A003
        ldr     r4, =0xA0A0A004
        ldr     r5, =0xA0A0A005
        ldr     r6, =0xA0A0A006
        ldr     r7, =0xA0A0A007
        ldr     r8, =0xA0A0A008
        ldr     r9, =0xA0A0A009
        ldr     r10, =0xA0A0A00A
        ldr     r11, =0xA0A0A00B
        ldr     r12, =0xA0A0A00C
        ldr     lr, =0xA0A0A00E
        cpsie   i                               /* the switch happens here */
        .thumb_func
regs_resume:
        push    {r0-r12, lr}                    /* 14 words, r0 lowest */
        mrs     r0, apsr
        ldr     r1, =regs_apsr_after
        str     r0, [r1]
        mov     r0, sp
        ldr     r1, =regs_after
        movs    r2, #14
2:      ldr     r3, [r0], #4
        str     r3, [r1], #4
        subs    r2, r2, #1
        bne     2b
        add     sp, sp, #14 * 4
        ldr     r1, =regs_sp_after
        mov     r0, sp
        str     r0, [r1]
        ldr     r1, =regs_sp_entry
        ldr     r0, [r1]
        mov     sp, r0
        pop     {r0, r4-r11, pc}
        .ltorg
        .size   regs_switch, . - regs_switch

        .section .text.regs_clobber_switch, "ax", %progbits
        .global regs_clobber_switch
        .type   regs_clobber_switch, %function
        .align  2
        .thumb_func
regs_clobber_switch:
        push    {r4-r11, lr}
        sub     sp, sp, #4
        cpsid   i
        ldr     r2, =ICSR
        ldr     r3, =PENDSVSET
        str     r3, [r2]
        movs    r0, #0
        msr     APSR_nzcvqg, r0
        ldr     r0, =0x5B5B5B00
        ldr     r1, =0x5B5B5B01
        ldr     r2, =0x5B5B5B02
        ldr     r3, =0x5B5B5B03
        ldr     r4, =0x5B5B5B04
        ldr     r5, =0x5B5B5B05
        ldr     r6, =0x5B5B5B06
        ldr     r7, =0x5B5B5B07
        ldr     r8, =0x5B5B5B08
        ldr     r9, =0x5B5B5B09
        ldr     r10, =0x5B5B5B0A
        ldr     r11, =0x5B5B5B0B
        ldr     r12, =0x5B5B5B0C
        ldr     lr, =0x5B5B5B0E
        cpsie   i
        add     sp, sp, #4
        pop     {r4-r11, pc}
        .ltorg
        .size   regs_clobber_switch, . - regs_clobber_switch

/*
 * The application switch hook of the port test image: hands the stack pointer it was
 * entered with (OSTaskSwHook's, inside PendSV) to the C recorder sw_hook_record(sp).
 */
        .section .text.App_TaskSwHook, "ax", %progbits
        .global App_TaskSwHook
        .type   App_TaskSwHook, %function
        .align  2
        .thumb_func
App_TaskSwHook:
        mov     r0, sp
        b       sw_hook_record
        .size   App_TaskSwHook, . - App_TaskSwHook

        .end
