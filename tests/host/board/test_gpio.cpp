// GPIO: init_gpio's LED pins, the UART pin type, pin-function selection.
#include "board_fixture.h"
#include "bsp.h"

namespace {
using namespace board_test;

using Gpio = BoardTest;

constexpr std::uint32_t kPortA = 0x40004000u, kPortD = 0x40007000u, kPortF = 0x40025000u;
enum : std::uint32_t {
  kDIR = 0x400, kAFSEL = 0x420, kDR2R = 0x500, kDR4R = 0x504, kDR8R = 0x508, kODR = 0x50C,
  kPUR = 0x510, kPDR = 0x514, kSLR = 0x518, kDEN = 0x51C, kPCTL = 0x52C,
};

// 2 mA push-pull digital pins: DR2R set, DR4R/DR8R/ODR/PUR/PDR/SLR clear, DEN set.
void expect_2ma_push_pull(std::uint32_t base, std::uint32_t pins) {
  EXPECT_EQ(sim::reg(base + kDR2R) & pins, pins);
  for (std::uint32_t off : {kDR4R, kDR8R, kODR, kPUR, kPDR, kSLR}) {
    EXPECT_EQ(sim::reg(base + off) & pins, 0u) << std::hex << "offset " << off;
  }
  EXPECT_EQ(sim::reg(base + kDEN) & pins, pins);
}

TEST_F(Gpio, InitGpioMakesTheFourLedPinsLowOutputs) {
  // Pins that init_gpio must not touch: port F pin 4 an input with pull-up, D pin 3 8 mA.
  // (set_reg changes registers without the firmware touching them: no clock needed.)
  sim::set_reg(kPortF + kPUR, 0x10u);
  sim::set_reg(kPortF + kDEN, 0x10u);
  sim::set_reg(kPortD + kDR8R, 0x08u);
  sim::set_reg(kPortD + kDR2R, 0xF7u);

  init_gpio();

  EXPECT_EQ(sim::reg(kPortF + kDIR), 0x0Eu);
  EXPECT_EQ(sim::reg(kPortD + kDIR), 0x04u);
  EXPECT_EQ(sim::reg(kPortF + kAFSEL) & 0x0Eu, 0u);
  EXPECT_EQ(sim::reg(kPortD + kAFSEL) & 0x04u, 0u);
  expect_2ma_push_pull(kPortF, 0x0Eu);
  expect_2ma_push_pull(kPortD, 0x04u);
  EXPECT_EQ(sim::gpio_level(5) & 0x0Eu, 0u);  // every LED dark
  EXPECT_EQ(sim::gpio_level(3) & 0x04u, 0u);
  EXPECT_EQ(sim::gpio_data_latch(5), 0u);     // no level was written
  EXPECT_EQ(sim::gpio_data_latch(3), 0u);
  for (const Write &w : writes) {
    EXPECT_FALSE(w.addr >= kPortF && w.addr < kPortF + 0x400u) << "DATA written";
    EXPECT_FALSE(w.addr >= kPortD && w.addr < kPortD + 0x400u) << "DATA written";
  }
  // Other pins as they were.
  EXPECT_EQ(sim::reg(kPortF + kPUR), 0x10u);
  EXPECT_EQ(sim::reg(kPortF + kDEN), 0x1Eu);
  EXPECT_EQ(sim::reg(kPortD + kDR8R), 0x08u);
  // Clocked before any register was touched.
  EXPECT_TRUE(sim::gpio_clocked(5));
  EXPECT_TRUE(sim::gpio_clocked(3));
  EXPECT_EQ(sim::unclocked_accesses(), 0u);
}

TEST_F(Gpio, OutputsDriveLevelsThroughMaskedData) {
  SysCtlPeripheralEnable(periph::PERIPH_GPIOF);
  GPIOPinTypeGPIOOutput(kPortF, 0x0Eu);
  cpu_reg::wr32(kPortF + (0x02u << 2), 0xFFu);  // only pin 1 selected by the address
  EXPECT_EQ(sim::gpio_level(5), 0x02u);
  cpu_reg::wr32(kPortF + (0x0Eu << 2), 0x08u);  // pins 1-3: green only
  EXPECT_EQ(sim::gpio_level(5), 0x08u);
  EXPECT_EQ(cpu_reg::rd32(kPortF + (0x08u << 2)), 0x08u);
  EXPECT_EQ(cpu_reg::rd32(kPortF + (0x06u << 2)), 0u);
}

TEST_F(Gpio, UartPinsHandedToThePeripheral) {
  SysCtlPeripheralEnable(periph::PERIPH_GPIOA);
  GPIOPinConfigure(periph::GPIO_PA0_U0RX);
  GPIOPinConfigure(periph::GPIO_PA1_U0TX);
  GPIOPinTypeUART(kPortA, 0x03u);
  EXPECT_EQ(sim::reg(kPortA + kAFSEL) & 3u, 3u);
  EXPECT_EQ(sim::reg(kPortA + kPCTL) & 0xFFu, 0x11u);
  expect_2ma_push_pull(kPortA, 0x03u);
  EXPECT_EQ(sim::unclocked_accesses(), 0u);
}

// Every port index reaches its own port's PCTL (A-D and E-F lie in two apertures).
TEST_F(Gpio, PinConfigureReachesEveryPort) {
  constexpr std::uint32_t kBases[6] = {0x40004000u, 0x40005000u, 0x40006000u,
                                       0x40007000u, 0x40024000u, 0x40025000u};
  for (std::uint32_t port = 0; port < 6u; ++port) {
    SysCtlPeripheralEnable(periph::PERIPH_GPIOA + port);
    GPIOPinConfigure(port << 16 | 0x1C00u | (port + 1u));  // pin 7's field
    for (std::uint32_t other = 0; other < 6u; ++other) {
      EXPECT_EQ(sim::reg(kBases[other] + kPCTL), other <= port ? (other + 1u) << 28 : 0u)
          << "port " << port << " other " << other;
    }
  }
}

TEST_F(Gpio, PinConfigureReplacesOnlyItsField) {
  SysCtlPeripheralEnable(periph::PERIPH_GPIOF);
  sim::set_reg(kPortF + kPCTL, 0x12345678u);
  GPIOPinConfigure(0x00050807u);  // port F, pin 2's field (bits 11:8), function 7
  EXPECT_EQ(sim::reg(kPortF + kPCTL), 0x12345778u);
  // Codes naming no port or no field are ignored.
  for (std::uint32_t bad : {0x00060001u, 0x00051F01u, 0x00050201u, 0x01050001u}) {
    GPIOPinConfigure(bad);
    EXPECT_EQ(sim::reg(kPortF + kPCTL), 0x12345778u) << std::hex << bad;
  }
}

}  // namespace
