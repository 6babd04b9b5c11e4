// Console test fixture: a booted kernel (not started, so the test is the only context),
// the console configured on the simulated UART0, helpers to receive and transmit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "os.h"
#include "port_host.h"
#include "sim_board.h"
#include "sim_cpu.h"
#include "uartstdio.h"

namespace console_test {

inline constexpr std::uint32_t kUartIm = 0x4000C038u;  // UART0 interrupt mask register
inline constexpr std::uint32_t kIntTx = 0x20u;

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
  // once at the end.
  static void rx(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t taken = sim::uart_rx_push(0u, bytes);
      bytes.remove_prefix(taken);
      host_isr(UARTStdioIntHandler);
    }
  }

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
