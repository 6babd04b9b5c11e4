// UART: configuration, FIFO levels, non-blocking transfer, interrupt sources.
#include "periph.h"
#include "periph_regs.h"

using namespace periph::reg;
using cpu_reg::rd32;
using cpu_reg::wr32;
using cpu_reg::modify32;

namespace {

// FR.BUSY polls before a reconfiguration goes ahead anyway: at the slowest rate the
// driver sets up (an IBRD of 65535 from 80 MHz) one frame takes well under a million
// cycles; this bound only matters when the line never finishes.
inline constexpr unsigned kBusyPolls = 200000u;

// The largest divisor in 1/64ths: IBRD 65535, FBRD 63.
inline constexpr std::uint32_t kSlowestDivisor = 0xFFFFu << 6 | 63u;

// Waits for the frame in progress, turns the FIFOs off (flushing the transmit FIFO), then
// the UART, its transmitter and its receiver off, in the same write HSE as given.
void uart_disable(std::uint32_t base, std::uint32_t hse) {
  for (unsigned i = 0; i < kBusyPolls && (rd32(base + UART_FR) & UART_FR_BUSY) != 0u; ++i) {
  }
  modify32(base + UART_LCRH, UART_LCRH_FEN, 0u);
  modify32(base + UART_CTL, UART_CTL_UARTEN | UART_CTL_TXE | UART_CTL_RXE | UART_CTL_HSE, hse);
}

}  // namespace

extern "C" {

void UARTEnable(std::uint32_t ui32Base) {
  modify32(ui32Base + UART_LCRH, 0u, UART_LCRH_FEN);
  modify32(ui32Base + UART_CTL, 0u, UART_CTL_UARTEN | UART_CTL_TXE | UART_CTL_RXE);
}

// Baud divisor = clock / (16 x baud), or / (8 x baud) with HSE when 16x oversampling
// cannot reach the rate: IBRD the integer part, FBRD the fraction x 64 rounded. LCRH is
// written after IBRD/FBRD, which latches them. A baud of 0, or one above clock / 8, leaves
// the UART as it was.
void UARTConfigSetExpClk(std::uint32_t ui32Base, std::uint32_t ui32UARTClk, std::uint32_t ui32Baud,
                         std::uint32_t ui32Config) {
  if (ui32Baud == 0u || ui32Baud > ui32UARTClk / 8u) {
    return;
  }
  const bool hse = ui32Baud > ui32UARTClk / 16u;
  uart_disable(ui32Base, hse ? UART_CTL_HSE : 0u);
  // The divisor in 1/128ths (one bit more than FBRD's 1/64ths, for the rounding):
  // 128 x clock / (16 x baud) = 8 x clock / baud, twice that with HSE. Long division in 32
  // bits: the quotient, then one bit at a time (the remainder stays below the baud, so
  // doubling it cannot overflow). A quotient so large that the divisor is beyond IBRD's
  // 16 bits anyway is cut down first, so the shifts cannot overflow either.
  std::uint32_t q = ui32UARTClk / ui32Baud;
  std::uint32_t r = ui32UARTClk - q * ui32Baud;
  if (q > (1u << 22)) {
    q = 1u << 22;
  }
  for (unsigned bits = hse ? 4u : 3u; bits != 0u; --bits) {
    q <<= 1;
    r <<= 1;
    if (r >= ui32Baud) {
      r -= ui32Baud;
      q |= 1u;
    }
  }
  // Rounded to 1/64ths. The rate checks above keep it at 64 (IBRD 1) or more; slower than
  // IBRD 65535, FBRD 63 (IBRD has 16 bits) there is nothing.
  std::uint32_t div = (q + 1u) >> 1;
  if (div > kSlowestDivisor) {
    div = kSlowestDivisor;
  }
  wr32(ui32Base + UART_IBRD, div >> 6);
  wr32(ui32Base + UART_FBRD, div & 63u);
  wr32(ui32Base + UART_LCRH, ui32Config & UART_LCRH_FRAME_M);
  UARTEnable(ui32Base);
}

// Levels in their register positions: transmit bits 2:0, receive bits 5:3 (0 = 1/8).
void UARTFIFOLevelSet(std::uint32_t ui32Base, std::uint32_t ui32TxLevel, std::uint32_t ui32RxLevel) {
  wr32(ui32Base + UART_IFLS, (ui32TxLevel & 0x07u) | (ui32RxLevel & 0x38u));
}

bool UARTCharsAvail(std::uint32_t ui32Base) {
  return (rd32(ui32Base + UART_FR) & UART_FR_RXFE) == 0u;
}

bool UARTSpaceAvail(std::uint32_t ui32Base) {
  return (rd32(ui32Base + UART_FR) & UART_FR_TXFF) == 0u;
}

// The whole DR word (data bits 7:0, error flags 11:8), or -1 when nothing was received.
std::int32_t UARTCharGetNonBlocking(std::uint32_t ui32Base) {
  if ((rd32(ui32Base + UART_FR) & UART_FR_RXFE) != 0u) {
    return -1;
  }
  return static_cast<std::int32_t>(rd32(ui32Base + UART_DR) & 0xFFFu);
}

bool UARTCharPutNonBlocking(std::uint32_t ui32Base, unsigned char ucData) {
  if ((rd32(ui32Base + UART_FR) & UART_FR_TXFF) != 0u) {
    return false;
  }
  wr32(ui32Base + UART_DR, ucData);
  return true;
}

// Only the chip's interrupt sources (CTS, RX, TX, RT, FE, PE, BE, OE, 9-bit address).
void UARTIntEnable(std::uint32_t ui32Base, std::uint32_t ui32IntFlags) {
  constexpr std::uint32_t sources = 0x17F2u;
  modify32(ui32Base + UART_IM, 0u, ui32IntFlags & sources);
}

void UARTIntDisable(std::uint32_t ui32Base, std::uint32_t ui32IntFlags) {
  modify32(ui32Base + UART_IM, ui32IntFlags, 0u);
}

// MIS is the word after RIS.
std::uint32_t UARTIntStatus(std::uint32_t ui32Base, bool bMasked) {
  return rd32(ui32Base + UART_RIS + 4u * static_cast<std::uint32_t>(bMasked));
}
static_assert(UART_MIS == UART_RIS + 4u);

void UARTIntClear(std::uint32_t ui32Base, std::uint32_t ui32IntFlags) {
  wr32(ui32Base + UART_ICR, ui32IntFlags);
}

void UARTClockSourceSet(std::uint32_t ui32Base, std::uint32_t ui32Source) {
  wr32(ui32Base + UART_CC, ui32Source & 0xFu);
}

}  // extern "C"
