// UART: divisors and frame, reconfiguration, FIFO transfer, interrupt sources.
#include "board_fixture.h"

namespace {
using namespace board_test;

constexpr std::uint32_t kU0 = 0x4000C000u;
enum : std::uint32_t {
  kDR = 0x000, kFR = 0x018, kIBRD = 0x024, kFBRD = 0x028, kLCRH = 0x02C, kCTL = 0x030,
  kIFLS = 0x034, kIM = 0x038, kCC = 0xFC8,
};

// UART0 needs its clock before any register access, or the simulator counts the access as
// unclocked. The log is cleared so that the enabling writes do not show up in a test's own
// sequence.
struct Uart : BoardTest {
  void SetUp() override {
    BoardTest::SetUp();
    SysCtlPeripheralEnable(periph::PERIPH_UART0);
    writes.clear();
  }
};

TEST_F(Uart, DivisorsAndFrame) {
  struct Case {
    std::uint32_t clk, baud, ibrd, fbrd;
    bool hse;
  };
  // The divisor is clock / (16 x baud), with the fraction in 64ths, rounded. 80 MHz at 115200
  // gives 43.403, so IBRD is 43 and 0.403 x 64 = 25.8 becomes FBRD 26. When 16 x baud exceeds the
  // clock, 8 replaces 16: 80 MHz at 6250000 gives 1.6, so 1 and 38.
  const Case cases[] = {
      {80000000u, 115200u, 43u, 26u, false},
      {80000000u, 9600u, 520u, 53u, false},
      {16000000u, 115200u, 8u, 44u, false},
      {80000000u, 5000000u, 1u, 0u, false},  // exactly clock / 16
      {80000000u, 6250000u, 1u, 38u, true},  // beyond clock / 16: 8x oversampling
      {80000000u, 1200u, 4166u, 43u, false},
      {1000u, 63u, 1u, 63u, true},            // odd rate with HSE: 1000 / (8 x 63), not / (16 x 31)
      {8u, 1u, 1u, 0u, true},                 // the least clock with HSE: clock / 8 exactly
      {80000000u, 50u, 65535u, 63u, false},   // beyond IBRD's 16 bits: the slowest there is
      {4294967295u, 1u, 65535u, 63u, false},  // the largest quotient
      {4000000000u, 400000000u, 1u, 16u, true},  // a clock near 2^32 with HSE: no overflow
  };
  // The rows run on one UART without a reset between them, so a normal rate after a high-speed one
  // also proves that the HSE bit (0x20 in CTL) is cleared again.
  for (const Case &c : cases) {
    UARTConfigSetExpClk(kU0, c.clk, c.baud, periph::UART_CONFIG_8N1);
    EXPECT_EQ(sim::reg(kU0 + kIBRD), c.ibrd) << c.clk << "/" << c.baud;
    EXPECT_EQ(sim::reg(kU0 + kFBRD), c.fbrd) << c.clk << "/" << c.baud;
    EXPECT_EQ((sim::reg(kU0 + kCTL) & 0x20u) != 0u, c.hse) << c.clk << "/" << c.baud;
    EXPECT_EQ(sim::reg(kU0 + kLCRH), 0x70u);           // 8N1, FIFOs on
    EXPECT_EQ(sim::reg(kU0 + kCTL) & 0x301u, 0x301u);  // enabled
  }
}

TEST_F(Uart, DisabledBeforeReconfigureAndLcrhAfterDivisors) {
  // Starting from an enabled UART makes the disabling write something the reconfiguration has to
  // do itself.
  UARTEnable(kU0);
  writes.clear();
  UARTConfigSetExpClk(kU0, 80000000u, 115200u, periph::UART_CONFIG_8N1);
  // LCRH is written more than once: the FIFOs must go off before the divisors, and the 8N1 frame
  // must follow them. A lone write of 0x60 would match both searches, but could not be both before
  // and after IBRD.
  const long fifo_off = find_write(kU0 + kLCRH, [](std::uint32_t v) { return (v & 0x10u) == 0u; });
  const long off = find_write(kU0 + kCTL, [](std::uint32_t v) { return (v & 0x301u) == 0u; });
  const long ibrd = find_write(kU0 + kIBRD);
  const long fbrd = find_write(kU0 + kFBRD);
  const long lcrh = find_write(kU0 + kLCRH, [](std::uint32_t v) { return v == 0x60u; });
  const long on = find_write(kU0 + kCTL, [](std::uint32_t v) { return (v & 0x301u) == 0x301u; });
  // Every write must be found before the order is compared, because a negative index would pass
  // the less-than checks.
  ASSERT_TRUE(fifo_off >= 0 && off >= 0 && ibrd >= 0 && fbrd >= 0 && lcrh >= 0 && on >= 0);
  EXPECT_LT(fifo_off, ibrd);
  EXPECT_LT(off, ibrd);
  // The hardware takes new IBRD and FBRD values only on a following LCRH write, so divisors
  // written after it would not take effect.
  EXPECT_LT(ibrd, lcrh);
  EXPECT_LT(fbrd, lcrh);
  EXPECT_LT(lcrh, on);
}

TEST_F(Uart, ImpossibleRatesLeaveTheUartAlone) {
  // A valid setup first gives IBRD a known 43, so that a rejected call which still changed it
  // would show.
  UARTConfigSetExpClk(kU0, 80000000u, 115200u, periph::UART_CONFIG_8N1);
  writes.clear();
  UARTConfigSetExpClk(kU0, 80000000u, 0u, periph::UART_CONFIG_8N1);
  // With 8x oversampling 80 MHz reaches at most 10000000 baud; 20000000 would need a divisor of
  // 0.5, below the least value of 1.
  UARTConfigSetExpClk(kU0, 80000000u, 20000000u, periph::UART_CONFIG_8N1);  // > clock / 8
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(sim::reg(kU0 + kIBRD), 43u);
}

TEST_F(Uart, FifoLevelsAndClockSource) {
  // Zero comes first because IFLS resets to 0x12, the value that the second call sets; without it
  // a call that did nothing would pass.
  UARTFIFOLevelSet(kU0, 0u, 0u);
  EXPECT_EQ(sim::reg(kU0 + kIFLS), 0u);
  UARTFIFOLevelSet(kU0, 0x2u, 0x10u);
  EXPECT_EQ(sim::reg(kU0 + kIFLS), 0x12u);
  UARTClockSourceSet(kU0, periph::UART_CLOCK_SYSTEM);
  EXPECT_EQ(sim::reg(kU0 + kCC), 0u);
}

TEST_F(Uart, ReceiveReturnsWholeWordThenMinusOne) {
  UARTConfigSetExpClk(kU0, 80000000u, 115200u, periph::UART_CONFIG_8N1);
  EXPECT_FALSE(UARTCharsAvail(kU0));
  EXPECT_EQ(UARTCharGetNonBlocking(kU0), -1);
  ASSERT_TRUE(sim::uart_rx_push(0, 'a'));
  // The error flags sit above the data byte, so the caller gets 0x462 here. Such words are never
  // negative, which keeps -1 free to mean an empty FIFO.
  ASSERT_TRUE(sim::uart_rx_push(0, 'b', 0x400u));  // with a break error
  EXPECT_TRUE(UARTCharsAvail(kU0));
  EXPECT_EQ(UARTCharGetNonBlocking(kU0), 'a');
  EXPECT_EQ(UARTCharGetNonBlocking(kU0), 0x400 | 'b');
  EXPECT_EQ(UARTCharGetNonBlocking(kU0), -1);
  EXPECT_EQ(UARTCharGetNonBlocking(kU0), -1);
  EXPECT_EQ(sim::unclocked_accesses(), 0u);
}

TEST_F(Uart, TransmitBackPressure) {
  UARTConfigSetExpClk(kU0, 80000000u, 115200u, periph::UART_CONFIG_8N1);
  // The simulated transmitter never fills by default; a limit of two lets the third byte meet a
  // full FIFO.
  sim::uart_tx_fifo_limit(0, 2);
  EXPECT_TRUE(UARTSpaceAvail(kU0));
  EXPECT_TRUE(UARTCharPutNonBlocking(kU0, 'x'));
  EXPECT_TRUE(UARTCharPutNonBlocking(kU0, 'y'));
  EXPECT_FALSE(UARTSpaceAvail(kU0));
  EXPECT_FALSE(UARTCharPutNonBlocking(kU0, 'z'));  // refused, not lost in the FIFO
  // No overrun shows that the refused call did not write DR, so the caller can offer the same byte
  // again.
  EXPECT_EQ(sim::uart_tx_overruns(0), 0u);
  EXPECT_EQ(sim::uart_tx_drain(0, 1), 1u);
  EXPECT_TRUE(UARTCharPutNonBlocking(kU0, 'z'));
  EXPECT_EQ(sim::uart_tx_take(0), "xyz");
}

TEST_F(Uart, InterruptSources) {
  UARTConfigSetExpClk(kU0, 80000000u, 115200u, periph::UART_CONFIG_8N1);
  UARTIntDisable(kU0, 0xFFFFFFFFu);
  EXPECT_EQ(sim::reg(kU0 + kIM), 0u);
  UARTIntEnable(kU0, periph::UART_INT_RX | periph::UART_INT_RT);
  EXPECT_EQ(sim::reg(kU0 + kIM), 0x50u);
  ASSERT_TRUE(sim::uart_rx_push(0, 'q'));
  // True asks for the status after the mask, false for the raw status.
  EXPECT_EQ(UARTIntStatus(kU0, true), periph::UART_INT_RX);
  EXPECT_TRUE(UARTCharPutNonBlocking(kU0, 'r'));  // TX status raised, but masked
  EXPECT_EQ(UARTIntStatus(kU0, true), periph::UART_INT_RX);
  EXPECT_EQ(UARTIntStatus(kU0, false), periph::UART_INT_RX | periph::UART_INT_TX);
  // Only the masked status is cleared, so the raw TX status survives. RX stays down although 'q'
  // is still unread, because clearing does not depend on draining the FIFO.
  UARTIntClear(kU0, UARTIntStatus(kU0, true));
  EXPECT_EQ(UARTIntStatus(kU0, true), 0u);
  EXPECT_EQ(UARTIntStatus(kU0, false), periph::UART_INT_TX);
  UARTIntDisable(kU0, periph::UART_INT_RT);
  // Disabling takes away only the named source: 0x50 without 0x40 leaves 0x10.
  EXPECT_EQ(sim::reg(kU0 + kIM), 0x10u);
}

}  // namespace
