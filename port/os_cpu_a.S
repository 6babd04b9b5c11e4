/*
 * Cortex-M4 port, the assembly module: critical sections on PRIMASK, the start of the
 * first task, the two switch requests and the PendSV handler that performs every switch.
 *
 * Saved context of a task that is not running, from its OSTCBStkPtr upwards:
 *   +0x00 R4 .. +0x1C R11       stored here, by OS_CPU_PendSVHandler
 *   +0x20 R0, R1, R2, R3, R12, LR, PC, xPSR   stacked by the processor on exception entry
 * A task that has used the FPU has S16-S31 (16 words, stored here too) between R11 and the
 * processor's frame, which is then the extended one: S0-S15, FPSCR and a reserved word
 * after xPSR (see the PendSV handler).
 */
        .syntax unified
        .cpu    cortex-m4
        .fpu    fpv4-sp-d16
        .thumb

        .equ    NVIC_INT_CTRL,   0xE000ED04     /* interrupt control and state register */
        .equ    NVIC_SYSPRI14,   0xE000ED22     /* PendSV priority byte of SYSPRI3 */
        .equ    NVIC_PENDSV_PRI, 0xFF           /* lowest priority */
        .equ    NVIC_PENDSVSET,  0x10000000     /* ICSR bit 28: set PendSV pending */

/* The exception stack's top, the value OSInitHookBegin gives OS_CPU_ExceptStkBase (its
 * end, 8-byte aligned as it is; checked in os_cpu_c.cpp): known at link time, so the two
 * places that load it into MSP take it as a constant instead of reading the variable. */
        .equ    EXCEPT_STK_BYTES, 512
        .equ    EXCEPT_STK_TOP,   OS_CPU_ExceptStk + EXCEPT_STK_BYTES

        .if     NVIC_PENDSVSET != (1 << 28)     /* OSStartHighRdy shifts a 1 into place */
        .error  "NVIC_PENDSVSET is bit 28"
        .endif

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
 * void OS_CPU_SysTickRestart(INT32U tick_at, INT32U period), interrupts masked: restarts
 * SysTick so that it wraps when its counter, counting down as it does, would have read
 * tick_at (a value below the present one, -1 for its own wrap), and every period clocks
 * after that. The counter is read and restarted in one fixed sequence, so that the clocks
 * between the read and the restart are known: SYST_RESTART_LAG, from the load's sampling
 * to the store that clears the counter (two subtractions and the reload's store; the
 * load's own second cycle), as the core executes it from flash with PRIMASK set. For the
 * tickless idle (os_cpu_sleep.cpp), woken before its sleep's end.
 */
        .equ    SYST_BASE,         0xE000E000
        .equ    SYST_RVR,          0x14         /* reload value */
        .equ    SYST_CVR,          0x18         /* current value; any write clears it */
        .equ    SYST_RESTART_LAG,  5
        port_function OS_CPU_SysTickRestart
        ldr     r2, =SYST_BASE
        ldr     r3, [r2, #SYST_CVR]
        subs    r3, r3, r0                      /* clocks from the read to the tick */
        subs    r3, r3, #(SYST_RESTART_LAG + 1) /* less the lag; reload = clocks - 1 */
        str     r3, [r2, #SYST_RVR]
        str     r3, [r2, #SYST_CVR]             /* restart: the reload comes on the next clock */
        subs    r1, r1, #1
        str     r1, [r2, #SYST_RVR]             /* the tick period from its wrap on */
        bx      lr
        .ltorg
        .size   OS_CPU_SysTickRestart, . - OS_CPU_SysTickRestart

/*
 * void OSStartHighRdy(void): starts the task in OSTCBHighRdy (already OSTCBCur) and never
 * returns. PSP = 0 tells the first PendSV that there is no context to save. The start-up
 * stack is abandoned: from here on handlers run on the exception stack.
 *
 * If code before this point touched an FPU register (the compiler may move 64-bit data
 * through one), CONTROL.FPCA is set and the first PendSV would stack an extended frame on
 * the exception stack and leave lazy FP stacking armed to write into it later. Clearing
 * FPCA (bit 2) drops that stale FP context: the first PendSV stacks a basic frame like
 * every other exception in this system. CONTROL's other two bits are 0 since reset (the
 * start-up code runs privileged on the main stack), so CONTROL is simply written 0.
 */
        port_function OSStartHighRdy
        ldr     r2, =NVIC_INT_CTRL              /* base of both system control registers */
        movs    r1, #NVIC_PENDSV_PRI            /* PendSV: lowest priority */
        strb    r1, [r2, #(NVIC_SYSPRI14 - NVIC_INT_CTRL)]

        movs    r0, #0                          /* CONTROL = 0: no FP context carried */
        msr     control, r0                     /* into the tasks; privileged on the */
        isb                                     /* main stack as since reset */

        msr     psp, r0                         /* no task context yet */

        ldr     r1, =EXCEPT_STK_TOP             /* handlers on the exception stack */
        msr     msp, r1

        ldr     r0, =OSRunning
        movs    r1, #1
        strb    r1, [r0]

        lsls    r1, r1, #28                     /* NVIC_PENDSVSET: pend the first switch ... */
        str     r1, [r2]

        cpsie   i                               /* ... taken once interrupts are unmasked */
OSStartHang:
        b       OSStartHang
        .ltorg
        .size   OSStartHighRdy, . - OSStartHighRdy

/* void OSCtxSw(void): task-level switch request (to the most urgent ready task).
 * void OSIntCtxSw(void): the same request at the end of an interrupt handler, and the
 * same code (a second name for it); the switch is taken when the outermost handler
 * returns, PendSV being the least urgent exception. The kernel makes the same store
 * inline; both stay exported, kept in every image that links this module. */
        .section .text.OSCtxSw, "axR", %progbits
        .global OSCtxSw, OSIntCtxSw
        .type   OSCtxSw, %function
        .type   OSIntCtxSw, %function
        .align  2
        .thumb_func
OSCtxSw:
        .thumb_func
OSIntCtxSw:
        ldr     r0, =NVIC_INT_CTRL
        ldr     r1, =NVIC_PENDSVSET
        str     r1, [r0]
        dsb                                     /* at task level, unmasked: taken here */
        isb
        bx      lr
        .ltorg
        .size   OSCtxSw, . - OSCtxSw
        .size   OSIntCtxSw, . - OSIntCtxSw

/*
 * PendSV: the context switch. The choice of the incoming task, the hook and the change of
 * OSTCBCur and OSPrioCur run with interrupts masked, so every handler sees them change at
 * once and a handler that makes the chosen task unready does so before the choice or
 * after the change (then its own request makes the next switch). The outgoing task's
 * registers are saved before and the incoming task's loaded after, unmasked: only this
 * handler touches the process stack and the saved stack pointers of the running and the
 * incoming task, and a handler that preempts it preserves R4-R11 and uses the main stack.
 * Only thread mode is ever preempted (lowest priority), so the return always goes to a
 * task on the process stack.
 *
 * The frame kind comes from the exception-return value (CONTROL.FPCA reads 0 in here):
 * bit 4 clear means the processor stacked an extended frame, so the task has live FP
 * state and S16-S31 are saved below R4-R11. The saved stack pointer then carries bit 0
 * (frames are 8-byte aligned, so the bit is free) and the task returns with an extended
 * frame again; every other task keeps the 16-word frame and returns with a basic one. A
 * frame built by OSTaskStkInit has bit 0 clear and starts basic.
 *
 * The switch goes to the most urgent ready task as it is when PendSV runs: OSPrioHighRdy,
 * which the kernel keeps current, and its TCB from OSTCBPrioTbl, stored into OSTCBHighRdy
 * before the hook (which sees it as the incoming task). So a request made by a handler
 * whose target another handler has made unready meanwhile never starts that task, and the
 * kernel requests a switch with one compare and no critical section. The switch is counted
 * here, where it is made (OSCtxSwCtr and the incoming task's OSTCBCtxSwCtr; the first
 * task's start is not a switch). r4 holds OSTCBCur's address across the hook call, r5 and
 * r6 the incoming priority and TCB (the outgoing task's R4-R11 are saved already). The
 * kernel defines OSTCBHighRdy, OSPrioCur, OSPrioHighRdy, OSCtxSwCtr and OSTCBPrioTbl at
 * these distances from OSTCBCur
 * (os_core.cpp; the link checks them, tm4c123gh6pm.ld).
 */
        .equ    SW_TCB_CUR,       0             /* offsets from OSTCBCur */
        .equ    SW_TCB_HIGH_RDY,  4
        .equ    SW_PRIO_CUR,      8
        .equ    SW_PRIO_HIGH_RDY, 9
        .equ    SW_CTX_SW_CTR,    20
        .equ    SW_PRIO_TBL,      52
        .equ    TCB_CTX_SW_CTR,   60            /* offsetof(OS_TCB, OSTCBCtxSwCtr) */
        .equ    EXC_RETURN_FTYPE, 0x10          /* bit 4: 1 basic frame, 0 extended */
        .equ    EXC_RETURN_BASIC_INV,    0x02   /* ~0xFFFFFFFD: thread, process stack, basic */
        .equ    EXC_RETURN_EXTENDED_INV, 0x12   /* ~0xFFFFFFED: the same with FP state */

#if defined(TEZMO_STACK_GUARD)
/*
 * Stack guard (build option TEZMO_STACK_GUARD): MPU region 7 makes the lowest 32-byte-
 * aligned block of the running task's stack inaccessible, to every access, handlers
 * included, so an overflow faults at the first entry it writes there. The switch moves the
 * region to the incoming task; a task created without a known bottom (OSTaskCreate) runs
 * with the region off. The rest of memory keeps the default map (PRIVDEFENA). Region 7 is
 * the only one this system programs, so MPU_RNR stays 7 and RASR writes reach it.
 */
        .equ    TCB_STK_BOTTOM,  8              /* offsetof(OS_TCB, OSTCBStkBottom) */
        .equ    MPU_CTRL,        0xE000ED94
        .equ    MPU_RNR,         0xE000ED98
        .equ    MPU_RBAR,        0xE000ED9C     /* RASR follows at +4 */
        .equ    MPU_CTRL_ON,     0x5            /* ENABLE | PRIVDEFENA */
        .equ    GUARD_REGION,    7
        .equ    RBAR_VALID,      0x10           /* RBAR's region field selects the region */
        .equ    GUARD_RASR,      0x10000009     /* XN, no access, 32 bytes, enabled */
        .equ    SHCSR,           0xE000ED24
        .equ    SHCSR_MEMFAULTENA, 0x10000      /* memory-management faults to their handler */
#endif

        port_function OS_CPU_PendSVHandler
        mrs     r0, psp
        cbz     r0, .Lfirst                     /* first switch: nothing to save */
        tst     lr, #EXC_RETURN_FTYPE
        beq     .Lsave_fp
        stmdb   r0!, {r4-r11}                   /* R4-R11 below the processor's frame */
.Lsaved:
        ldr     r4, =OSTCBCur
        ldr     r1, [r4, #SW_TCB_CUR]           /* OSTCBCur->OSTCBStkPtr = r0 */
        str     r0, [r1]
        ldr     r3, [r4, #SW_CTX_SW_CTR]        /* OSCtxSwCtr++ */
        adds    r3, r3, #1
        str     r3, [r4, #SW_CTX_SW_CTR]
        cpsid   i
        ldrb    r5, [r4, #SW_PRIO_HIGH_RDY]     /* the most urgent ready task now: */
        add     r1, r4, r5, lsl #2              /* OSTCBHighRdy = OSTCBPrioTbl[OSPrioHighRdy] */
        ldr     r6, [r1, #SW_PRIO_TBL]
        ldr     r3, [r6, #TCB_CTX_SW_CTR]       /* OSTCBHighRdy->OSTCBCtxSwCtr++ */
        adds    r3, r3, #1
        str     r3, [r6, #TCB_CTX_SW_CTR]
.Lhook:
        str     r6, [r4, #SW_TCB_HIGH_RDY]
        bl      OSTaskSwHook                    /* MSP is 8-byte aligned at entry */
        strb    r5, [r4, #SW_PRIO_CUR]          /* OSPrioCur = OSPrioHighRdy */
        str     r6, [r4, #SW_TCB_CUR]           /* OSTCBCur = OSTCBHighRdy */
#if defined(TEZMO_STACK_GUARD)
        ldr     r3, [r6, #TCB_STK_BOTTOM]       /* the incoming task's guard block */
        ldr     r1, =MPU_RBAR
        cbnz    r3, 1f
        str     r3, [r1, #4]                    /* no known bottom: RASR = 0, region off */
        b       .Lguarded
1:      adds    r3, r3, #31                     /* lowest 32-byte block inside the stack */
        bic     r3, r3, #31
        orr     r3, r3, #(RBAR_VALID | GUARD_REGION)
        ldr     r12, =GUARD_RASR
        stmia   r1, {r3, r12}                   /* RBAR, then RASR */
.Lguarded:
        dsb
#endif
        cpsie   i
        ldr     r0, [r6]                        /* r0 = OSTCBHighRdy->OSTCBStkPtr */
        lsrs    r1, r0, #1                      /* C = bit 0: FP state saved */
        bcs     .Lrestore_fp
        ldmia   r0!, {r4-r11}
        msr     psp, r0
        mvn     lr, #EXC_RETURN_BASIC_INV
        bx      lr

/* The first PendSV was taken from thread mode on the exception stack. Its frame is never
 * popped (the return goes to the process stack), so the stack is reset to its top: every
 * later handler has all of it. */
.Lfirst:
        ldr     r1, =EXCEPT_STK_TOP
        msr     msp, r1
#if defined(TEZMO_STACK_GUARD)
        ldr     r1, =MPU_RNR                    /* region 7, off until the switch sets it */
        movs    r2, #GUARD_REGION
        movs    r3, #0
        str     r2, [r1]
        str     r3, [r1, #8]                    /* RASR */
        movs    r2, #MPU_CTRL_ON
        str     r2, [r1, #-4]                   /* MPU_CTRL */
        ldr     r1, =SHCSR
        ldr     r2, [r1]
        orr     r2, r2, #SHCSR_MEMFAULTENA
        str     r2, [r1]
#endif
        ldr     r4, =OSTCBCur                   /* the first task, not counted as a switch */
        cpsid   i
        ldrb    r5, [r4, #SW_PRIO_HIGH_RDY]
        add     r1, r4, r5, lsl #2
        ldr     r6, [r1, #SW_PRIO_TBL]
        b       .Lhook

.Lsave_fp:
        vstmdb  r0!, {s16-s31}                  /* the first FP instruction: the processor */
        stmdb   r0!, {r4-r11}                   /* writes the lazily reserved S0-S15 first */
        adds    r0, r0, #1
        b       .Lsaved

.Lrestore_fp:
        subs    r0, r0, #1
        ldmia   r0!, {r4-r11}
        vldmia  r0!, {s16-s31}
        msr     psp, r0
        mvn     lr, #EXC_RETURN_EXTENDED_INV
        bx      lr

        .ltorg
        .size   OS_CPU_PendSVHandler, . - OS_CPU_PendSVHandler

        .end
