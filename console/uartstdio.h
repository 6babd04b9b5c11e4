// The console: a buffered, interrupt-driven serial terminal on UART0, 1 or 2.
//
// Output goes into a 1024-octet transmit ring that the UART interrupt drains; input is
// collected by the interrupt into a 128-octet receive ring and read line by line. With
// echo on (the reset state) the interrupt echoes what it stores and applies line editing
// (backspace; CR, LF and ESC end a line, an LF right after a CR is swallowed); with echo off
// every received octet is stored as it came. Every stored octet posts uart_rcv_sem_ptr once,
// so a task can sleep until input arrives. While the receive ring is full nothing is taken
// from the UART: input waits in its 16-octet FIFO until UARTgets (or UARTFlushRx) makes
// room, and is echoed, edited, stored and posted then. Only a FIFO overrun loses input;
// g_ui32RxOverruns counts them.
//
// UARTprintf's format language: %c %d %i %u %x %X %p %s %%, optional decimal width digits
// (a leading 0 selects zero fill for numbers; strings are padded with spaces on the right).
// Any other conversion character prints "ERROR". No length modifiers, no floating point.
#pragma once

#ifdef __cplusplus
#include <cstdarg>
#include <cstdint>
#else
#include <stdarg.h>
#endif

#include "os.h"

#ifdef __cplusplus
inline constexpr uint32_t UART_TX_BUFFER_SIZE = 1024u;
inline constexpr uint32_t UART_RX_BUFFER_SIZE = 128u;
#else
#define UART_TX_BUFFER_SIZE ((uint32_t)1024u)
#define UART_RX_BUFFER_SIZE ((uint32_t)128u)
#endif
static_assert((UART_TX_BUFFER_SIZE & (UART_TX_BUFFER_SIZE - 1u)) == 0u, "indexes wrap by mask");
static_assert((UART_RX_BUFFER_SIZE & (UART_RX_BUFFER_SIZE - 1u)) == 0u, "indexes wrap by mask");

#ifdef __cplusplus
extern "C" {
#endif

// The console receive semaphore: created with count 0 by UARTStdioConfig, posted once per
// stored input octet. Null until created (or if no event block was free).
extern OS_EVENT *uart_rcv_sem_ptr;

// Sets up UART ui32PortNum (0-2) at ui32Baud, 8N1, clocked at ui32SrcClock Hz, and creates
// the receive semaphore. An absent UART or a port number above 2 leaves the console
// unconfigured (output is then only queued, never sent).
void UARTStdioConfig(uint32_t ui32PortNum, uint32_t ui32Baud, uint32_t ui32SrcClock);

// Queues ui32Len octets (NULs included), each LF preceded by a CR; never waits for room.
// Returns the octets of pcBuf queued (inserted CRs not counted); fewer than ui32Len when the
// ring filled. One call's octets are queued together: no other writer (the echo of the
// interrupt, another task) gets between them. The call locks the scheduler and holds only
// the console's own interrupt line off meanwhile; every other interrupt goes on.
int UARTwrite(const char *pcBuf, uint32_t ui32Len);

// Busy-waits for a complete line (ended by CR, LF or ESC, which is consumed and not copied)
// and copies at most ui32Len - 1 of its characters into pcBuf, then a NUL; the rest of a
// longer line is discarded. Returns the characters copied. With ui32Len 0 the line is
// consumed and nothing at all is written to pcBuf.
int UARTgets(char *pcBuf, uint32_t ui32Len);

void UARTFlushRx(void);              // discards buffered input
// Discards buffered output (true), or waits until all of it is in the UART's FIFO (false),
// feeding the FIFO itself meanwhile, so it returns with interrupts masked too.
void UARTFlushTx(bool bDiscard);
void UARTEchoSet(bool bEnable);      // echo and line editing on or off

// Octets that UARTwrite can queue now (a task that must not lose output waits for room).
uint32_t UARTTxBytesFree(void);

// The UART's interrupt handler (vector-table entry of the configured UART).
void UARTStdioIntHandler(void);

void UARTprintf(const char *pcString, ...);
void UARTvprintf(const char *pcString, va_list vaArgP);

// Module state, for debuggers and tests; written only by the console itself.
extern const uint32_t g_ui32UARTBase[3];
extern const uint32_t g_ui32UARTInt[3];
extern const uint32_t g_ui32UARTPeriph[3];
extern uint32_t g_ui32Base;      // 0 until UARTStdioConfig found the UART
extern uint32_t g_ui32PortNum;
extern bool g_bDisableEcho;           // false: echo and line editing on
extern char g_pcUARTTxBuffer[UART_TX_BUFFER_SIZE];
extern volatile uint32_t g_ui32UARTTxWriteIndex;
extern volatile uint32_t g_ui32UARTTxReadIndex;
extern char g_pcUARTRxBuffer[UART_RX_BUFFER_SIZE];
extern volatile uint32_t g_ui32UARTRxWriteIndex;
extern volatile uint32_t g_ui32UARTRxReadIndex;
// Receiving stopped: the ring was full, receive interrupts are off and octets wait in the
// UART's FIFO; cleared when UARTgets or a flush has made room and taken them.
extern volatile bool g_bRxHeld;
// Receive FIFO overruns seen (an octet flagged as following lost ones): each is one or
// more octets the UART could not keep; the chip does not say how many.
extern volatile uint32_t g_ui32RxOverruns;
// Characters of the line being typed that UARTgets has taken from the ring already (0 when
// no reader is inside a line). With echo on, a backspace that finds none of the line in
// the ring erases the last of these: the reader's line is edited as the ring's would be.
extern volatile uint32_t g_ui32RxLineTaken;
// The octet taken last was a CR, with echo on: an LF right after it is swallowed.
extern bool g_bLastWasCR;
extern const char g_pcHex[17];

#ifdef __cplusplus
}
#endif
