// beacon: an application kept outside Tezmo's tree, in C++ and C. It says which LED it
// flashes, then flashes the blue LED for 100 ticks every 1000 and counts the flashes on the
// console. This file is the task (C++); beacon_start.c creates it (C).
#include "led.h"
#include "os.h"
#include "uartstdio.h"

// Called from C (beacon_start.c): C linkage.
extern "C" void beacon_task(void *) {
  UARTprintf("beacon: blue LED, 100 of every 1000 ticks\n");
  for (INT32U flashes = 1u;; ++flashes) {
    led_set(LED_BLUE, true);
    OSTimeDly(100u);
    led_set(LED_BLUE, false);
    UARTprintf("flash %u at tick %u\n", flashes, OSTimeGet());
    OSTimeDly(900u);
  }
}
