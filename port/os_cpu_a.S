/*
 * Cortex-M4 port, the assembly module: critical sections on PRIMASK, the start of the
 * first task, the two switch requests and the PendSV handler that performs every switch.
 *
 * Saved context of a task that is not running, from its OSTCBStkPtr upwards:
 *   +0x00 R4 .. +0x1C R11       stored here, by OS_CPU_PendSVHandler
 *   +0x20 R0, R1, R2, R3, R12, LR, PC, xPSR   stacked by the processor on exception entry
 * Integer registers only: the switch saves no floating-point state and always returns with
 * a basic frame, so no task may execute a floating-point instruction.
 */
        .syntax unified
        .cpu    cortex-m4
        .thumb

        .equ    NVIC_INT_CTRL,   0xE000ED04     /* interrupt control and state register */
        .equ    NVIC_SYSPRI14,   0xE000ED22     /* PendSV priority byte of SYSPRI3 */
        .equ    NVIC_PENDSV_PRI, 0xFF           /* lowest priority */
        .equ    NVIC_PENDSVSET,  0x10000000     /* ICSR bit 28: set PendSV pending */

        .equ    EXC_RETURN_PSP_BASIC, 0xF4      /* bits 2 and 4: process stack, basic frame */
        .equ    CONTROL_FPCA, 0x4               /* CONTROL bit 2: FP context active */

/* Starts a global Thumb function NAME in its own section. */
        .macro  port_function name
        .section .text.\name, "ax", %progbits
        .global \name
        .type   \name, %function
        .align  2
        .thumb_func
\name:
        .endm

/* OS_CPU_SR OS_CPU_SR_Save(void): returns PRIMASK, then masks interrupts. */
        port_function OS_CPU_SR_Save
        mrs     r0, primask
        cpsid   i
        bx      lr
        .size   OS_CPU_SR_Save, . - OS_CPU_SR_Save

/* void OS_CPU_SR_Restore(OS_CPU_SR cpu_sr): PRIMASK = cpu_sr. */
        port_function OS_CPU_SR_Restore
        msr     primask, r0
        bx      lr
        .size   OS_CPU_SR_Restore, . - OS_CPU_SR_Restore

/*
 * void OSStartHighRdy(void): starts the task in OSTCBHighRdy (already OSTCBCur) and never
 * returns. PSP = 0 tells the first PendSV that there is no context to save. The start-up
 * stack is abandoned: from here on handlers run on the exception stack.
 *
 * If code before this point touched an FPU register (the compiler may move 64-bit data
 * through one), CONTROL.FPCA is set and the first PendSV would stack an extended frame on
 * the exception stack and leave lazy FP stacking armed to write into it later. Clearing
 * FPCA drops that stale FP context: the first PendSV stacks a basic frame like every
 * other exception in this system.
 */
        port_function OSStartHighRdy
        ldr     r0, =NVIC_SYSPRI14              /* PendSV: lowest priority */
        movs    r1, #NVIC_PENDSV_PRI
        strb    r1, [r0]

        mrs     r0, control                     /* no FP context carried into the tasks */
        bic     r0, r0, #CONTROL_FPCA
        msr     control, r0
        isb

        movs    r0, #0                          /* no task context yet */
        msr     psp, r0

        ldr     r0, =OS_CPU_ExceptStkBase       /* handlers on the exception stack */
        ldr     r1, [r0]
        msr     msp, r1

        ldr     r0, =OSRunning
        movs    r1, #1
        strb    r1, [r0]

        ldr     r0, =NVIC_INT_CTRL              /* pend the first switch ... */
        ldr     r1, =NVIC_PENDSVSET
        str     r1, [r0]

        cpsie   i                               /* ... taken once interrupts are unmasked */
OSStartHang:
        b       OSStartHang
        .ltorg
        .size   OSStartHighRdy, . - OSStartHighRdy

/* void OSCtxSw(void): task-level switch request (OSTCBHighRdy already set). */
        port_function OSCtxSw
        ldr     r0, =NVIC_INT_CTRL
        ldr     r1, =NVIC_PENDSVSET
        str     r1, [r0]
        bx      lr
        .ltorg
        .size   OSCtxSw, . - OSCtxSw

/* void OSIntCtxSw(void): the same request at the end of an interrupt handler; the switch
 * is taken when the outermost handler returns, PendSV being the least urgent exception. */
        port_function OSIntCtxSw
        ldr     r0, =NVIC_INT_CTRL
        ldr     r1, =NVIC_PENDSVSET
        str     r1, [r0]
        bx      lr
        .ltorg
        .size   OSIntCtxSw, . - OSIntCtxSw

/*
 * PendSV: the context switch. Runs entirely with interrupts masked, so OSTCBCur, OSPrioCur
 * and the stack pointers change atomically for every handler that may call OSIntExit.
 * Only thread mode is ever preempted (lowest priority), so the return always goes to a
 * task on the process stack.
 */
        port_function OS_CPU_PendSVHandler
        cpsid   i
        mrs     r0, psp
        cbz     r0, OS_CPU_PendSVHandler_nosave /* first switch: nothing to save */

        subs    r0, r0, #0x20                   /* R4-R11 below the processor's frame */
        stm     r0, {r4-r11}
        ldr     r1, =OSTCBCur                   /* OSTCBCur->OSTCBStkPtr = r0 */
        ldr     r1, [r1]
        str     r0, [r1]

OS_CPU_PendSVHandler_nosave:
        push    {r3, lr}                        /* EXC_RETURN kept; r3 pads to 8 bytes */
        bl      OSTaskSwHook
        pop     {r3, lr}

        ldr     r0, =OSPrioCur                  /* OSPrioCur = OSPrioHighRdy */
        ldr     r1, =OSPrioHighRdy
        ldrb    r2, [r1]
        strb    r2, [r0]

        ldr     r0, =OSTCBCur                   /* OSTCBCur = OSTCBHighRdy */
        ldr     r1, =OSTCBHighRdy
        ldr     r2, [r1]
        str     r2, [r0]

        ldr     r0, [r2]                        /* r0 = OSTCBHighRdy->OSTCBStkPtr */
        ldm     r0, {r4-r11}
        adds    r0, r0, #0x20
        msr     psp, r0

        orr     lr, lr, #EXC_RETURN_PSP_BASIC   /* thread mode, process stack, basic frame */
        cpsie   i
        bx      lr
        .ltorg
        .size   OS_CPU_PendSVHandler, . - OS_CPU_PendSVHandler

        .end
