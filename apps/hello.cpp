// hello: the first application. It greets on the console, prints the tick count once a
// second and blinks the green LED. Start your own from a copy of this file (README.md).
#include "console_uart0.h"
#include "led.h"
#include "os.h"
#include "uartstdio.h"

namespace {

// 0 is the most urgent priority, one task per priority; 61-63 belong to the kernel.
constexpr INT8U  HELLO_TASK_PRIO  = 20u;
constexpr INT32U HELLO_STK_SIZE   = 256u;                   // OS_STK entries, 4 octets each
constexpr INT32U HELLO_BLINK_TICKS = OS_CONF_TICK_HZ / 2u;  // the LED toggles twice a second

OS_STK hello_stack[HELLO_STK_SIZE];

void hello_task(void *) {
  UARTprintf("Hello from Tezmo! The green LED blinks; the tick count follows every second.\n");
  for (INT32U half_seconds = 1u;; ++half_seconds) {
    OSTimeDly(HELLO_BLINK_TICKS);  // sleep; other tasks run meanwhile
    led_toggle(LED_GREEN);
    if (half_seconds % 2u == 0u) {
      UARTprintf("tick %u\n", OSTimeGet());
    }
  }
}

}  // namespace

// main calls this after OSInit and the LED set-up and before OSStart: create the
// application's tasks and kernel objects here. Nothing runs until OSStart.
extern "C" void start_hello(void) {
  console_init_uart0(115200u, true);  // 115200 8N1; echo on: what you type is shown
  if (OSTaskCreate(hello_task, nullptr, &hello_stack[HELLO_STK_SIZE - 1u], HELLO_TASK_PRIO) !=
      OS_E_NONE) {
    for (;;) {  // no free task block or the priority is taken: stop here
    }
  }
}
