@ CPU layer, assembly module: the single-instruction primitives (Thumb-2, Cortex-M4).
@ Procedure-call standard: argument and result in r0. Each routine is in its own section
@ so the link keeps only what is used.

        .syntax unified
        .thumb

        .macro  cpu_func name
        .section .text.\name, "ax", %progbits
        .global \name
        .type   \name, %function
        .thumb_func
        .align  1
\name:
        .endm

@ void CPU_IntDis(void): mask all interrupts of configurable priority.
        cpu_func CPU_IntDis
        cpsid   i
        bx      lr
        .size   CPU_IntDis, . - CPU_IntDis

@ void CPU_IntEn(void): unmask them.
        cpu_func CPU_IntEn
        cpsie   i
        bx      lr
        .size   CPU_IntEn, . - CPU_IntEn

@ CPU_SR CPU_SR_Save(void): the current PRIMASK (0 or 1), then mask.
        cpu_func CPU_SR_Save
        mrs     r0, primask
        cpsid   i
        bx      lr
        .size   CPU_SR_Save, . - CPU_SR_Save

@ void CPU_SR_Restore(CPU_SR cpu_sr): PRIMASK = cpu_sr.
        cpu_func CPU_SR_Restore
        msr     primask, r0
        bx      lr
        .size   CPU_SR_Restore, . - CPU_SR_Restore

@ void CPU_WaitForInt(void): sleep until an interrupt is pending.
        cpu_func CPU_WaitForInt
        wfi
        bx      lr
        .size   CPU_WaitForInt, . - CPU_WaitForInt

@ void CPU_WaitForExcept(void): sleep until an event or exception.
        cpu_func CPU_WaitForExcept
        wfe
        bx      lr
        .size   CPU_WaitForExcept, . - CPU_WaitForExcept

@ CPU_DATA CPU_CntLeadZeros(CPU_DATA val): leading zero bits; 32 for 0.
        cpu_func CPU_CntLeadZeros
        clz     r0, r0
        bx      lr
        .size   CPU_CntLeadZeros, . - CPU_CntLeadZeros

@ CPU_DATA CPU_CntTrailZeros(CPU_DATA val): trailing zero bits (reverse, then count
@ leading zeros); 32 for 0.
        cpu_func CPU_CntTrailZeros
        rbit    r0, r0
        clz     r0, r0
        bx      lr
        .size   CPU_CntTrailZeros, . - CPU_CntTrailZeros

@ CPU_DATA CPU_RevBits(CPU_DATA val): the 32 bits in reverse order.
        cpu_func CPU_RevBits
        rbit    r0, r0
        bx      lr
        .size   CPU_RevBits, . - CPU_RevBits
