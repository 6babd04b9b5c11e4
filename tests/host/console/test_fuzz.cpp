// Randomised console run: bursts of arbitrary octets (larger than the receive ring) into the
// receive interrupt, interleaved with line reads, task writes, transmit drains, flushes
// and echo changes, against a model of the console. Fixed seed; TEZMO_SEED=<n> picks
// another. Bounded number of steps.
#include "console_fixture.h"

#include <cstdlib>
#include <deque>
#include <random>

namespace console_test {
namespace {

constexpr std::uint32_t kDefaultSeed = 20261220u;
constexpr int kSteps = 4000;
constexpr std::size_t kGuard = 8;

std::uint32_t fuzz_seed() {
  const char *s = std::getenv("TEZMO_SEED");
  return s != nullptr ? static_cast<std::uint32_t>(std::strtoul(s, nullptr, 0)) : kDefaultSeed;
}

bool is_end(char c) { return c == '\r' || c == '\n' || c == '\x1b'; }

struct Model {
  std::deque<char> rx;        // stored, not yet read
  unsigned long posts = 0;    // posts since the semaphore was created
  bool last_cr = false;
  bool echo = true;
  std::string expected;       // every octet queued for transmission, in order
};

struct DrCounter {
  unsigned long writes = 0;
};

class ConsoleFuzz : public Console {
protected:
  std::mt19937 rng{fuzz_seed()};
  Model m;
  DrCounter dr;
  std::string sent;  // octets the UART transmitted

  unsigned pick(unsigned lo, unsigned hi) {  // inclusive
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  }

  char random_octet() {
    switch (pick(0, 9)) {
      case 0: return "\r\n\x1b\b"[pick(0, 3)];
      default: return static_cast<char>(pick(0, 255));
    }
  }

  // What the handler does with one received octet; its echo is appended to `echo`.
  void model_rx(char c, std::string &echo) {
    if (m.echo) {
      if (c == '\b') {
        if (!m.rx.empty() && !is_end(m.rx.back())) {
          m.rx.pop_back();
          echo += "\b \b";
        }
        return;
      }
      if (c == '\n' && m.last_cr) {
        m.last_cr = false;
        return;
      }
      if (c == '\r') {
        m.last_cr = true;
      }
    }
    if (m.rx.size() == UART_RX_BUFFER_SIZE - 1u) {
      return;
    }
    ++m.posts;
    m.rx.push_back(c);
    if (m.echo) {
      echo += is_end(c) ? std::string("\r\n\r") : std::string(1, c);
    }
  }

  void check_invariants() {
    ASSERT_LT(g_ui32UARTRxWriteIndex, UART_RX_BUFFER_SIZE);
    ASSERT_LT(g_ui32UARTRxReadIndex, UART_RX_BUFFER_SIZE);
    ASSERT_LT(g_ui32UARTTxWriteIndex, UART_TX_BUFFER_SIZE);
    ASSERT_LT(g_ui32UARTTxReadIndex, UART_TX_BUFFER_SIZE);
    ASSERT_LE(rx_used(), UART_RX_BUFFER_SIZE - 1u);
    ASSERT_LE(tx_used(), UART_TX_BUFFER_SIZE - 1u);
    ASSERT_EQ(rx_used(), m.rx.size());
    for (std::uint32_t i = 0; i < m.rx.size(); ++i) {
      ASSERT_EQ(g_pcUARTRxBuffer[(g_ui32UARTRxReadIndex + i) & (UART_RX_BUFFER_SIZE - 1u)], m.rx[i]);
    }
    ASSERT_EQ(sem_count(), std::min<unsigned long>(m.posts, 65535u));
    ASSERT_EQ(m.expected.size() - dr.writes, tx_used());  // queued, not yet handed to the FIFO
    ASSERT_EQ(sim::uart_tx_overruns(0u), 0u);
    ASSERT_EQ(sim_cpu::primask, 0u);
  }

  void burst() {
    const unsigned n = pick(1, 300);
    std::string bytes;
    for (unsigned i = 0; i < n; ++i) {
      bytes.push_back(random_octet());
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t chunk = std::min<std::size_t>(pick(1, 16), bytes.size() - at);
      ASSERT_EQ(sim::uart_rx_push(0u, std::string_view(bytes).substr(at, chunk)), chunk);
      std::string echo;
      for (std::size_t i = 0; i < chunk; ++i) {
        model_rx(bytes[at + i], echo);
      }
      const std::uint32_t before = g_ui32UARTTxWriteIndex;
      host_isr(UARTStdioIntHandler);
      // Echo phases run with an unlimited FIFO: every echo fits.
      ASSERT_EQ((g_ui32UARTTxWriteIndex - before) & (UART_TX_BUFFER_SIZE - 1u), echo.size());
      m.expected += echo;
      at += chunk;
    }
  }

  void read_line() {
    if (std::find_if(m.rx.begin(), m.rx.end(), is_end) == m.rx.end()) {
      return;  // UARTgets would wait for the rest of the line
    }
    const std::uint32_t len = pick(0, 60);
    std::string want;
    for (;;) {
      const char c = m.rx.front();
      m.rx.pop_front();
      if (is_end(c)) {
        break;
      }
      if (len > 0u && want.size() < len - 1u) {
        want.push_back(c);
      }
    }
    std::string buf(kGuard + len + kGuard, '\xA5');
    const int n = UARTgets(buf.data() + kGuard, len);
    ASSERT_EQ(n, static_cast<int>(want.size()));
    ASSERT_EQ(buf.substr(kGuard, want.size()), want);
    std::size_t untouched_from = kGuard + want.size();
    if (len > 0u) {
      ASSERT_EQ(buf[untouched_from], '\0');
      ++untouched_from;
    }
    for (std::size_t i = untouched_from; i < buf.size(); ++i) {
      ASSERT_EQ(buf[i], '\xA5') << "octet " << i - kGuard << " of a buffer of " << len;
    }
    for (std::size_t i = 0; i < kGuard; ++i) {
      ASSERT_EQ(buf[i], '\xA5');
    }
  }

  void write() {
    const unsigned n = pick(0, 10) == 0 ? pick(0, 1500) : pick(0, 40);
    std::string text;
    for (unsigned i = 0; i < n; ++i) {
      text.push_back(pick(0, 15) == 0 ? '\n' : static_cast<char>(pick(0, 255)));
    }
    const std::uint32_t before = g_ui32UARTTxWriteIndex;
    const std::uint32_t used_before = tx_used();
    const int c = UARTwrite(text.data(), n);
    const std::uint32_t queued = (g_ui32UARTTxWriteIndex - before) & (UART_TX_BUFFER_SIZE - 1u);
    ASSERT_GE(c, 0);
    ASSERT_LE(static_cast<unsigned>(c), n);
    std::string want;
    for (int i = 0; i < c; ++i) {
      if (text[i] == '\n') {
        want += '\r';
      }
      want += text[i];
    }
    if (queued == want.size() + 1u) {  // the CR of an LF that no longer fitted
      ASSERT_LT(static_cast<unsigned>(c), n);
      ASSERT_EQ(text[c], '\n');
      want += '\r';
    }
    ASSERT_EQ(queued, want.size());
    if (static_cast<unsigned>(c) < n) {
      ASSERT_EQ(queued, UART_TX_BUFFER_SIZE - 1u - used_before);  // stopped only at a full ring
    }
    m.expected += want;
  }

  void drain() {
    sim::uart_tx_drain(0u, pick(1, 32));
    sent += sim::uart_tx_take(0u);
    if (sim::uart_irq_pending(0u)) {
      host_isr(UARTStdioIntHandler);
    }
  }

  void drain_all() {
    for (int i = 0; i < 2000 && tx_used() != 0u; ++i) {
      sim::uart_tx_drain(0u);
      host_isr(UARTStdioIntHandler);
    }
    sim::uart_tx_drain(0u);
    sent += sim::uart_tx_take(0u);
    ASSERT_EQ(tx_used(), 0u);
  }

  void new_phase() {
    drain_all();
    m.echo = pick(0, 1) == 1;
    UARTEchoSet(m.echo);
    sim::uart_tx_fifo_limit(0u, m.echo ? 0u : pick(1, 16));
  }
};

TEST_F(ConsoleFuzz, RandomTrafficKeepsRingsSemaphoreAndBuffersConsistent) {
  SCOPED_TRACE(testing::Message() << "TEZMO_SEED=" << fuzz_seed());
  configure(true);
  sim::set_write_observer(
      [](std::uint32_t addr, std::uint32_t, unsigned, void *p) {
        if (addr == 0x4000C000u) {
          ++static_cast<DrCounter *>(p)->writes;
        }
      },
      &dr);
  for (int step = 0; step < kSteps; ++step) {
    switch (pick(0, 19)) {
      case 0: new_phase(); break;
      case 1: case 2: case 3: case 4: case 5: burst(); break;
      case 6: case 7: case 8: case 9: case 10: read_line(); break;
      case 11: case 12: case 13: write(); break;
      case 14: case 15: case 16: drain(); break;
      case 17:
        if (pick(0, 3) == 0) {
          UARTFlushRx();
          m.rx.clear();
        }
        break;
      case 18:
        if (pick(0, 3) == 0) {
          UARTFlushTx(true);
          m.expected.resize(dr.writes);  // what the ring held is gone
        }
        break;
      default: {
        // Everything stored is eventually read, once and in order.
        if (!m.rx.empty() && m.rx.size() < UART_RX_BUFFER_SIZE - 1u) {
          std::string echo;
          model_rx('\r', echo);
          sim::uart_rx_push(0u, '\r');
          host_isr(UARTStdioIntHandler);
          m.expected += echo;
        }
        break;
      }
    }
    if (HasFatalFailure()) {
      FAIL() << "at step " << step;
    }
    check_invariants();
    if (HasFatalFailure()) {
      FAIL() << "at step " << step;
    }
  }
  drain_all();
  sim::set_write_observer(nullptr);
  EXPECT_EQ(sent, m.expected);
  EXPECT_GT(m.posts, 1000u);
}

}  // namespace
}  // namespace console_test
