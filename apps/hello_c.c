/* hello_c: the first application in C, with an interrupt handler of its own. General-purpose
 * timer 0 interrupts twice a second; its handler posts a semaphore, and the task waiting on
 * it blinks the green LED and counts the seconds on the console. Start a C application from
 * a copy of this file (README.md). */
#include <stdint.h>

#include "console_uart0.h"
#include "led.h"
#include "os.h"
#include "periph.h"
#include "uartstdio.h"

/* 0 is the most urgent priority, one task per priority; 61-63 belong to the kernel. */
#define HELLO_TASK_PRIO 20u
/* OS_STK entries, 4 octets each: `tezmo tasks` in gdb shows how many the task used. */
#define HELLO_STK_SIZE 256u

/* General-purpose timer 0 (the chip's registers; the emulator models them too). */
#define TIMER0_BASE   0x40030000u
#define TIMER_REG(o)  (*(volatile uint32_t *)(TIMER0_BASE + (o)))
#define GPTM_CFG      TIMER_REG(0x000u)  /* 0: one 32-bit timer */
#define GPTM_TAMR     TIMER_REG(0x004u)  /* 2: periodic */
#define GPTM_CTL      TIMER_REG(0x00Cu)  /* bit 0: run */
#define GPTM_IMR      TIMER_REG(0x018u)  /* bit 0: time-out interrupt */
#define GPTM_ICR      TIMER_REG(0x024u)  /* write 1: clear the time-out */
#define GPTM_TAILR    TIMER_REG(0x028u)  /* period in system clocks, less one */
#define RCGC_TIMER    (*(volatile uint32_t *)0x400FE604u)  /* timer clocks */
#define RCGC1         (*(volatile uint32_t *)0x400FE104u)  /* the same, older layout */
#define HALF_SECOND   40000000u                            /* clocks at 80 MHz */

static OS_STK hello_stack[HELLO_STK_SIZE];
static OS_EVENT *half_second;  /* posted by the timer's handler */

/* Timer 0A's handler by name (interrupts.h): defining it puts it in the vector table. */
void TIMER0A_Handler(void) {
  OSIntEnter();               /* a handler runs: the kernel switches no task inside it */
  GPTM_ICR = 1u;              /* the time-out is handled */
  (void)OSSemPost(half_second);
  OSIntExit();                /* the switch to the readied task happens here */
}

static void hello_task(void *arg) {
  (void)arg;
  UARTprintf("Hello from Tezmo in C! Timer 0 blinks the green LED and counts the seconds.\n");
  for (uint32_t half_seconds = 1u;; ++half_seconds) {
    INT8U err;
    OSSemPend(half_second, 0u, &err);  /* sleep until the handler posts */
    led_toggle(LED_GREEN);
    if (half_seconds % 2u == 0u) {
      UARTprintf("second %u\n", half_seconds / 2u);
    }
  }
}

static void start_timer0(void) {
  RCGC_TIMER |= 1u;
  RCGC1 |= 1u << 16;
  GPTM_CTL = 0u;
  GPTM_CFG = 0u;
  GPTM_TAMR = 2u;
  GPTM_TAILR = HALF_SECOND - 1u;
  GPTM_ICR = 1u;
  GPTM_IMR = 1u;
  IntEnable(INT_TIMER0A);  /* taken once OSStart unmasks interrupts */
  GPTM_CTL = 1u;
}

/* main calls this after OSInit and the LED set-up and before OSStart: create the
 * application's tasks and kernel objects here. Nothing runs until OSStart. */
void start_hello_c(void) {
  console_init_uart0(115200u, true);
  half_second = OSSemCreate(0u);
  INT8U err = OSTaskCreateExt(hello_task, NULL, &hello_stack[HELLO_STK_SIZE - 1u],
                              HELLO_TASK_PRIO, HELLO_TASK_PRIO, &hello_stack[0],
                              HELLO_STK_SIZE, NULL, OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  if (half_second == NULL || err != OS_E_NONE) {
    /* Said on the console (interrupts are still masked: the flush sends it itself), then
     * stop in the software trap, whose fault record names this call (`tezmo fault`). */
    UARTprintf("start_hello_c: task at priority %u not created: error %u\n", HELLO_TASK_PRIO,
               err);
    UARTFlushTx(false);
    CPU_SW_Exception();
  }
  OSTaskNameSet(HELLO_TASK_PRIO, "hello_c", &err);  /* the name `tezmo tasks` shows */
  start_timer0();
}
