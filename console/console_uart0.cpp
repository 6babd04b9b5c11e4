// console_init_uart0: the pin, clock and UART set-up that puts the console on UART0
// (port A pins 0 and 1), in the order the peripherals need it.
#include "console_uart0.h"

#include "periph.h"
#include "uartstdio.h"

extern "C" void console_init_uart0(std::uint32_t ui32Baud, bool bEcho) {
  SysCtlPeripheralEnable(periph::PERIPH_GPIOA);
  SysCtlPeripheralEnable(periph::PERIPH_UART0);
  SysCtlDelay(3u);  // let the newly clocked peripherals settle
  GPIOPinConfigure(periph::GPIO_PA0_U0RX);
  GPIOPinConfigure(periph::GPIO_PA1_U0TX);
  GPIOPinTypeUART(periph::GPIO_PORTA_BASE, 0x03u);
  UARTClockSourceSet(periph::UART0_BASE, periph::UART_CLOCK_SYSTEM);
  UARTStdioConfig(0u, ui32Baud, SysCtlClockGet());
  UARTEchoSet(bEcho);
}
