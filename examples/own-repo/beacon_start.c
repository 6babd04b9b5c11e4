/* beacon's start routine, in C: the console, then the task of beacon.cpp. */
#include "console_uart0.h"
#include "os.h"
#include "uartstdio.h"

#define BEACON_PRIO     10u
#define BEACON_STK_SIZE 256u

void beacon_task(void *arg);  /* beacon.cpp */

static OS_STK beacon_stack[BEACON_STK_SIZE];

void start_beacon(void) {
  console_init_uart0(115200u, false);
  /* The stack grows downward, so the top passed is element 255 and the bottom is element 0; 10
     serves as both priority and task ID. */
  INT8U err = OSTaskCreateExt(beacon_task, NULL, &beacon_stack[BEACON_STK_SIZE - 1u], BEACON_PRIO,
                              BEACON_PRIO, &beacon_stack[0], BEACON_STK_SIZE, NULL,
                              OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  if (err != OS_E_NONE) {
    UARTprintf("start_beacon: task not created: error %u\n", err);
    /* UARTprintf only queues; this feeds the message to the UART, even with interrupts masked,
       before the endless loop. */
    UARTFlushTx(false);
    for (;;) {
    }
  }
}
