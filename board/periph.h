// Peripheral routines the system calls: the driver-library functions and the on-chip ROM
// routines of the TM4C123GH6PM. We implement all of them ourselves at register level
// (board/periph_*.cpp), so images run on the chip and in the emulator alike; in the host
// build the same code runs against the simulated board.
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdbool.h>
#include <stdint.h>
#endif

#include "interrupts.h"

// Typed constants in C++ (periph::NAME), macros of the same names and values in C.
#ifdef __cplusplus
namespace periph {
// Peripheral identifiers (0xF000_KKBB: KK selects the register bank, BB the bit).
inline constexpr uint32_t PERIPH_GPIOA = 0xF0000800u;
inline constexpr uint32_t PERIPH_GPIOD = 0xF0000803u;
inline constexpr uint32_t PERIPH_GPIOF = 0xF0000805u;
inline constexpr uint32_t PERIPH_UART0 = 0xF0001800u;
inline constexpr uint32_t PERIPH_UART1 = 0xF0001801u;
inline constexpr uint32_t PERIPH_UART2 = 0xF0001802u;

inline constexpr uint32_t GPIO_PORTA_BASE = 0x40004000u;
inline constexpr uint32_t GPIO_PORTD_BASE = 0x40007000u;
inline constexpr uint32_t GPIO_PORTF_BASE = 0x40025000u;
inline constexpr uint32_t UART0_BASE = 0x4000C000u;
inline constexpr uint32_t UART1_BASE = 0x4000D000u;
inline constexpr uint32_t UART2_BASE = 0x4000E000u;

inline constexpr uint32_t SYSCTL_CLOCK_80MHZ = 0xC1000540u;  // clock-set word for 80 MHz
inline constexpr uint32_t GPIO_PA0_U0RX = 0x00000001u;      // pin-configuration codes
inline constexpr uint32_t GPIO_PA1_U0TX = 0x00000401u;

inline constexpr uint32_t UART_CONFIG_8N1 = 0x60u;  // 8 data bits, 1 stop bit, no parity
inline constexpr uint32_t UART_INT_RX = 0x10u;
inline constexpr uint32_t UART_INT_TX = 0x20u;
inline constexpr uint32_t UART_INT_RT = 0x40u;
inline constexpr uint32_t UART_CLOCK_SYSTEM = 0u;
}  // namespace periph
#else
// Peripheral identifiers (0xF000_KKBB: KK selects the register bank, BB the bit).
#define PERIPH_GPIOA       ((uint32_t)0xF0000800u)
#define PERIPH_GPIOD       ((uint32_t)0xF0000803u)
#define PERIPH_GPIOF       ((uint32_t)0xF0000805u)
#define PERIPH_UART0       ((uint32_t)0xF0001800u)
#define PERIPH_UART1       ((uint32_t)0xF0001801u)
#define PERIPH_UART2       ((uint32_t)0xF0001802u)

#define GPIO_PORTA_BASE    ((uint32_t)0x40004000u)
#define GPIO_PORTD_BASE    ((uint32_t)0x40007000u)
#define GPIO_PORTF_BASE    ((uint32_t)0x40025000u)
#define UART0_BASE         ((uint32_t)0x4000C000u)
#define UART1_BASE         ((uint32_t)0x4000D000u)
#define UART2_BASE         ((uint32_t)0x4000E000u)

#define SYSCTL_CLOCK_80MHZ ((uint32_t)0xC1000540u)  // clock-set word for 80 MHz
#define GPIO_PA0_U0RX      ((uint32_t)0x00000001u)      // pin-configuration codes
#define GPIO_PA1_U0TX      ((uint32_t)0x00000401u)

#define UART_CONFIG_8N1    ((uint32_t)0x60u)  // 8 data bits, 1 stop bit, no parity
#define UART_INT_RX        ((uint32_t)0x10u)
#define UART_INT_TX        ((uint32_t)0x20u)
#define UART_INT_RT        ((uint32_t)0x40u)
#define UART_CLOCK_SYSTEM  ((uint32_t)0u)
#endif

#ifdef __cplusplus
extern "C" {
#endif
// Driver-library functions.
void GPIOPinTypeGPIOOutput(uint32_t ui32Port, uint8_t ui8Pins);
void SysTickIntRegister(void (*pfnHandler)(void));
void SysTickEnable(void);
// A handler for vector-table entry ui32Interrupt (2-127; other numbers are ignored) in the
// RAM copy of the table, which the first such call (or SysTickIntRegister) makes from the
// table in use (the flash table after reset) and puts in use. It neither enables nor
// disables the line. Task or interrupt level.
void IntRegister(uint32_t ui32Interrupt, void (*pfnHandler)(void));
// The entry back to the flash table's (at address 0): the line's handler by name, else
// App_Spurious_ISR.
void IntUnregister(uint32_t ui32Interrupt);
// The priority of line ui32Interrupt (16-127): 0 the most urgent, in steps of 0x20 (the chip
// keeps the top 3 bits). The kernel's own exceptions keep theirs; other numbers are ignored.
void IntPrioritySet(uint32_t ui32Interrupt, uint8_t ui8Priority);

// ROM routines (table.entry in the chip's ROM).
bool     SysCtlPeripheralPresent(uint32_t ui32Peripheral);                 // 13.4
void     SysCtlPeripheralEnable(uint32_t ui32Peripheral);                  // 13.6
void     SysCtlClockSet(uint32_t ui32Config);                              // 13.23
uint32_t SysCtlClockGet(void);                                             // 13.24
void     SysCtlDelay(uint32_t ui32Count);                                  // 13.34: 3 cycles a count
void     GPIOPinTypeUART(uint32_t ui32Port, uint8_t ui8Pins);         // 4.21
void     GPIOPinConfigure(uint32_t ui32PinConfig);                         // 4.26
void     UARTFIFOLevelSet(uint32_t ui32Base, uint32_t ui32TxLevel,
                          uint32_t ui32RxLevel);                           // 1.3
void     UARTConfigSetExpClk(uint32_t ui32Base, uint32_t ui32UARTClk,
                             uint32_t ui32Baud, uint32_t ui32Config); // 1.5
void     UARTEnable(uint32_t ui32Base);                                    // 1.7
bool     UARTCharsAvail(uint32_t ui32Base);                                // 1.11
bool     UARTSpaceAvail(uint32_t ui32Base);                                // 1.12
int32_t UARTCharGetNonBlocking(uint32_t ui32Base);                    // 1.13: -1 if none
bool     UARTCharPutNonBlocking(uint32_t ui32Base, unsigned char ucData);  // 1.15
void     UARTIntEnable(uint32_t ui32Base, uint32_t ui32IntFlags);     // 1.17
void     UARTIntDisable(uint32_t ui32Base, uint32_t ui32IntFlags);    // 1.18
uint32_t UARTIntStatus(uint32_t ui32Base, bool bMasked);              // 1.19
void     UARTIntClear(uint32_t ui32Base, uint32_t ui32IntFlags);      // 1.20
void     UARTClockSourceSet(uint32_t ui32Base, uint32_t ui32Source);  // 1.31
void     SysTickPeriodSet(uint32_t ui32Period);                            // 10.5
void     IntEnable(uint32_t ui32Interrupt);                                // 14.0
void     IntMasterEnable(void);                                                 // 14.1
bool     IntMasterDisable(void);                                                // 14.2: true if already masked
void     IntDisable(uint32_t ui32Interrupt);                               // 14.3
#ifdef __cplusplus
}
#endif
