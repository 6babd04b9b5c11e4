// The console's rings, echo and line editing, line input, output and its configuration.
#include "console_fixture.h"

namespace console_test {
namespace {

// -- echo on: line editing -------------------------------------------------------------

TEST_F(Console, EchoBackspaceMidLineEditsTheStoredLine) {
  configure(true);
  rx("xy\bz\r");
  EXPECT_EQ(tx(), "xy\b \bz\r\n\r");
  EXPECT_EQ(sem_count(), 4u);  // x, y, z and the CR; never for the backspace
  int n = -1;
  EXPECT_EQ(gets(40, &n), "xz");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(rx_used(), 0u);
}

TEST_F(Console, EchoBackspaceOnEmptyRingHasNoEffect) {
  configure(true);
  rx("\b\b");
  EXPECT_EQ(tx(), "");
  EXPECT_EQ(sem_count(), 0u);
  EXPECT_EQ(g_ui32UARTRxWriteIndex, 0u);
}

TEST_F(Console, EchoBackspaceNeverErasesAFinishedLine) {
  configure(true);
  rx("ab\r\b\bc\r");
  EXPECT_EQ(tx(), "ab\r\n\rc\r\n\r");  // no erase echoed at the start of the new line
  EXPECT_EQ(gets(40), "ab");
  EXPECT_EQ(gets(40), "c");
  EXPECT_EQ(sem_count(), 5u);
}

TEST_F(Console, EchoBackspaceWrapsTheWriteIndexFromZeroTo127) {
  configure(true);
  rx(std::string(100, 'a') + "\r");
  EXPECT_EQ(gets(120).size(), 100u);
  rx(std::string(27, 'b'));  // write index 101 + 27 = 128 -> 0
  ASSERT_EQ(g_ui32UARTRxWriteIndex, 0u);
  rx("\b");
  EXPECT_EQ(g_ui32UARTRxWriteIndex, 127u);
  rx("\r");
  EXPECT_EQ(gets(120), std::string(26, 'b'));
  EXPECT_EQ(sem_count(), 101u + 27u + 1u);
}

TEST_F(Console, EchoFoldsCrLfIntoOneLineEnd) {
  configure(true);
  rx("\r\n");
  EXPECT_EQ(tx(), "\r\n\r");
  EXPECT_EQ(sem_count(), 1u);  // the LF is swallowed
  EXPECT_EQ(rx_used(), 1u);
  EXPECT_EQ(g_pcUARTRxBuffer[0], '\r');
  int n = -1;
  EXPECT_EQ(gets(40, &n), "");
  EXPECT_EQ(n, 0);
}

TEST_F(Console, EchoCrStaysArmedUntilTheNextLf) {
  configure(true);
  rx("\rab\ncd\n");  // the first LF after the CR is swallowed, the second is a line end
  EXPECT_EQ(tx(), "\r\n\rabcd\r\n\r");
  EXPECT_EQ(gets(40), "");
  EXPECT_EQ(gets(40), "abcd");
  EXPECT_EQ(rx_used(), 0u);
}

TEST_F(Console, EchoLoneLfAndEscAreStoredAsThemselvesAndEndTheLine) {
  configure(true);
  rx("a\nb\x1b");
  EXPECT_EQ(tx(), "a\r\n\rb\r\n\r");
  EXPECT_EQ(g_pcUARTRxBuffer[1], '\n');
  EXPECT_EQ(g_pcUARTRxBuffer[3], '\x1b');
  EXPECT_EQ(gets(40), "a");
  EXPECT_EQ(gets(40), "b");
  EXPECT_EQ(sem_count(), 4u);
}

// -- echo off: raw storage ---------------------------------------------------------------

TEST_F(Console, RawCrLfIsTwoLineEnds) {
  configure(false);
  rx("hi\r\n");
  EXPECT_EQ(tx(), "");
  EXPECT_EQ(sem_count(), 4u);
  int n = -1;
  EXPECT_EQ(gets(40, &n), "hi");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(gets(40, &n), "");
  EXPECT_EQ(n, 0);
}

TEST_F(Console, RawBackspaceIsAnOrdinaryCharacter) {
  configure(false);
  rx("a\bb\x1b");
  EXPECT_EQ(sem_count(), 4u);
  int n = -1;
  EXPECT_EQ(gets(40, &n), "a\bb");  // ESC ends the line like CR
  EXPECT_EQ(n, 3);
}

TEST_F(Console, RawStoresEveryOctetValue) {
  configure(false);
  std::string all;
  for (int v = 0; v < 256; ++v) {
    if (v != '\r' && v != '\n' && v != 0x1b) {
      all.push_back(static_cast<char>(v));
    }
  }
  std::string got;
  for (std::size_t i = 0; i < all.size(); i += 49) {  // lines of up to 49 characters
    rx(all.substr(i, 49) + "\r");
    got += gets(60);
  }
  EXPECT_EQ(got, all);
}

// -- ring limits ------------------------------------------------------------------------

TEST_F(Console, ReceiveRingHolds127AndDropsTheRestUnposted) {
  for (bool echo : {false, true}) {
    SetUp();
    configure(echo);
    rx(std::string(127, 'a'));
    EXPECT_EQ(rx_used(), 127u);
    rx("b\r");  // dropped, not posted, not echoed
    EXPECT_EQ(rx_used(), 127u);
    EXPECT_EQ(sem_count(), 127u);
    EXPECT_EQ(tx(), echo ? std::string(127, 'a') : std::string());
  }
}

TEST_F(Console, OverLongLineIsTruncatedAndConsumedToItsEnd) {
  configure(false);
  rx(std::string(50, 'q') + "\rnext\r");
  int n = -1;
  EXPECT_EQ(gets(40, &n), std::string(39, 'q'));
  EXPECT_EQ(n, 39);
  EXPECT_EQ(gets(40), "next");
}

TEST_F(Console, GetsWithLengthOneOrZeroStaysInsideTheBuffer) {
  configure(false);
  rx("abc\rdef\r");
  char one[3] = {'#', '#', '#'};
  EXPECT_EQ(UARTgets(one + 1, 1u), 0);
  EXPECT_EQ(one[0], '#');
  EXPECT_EQ(one[1], '\0');
  EXPECT_EQ(one[2], '#');
  char guard[2] = {'#', '#'};
  EXPECT_EQ(UARTgets(guard + 1, 0u), 0);  // the line is consumed, nothing is written
  EXPECT_EQ(guard[0], '#');
  EXPECT_EQ(guard[1], '#');
  EXPECT_EQ(rx_used(), 0u);
}

// -- output -----------------------------------------------------------------------------

TEST_F(Console, WriteInsertsCrBeforeLfAndCountsOnlyTheCallersOctets) {
  configure(false);
  EXPECT_EQ(UARTwrite("a\nb", 3u), 3);
  EXPECT_EQ(tx(), "a\r\nb");
  EXPECT_EQ(UARTwrite("x\0y", 3u), 3);  // NULs are queued like any octet
  EXPECT_EQ(tx(), std::string("x\0y", 3));
}

TEST_F(Console, WriteOfLengthZeroStillPrimesPendingOutput) {
  configure(false);
  sim::uart_tx_fifo_limit(0u, 4u);
  EXPECT_EQ(UARTwrite("0123456789", 10u), 10);
  EXPECT_EQ(sim::uart_tx_level(0u), 4u);
  EXPECT_EQ(tx_used(), 6u);
  sim::uart_tx_drain(0u);
  EXPECT_EQ(UARTwrite(nullptr, 0u), 0);
  EXPECT_EQ(tx_used(), 2u);
  EXPECT_EQ(tx(), "01234567");
  EXPECT_NE(sim::reg(kUartIm) & kIntTx, 0u);
}

TEST_F(Console, WriteStopsAtAFullRingAndReportsWhatFitted) {
  configure(false);
  sim::uart_tx_fifo_limit(0u, 1u);
  const std::string big(2000, 'x');
  EXPECT_EQ(UARTwrite(big.data(), 2000u), 1023);
  EXPECT_EQ(tx_used(), 1022u);  // one octet went on into the FIFO
  EXPECT_EQ(UARTTxBytesFree(), 1u);
  // Room for the CR only: it stays queued, the LF is not counted.
  EXPECT_EQ(UARTwrite("\n", 1u), 0);
  EXPECT_EQ(UARTTxBytesFree(), 0u);
  EXPECT_EQ(g_pcUARTTxBuffer[(g_ui32UARTTxWriteIndex - 1u) & 1023u], '\r');
  EXPECT_EQ(UARTwrite("z", 1u), 0);
  EXPECT_EQ(sim::uart_tx_overruns(0u), 0u);
}

TEST_F(Console, TransmitInterruptDrainsTheRingThenSwitchesItselfOff) {
  configure(false);
  sim::uart_tx_fifo_limit(0u, 16u);
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text.push_back(static_cast<char>('a' + i % 26));
  }
  ASSERT_EQ(UARTwrite(text.data(), 300u), 300);
  std::string seen;
  for (int round = 0; round < 100 && tx_used() != 0u; ++round) {
    sim::uart_tx_drain(0u);
    ASSERT_TRUE(sim::uart_irq_pending(0u));
    host_isr(UARTStdioIntHandler);
  }
  sim::uart_tx_drain(0u);
  host_isr(UARTStdioIntHandler);
  EXPECT_EQ(tx(), text);
  EXPECT_EQ(sim::reg(kUartIm) & kIntTx, 0u);
  EXPECT_EQ(sim::uart_tx_overruns(0u), 0u);
}

TEST_F(Console, FlushesDiscardOrWait) {
  configure(false);
  rx("abc");
  UARTFlushRx();
  EXPECT_EQ(g_ui32UARTRxReadIndex, 0u);
  EXPECT_EQ(g_ui32UARTRxWriteIndex, 0u);
  EXPECT_EQ(sem_count(), 3u);  // a flush does not take back the posts
  rx("d\r");
  EXPECT_EQ(gets(40), "d");

  sim::uart_tx_fifo_limit(0u, 2u);
  UARTwrite("hello", 5u);
  UARTFlushTx(true);
  EXPECT_EQ(tx_used(), 0u);
  EXPECT_EQ(g_ui32UARTTxWriteIndex, 0u);
  EXPECT_EQ(tx(), "he");

  sim::uart_tx_fifo_limit(0u, 0u);
  UARTwrite("world", 5u);
  UARTFlushTx(false);  // everything is in the (unlimited) FIFO already
  EXPECT_EQ(tx(), "world");
  EXPECT_EQ(sim_cpu::primask, 0u);  // the flushes restored the mask
}

TEST_F(Console, FlushesKeepInterruptsMaskedWhenCalledMasked) {
  configure(false);
  const OS_CPU_SR sr = OS_CPU_SR_Save();
  UARTFlushRx();
  UARTFlushTx(true);
  UARTwrite("m", 1u);
  EXPECT_EQ(sim_cpu::primask, 1u);
  OS_CPU_SR_Restore(sr);
  EXPECT_EQ(tx(), "m");
}

// With echo on the handler writes too: an interrupt raised in the middle of a task's
// UARTwrite is held off until the call has queued all of its octets.
TEST_F(Console, EchoNeverLandsInsideATasksWrite) {
  configure(true);
  sim::uart_tx_fifo_limit(0u, 4u);
  struct Ctx {
    bool injected = false;
    bool masked_at_injection = false;
  } ctx;
  sim::set_write_observer(
      [](std::uint32_t addr, std::uint32_t, unsigned, void *p) {
        auto *c = static_cast<Ctx *>(p);
        if (addr == 0x4000C000u && !c->injected) {  // first DR write, inside UARTwrite
          c->injected = true;
          c->masked_at_injection = sim_cpu::primask != 0u;
          sim::uart_rx_push(0u, 'E');
          host_isr(UARTStdioIntHandler);
        }
      },
      &ctx);
  const std::string text = "0123456789abcdefghij";
  EXPECT_EQ(UARTwrite(text.data(), static_cast<std::uint32_t>(text.size())), 20);
  sim::set_write_observer(nullptr);
  EXPECT_TRUE(ctx.injected);
  EXPECT_TRUE(ctx.masked_at_injection);
  { OS_CriticalSection cs; }  // the held interrupt is taken here
  for (int round = 0; round < 20 && tx_used() != 0u; ++round) {
    sim::uart_tx_drain(0u);
    host_isr(UARTStdioIntHandler);
  }
  sim::uart_tx_drain(0u);
  EXPECT_EQ(tx(), text + "E");
  EXPECT_EQ(sem_count(), 1u);
}

// -- configuration ----------------------------------------------------------------------

TEST_F(Console, ConfigSetsUpUart0) {
  configure(true);
  EXPECT_EQ(g_ui32Base, 0x4000C000u);
  EXPECT_EQ(g_ui32PortNum, 0u);
  ASSERT_NE(uart_rcv_sem_ptr, nullptr);
  EXPECT_EQ(uart_rcv_sem_ptr->OSEventType, OS_EVT_SEM);
  EXPECT_EQ(sem_count(), 0u);
  EXPECT_EQ(sim::reg(kUartIm), 0x50u);  // receive and receive time-out
  EXPECT_TRUE(sim::nvic_enabled(5u));
  EXPECT_EQ(sim::reg(0x4000C024u), 43u);  // IBRD, FBRD for 115200 at 80 MHz
  EXPECT_EQ(sim::reg(0x4000C028u), 26u);
  EXPECT_EQ(sim::reg(0x4000C02Cu) & 0x60u, 0x60u);  // 8 data bits
  EXPECT_EQ(sim::reg(0x4000C034u), 0u);  // FIFO levels 1/8
  EXPECT_FALSE(g_bDisableEcho);
  UARTEchoSet(false);
  EXPECT_TRUE(g_bDisableEcho);
}

TEST_F(Console, AbsentOrInvalidPortLeavesTheConsoleUnconfigured) {
  sim::set_reg(0x400FE014u, sim::reg(0x400FE014u) & ~1u);  // DC2: UART0 absent
  sim::set_reg(0x400FE318u, 0u);                           // PPUART: none present
  UARTStdioConfig(0u, 115200u, 80000000u);
  EXPECT_NE(uart_rcv_sem_ptr, nullptr);
  EXPECT_EQ(g_ui32Base, 0u);
  EXPECT_FALSE(sim::nvic_enabled(5u));

  OS_EVENT *const sem = uart_rcv_sem_ptr;
  UARTStdioConfig(3u, 115200u, 80000000u);
  EXPECT_EQ(uart_rcv_sem_ptr, sem);  // kept, not replaced
  EXPECT_EQ(g_ui32Base, 0u);
  // Output to an unconfigured console is only queued; nothing touches a UART.
  EXPECT_EQ(UARTwrite("abc", 3u), 3);
  UARTFlushTx(false);  // returns: nothing would ever drain it
  EXPECT_EQ(tx(), "");
}

TEST_F(Console, WithoutASemaphoreTheConsoleStillWorks) {
  while (OSSemCreate(0u) != nullptr) {
  }
  configure(false);
  EXPECT_EQ(uart_rcv_sem_ptr, nullptr);
  rx("ok\r");
  EXPECT_EQ(gets(40), "ok");
}

TEST_F(Console, SemaphoreWakesAWaitingTaskOncePerOctet) {
  configure(false);
  static int lines;
  static std::string got;
  lines = 0;
  got.clear();
  static OS_STK stk[256];
  ASSERT_EQ(OSTaskCreate(
                [](void *) {
                  INT8U err;
                  OSSemPend(uart_rcv_sem_ptr, 0u, &err);  // woken by the first octet
                  if (err == OS_E_NONE) {
                    char buf[8];
                    UARTgets(buf, sizeof(buf));  // the whole line arrived in one interrupt
                    got += buf;
                    ++lines;
                  }
                  OSTaskSuspend(OS_PRIO_CALLER);
                },
                nullptr, &stk[255], 15u),
            OS_E_NONE);
  host_start();
  rx("ab\r");
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(got, "ab");
  EXPECT_EQ(sem_count(), 2u);  // three posts, one pend
  EXPECT_EQ(OSIntNesting, 0u);
}

}  // namespace
}  // namespace console_test
