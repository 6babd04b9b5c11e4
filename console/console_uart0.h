// Bringing the console up on UART0, the board's serial port: the one call an application
// makes before it prints or reads lines (console/uartstdio.h).
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdbool.h>
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif
// Clocks GPIO port A and UART0, gives port A pins 0 and 1 to UART0 (receive, transmit),
// runs UART0 from the system clock and configures the console at ui32Baud, 8N1, with echo
// and line editing on or off. Call it from the application's start routine (before
// OSStart: it creates the console semaphore). Interrupts stay as they are: masked there,
// the console starts receiving when the first task starts; input that arrives before is
// held in the UART's 16-octet FIFO. The image must route vector 21 to UARTStdioIntHandler
// (tezmo_firmware_image does when the console is linked).
void console_init_uart0(uint32_t ui32Baud, bool bEcho);
#ifdef __cplusplus
}
#endif
