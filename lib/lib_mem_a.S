@ Mem_Copy(pdest, psrc, size): forward block copy for the Cortex-M4.
@
@ r0 = destination, r1 = source, r2 = size in octets. Nothing is returned; r4-r11 are
@ saved around the ten-register bursts, so the routine keeps the procedure-call standard.
@ The regions must not overlap unless the destination lies below the source.
@
@ Paths, chosen by the two low bits of destination XOR source:
@   same word phase       octets up to a word-aligned destination, then 360-octet groups of
@                         nine ten-word bursts, single 40-octet bursts, words, and the
@                         half-word / octet stages for the last 0..3 octets;
@   same half-word phase  one octet when the destination is odd, 32-octet groups of sixteen
@                         half-words, half-words, then the last octet;
@   different parity      16-octet groups of single octets, then octets.
@ Each unrolled group runs only when all of it fits in what is left, so no access ever
@ falls outside [psrc, psrc + size) or [pdest, pdest + size).

    .syntax unified
    .cpu    cortex-m4
    .thumb
    .cfi_sections .debug_frame

    .section .text.Mem_Copy, "ax", %progbits
    .align  2
    .global Mem_Copy
    .type   Mem_Copy, %function
    .thumb_func
Mem_Copy:
    .cfi_startproc
    cbz     r0, .Lret               @ null destination, null source or size 0: nothing
    cbz     r1, .Lret
    cbnz    r2, .Lstart
.Lret:
    bx      lr

.Lstart:
    eor     r3, r0, r1
    lsls    r3, r3, #31             @ N = parity differs, C = word phase differs
    bmi     .Loctets
    bcs     .Lhalves

    @ ---- same word phase ------------------------------------------------------------
    lsls    r3, r0, #30             @ Z when the destination is word-aligned
    beq     .Lw_aligned
.Lw_head:
    ldrb    r3, [r1], #1
    strb    r3, [r0], #1
    subs    r2, r2, #1
    beq     .Lret
    lsls    r3, r0, #30
    bne     .Lw_head
.Lw_aligned:
    cmp     r2, #40
    blo     .Lw_words
    push    {r4-r11}
    .cfi_adjust_cfa_offset 32
    .cfi_rel_offset r4, 0
    .cfi_rel_offset r5, 4
    .cfi_rel_offset r6, 8
    .cfi_rel_offset r7, 12
    .cfi_rel_offset r8, 16
    .cfi_rel_offset r9, 20
    .cfi_rel_offset r10, 24
    .cfi_rel_offset r11, 28
    cmp     r2, #360
    blo     .Lw_burst
.Lw_group:                          @ 360 octets: nine bursts of ten words
    .rept   9
    ldmia   r1!, {r3-r12}
    stmia   r0!, {r3-r12}
    .endr
    subw    r2, r2, #360
    cmp     r2, #360
    bhs     .Lw_group
    cmp     r2, #40
    blo     .Lw_bursts_done
.Lw_burst:                          @ 40 octets: one burst of ten words
    ldmia   r1!, {r3-r12}
    stmia   r0!, {r3-r12}
    subs    r2, r2, #40
    cmp     r2, #40
    bhs     .Lw_burst
.Lw_bursts_done:
    pop     {r4-r11}
    .cfi_adjust_cfa_offset -32
    .cfi_restore r4
    .cfi_restore r5
    .cfi_restore r6
    .cfi_restore r7
    .cfi_restore r8
    .cfi_restore r9
    .cfi_restore r10
    .cfi_restore r11
.Lw_words:
    subs    r2, r2, #4
    blo     .Lw_words_done
.Lw_word:
    ldr     r3, [r1], #4
    str     r3, [r0], #4
    subs    r2, r2, #4
    bhs     .Lw_word
.Lw_words_done:
    adds    r2, r2, #4              @ 0..3 left, both addresses word-aligned
    b       .Lh_stage

    @ ---- same half-word phase only ---------------------------------------------------
.Lhalves:
    lsls    r3, r0, #31             @ N when the destination is odd
    bpl     .Lh_aligned
    ldrb    r3, [r1], #1
    strb    r3, [r0], #1
    subs    r2, r2, #1
.Lh_aligned:
    subs    r2, r2, #32
    blo     .Lh_groups_done
.Lh_group:                          @ 32 octets: sixteen half-words
    .rept   8
    ldrh    r3, [r1], #2
    ldrh    r12, [r1], #2
    strh    r3, [r0], #2
    strh    r12, [r0], #2
    .endr
    subs    r2, r2, #32
    bhs     .Lh_group
.Lh_groups_done:
    adds    r2, r2, #32
.Lh_stage:                          @ half-words, both addresses even
    subs    r2, r2, #2
    blo     .Lh_done
.Lh_half:
    ldrh    r3, [r1], #2
    strh    r3, [r0], #2
    subs    r2, r2, #2
    bhs     .Lh_half
.Lh_done:
    adds    r2, r2, #2              @ 0 or 1 left
    b       .Lo_stage

    @ ---- different parity ------------------------------------------------------------
.Loctets:
    subs    r2, r2, #16
    blo     .Lo_groups_done
.Lo_group:                          @ 16 octets
    .rept   8
    ldrb    r3, [r1], #1
    ldrb    r12, [r1], #1
    strb    r3, [r0], #1
    strb    r12, [r0], #1
    .endr
    subs    r2, r2, #16
    bhs     .Lo_group
.Lo_groups_done:
    adds    r2, r2, #16
.Lo_stage:                          @ single octets
    cbz     r2, .Lo_done
.Lo_octet:
    ldrb    r3, [r1], #1
    strb    r3, [r0], #1
    subs    r2, r2, #1
    bne     .Lo_octet
.Lo_done:
    bx      lr
    .cfi_endproc
    .size   Mem_Copy, . - Mem_Copy
