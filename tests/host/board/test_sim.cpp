// The simulated board's own behaviour that other tests rely on.
#include "board_fixture.h"

namespace {
using namespace board_test;

using Sim = BoardTest;
constexpr std::uint32_t kU0 = 0x4000C000u;
constexpr std::uint32_t kFR = 0x018u, kLCRH = 0x02Cu, kRIS = 0x03Cu, kICR = 0x044u;
constexpr std::uint32_t kRSR = 0x004u;
constexpr std::uint32_t kRXFE = 0x10u, kTXFF = 0x20u, kRXFF = 0x40u, kTXFE = 0x80u, kBUSY = 0x08u;

TEST_F(Sim, ReceiveFifoDepthFollowsFen) {
  SysCtlPeripheralEnable(periph::PERIPH_UART0);
  EXPECT_TRUE(sim::uart_rx_push(0, '1'));
  EXPECT_FALSE(sim::uart_rx_push(0, '2'));  // FIFOs off: one holding register
  EXPECT_EQ(cpu_reg::rd32(kU0 + kFR) & (kRXFE | kRXFF), kRXFF);
  cpu_reg::wr32(kU0 + kLCRH, 0x70u);
  EXPECT_EQ(sim::uart_rx_push(0, std::string(20, 'x')), 15u);  // 16 deep, one already in
  EXPECT_EQ(sim::uart_rx_level(0), 16u);
  EXPECT_EQ(sim::uart_rx_overruns(0), 2u);
  for (int i = 0; i < 16; ++i) {
    (void)cpu_reg::rd32(kU0);
  }
  EXPECT_EQ(cpu_reg::rd32(kU0 + kFR) & (kRXFE | kRXFF), kRXFE);
  EXPECT_EQ(cpu_reg::rd32(kU0 + kRIS) & 0x10u, 0u);  // RX status falls once drained
}

// As in the emulator, receive status rises only when the FIFO goes from empty to one: a
// byte joining waiting ones raises nothing after the status was cleared. A byte that finds
// the FIFO full is lost; RSR says so, and so does the next byte that gets in.
TEST_F(Sim, ReceiveStatusFromEmptyOnlyAndOverrunFlags) {
  SysCtlPeripheralEnable(periph::PERIPH_UART0);
  cpu_reg::wr32(kU0 + kLCRH, 0x70u);
  EXPECT_EQ(sim::uart_rx_push(0, std::string(16, 'a')), 16u);
  EXPECT_EQ(cpu_reg::rd32(kU0 + kRIS) & 0x10u, 0x10u);
  cpu_reg::wr32(kU0 + kICR, 0x10u);
  EXPECT_EQ(cpu_reg::rd32(kU0), 'a');
  EXPECT_TRUE(sim::uart_rx_push(0, 'b'));
  EXPECT_EQ(cpu_reg::rd32(kU0 + kRIS) & 0x10u, 0u);  // joined waiting bytes: no status
  EXPECT_FALSE(sim::uart_rx_push(0, 'x'));
  EXPECT_FALSE(sim::uart_rx_push(0, 'y'));
  EXPECT_EQ(sim::uart_rx_overruns(0), 2u);
  EXPECT_EQ(cpu_reg::rd32(kU0 + kRSR) & 0x8u, 0x8u);
  cpu_reg::wr32(kU0 + kRSR, 0u);
  EXPECT_EQ(cpu_reg::rd32(kU0 + kRSR), 0u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(cpu_reg::rd32(kU0) & 0xFFFu, i < 15 ? 'a' : 'b');
  }
  EXPECT_TRUE(sim::uart_rx_push(0, 'c'));
  EXPECT_TRUE(sim::uart_rx_push(0, 'd'));
  EXPECT_EQ(cpu_reg::rd32(kU0) & 0xFFFu, 0x800u | 'c');  // the first byte after the loss
  EXPECT_EQ(cpu_reg::rd32(kU0) & 0xFFFu, static_cast<std::uint32_t>('d'));
}

TEST_F(Sim, TransmitUnlimitedLikeTheEmulator) {
  SysCtlPeripheralEnable(periph::PERIPH_UART0);
  for (char c : std::string("hello")) {
    cpu_reg::wr32(kU0, static_cast<std::uint8_t>(c));
    EXPECT_EQ(cpu_reg::rd32(kU0 + kFR) & (kTXFF | kTXFE | kBUSY), kTXFE);
    EXPECT_EQ(cpu_reg::rd32(kU0 + kRIS) & 0x20u, 0x20u);  // TX raised after each write
    cpu_reg::wr32(kU0 + kICR, 0x20u);
  }
  EXPECT_EQ(sim::uart_tx_take(0), "hello");
  EXPECT_EQ(sim::uart_tx_take(0), "");
}

TEST_F(Sim, TransmitLimitedFifoFillsAndDrains) {
  SysCtlPeripheralEnable(periph::PERIPH_UART0);
  sim::uart_tx_fifo_limit(0, 4);  // trigger (1/2 of 16 at reset) scaled to 3 of 4
  for (char c : std::string("abcdef")) {
    cpu_reg::wr32(kU0, static_cast<std::uint8_t>(c));
  }
  EXPECT_EQ(sim::uart_tx_level(0), 4u);
  EXPECT_EQ(sim::uart_tx_overruns(0), 2u);  // 'e' and 'f' written while full: lost
  EXPECT_EQ(cpu_reg::rd32(kU0 + kFR) & (kTXFF | kTXFE | kBUSY), kTXFF | kBUSY);
  cpu_reg::wr32(kU0 + kICR, 0x20u);
  EXPECT_EQ(sim::uart_tx_drain(0, 3), 3u);
  EXPECT_EQ(cpu_reg::rd32(kU0 + kRIS) & 0x20u, 0x20u);
  EXPECT_EQ(sim::uart_tx_drain(0), 1u);
  EXPECT_EQ(cpu_reg::rd32(kU0 + kFR) & (kTXFF | kTXFE | kBUSY), kTXFE);
  EXPECT_EQ(sim::uart_tx_take(0), "abcd");
}

TEST_F(Sim, UnclockedAccessesAreCounted) {
  (void)cpu_reg::rd32(kU0 + kFR);
  cpu_reg::wr32(0x40025000u + 0x400u, 1u);
  EXPECT_EQ(sim::unclocked_accesses(), 2u);
  (void)sim::reg(kU0 + kFR);  // the test's own view does not count
  EXPECT_EQ(sim::unclocked_accesses(), 2u);
}

TEST_F(Sim, ByteAccessAndLockedPins) {
  cpu_reg::wr8(0xE000ED22u, 0xFFu);  // PendSV priority byte of SYSPRI3
  cpu_reg::wr8(0xE000ED23u, 0x00u);
  EXPECT_EQ(sim::reg(0xE000ED20u), 0x00FF0000u);
  EXPECT_EQ(cpu_reg::rd8(0xE000ED22u), 0xFFu);
  SysCtlPeripheralEnable(periph::PERIPH_GPIOF);
  cpu_reg::wr32(0x40025000u + 0x51Cu, 0x1Fu);  // DEN: pin 0 is locked
  EXPECT_EQ(sim::reg(0x40025000u + 0x51Cu), 0x1Eu);
  cpu_reg::wr32(0x40025000u + 0x520u, 0x4C4F434Bu);  // unlock, commit pin 0
  cpu_reg::wr32(0x40025000u + 0x524u, 0xFFu);
  cpu_reg::wr32(0x40025000u + 0x51Cu, 0x1Fu);
  EXPECT_EQ(sim::reg(0x40025000u + 0x51Cu), 0x1Fu);
}

int g_changes = 0;
TEST_F(Sim, GpioObserverSeesLevelChanges) {
  g_changes = 0;
  sim::set_gpio_observer([](unsigned port, std::uint8_t, std::uint8_t now, void *) {
    EXPECT_EQ(port, 5u);
    EXPECT_EQ(now, 0x02u);
    ++g_changes;
  });
  SysCtlPeripheralEnable(periph::PERIPH_GPIOF);
  GPIOPinTypeGPIOOutput(0x40025000u, 0x0Eu);  // direction only: levels stay 0
  EXPECT_EQ(g_changes, 0);
  cpu_reg::wr32(0x40025000u + (0x02u << 2), 0x02u);
  cpu_reg::wr32(0x40025000u + (0x02u << 2), 0x02u);  // no change, no call
  EXPECT_EQ(g_changes, 1);
}

}  // namespace

namespace {
// Every UART register reads its reset value on a fresh board, whatever was written before:
// no register needs a write (e.g. LCRH) before FR, MIS or the FIFO paths can be used.
TEST_F(Sim, FreshUartsReadResetValuesBeforeAnyWrite) {
  for (unsigned p = 0; p < sim::kUarts; ++p) {
    const std::uint32_t base = sim::uart_base(p);
    EXPECT_EQ(cpu_reg::rd32(base + kFR), kRXFE | kTXFE) << p;
    EXPECT_EQ(cpu_reg::rd32(base + kLCRH), 0u) << p;
    EXPECT_EQ(cpu_reg::rd32(base + 0x034u), 0x12u) << p;  // IFLS: 1/2 and 1/2
    EXPECT_EQ(cpu_reg::rd32(base + 0x030u), 0x300u) << p;  // CTL: TXE | RXE
    EXPECT_EQ(cpu_reg::rd32(base + 0x040u), 0u) << p;      // MIS
    EXPECT_EQ(cpu_reg::rd32(base), 0u) << p;               // DR with nothing received
    EXPECT_EQ(sim::uart_tx_drain(p), 0u) << p;
    EXPECT_FALSE(sim::uart_irq_pending(p)) << p;
    EXPECT_TRUE(sim::uart_rx_push(p, 'a')) << p;
    EXPECT_EQ(cpu_reg::rd32(base + kFR) & (kRXFE | kRXFF), kRXFF) << p;  // FIFOs off
  }
}
}  // namespace
