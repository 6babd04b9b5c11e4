// The simulated board of the host build: the TM4C123GH6PM registers the firmware uses,
// reached through cpu_reg::rd32/wr32/rd8/wr8 (cpu/cpu_reg.h), with their behaviour:
//   system control  RCC/RCC2 stored, RIS.PLLLRIS set once the PLL is powered (optionally
//                   after a number of RIS polls, or never), RIS.MOSCPUPRIS once the main
//                   oscillator is enabled (or never), MISC write-1-to-clear, DC2/DC4
//                   presence bits, legacy RCGC1/RCGC2 and the newer RCGC/PR banks
//   GPIO A-F        address-masked DATA, DIR, AFSEL, pad registers (a DR2R/DR4R/DR8R bit
//                   clears the same bit in the other two; PUR/PDR likewise), DEN, PCTL,
//                   LOCK/CR (port F pin 0 and port D pin 7 locked at reset)
//   UART0-2         DR write -> transmitted bytes captured; DR read pops a receive FIFO
//                   (16 deep with FEN, else 1) that tests fill; FR computed (BUSY, RXFE,
//                   TXFF, RXFF, TXFE); IM/RIS/MIS/ICR; IBRD/FBRD/LCRH/CTL/IFLS/CC stored
//   SysTick, NVIC   STCTRL/STRELOAD/STCURRENT; EN/DIS set/clear-enable pairs
//   SCB             ICSR, VTOR, SYSPRI1-3 (byte access), CPACR
// Any other address reads back what was last written there (0 before).
//
// Interrupt status follows the emulator: a received byte raises RX status when it takes the
// receive FIFO from empty to one (none for a byte joining waiting ones; the status falls
// when the FIFO is read empty or by ICR). A byte pushed into a full receive FIFO is lost:
// RSR's overrun bit (3) is set and the next byte that reaches the FIFO carries DR's (11). With
// the default unlimited transmit FIFO every DR write is "sent" at once and raises TX
// status (FR.TXFF never set). uart_tx_fifo_limit(port, n) makes the transmit FIFO hold n
// bytes until the test drains them (uart_tx_drain), so back-pressure paths can be tested:
// FR.TXFF is set while n bytes wait, a DR write then is lost (counted as an overrun), and
// TX status is raised when draining takes the level from above the IFLS trigger level
// (at most n - 1) to at or below it.
//
// Accesses to a GPIO port or UART whose clock is not enabled are counted
// (unclocked_accesses): the chip faults on them, the emulator does not.
//
// Not thread-safe; one simulated board per test process. Call sim::reset() in fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

inline constexpr unsigned kGpioPorts = 6;  // A-F, port index 0-5
inline constexpr unsigned kUarts = 3;      // UART0-2
inline constexpr unsigned kUartFifoDepth = 16;

// Every register and every test setting back to the chip's reset state; observers removed.
void reset();

// -- registers ---------------------------------------------------------------------------
std::uint32_t reg(std::uint32_t addr);                 // the register as the firmware would read
                                                       // it, without side effects (no FIFO pop)
void set_reg(std::uint32_t addr, std::uint32_t value);  // force a stored value (no behaviour),
                                                       // e.g. clear a DC presence bit

// Called after every firmware write (address, value as written, width 8 or 32).
using WriteObserver = void (*)(std::uint32_t addr, std::uint32_t value, unsigned width, void *ctx);
void set_write_observer(WriteObserver fn, void *ctx = nullptr);  // null removes it

// -- system control ----------------------------------------------------------------------
// The PLL reports lock on the n-th read of RIS after it was powered (0: at once, the
// default); kPllNeverLocks keeps RIS.PLLLRIS clear for ever.
inline constexpr unsigned kPllNeverLocks = ~0u;
void pll_lock_after(unsigned ris_reads);
// The main oscillator never reports power-up (RIS.MOSCPUPRIS stays clear) until reset.
void mosc_never_powers_up();
unsigned ris_reads();  // reads of RIS since reset
bool gpio_clocked(unsigned port_index);
bool uart_clocked(unsigned port);
unsigned unclocked_accesses();  // register accesses to unclocked GPIO ports and UARTs

// -- GPIO --------------------------------------------------------------------------------
// Pin levels of a port (bit n = pin n): outputs (DIR set) show the DATA latch, inputs the
// level applied by gpio_set_input (0 by default).
std::uint8_t gpio_level(unsigned port_index);
std::uint8_t gpio_data_latch(unsigned port_index);
void gpio_set_input(unsigned port_index, std::uint8_t levels);
std::uint32_t gpio_base(unsigned port_index);  // APB base address of port A-F

// Called when a port's pin levels change (old and new levels of all eight pins).
using GpioObserver = void (*)(unsigned port_index, std::uint8_t old_levels, std::uint8_t new_levels,
                              void *ctx);
void set_gpio_observer(GpioObserver fn, void *ctx = nullptr);

// -- UART --------------------------------------------------------------------------------
std::uint32_t uart_base(unsigned port);
// Puts one received byte (with error bits 11:8 of DR if wanted) into the receive FIFO;
// false when the FIFO is full (the byte is lost, as on the wire, and counted; the next byte
// taken carries the overrun flag).
bool uart_rx_push(unsigned port, std::uint8_t byte, std::uint32_t error_bits = 0);
// Pushes bytes until the FIFO is full; returns how many were taken.
std::size_t uart_rx_push(unsigned port, std::string_view bytes);
unsigned uart_rx_level(unsigned port);
unsigned uart_rx_overruns(unsigned port);
// The bytes written to DR since the last take (in order; lost overrun writes excluded).
std::string uart_tx_take(unsigned port);
// Transmit FIFO capacity before FR.TXFF (0: unlimited, the default, like the emulator).
void uart_tx_fifo_limit(unsigned port, unsigned n);
// Shifts up to n bytes out of the transmit FIFO (all by default); returns how many.
unsigned uart_tx_drain(unsigned port, unsigned n = ~0u);
unsigned uart_tx_level(unsigned port);     // bytes waiting in the transmit FIFO
unsigned uart_tx_overruns(unsigned port);  // DR writes lost while FR.TXFF was set
// MIS != 0, the line enabled in the NVIC and PRIMASK clear: the core would take it now.
bool uart_irq_pending(unsigned port);

// -- core peripherals --------------------------------------------------------------------
bool nvic_enabled(unsigned irq);  // IRQ number (vector entry - 16)

}  // namespace sim
