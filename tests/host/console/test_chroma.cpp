// The chroma task on the host port, with the UART modelled at 115200 baud in both
// directions. Only one-octet lines (a lone CR) are sent: with them the semaphore count
// returns to 0 after every line, so the task always sleeps in the kernel and never spins
// in UARTgets, which a host test could not leave.
#include "console_fixture.h"

#include <algorithm>
#include <csignal>

#include <sys/time.h>
#include <unistd.h>

#include "chroma.h"
#include "periph.h"

namespace console_test {
namespace {

const std::string kStart = "Start the program\r\n\r";
const std::string kReminder = "What are you waiting for?\r\n\r";
const std::string kEmptyAnswer = "\r\n\r0\r\n\r";

class Chroma : public Console {
protected:
  void SetUp() override {
    Console::SetUp();
    SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
    init_chroma();
    host_start();
  }
};

TEST_F(Chroma, GreetsThenRemindsEvery30000TicksOfSilence) {
  EXPECT_TRUE(g_bDisableEcho);
  EXPECT_EQ(tx(), kStart);
  host_tick(29999);
  EXPECT_EQ(tx(), "");
  host_tick(1);
  EXPECT_EQ(tx(), kReminder);
  rx("\r");  // a one-octet line: answered, and the count is back at 0
  EXPECT_EQ(tx(), kEmptyAnswer);
  EXPECT_EQ(sem_count(), 0u);
  host_tick(29999);
  EXPECT_EQ(tx(), "");
  host_tick(1);
  EXPECT_EQ(tx(), kReminder);
  EXPECT_EQ(OSIntNesting, 0u);
}

// 300 empty lines arrive back to back at 115200 baud: 300 octets in, 2100 out, more
// than the transmit ring and the wire can take in that time. The task waits for room
// instead of dropping output; the input waits in the receive ring meanwhile.
TEST_F(Chroma, FloodOfShortLinesAt115200LosesNoOutput) {
  tx();
  sim::uart_tx_fifo_limit(0u, 16u);
  constexpr unsigned kLines = 300;
  constexpr unsigned kByteTimesPerTick = 1152;  // 100 byte times = 8.68 ms; per 10 ticks
  std::string out;
  unsigned sent = 0;
  std::uint32_t max_backlog = 0;
  for (unsigned t = 0; t < 40000u && out.size() < kLines * kEmptyAnswer.size(); ++t) {
    if (sent < kLines) {  // one octet arrives
      ASSERT_TRUE(sim::uart_rx_push(0u, '\r'));
      host_isr(UARTStdioIntHandler);
      ++sent;
    }
    sim::uart_tx_drain(0u, 1u);  // one octet leaves
    out += sim::uart_tx_take(0u);
    if (sim::uart_irq_pending(0u)) {
      host_isr(UARTStdioIntHandler);
    }
    if ((t * 10u) % kByteTimesPerTick < 10u) {  // every 11.52 byte times
      host_tick(1);
    }
    max_backlog = std::max(max_backlog, rx_used());
  }
  EXPECT_EQ(sent, kLines);
  EXPECT_EQ(out.size(), kLines * kEmptyAnswer.size());
  std::string want;
  for (unsigned i = 0; i < kLines; ++i) {
    want += kEmptyAnswer;
  }
  const auto diff = std::mismatch(out.begin(), out.end(), want.begin(), want.end());
  EXPECT_TRUE(out == want) << "first difference at octet " << (diff.first - out.begin());
  EXPECT_EQ(sim::uart_tx_overruns(0u), 0u);
  EXPECT_LT(max_backlog, UART_RX_BUFFER_SIZE - 1u);  // no input was dropped either
  EXPECT_GT(max_backlog, 50u);                       // the task really had to wait
  RecordProperty("max_receive_backlog", static_cast<int>(max_backlog));
}

// Without a free event block there is no receive semaphore: the task must report that it
// cannot pend and stop, not pend on a null event. The child process reports, when a timer
// cuts the task's final loop short, what the console sent.
const std::string kPendError = "Something went wrong with the pend\r\n\r";

void report_output_and_exit(int) {
  _exit(sim::uart_tx_take(0u) == kStart + kPendError ? 0 : 3);
}

[[noreturn]] void run_chroma_without_semaphore() {
  host_boot();
  UARTStdioHostReset();
  while (OSSemCreate(0u) != nullptr) {
  }
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
  init_chroma();
  if (uart_rcv_sem_ptr != nullptr) {
    _exit(2);
  }
  std::signal(SIGALRM, report_output_and_exit);
  itimerval t = {};
  t.it_value.tv_usec = 200000;
  setitimer(ITIMER_REAL, &t, nullptr);
  host_start();
  _exit(1);  // the task went back to waiting: it pended on nothing
}

TEST(ChromaNoSemaphore, ReportsThePendFailureAndStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_chroma_without_semaphore(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace console_test
