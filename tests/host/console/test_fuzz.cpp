// Randomised console run against a model of the console: bursts of arbitrary octets into
// the UART (often more than ring and FIFO hold, so the receiver stops, resumes and the FIFO
// overruns), interleaved with line reads, writes from the idle context and from a task,
// ticks, transmit drains, flushes and echo changes. Inside the task's writes the test
// raises interrupts where the chip could take them: a tick at any UART access, the
// console's own interrupt whenever the UART raises it and its line is enabled.
// Fixed seed; TEZMO_SEED=<n> picks another, TEZMO_STEPS=<n> the number of steps (about 12
// received octets each: TEZMO_STEPS=850000 runs 10^7).
#include "console_fixture.h"
#include "test_env.h"

#include <algorithm>
#include <deque>
#include <iostream>
#include <random>

namespace console_test {
namespace {

constexpr std::uint64_t kDefaultSeed = 20261220u;
constexpr std::uint64_t kDefaultSteps = 4000u;
constexpr std::size_t kGuard = 8;
constexpr std::uint32_t kUartDr = 0x4000C000u;
constexpr INT8U kWriterPrio = 20;

bool is_end(char c) { return c == '\r' || c == '\n' || c == '\x1b'; }

struct Waiting {
  char c;
  bool after_loss;  // the UART flags the first octet that gets in after lost ones
};

struct Model {
  std::deque<char> rx;        // stored, not yet read
  std::deque<Waiting> fifo;   // in the UART's receive FIFO
  bool lost = false;          // octets lost since the last one that got into the FIFO
  unsigned long posts = 0;    // posts since the semaphore was created
  unsigned long overruns = 0;
  unsigned long delivered = 0, lost_octets = 0;
  bool last_cr = false;
  bool echo = true;
};

class ConsoleFuzz;
ConsoleFuzz *g_fuzz = nullptr;

class ConsoleFuzz : public Console {
protected:
  std::mt19937 rng{static_cast<std::uint32_t>(env_or("TEZMO_SEED", kDefaultSeed))};
  Model m;
  std::string expected;          // every octet queued for transmission, in order
  std::string *echo_to = &expected;
  unsigned long dr_writes = 0;
  std::string sent;  // octets the UART transmitted
  OS_EVENT *go = nullptr;
  std::string task_text;
  unsigned inject_rx = 0, inject_tick = 0;  // per 64 DR writes inside the task's writes
  unsigned long task_writes = 0, ticks_in_writes = 0;
  bool in_gets = false;

  unsigned pick(unsigned lo, unsigned hi) {  // inclusive
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  }

  char random_octet() {
    switch (pick(0, 9)) {
      case 0: return "\r\n\x1b\b"[pick(0, 3)];
      default: return static_cast<char>(pick(0, 255));
    }
  }

  // What the console does with one octet it takes from the FIFO; its echo is queued.
  void model_take(const Waiting &w) {
    ASSERT_LT(m.rx.size(), UART_RX_BUFFER_SIZE - 1u)
        << "an octet taken with the ring full; firmware ring " << rx_used() << " fifo "
        << sim::uart_rx_level(0u) << " model fifo " << m.fifo.size();
    if (w.after_loss) {
      ++m.overruns;
    }
    const char c = w.c;
    const bool after_cr = m.last_cr;
    m.last_cr = false;
    if (m.echo) {
      if (c == '\b') {
        if (!m.rx.empty() && !is_end(m.rx.back())) {
          m.rx.pop_back();
          *echo_to += "\b \b";
        }
        return;
      }
      if (c == '\n' && after_cr) {
        return;
      }
      m.last_cr = c == '\r';
    }
    ++m.posts;
    m.rx.push_back(c);
    if (m.echo) {
      *echo_to += is_end(c) ? std::string("\r\n\r") : std::string(1, c);
    }
  }

  // The octets the console took from the FIFO since the last call, through the model.
  void sync() {
    const unsigned level = sim::uart_rx_level(0u);
    ASSERT_LE(level, m.fifo.size());
    while (m.fifo.size() > level) {
      const Waiting w = m.fifo.front();
      m.fifo.pop_front();
      model_take(w);
      if (HasFatalFailure()) {
        return;
      }
    }
  }

  void push(char c) {
    if (sim::uart_rx_push(0u, static_cast<std::uint8_t>(c))) {
      m.fifo.push_back({c, m.lost});
      m.lost = false;
      ++m.delivered;
    } else {
      m.lost = true;
      ++m.lost_octets;
    }
  }

  void isr() {
    host_isr(UARTStdioIntHandler);
    if (!in_gets) {  // read_line accounts for what UARTgets lets in
      sync();
    }
  }

  void isr_if_raised() {
    if (sim::uart_irq_pending(0u)) {
      isr();
    }
  }

  // The octets of text that fit into `room` octets of the ring, as queued.
  static std::string fitting(const std::string &text, std::uint32_t room, unsigned *count) {
    std::string want;
    unsigned n = 0;
    for (char c : text) {
      if (c == '\n') {
        if (room == 0u) {
          break;
        }
        want += '\r';
        --room;
      }
      if (room == 0u) {
        break;
      }
      want += c;
      --room;
      ++n;
    }
    *count = n;
    return want;
  }

  // A write of text (from the idle context or the task) against the model.
  void model_write(const std::string &text) {
    sync();  // echo queued so far comes first
    unsigned count = 0;
    expected += fitting(text, UARTTxBytesFree(), &count);
    const int c = UARTwrite(text.data(), static_cast<std::uint32_t>(text.size()));
    ASSERT_EQ(c, static_cast<int>(count));
  }

  std::string random_text() {
    const unsigned n = pick(0, 10) == 0 ? pick(0, 1500) : pick(0, 40);
    std::string text;
    for (unsigned i = 0; i < n; ++i) {
      text.push_back(pick(0, 15) == 0 ? '\n' : static_cast<char>(pick(0, 255)));
    }
    return text;
  }

  // The writer task: on a post it writes task_text, on a timeout (two ticks) a short one.
  static void writer(void *) {
    for (;;) {
      INT8U err;
      OSSemPend(g_fuzz->go, 2u, &err);
      ++g_fuzz->task_writes;
      g_fuzz->model_write(err == OS_E_NONE ? g_fuzz->task_text : std::string("tick\n"));
    }
  }

  // Every firmware register write: DR writes counted; inside the task's writes, random
  // octets arrive and ticks land; the console's interrupt is taken whenever it is raised
  // and its line is on (after the write that enables the line, say).
  static void observer(std::uint32_t addr, std::uint32_t, unsigned, void *) {
    ConsoleFuzz &f = *g_fuzz;
    if (sim_cpu::handler_depth != 0u) {
      if (addr == kUartDr) {
        ++f.dr_writes;
      }
      return;
    }
    if (addr == kUartDr) {
      ++f.dr_writes;
      if (host_in_task()) {
        if (f.pick(0, 63) < f.inject_rx) {
          f.push(f.random_octet());
        }
        if (f.pick(0, 63) < f.inject_tick) {
          ++f.ticks_in_writes;
          host_tick(1);
        }
      }
    }
    f.isr_if_raised();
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
    ASSERT_EQ(g_ui32RxOverruns, m.overruns);
    ASSERT_EQ(expected.size() - dr_writes, tx_used());  // queued, not yet handed to the FIFO
    ASSERT_EQ(sim::uart_tx_overruns(0u), 0u);
    ASSERT_EQ(sim_cpu::primask, 0u);
    ASSERT_TRUE(sim::nvic_enabled(5u));
    ASSERT_EQ(OSLockNesting, 0u);
    // The receiver is either stopped at a full ring with octets waiting, or on; octets
    // waiting while it is on have raised the interrupt.
    if (g_bRxHeld) {
      ASSERT_GT(sim::uart_rx_level(0u), 0u);
      ASSERT_EQ(rx_used(), UART_RX_BUFFER_SIZE - 1u);
      ASSERT_FALSE(rx_interrupts_on());
    } else {
      ASSERT_TRUE(rx_interrupts_on());
      ASSERT_TRUE(sim::uart_rx_level(0u) == 0u || sim::uart_irq_pending(0u));
    }
  }

  void burst() {
    const unsigned n = pick(0, 9) == 0 ? pick(1, 200) : pick(1, 100);
    for (unsigned at = 0; at < n;) {
      const unsigned chunk = std::min(pick(1, 16), n - at);
      for (unsigned i = 0; i < chunk; ++i) {
        push(random_octet());
      }
      isr_if_raised();
      if (pick(0, 2) == 0) {
        read_line();  // the reader keeps up, now and then
      }
      if (HasFatalFailure()) {
        return;
      }
      at += chunk;
    }
  }

  // The line UARTgets(len) returns and what it leaves, on the model mm (its echo goes to
  // *echo): it takes the ring's octets one by one, and each one taken lets the FIFO in
  // behind it while the ring has room (the stopped receiver resumes). False if the line
  // never ends with what has arrived (UARTgets would wait).
  bool model_gets(Model &mm, std::uint32_t len, std::string *line, std::string *echo) {
    std::swap(m, mm);  // model_take works on m
    echo_to = echo;
    bool done = false;
    while (!m.rx.empty() && !HasFatalFailure()) {
      const char c = m.rx.front();
      m.rx.pop_front();
      while (!m.fifo.empty() && m.rx.size() < UART_RX_BUFFER_SIZE - 1u) {
        const Waiting w = m.fifo.front();
        m.fifo.pop_front();
        model_take(w);
      }
      if (is_end(c)) {
        done = true;
        break;
      }
      if (len > 0u && line->size() < len - 1u) {
        line->push_back(c);
      }
    }
    echo_to = &expected;
    std::swap(m, mm);
    return done;
  }

  void read_line() {
    const std::uint32_t len = pick(0, 60);
    std::string want, scratch;
    Model trial = m;
    if (!model_gets(trial, len, &want, &scratch)) {
      return;  // UARTgets would wait for the rest of the line
    }
    std::string buf(kGuard + len + kGuard, '\xA5');
    in_gets = true;
    const int n = UARTgets(buf.data() + kGuard, len);
    in_gets = false;
    want.clear();
    ASSERT_TRUE(model_gets(m, len, &want, &expected));
    ASSERT_EQ(sim::uart_rx_level(0u), m.fifo.size());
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

  void read_lines() {
    for (unsigned k = pick(1, 30); k != 0u && !HasFatalFailure(); --k) {
      read_line();
    }
  }

  void task_write() {
    task_text = random_text();
    (void)OSSemPost(go);  // the task runs and writes before this returns
    sync();
  }

  void drain() {
    sim::uart_tx_drain(0u, pick(1, 32));
    sent += sim::uart_tx_take(0u);
    isr_if_raised();
  }

  void drain_all() {
    for (int i = 0; i < 2000 && tx_used() != 0u; ++i) {
      sim::uart_tx_drain(0u);
      isr();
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
    inject_rx = pick(0, 16);
    inject_tick = pick(0, 8);
  }
};

TEST_F(ConsoleFuzz, RandomTrafficKeepsRingsSemaphoreAndBuffersConsistent) {
  const std::uint64_t steps = env_or("TEZMO_STEPS", kDefaultSteps);
  SCOPED_TRACE(testing::Message() << "TEZMO_SEED=" << env_or("TEZMO_SEED", kDefaultSeed));
  g_fuzz = this;
  configure(true);
  go = OSSemCreate(0u);
  ASSERT_NE(go, nullptr);
  static OS_STK writer_stk[1024];
  ASSERT_EQ(OSTaskCreate(writer, nullptr, &writer_stk[1023], kWriterPrio), OS_E_NONE);
  sim::set_write_observer(observer);
  host_start();
  sync();
  for (std::uint64_t step = 0; step < steps; ++step) {
    switch (pick(0, 21)) {
      case 0: new_phase(); break;
      case 1: case 2: case 3: case 4: case 5: burst(); break;
      case 6: case 7: case 8: case 9: case 10: read_lines(); break;
      case 11: case 12: model_write(random_text()); break;
      case 13: task_write(); break;
      case 14: case 15: case 16: drain(); break;
      case 17:
        if (pick(0, 3) == 0) {
          m.rx.clear();
          UARTFlushRx();
          sync();  // what waited in the FIFO comes in behind the discarded input
        }
        break;
      case 18:
        if (pick(0, 3) == 0) {
          UARTFlushTx(true);
          expected.resize(dr_writes);  // what the ring held is gone
        }
        break;
      case 19:
        host_tick(pick(1, 3));  // the task's timeouts write too
        sync();
        break;
      default: {
        // Everything stored is eventually read, once and in order.
        if (!m.rx.empty() || !m.fifo.empty()) {
          push('\r');
          isr_if_raised();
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
  g_fuzz = nullptr;
  EXPECT_EQ(sent, expected);
  EXPECT_GT(m.posts, 1000u);
  EXPECT_GT(m.overruns, 0u);
  EXPECT_GT(task_writes, 100u);
  std::cout << "console fuzz: " << steps << " steps, " << m.delivered << " octets received, "
            << m.lost_octets << " lost in " << m.overruns << " overruns, " << m.posts
            << " posts, " << task_writes << " task writes (" << ticks_in_writes
            << " ticks inside them), " << sent.size() << " octets sent\n";
  RecordProperty("octets_received", static_cast<int>(std::min<unsigned long>(m.delivered, 2000000000u)));
}

}  // namespace
}  // namespace console_test
