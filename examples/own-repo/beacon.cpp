// beacon: an application kept outside Tezmo's tree. It says which LED it flashes, then
// flashes the blue LED for 100 ticks every 1000 and counts the flashes on the console.
#include "console_uart0.h"
#include "led.h"
#include "os.h"
#include "uartstdio.h"

namespace {

constexpr INT8U  BEACON_PRIO     = 10u;
constexpr INT32U BEACON_STK_SIZE = 256u;
OS_STK beacon_stack[BEACON_STK_SIZE];

void beacon_task(void *) {
  UARTprintf("beacon: blue LED, 100 of every 1000 ticks\n");
  for (INT32U flashes = 1u;; ++flashes) {
    led_set(LED_BLUE, true);
    OSTimeDly(100u);
    led_set(LED_BLUE, false);
    UARTprintf("flash %u at tick %u\n", flashes, OSTimeGet());
    OSTimeDly(900u);
  }
}

}  // namespace

extern "C" void start_beacon(void) {
  console_init_uart0(115200u, false);
  if (OSTaskCreate(beacon_task, nullptr, &beacon_stack[BEACON_STK_SIZE - 1u], BEACON_PRIO) !=
      OS_E_NONE) {
    for (;;) {
    }
  }
}
