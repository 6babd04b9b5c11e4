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

// Typed at human speed, each octet reaches a waiting UARTgets as soon as it is stored, so
// a backspace finds none of the line in the ring: it erases within the line the reader is
// collecting, and the terminal sees the erase. Never past the line's start, never into a
// finished line; the part past a full buffer is erased first. With echo off a backspace is
// an ordinary character.
TEST_F(Console, BackspaceEditsTheLineAWaitingReaderCollects) {
  const struct {
    const char *name;
    bool echo;
    std::string typed;
    std::uint32_t len;
    std::string line;
    std::string seen;  // on the terminal
    unsigned posts;
  } cases[] = {
      {"one erase", true, "ab\bc\r", 40, "ac", "ab\b \bc\r\n\r", 4},
      {"erase at the line's start", true, "\bx\r", 40, "x", "x\r\n\r", 2},
      {"erase past the start", true, "a\b\bb\r", 40, "b", "a\b \bb\r\n\r", 3},
      {"erase the whole line", true, "abc\b\b\b\x1b", 40, "", "abc\b \b\b \b\b \b\r\n\r", 4},
      {"erase back over the truncation", true, "abcd\b\b\bx\r", 3, "ax",
       "abcd\b \b\b \b\b \bx\r\n\r", 6},
      {"erase only what is past the limit", true, "abcd\b\bx\r", 3, "ab", "abcd\b \b\b \bx\r\n\r", 6},
      {"echo off: stored as it came", false, "ab\bc\r", 40, "ab\bc", "", 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    configure(c.echo);
    int n = -1;
    EXPECT_EQ(gets_typed(c.typed, c.len, &n), c.line);
    EXPECT_EQ(n, static_cast<int>(c.line.size()));
    EXPECT_EQ(tx(), c.seen);
    EXPECT_EQ(sem_count(), c.posts);
    EXPECT_EQ(rx_used(), 0u);
    EXPECT_EQ(g_ui32RxLineTaken, 0u);
  }
  // A backspace right after a line the reader has returned belongs to the next line.
  SetUp();
  configure(true);
  EXPECT_EQ(gets_typed("ab\r", 40), "ab");
  EXPECT_EQ(gets_typed("\bc\r", 40), "c");
  EXPECT_EQ(tx(), "ab\r\n\rc\r\n\r");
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

// A CR LF pair is a CR followed at once by an LF: any other octet in between ends the
// pair, and the LF is then a line end of its own.
TEST_F(Console, EchoCrLfPairOnlyWhenAdjacent) {
  struct Case {
    std::vector<std::string> arrivals;  // one interrupt each
    std::vector<std::string> lines;
    unsigned posts;
    std::string echo;
  };
  const std::vector<Case> cases = {
      {{"\r\n"}, {""}, 1u, "\r\n\r"},
      {{"\r", "\n"}, {""}, 1u, "\r\n\r"},  // the pair across two interrupts
      {{"\rab\ncd\n"}, {"", "ab", "cd"}, 7u, "\r\n\rab\r\n\rcd\r\n\r"},
      {{"\r\r\n"}, {"", ""}, 2u, "\r\n\r\r\n\r"},  // the second CR pairs with the LF
      {{"\r\x1b\n"}, {"", "", ""}, 3u, "\r\n\r\r\n\r\r\n\r"},
      {{"\r\b\n"}, {"", ""}, 2u, "\r\n\r\r\n\r"},  // a backspace ends it too
      {{"\ra\b\n"}, {"", ""}, 3u, "\r\n\ra\b \b\r\n\r"},
      {{"\n\n"}, {"", ""}, 2u, "\r\n\r\r\n\r"},
      {{"x\r\ny\r\n"}, {"x", "y"}, 4u, "x\r\n\ry\r\n\r"},
  };
  for (const Case &c : cases) {
    SetUp();
    configure(true);
    std::string shown;
    for (const std::string &a : c.arrivals) {
      rx(a);
      shown += a;
    }
    SCOPED_TRACE(testing::PrintToString(shown));
    EXPECT_EQ(tx(), c.echo);
    EXPECT_EQ(sem_count(), c.posts);
    for (const std::string &line : c.lines) {
      EXPECT_EQ(gets(40), line);
    }
    EXPECT_EQ(rx_used(), 0u);
  }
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

// A full ring takes nothing more from the UART: the octets wait in its FIFO, unposted and
// not echoed, with the receive interrupts off. UARTgets, as it makes room, takes them in
// order, each with its post and echo, and turns receiving back on once the FIFO is empty.
TEST_F(Console, FullRingLeavesInputInTheFifoUntilUARTgetsMakesRoom) {
  for (bool echo : {false, true}) {
    SetUp();
    configure(echo);
    SCOPED_TRACE(echo ? "echo on" : "echo off");
    const std::string first(127, 'a');
    const std::string waiting = std::string(15, 'b') + "\r";
    EXPECT_EQ(wire(first + waiting), "");
    EXPECT_EQ(rx_used(), 127u);
    EXPECT_EQ(sim::uart_rx_level(0u), 16u);
    EXPECT_FALSE(rx_interrupts_on());
    EXPECT_TRUE(g_bRxHeld);
    EXPECT_EQ(sem_count(), 127u);
    EXPECT_EQ(tx(), echo ? first : std::string());
    // The reader takes one octet at a time, and the FIFO refills the ring behind it.
    int n = -1;
    EXPECT_EQ(gets(200, &n), first + std::string(15, 'b'));
    EXPECT_EQ(n, 142);
    EXPECT_EQ(sem_count(), 143u);
    EXPECT_EQ(tx(), echo ? std::string(15, 'b') + "\r\n\r" : std::string());
    EXPECT_EQ(sim::uart_rx_level(0u), 0u);
    EXPECT_TRUE(rx_interrupts_on());
    EXPECT_FALSE(g_bRxHeld);
    EXPECT_EQ(wire("ok\r"), "");  // the interrupt works again
    EXPECT_EQ(gets(40), "ok");
    EXPECT_EQ(g_ui32RxOverruns, 0u);
  }
}

// Editing applies when an octet is taken: a backspace and the LF of a CR LF pair that
// waited in the FIFO behind a full ring still do what they would have done at once.
TEST_F(Console, EchoEditingOfOctetsThatWaitedInTheFifo) {
  configure(true);
  EXPECT_EQ(wire(std::string(126, 'a') + "\r\nx\b\b"), "");
  EXPECT_EQ(sim::uart_rx_level(0u), 4u);
  tx();
  EXPECT_EQ(gets(200), std::string(126, 'a'));
  EXPECT_EQ(tx(), "x\b \b");  // LF swallowed, x erased, the second backspace finds a line end
  EXPECT_EQ(sem_count(), 128u);  // the a's, the CR and the x
  EXPECT_EQ(rx_used(), 0u);
  EXPECT_TRUE(rx_interrupts_on());
}

// A flush makes room as well: what waited in the FIFO comes in behind the discarded input.
TEST_F(Console, FlushResumesAStoppedReceiver) {
  configure(false);
  EXPECT_EQ(wire(std::string(127, 'a') + "next\r"), "");
  EXPECT_TRUE(g_bRxHeld);
  UARTFlushRx();
  EXPECT_FALSE(g_bRxHeld);
  EXPECT_TRUE(rx_interrupts_on());
  EXPECT_EQ(sem_count(), 132u);
  EXPECT_EQ(gets(40), "next");
}

// Only what the FIFO could not hold is lost. The UART flags the first octet that gets in
// after a loss; the console counts those flags: one per overrun, however many octets it
// lost (the chip does not say).
TEST_F(Console, BurstBeyondRingAndFifoLosesOnlyTheOverrun) {
  for (bool echo : {false, true}) {
    SetUp();
    configure(echo);
    SCOPED_TRACE(echo ? "echo on" : "echo off");
    std::string text;  // lines of 9 octets: "L000-abc\r", ...
    for (int i = 0; text.size() < 600u; ++i) {
      text += "L" + std::to_string(1000 + i).substr(1) + "-abc\r";
    }
    std::string delivered, got;
    std::size_t at = 0;
    const auto read_lines = [&] {
      while (ring_has_line_end()) {
        got += gets(40) + "\r";
      }
    };
    // Two overruns, of 1 and of 7 octets, each a burst beyond what ring and FIFO hold.
    for (const std::size_t extra : {1u, 7u}) {
      const std::size_t room = (UART_RX_BUFFER_SIZE - 1u - rx_used()) + 16u - sim::uart_rx_level(0u);
      const std::string_view burst = std::string_view(text).substr(at, room + extra);
      EXPECT_EQ(wire(burst), burst.substr(room));
      delivered += burst.substr(0, room);
      at += burst.size();
      for (int i = 0; i < 5; ++i) {  // the reader catches up a little; the wire goes on
        got += gets(40) + "\r";
      }
    }
    EXPECT_EQ(sim::uart_rx_overruns(0u), 8u);
    while (at < text.size()) {
      const std::string_view more = std::string_view(text).substr(at, 20);
      EXPECT_EQ(wire(more), "");
      delivered += more;
      at += more.size();
      read_lines();
    }
    read_lines();
    EXPECT_EQ(got, delivered);
    EXPECT_EQ(g_ui32RxOverruns, 2u);
    EXPECT_EQ(sem_count(), delivered.size());
    EXPECT_EQ(rx_used(), 0u);
    EXPECT_TRUE(rx_interrupts_on());
    if (echo) {
      std::string shown;
      for (char c : delivered) {
        shown += c == '\r' ? std::string("\r\n\r") : std::string(1, c);
      }
      EXPECT_EQ(tx(), shown);
    }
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

// The transmit interrupt is on exactly while the ring holds output the FIFO could not take:
// a write or an echo that the FIFO takes whole leaves it off, as does input with echo off.
TEST_F(Console, TransmitInterruptOnOnlyWhileTheRingHoldsOutput) {
  const auto tx_int_on = [] { return (sim::reg(kUartIm) & kIntTx) != 0u; };
  configure(true);
  sim::uart_tx_fifo_limit(0u, 4u);
  EXPECT_EQ(UARTwrite("abc", 3u), 3);
  EXPECT_FALSE(tx_int_on());
  rx("x");  // its echo fits too
  EXPECT_FALSE(tx_int_on());
  sim::uart_tx_drain(0u);
  EXPECT_EQ(UARTwrite("defgh", 5u), 5);  // the FIFO holds 4: one octet left in the ring
  EXPECT_TRUE(tx_int_on());
  sim::uart_tx_drain(0u);
  host_isr(UARTStdioIntHandler);
  EXPECT_FALSE(tx_int_on());
  UARTEchoSet(false);
  rx("y");
  EXPECT_FALSE(tx_int_on());
  sim::uart_tx_drain(0u);
  EXPECT_EQ(tx(), "abcxdefgh");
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

// Interrupts in the middle of a task's UARTwrite, as the chip would take them: the
// console's own (its echo) only while its line is enabled in the NVIC, a tick at once.
struct MidWrite {
  bool rx_injected = false, tick_injected = false;
  bool line_off = false, unmasked = false;
  bool inject_tick = false;
};

void mid_write_observer(std::uint32_t addr, std::uint32_t, unsigned, void *p) {
  auto *c = static_cast<MidWrite *>(p);
  if (addr == 0x4000C000u && !c->rx_injected) {  // the first DR write, inside UARTwrite
    c->rx_injected = true;
    c->line_off = !sim::nvic_enabled(5u);
    c->unmasked = sim_cpu::primask == 0u;
    sim::uart_rx_push(0u, 'E');
    if (c->inject_tick) {
      c->tick_injected = true;
      host_tick(1);
    }
  }
  if (sim::uart_irq_pending(0u)) {  // e.g. right after the line is enabled again
    host_isr(UARTStdioIntHandler);
  }
}

TEST_F(Console, EchoNeverLandsInsideATasksWrite) {
  configure(true);
  sim::uart_tx_fifo_limit(0u, 4u);
  MidWrite ctx;
  sim::set_write_observer(mid_write_observer, &ctx);
  const std::string text = "0123456789abcdefghij";
  EXPECT_EQ(UARTwrite(text.data(), static_cast<std::uint32_t>(text.size())), 20);
  EXPECT_TRUE(ctx.rx_injected);
  EXPECT_TRUE(ctx.line_off);  // only the console's line was held off,
  EXPECT_TRUE(ctx.unmasked);  // not every interrupt
  EXPECT_EQ(sem_count(), 1u);  // taken as soon as the call ended
  for (int round = 0; round < 20 && tx_used() != 0u; ++round) {
    sim::uart_tx_drain(0u);
    host_isr(UARTStdioIntHandler);
  }
  sim::set_write_observer(nullptr);
  sim::uart_tx_drain(0u);
  EXPECT_EQ(tx(), text + "E");
}

// A tick in the middle of a task's UARTwrite readies a more urgent task that writes too:
// the tick is taken at once, the other task runs once the call has queued everything.
TEST_F(Console, AnotherTasksOutputNeverLandsInsideAWrite) {
  configure(false);
  sim::uart_tx_fifo_limit(0u, 4u);
  static OS_STK stk_high[256], stk_low[256];
  static bool high_wrote;
  high_wrote = false;
  ASSERT_EQ(OSTaskCreate(
                [](void *) {
                  OSTimeDly(2u);  // woken by the tick inside LOW's write
                  UARTwrite("HIGH", 4u);
                  high_wrote = true;
                  OSTaskSuspend(OS_PRIO_CALLER);
                },
                nullptr, &stk_high[255], 5u),
            OS_E_NONE);
  ASSERT_EQ(OSTaskCreate(
                [](void *) {
                  OSTimeDly(1u);  // wait here so the observer is armed
                  UARTwrite("0123456789abcdefghij", 20u);
                  OSTaskSuspend(OS_PRIO_CALLER);
                },
                nullptr, &stk_low[255], 10u),
            OS_E_NONE);
  host_start();
  MidWrite ctx;
  ctx.inject_tick = true;
  sim::set_write_observer(mid_write_observer, &ctx);
  host_tick(1);  // LOW wakes and writes; the second tick lands inside its write
  EXPECT_TRUE(ctx.tick_injected);
  EXPECT_TRUE(ctx.unmasked);
  EXPECT_TRUE(high_wrote);
  for (int round = 0; round < 20 && tx_used() != 0u; ++round) {
    sim::uart_tx_drain(0u);
    host_isr(UARTStdioIntHandler);
  }
  sim::set_write_observer(nullptr);
  sim::uart_tx_drain(0u);
  EXPECT_EQ(tx(), "0123456789abcdefghijHIGH");
  EXPECT_EQ(OSLockNesting, 0u);
}

// A task waiting in UARTFlushTx(false) feeds the FIFO in steps with the console's line held
// off. A tick inside a step readies a more urgent task: it runs between two steps, with the
// line on (its own input and output work), and its output follows what was pending.
struct MidFlush {
  bool armed = false, ticked = false, in_handler = false;
};
MidFlush g_mid_flush;

void mid_flush_observer(std::uint32_t addr, std::uint32_t, unsigned, void *) {
  MidFlush &c = g_mid_flush;
  if (addr == kUartIm) {
    sim::uart_tx_drain(0u, 1u);  // the line sends an octet now and then
  }
  if (addr == 0x4000C000u && c.armed && !c.ticked) {  // a DR write of the flush
    c.ticked = true;
    host_tick(1);
  }
  if (!c.in_handler && sim::uart_irq_pending(0u)) {  // taken as the chip would take it
    c.in_handler = true;
    host_isr(UARTStdioIntHandler);
    c.in_handler = false;
  }
}

TEST_F(Console, FlushInATaskIsPreemptedOnlyBetweenItsSteps) {
  configure(false);
  sim::uart_tx_fifo_limit(0u, 4u);
  static OS_STK stk_high[256], stk_low[256];
  static bool high_saw_line_on, flushed;
  high_saw_line_on = false;
  flushed = false;
  g_mid_flush = MidFlush{};
  ASSERT_EQ(OSTaskCreate(
                [](void *) {
                  OSTimeDly(2u);  // woken by the tick inside LOW's flush
                  high_saw_line_on = sim::nvic_enabled(5u);
                  UARTwrite("HIGH", 4u);
                  OSTaskSuspend(OS_PRIO_CALLER);
                },
                nullptr, &stk_high[255], 5u),
            OS_E_NONE);
  ASSERT_EQ(OSTaskCreate(
                [](void *) {
                  OSTimeDly(1u);
                  UARTwrite("0123456789abcdefghij", 20u);
                  g_mid_flush.armed = true;
                  UARTFlushTx(false);
                  flushed = true;
                  OSTaskSuspend(OS_PRIO_CALLER);
                },
                nullptr, &stk_low[255], 10u),
            OS_E_NONE);
  host_start();
  sim::set_write_observer(mid_flush_observer);
  host_tick(1);  // LOW wakes, writes and flushes; the second tick lands inside a step
  sim::set_write_observer(nullptr);
  EXPECT_TRUE(g_mid_flush.ticked);
  EXPECT_TRUE(high_saw_line_on);
  EXPECT_TRUE(flushed);
  EXPECT_EQ(tx_used(), 0u);
  EXPECT_EQ(tx(), "0123456789abcdefghijHIGH");
  EXPECT_EQ(OSLockNesting, 0u);
  EXPECT_TRUE(sim::nvic_enabled(5u));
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
