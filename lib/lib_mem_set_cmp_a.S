@ Mem_Set and Mem_Cmp for the Cortex-M4: fill with eight-register block stores, compare
@ from the ends towards the starts with block loads.
@
@ Mem_Set(pmem, data_val, size): r0 = pmem, r1 = data_val (zero-extended by the caller),
@ r2 = size. Octets up to a word-aligned address, then the fill word in 128-octet groups of
@ four eight-word stores, single 32-octet stores and single words, then the last 0..3 octets.
@
@ Mem_Cmp(p1_mem, p2_mem, size): r0/r1 = the regions, r2 = size; returns 1 when equal, else
@ 0 (size 0: 1 whatever the pointers; otherwise a null pointer: 0). Walks down from one past
@ the last octet of each region. End positions in the same word phase: octets down to a
@ word boundary, 32-octet groups of two four-word blocks, a single 16-octet block, single
@ words, then the last 0..3 octets. End positions in different word phases: 16-octet groups
@ of four quartets of octets, then single octets. A block's or quartet's loads are all done
@ before its compares, and it returns 0 at the first block that differs.
@
@ Every group or block runs only when all of it fits in what is left, so no access ever
@ falls outside the regions. r4-r8 (Mem_Set) and r4-r9 (Mem_Cmp) are saved around the
@ block paths, so both keep the procedure-call standard.

    .syntax unified
    .cpu    cortex-m4
    .thumb
    .cfi_sections .debug_frame

@ Unwind notes for registers just pushed (the lowest at the stack pointer), the push with
@ its notes, and the pop that undoes both.
    .macro  note_saved regs:vararg
    .set    .Lsaved, 0
    .irp    r, \regs
    .set    .Lsaved, .Lsaved + 4
    .endr
    .cfi_adjust_cfa_offset .Lsaved
    .set    .Lsaved, 0
    .irp    r, \regs
    .cfi_rel_offset \r, .Lsaved
    .set    .Lsaved, .Lsaved + 4
    .endr
    .endm

    .macro  save regs:vararg
    push    {\regs}
    note_saved \regs
    .endm

    .macro  restore regs:vararg
    pop     {\regs}
    .set    .Lsaved, 0
    .irp    r, \regs
    .set    .Lsaved, .Lsaved - 4
    .cfi_restore \r
    .endr
    .cfi_adjust_cfa_offset .Lsaved
    .endm

@ One step of a single-octet or single-word compare below each end: load with \ld, step the
@ ends down by \n, leave at the first difference.
    .macro  cmp_one ld, n
    \ld     r3, [r0, #-\n]!
    \ld     r12, [r1, #-\n]!
    cmp     r3, r12
    bne     .Lc_differ
    .endm

@ ---- Mem_Set -----------------------------------------------------------------------------

    .section .text.Mem_Set, "ax", %progbits
    .align  2
    .global Mem_Set
    .type   Mem_Set, %function
    .thumb_func
Mem_Set:
    .cfi_startproc
    cbz     r2, .Ls_ret             @ size 0 or null: nothing
    cbz     r0, .Ls_ret
    orr     r1, r1, r1, lsl #8      @ the fill word: data_val in all four octets
    orr     r1, r1, r1, lsl #16
    lsls    r3, r0, #30             @ Z when the address is word-aligned
    beq     .Ls_aligned
.Ls_head:
    strb    r1, [r0], #1
    subs    r2, r2, #1
    beq     .Ls_ret
    lsls    r3, r0, #30
    bne     .Ls_head
.Ls_aligned:
    cmp     r2, #32
    blo     .Ls_words
    save    r4, r5, r6, r7, r8
    mov     r3, r1                  @ the fill word in all eight stored registers
    mov     r4, r1
    mov     r5, r1
    mov     r6, r1
    mov     r7, r1
    mov     r8, r1
    mov     r12, r1
    subs    r2, r2, #128
    blo     .Ls_groups_done
.Ls_group:                          @ 128 octets: four blocks of eight words
    .rept   4
    stmia   r0!, {r1, r3-r8, r12}
    .endr
    subs    r2, r2, #128
    bhs     .Ls_group
.Ls_groups_done:
    adds    r2, r2, #(128 - 32)     @ C when a 32-octet block still fits
    blo     .Ls_blocks_done
.Ls_block:                          @ 32 octets: one block of eight words
    stmia   r0!, {r1, r3-r8, r12}
    subs    r2, r2, #32
    bhs     .Ls_block
.Ls_blocks_done:
    adds    r2, r2, #32             @ 0..31 left
    restore r4, r5, r6, r7, r8
.Ls_words:
    subs    r2, r2, #4
    blo     .Ls_words_done
.Ls_word:
    str     r1, [r0], #4
    subs    r2, r2, #4
    bhs     .Ls_word
.Ls_words_done:
    adds    r2, r2, #4              @ 0..3 left
    beq     .Ls_ret
.Ls_tail:
    strb    r1, [r0], #1
    subs    r2, r2, #1
    bne     .Ls_tail
.Ls_ret:
    bx      lr
    .cfi_endproc
    .size   Mem_Set, . - Mem_Set

@ ---- Mem_Cmp -----------------------------------------------------------------------------

@ The four words below each end (r0, r1 word-aligned), highest first; the ends step down.
    .macro  cmp_block
    ldmdb   r0!, {r3-r6}
    ldmdb   r1!, {r7-r9, r12}
    cmp     r6, r12
    itt     eq
    cmpeq   r5, r9
    cmpeq   r4, r8
    it      eq
    cmpeq   r3, r7
    bne     .Lc_differ_saved
    .endm

@ The four octets below each end, highest first; the ends step down.
    .macro  cmp_quartet
    ldrb    r3, [r0, #-1]
    ldrb    r7, [r1, #-1]
    ldrb    r4, [r0, #-2]
    ldrb    r8, [r1, #-2]
    ldrb    r5, [r0, #-3]
    ldrb    r9, [r1, #-3]
    ldrb    r6, [r0, #-4]!
    ldrb    r12, [r1, #-4]!
    cmp     r3, r7
    ittt    eq
    cmpeq   r4, r8
    cmpeq   r5, r9
    cmpeq   r6, r12
    bne     .Lc_differ_saved
    .endm

    .section .text.Mem_Cmp, "ax", %progbits
    .align  2
    .global Mem_Cmp
    .type   Mem_Cmp, %function
    .thumb_func
Mem_Cmp:
    .cfi_startproc
    cbnz    r2, .Lc_sized
    movs    r0, #1                  @ size 0: equal, whatever the pointers
    bx      lr
.Lc_sized:
    cbz     r0, .Lc_null
    cbnz    r1, .Lc_start
.Lc_null:
    movs    r0, #0                  @ a null pointer: different
    bx      lr
.Lc_start:
    add     r0, r0, r2              @ one past the last octet of each region
    add     r1, r1, r2
    eor     r3, r0, r1
    lsls    r3, r3, #30
    bne     .Lc_octets              @ end positions in different word phases

    @ ---- same word phase ------------------------------------------------------------
    lsls    r3, r0, #30             @ Z when the end is word-aligned
    beq     .Lc_aligned
.Lc_head:
    cmp_one ldrb, 1
    subs    r2, r2, #1
    beq     .Lc_equal
    lsls    r3, r0, #30
    bne     .Lc_head
.Lc_aligned:
    cmp     r2, #16
    blo     .Lc_words
    save    r4, r5, r6, r7, r8, r9
    subs    r2, r2, #32
    blo     .Lc_wgroups_done
.Lc_wgroup:                         @ 32 octets: two blocks of four words
    cmp_block
    cmp_block
    subs    r2, r2, #32
    bhs     .Lc_wgroup
.Lc_wgroups_done:
    adds    r2, r2, #16             @ C when a 16-octet block still fits
    blo     .Lc_wblock_done
    cmp_block
    subs    r2, r2, #16
.Lc_wblock_done:
    adds    r2, r2, #16             @ 0..15 left
    restore r4, r5, r6, r7, r8, r9
.Lc_words:
    subs    r2, r2, #4
    blo     .Lc_words_done
.Lc_word:
    cmp_one ldr, 4
    subs    r2, r2, #4
    bhs     .Lc_word
.Lc_words_done:
    adds    r2, r2, #4              @ 0..3 left
    b       .Lc_tail

    @ ---- different word phases: octets only -----------------------------------------
.Lc_octets:
    subs    r2, r2, #16
    blo     .Lc_ogroups_done
    save    r4, r5, r6, r7, r8, r9
.Lc_ogroup:                         @ 16 octets: four quartets
    .rept   4
    cmp_quartet
    .endr
    subs    r2, r2, #16
    bhs     .Lc_ogroup
    restore r4, r5, r6, r7, r8, r9
.Lc_ogroups_done:
    adds    r2, r2, #16             @ 0..15 left
.Lc_tail:                           @ single octets
    cbz     r2, .Lc_equal
.Lc_octet:
    cmp_one ldrb, 1
    subs    r2, r2, #1
    bne     .Lc_octet
.Lc_equal:
    movs    r0, #1
    bx      lr

    @ A block or quartet differed: r4-r9 are still saved.
    note_saved r4, r5, r6, r7, r8, r9
.Lc_differ_saved:
    restore r4, r5, r6, r7, r8, r9
.Lc_differ:
    movs    r0, #0
    bx      lr
    .cfi_endproc
    .size   Mem_Cmp, . - Mem_Cmp
