/*
 * Register holders for the port's FPU test: each loads a known pattern into registers,
 * lets the system run (a call, or a loop long enough for ticks and preemption), then
 * counts the registers that lost their pattern.
 *
 * Pattern of register k (S0-S31, or R0-R12 and LR as k = 0-13): seed + k * 0x01010101.
 * FPSCR holds the seed's top four bits as its N Z C V flags and every cumulative
 * exception flag (0x9F) meanwhile; its control bits and the caller's S16-S31 are kept.
 *
 * unsigned fp_hold(uint32_t seed, void (*fn)(void *), void *arg):
 *     S0-S31 and FPSCR loaded, fn(arg) called (integer-only code: the kernel), then the
 *     mismatches counted (FPSCR counts as one register).
 * unsigned fp_spin(uint32_t seed, uint32_t n):
 *     S2-S31 and FPSCR loaded, then n rounds of S0 += S1 (S0 = 0.0, S1 = 1.0) computed
 *     in the registers; afterwards S0 must be n exactly, S1 1.0 and the rest unchanged.
 * void int_spin(uint32_t seed, uint32_t n, uint32_t out[13]):
 *     R0-R11 and LR loaded, n rounds of a count-down in R12, then R0-R11 and LR stored to
 *     out[0..12] for the caller to check.
 */
        .syntax unified
        .cpu    cortex-m4
        .fpu    fpv4-sp-d16
        .thumb

        .equ    STEP, 0x01010101
        .equ    FPSCR_KEEP, 0x07FFFF60          /* control bits of the caller */
        .equ    FPSCR_FLAGS, 0x9F               /* IDC IXC UFC OFC DZC IOC */

/* S\regs = r3, r3 + r2, ... (r3 advanced past the last) */
        .macro  fp_load regs:vararg
        .irp    n, \regs
        vmov    s\n, r3
        add     r3, r3, r2
        .endr
        .endm

/* r0 += number of S\regs that differ from r3, r3 + r2, ...; clobbers r12 */
        .macro  fp_count regs:vararg
        .irp    n, \regs
        vmov    r12, s\n
        cmp     r12, r3
        it      ne
        addne   r0, r0, #1
        add     r3, r3, r2
        .endr
        .endm

/* r6 = FPSCR at entry; FPSCR = pattern of the seed in r4, also left in r7 */
        .macro  fpscr_set
        vmrs    r6, fpscr
        ldr     r7, =FPSCR_KEEP
        and     r7, r6, r7
        and     r12, r4, #0xF0000000
        orr     r7, r7, r12
        orr     r7, r7, #FPSCR_FLAGS
        vmsr    fpscr, r7
        .endm

/* r0 += 1 if FPSCR differs from r7; FPSCR = r6 again */
        .macro  fpscr_check
        vmrs    r12, fpscr
        cmp     r12, r7
        it      ne
        addne   r0, r0, #1
        vmsr    fpscr, r6
        .endm

        .section .text.fp_hold, "ax", %progbits
        .global fp_hold
        .type   fp_hold, %function
        .align  2
        .thumb_func
fp_hold:
        push    {r4-r8, lr}                     /* 6 words + 16: the call is 8-byte aligned */
        vpush   {s16-s31}
        mov     r4, r0
        mov     r5, r1
        mov     r8, r2
        fpscr_set
        ldr     r2, =STEP
        mov     r3, r4
        fp_load 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        mov     r0, r8
        blx     r5
        movs    r0, #0
        ldr     r2, =STEP
        mov     r3, r4
        fp_count 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        fpscr_check
        vpop    {s16-s31}
        pop     {r4-r8, pc}
        .ltorg
        .size   fp_hold, . - fp_hold

        .section .text.fp_spin, "ax", %progbits
        .global fp_spin
        .type   fp_spin, %function
        .align  2
        .thumb_func
fp_spin:
        push    {r4-r8, lr}
        vpush   {s16-s31}
        mov     r4, r0
        mov     r5, r1
        fpscr_set
        ldr     r2, =STEP
        add     r3, r4, r2, lsl #1              /* the pattern of S2 */
        fp_load 2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        movs    r3, #0
        vmov    s0, r3
        mov     r3, #0x3F800000                 /* 1.0f */
        vmov    s1, r3
        mov     r8, r5
1:      vadd.f32 s0, s0, s1
        subs    r8, r8, #1
        bne     1b
        movs    r0, #0
        ldr     r2, =STEP
        add     r3, r4, r2, lsl #1
        fp_count 2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        fpscr_check
        vmov    r12, s1
        cmp     r12, #0x3F800000
        it      ne
        addne   r0, r0, #1
        vcvt.u32.f32 s0, s0                     /* exact: n is below 2^24 */
        vmov    r12, s0
        cmp     r12, r5
        it      ne
        addne   r0, r0, #1
        vmsr    fpscr, r6                       /* whatever the conversion flagged */
        vpop    {s16-s31}
        pop     {r4-r8, pc}
        .ltorg
        .size   fp_spin, . - fp_spin

        .section .text.int_spin, "ax", %progbits
        .global int_spin
        .type   int_spin, %function
        .align  2
        .thumb_func
int_spin:
        push    {r4-r11, lr}
        push    {r2}                            /* out */
        mov     r12, r1
        ldr     lr, =STEP
        add     r1, r0, lr
        add     r2, r1, lr
        add     r3, r2, lr
        add     r4, r3, lr
        add     r5, r4, lr
        add     r6, r5, lr
        add     r7, r6, lr
        add     r8, r7, lr
        add     r9, r8, lr
        add     r10, r9, lr
        add     r11, r10, lr
        add     lr, r11, lr
1:      subs    r12, r12, #1
        bne     1b
        push    {r0-r11, lr}                    /* 13 words, r0 lowest */
        ldr     r0, [sp, #13 * 4]
        mov     r1, sp
        movs    r2, #13
2:      ldr     r3, [r1], #4
        str     r3, [r0], #4
        subs    r2, r2, #1
        bne     2b
        add     sp, sp, #14 * 4
        pop     {r4-r11, pc}
        .ltorg
        .size   int_spin, . - int_spin

        .end
