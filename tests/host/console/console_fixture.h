// Console test fixture: a booted kernel (not started, so the test is the only context),
// the console configured on the simulated UART0, helpers to receive and transmit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "os.h"
#include "port_host.h"
#include "sim_board.h"
#include "sim_cpu.h"
#include "uartstdio.h"

// The console's module variables back to their reset value (console_reset.cpp).
void UARTStdioHostReset(void);

namespace console_test {

inline constexpr std::uint32_t kUartIm = 0x4000C038u;  // UART0 interrupt mask register
inline constexpr std::uint32_t kIntTx = 0x20u;
inline constexpr std::uint32_t kIntRxAny = 0x50u;  // receive and receive time-out

class Console : public ::testing::Test {
protected:
  void SetUp() override {
    host_boot();
    UARTStdioHostReset();
  }

  static void configure(bool echo) {
    UARTStdioConfig(0u, 115200u, 80000000u);
    UARTEchoSet(echo);
  }

  // Bytes arriving on the receive line, the interrupt taken whenever the FIFO is full and
  // once at the end. More than ring and FIFO hold together is a test's mistake (wire()
  // models the losses): with the receiver stopped nothing would ever make room.
  static void rx(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t taken = sim::uart_rx_push(0u, bytes);
      if (taken == 0u && g_bRxHeld) {
        ADD_FAILURE() << "rx: ring and FIFO full, " << bytes.size() << " bytes left over";
        return;
      }
      bytes.remove_prefix(taken);
      host_isr(UARTStdioIntHandler);
    }
  }

  // Bytes arriving one at a time as on the wire, the interrupt taken whenever the UART
  // raises it; a byte that finds the FIFO full is lost. Returns the lost bytes.
  static std::string wire(std::string_view bytes) {
    std::string lost;
    for (char c : bytes) {
      if (!sim::uart_rx_push(0u, static_cast<std::uint8_t>(c))) {
        lost.push_back(c);
      }
      if (sim::uart_irq_pending(0u)) {
        host_isr(UARTStdioIntHandler);
      }
    }
    return lost;
  }

  // UARTgets with a buffer of len octets while the line is being typed: each time the
  // reader waits for input, the next octet of `typed` arrives on the wire (its interrupt
  // is taken once the reader unmasks). A reader still waiting when all is typed gets a CR,
  // and the test fails.
  static std::string gets_typed(std::string_view typed, std::uint32_t len, int *count = nullptr) {
    static std::string_view rest;
    rest = typed;
    static bool ended;
    ended = false;
    sim_cpu::wait_for_int = [] {
      if (rest.empty()) {
        if (ended) {
          std::fputs("UARTgets waits for input that never comes\n", stderr);
          std::abort();
        }
        ADD_FAILURE() << "UARTgets waits for more than was typed";
        ended = true;
        rest = "\r";
      }
      // The reader waits with interrupts masked: the UART's request is held until it
      // unmasks (wire() raises only a request that would be taken at once).
      EXPECT_TRUE(sim::uart_rx_push(0u, static_cast<std::uint8_t>(rest[0])));
      host_isr(UARTStdioIntHandler);
      rest.remove_prefix(1);
    };
    std::string line = gets(len, count);
    sim_cpu::wait_for_int = nullptr;
    EXPECT_EQ(rest, "") << "typed after the line end";
    return line;
  }

  // A complete line waits in the receive ring (UARTgets would return without waiting).
  static bool ring_has_line_end() {
    for (std::uint32_t i = g_ui32UARTRxReadIndex; i != g_ui32UARTRxWriteIndex;
         i = (i + 1u) & (UART_RX_BUFFER_SIZE - 1u)) {
      const char c = g_pcUARTRxBuffer[i];
      if (c == '\r' || c == '\n' || c == '\x1b') {
        return true;
      }
    }
    return false;
  }

  static bool rx_interrupts_on() { return (sim::reg(kUartIm) & kIntRxAny) == kIntRxAny; }

  static std::string tx() { return sim::uart_tx_take(0u); }

  static unsigned sem_count() { return uart_rcv_sem_ptr->OSEventCnt; }

  static std::uint32_t rx_used() {
    return (g_ui32UARTRxWriteIndex - g_ui32UARTRxReadIndex) & (UART_RX_BUFFER_SIZE - 1u);
  }
  static std::uint32_t tx_used() {
    return (g_ui32UARTTxWriteIndex - g_ui32UARTTxReadIndex) & (UART_TX_BUFFER_SIZE - 1u);
  }

  // One line through UARTgets with a buffer of len octets.
  static std::string gets(std::uint32_t len, int *count = nullptr) {
    std::string buf(len, '\x7f');
    const int n = UARTgets(buf.data(), len);
    if (count != nullptr) {
      *count = n;
    }
    EXPECT_GE(n, 0);
    if (len > 0u) {
      EXPECT_EQ(buf[static_cast<std::size_t>(n)], '\0');
    }
    return buf.substr(0, static_cast<std::size_t>(n));
  }
};

}  // namespace console_test
