// hello: the first application. It greets on the console, prints the tick count once a
// second and blinks the green LED. Start your own from a copy of this file (README.md).
#include "console_uart0.h"
#include "led.h"
#include "os.h"
#include "uartstdio.h"

namespace {

// 0 is the most urgent priority, one task per priority; 61-63 belong to the kernel.
constexpr INT8U  HELLO_TASK_PRIO  = 20u;
// OS_STK entries, 4 octets each: `tezmo tasks` in gdb shows how many the task used (35 by
// tick 2000, UARTprintf included); the rest is room for what you add (README, "Stacks").
constexpr INT32U HELLO_STK_SIZE   = 256u;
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
  // With its stack's bottom and size the kernel measures the task's stack (stack check,
  // cleared first): `tezmo tasks` shows how much of it was used.
  INT8U err = OSTaskCreateExt(hello_task, nullptr, &hello_stack[HELLO_STK_SIZE - 1u],
                              HELLO_TASK_PRIO, HELLO_TASK_PRIO, &hello_stack[0], HELLO_STK_SIZE,
                              nullptr, OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  if (err != OS_E_NONE) {
    // A taken or invalid priority, or no free task block (os.h lists the codes). Said on
    // the console (interrupts are still masked: the flush sends it itself), then stop in
    // the software trap, whose fault record names this call (`tezmo fault` in gdb).
    UARTprintf("start_hello: task at priority %u not created: error %u\n", HELLO_TASK_PRIO, err);
    UARTFlushTx(false);
    CPU_SW_Exception();
  }
  OSTaskNameSet(HELLO_TASK_PRIO, "hello", &err);  // the name `tezmo tasks` shows
}
