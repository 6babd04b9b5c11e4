// System control: the clock-change sequence and the computed clock, presence and clocking.
#include "board_fixture.h"

namespace {
using namespace board_test;

using SysCtl = BoardTest;

constexpr std::uint32_t kBypass = 1u << 11, kPwrdn = 1u << 13, kUseSysDiv = 1u << 22;

TEST_F(SysCtl, ClockWordGives80MHz) {
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
  EXPECT_EQ(SysCtlClockGet(), 80000000u);
  const std::uint32_t rcc2 = sim::reg(kRCC2);
  EXPECT_EQ(rcc2 & 0xC0000000u, 0xC0000000u);      // USERCC2, DIV400
  EXPECT_EQ((rcc2 >> 23) & 0x3Fu, 2u);             // SYSDIV2
  EXPECT_EQ(rcc2 & ((1u << 22) | kBypass | kPwrdn), 0u);  // LSB 0, PLL used and powered
  const std::uint32_t rcc = sim::reg(kRCC);
  EXPECT_EQ((rcc >> 6) & 0x1Fu, 0x15u);            // 16 MHz crystal
  EXPECT_EQ(rcc & 1u, 0u);                         // main oscillator on
  EXPECT_EQ(rcc & kUseSysDiv, kUseSysDiv);
}

// The data sheet's order: bypass first; crystal, source and power; divider; lock; only then
// leave the bypass.
TEST_F(SysCtl, ClockChangeFollowsTheDataSheetSequence) {
  sim::pll_lock_after(10);
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
  const long bypass_on = find_write(kRCC, [](std::uint32_t v) { return (v & kBypass) && !(v & kUseSysDiv); });
  const long power_up = find_write(kRCC2, [](std::uint32_t v) { return !(v & kPwrdn); });
  const long divider = find_write(kRCC2, [](std::uint32_t v) { return ((v >> 23) & 0x3Fu) == 2u; });
  const long bypass_off = find_write(kRCC2, [](std::uint32_t v) { return !(v & kBypass); });
  ASSERT_GE(bypass_on, 0);
  EXPECT_EQ(bypass_on, 0);  // the very first write
  ASSERT_GE(power_up, 0);
  ASSERT_GE(divider, 0);
  ASSERT_GE(bypass_off, 0);
  EXPECT_LT(bypass_on, power_up);
  EXPECT_LE(power_up, divider);
  EXPECT_LT(divider, bypass_off);
  EXPECT_EQ(bypass_off, static_cast<long>(writes.size()) - 1);  // the last write
  EXPECT_GE(sim::ris_reads(), 11u);  // it waited for the lock
  EXPECT_EQ(SysCtlClockGet(), 80000000u);
}

TEST_F(SysCtl, PllThatNeverLocksLeavesTheOscillatorClock) {
  sim::pll_lock_after(sim::kPllNeverLocks);
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);  // returns: the wait is bounded
  EXPECT_LE(sim::ris_reads(), 70000u);
  EXPECT_NE(sim::reg(kRCC2) & kBypass, 0u);    // never switched to the unlocked PLL
  EXPECT_EQ(SysCtlClockGet(), 16000000u);      // the crystal, undivided
}

// A crystal that never starts: nothing is switched to it, nor to the PLL it would feed.
// The core stays on the internal oscillator and the clock reads what it really runs at.
TEST_F(SysCtl, MainOscillatorThatNeverPowersUpLeavesTheInternalOscillator) {
  sim::mosc_never_powers_up();
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);  // returns: the wait is bounded
  EXPECT_GE(sim::ris_reads(), 500000u);        // it did wait
  EXPECT_LE(sim::ris_reads(), 600000u);
  const std::uint32_t rcc = sim::reg(kRCC), rcc2 = sim::reg(kRCC2);
  EXPECT_EQ((rcc2 >> 4) & 7u, 1u);             // RCC2 in force: source PIOSC ...
  EXPECT_NE(rcc2 & kBypass, 0u);               // ... not through the PLL
  EXPECT_NE(rcc2 & kPwrdn, 0u);                // PLL off
  EXPECT_EQ((rcc >> 4) & 3u, 1u);              // RCC agrees
  EXPECT_NE(rcc & 1u, 0u);                     // the dead oscillator disabled again
  EXPECT_EQ(SysCtlClockGet(), 16000000u);
  // Without RCC2 the same.
  sim::reset();
  sim::mosc_never_powers_up();
  SysCtlClockSet(0x01C00540u | kUseSysDiv);    // PLL / 4 through RCC alone
  EXPECT_EQ((sim::reg(kRCC) >> 4) & 3u, 1u);
  EXPECT_EQ(SysCtlClockGet(), 16000000u);
}

TEST_F(SysCtl, ClockComputedFromRegisters) {
  struct Case {
    std::uint32_t rcc, rcc2, hz;
  };
  const Case cases[] = {
      {0x078E3AD1u, 0x07C06810u, 16000000u},                 // reset: PIOSC, bypassed
      {0x01C00540u | kUseSysDiv, 0u, 200000000u / 4u},       // PLL / (SYSDIV 3 + 1)
      {0x00000D50u, 0u, 16000000u},                          // PIOSC, bypassed
      {0x00000D60u, 0u, 4000000u},                           // PIOSC / 4
      {0x00000D40u | (3u << 23) | kUseSysDiv, 0u, 4000000u}, // crystal bypassed, / 4
      {0x00000540u, 0xC1400000u, 400000000u / 6u},           // DIV400, SYSDIV2:LSB = 5
      {0x00000540u, 0x81000000u, 200000000u / 3u},           // RCC2 without DIV400: 200 / 3
      {0x00000540u | kUseSysDiv, 0x81000000u | kBypass, 16000000u / 3u},  // bypassed: crystal / 3
      {0x00000540u, 0x81000000u | kBypass, 16000000u},       // bypassed, divider unused
      {0x00000540u, 0xC1000000u | kPwrdn, 0u},               // PLL selected but powered down
      {0x00000D70u, 0u, 30000u},                             // low-frequency internal, bypassed
      {0x00000540u, 0x80000870u, 32768u},                    // RCC2: hibernation oscillator
      {0x00000540u, 0x80000840u, 0u},                        // RCC2: source 4, none
      {0x00000D40u | kUseSysDiv, 0xC1000000u | kBypass, 16000000u / 3u},  // DIV400 bypassed: crystal / 3
  };
  for (const Case &c : cases) {
    sim::set_reg(kRCC, c.rcc);
    sim::set_reg(kRCC2, c.rcc2);
    EXPECT_EQ(SysCtlClockGet(), c.hz) << std::hex << "rcc " << c.rcc << " rcc2 " << c.rcc2;
  }
}

// The crystal bypassed and undivided: the clock is the crystal that the XTAL code names,
// from both ends of the table and its two odd frequencies; codes past it are no crystal.
TEST_F(SysCtl, ClockOfEveryKindOfCrystalCode) {
  struct Case {
    std::uint32_t code, hz;
  };
  const Case cases[] = {
      {0x00u, 1000000u}, {0x04u, 3579545u}, {0x14u, 14318180u}, {0x15u, 16000000u},
      {0x1Au, 25000000u}, {0x1Bu, 0u}, {0x1Fu, 0u},
  };
  for (const Case &c : cases) {
    sim::set_reg(kRCC, 0x00000800u | (c.code << 6));  // BYPASS, main oscillator, XTAL
    sim::set_reg(kRCC2, 0u);
    EXPECT_EQ(SysCtlClockGet(), c.hz) << std::hex << "code " << c.code;
  }
}

TEST_F(SysCtl, ClockWordsRoundTrip) {
  struct Case {
    std::uint32_t word, hz;
  };
  const Case cases[] = {
      {0xC1000540u, 80000000u},
      {0xC1400540u, 66666666u},                  // 400 / 6
      {0x01C00540u | kUseSysDiv, 50000000u},     // RCC only: 200 / 4
      {0x00000D50u, 16000000u},                  // PIOSC, no PLL
      {0xC1000540u, 80000000u},                  // and back again
  };
  for (const Case &c : cases) {
    SysCtlClockSet(c.word);
    EXPECT_EQ(SysCtlClockGet(), c.hz) << std::hex << c.word;
  }
}

// From the crystal to the internal oscillator with the crystal off: the oscillator stops
// only in a write that no longer selects it, never while the clock still runs from it.
TEST_F(SysCtl, MainOscillatorStoppedOnlyOnceNothingRunsFromIt) {
  for (const std::uint32_t word : {0x00000D51u, 0x80000D51u}) {  // RCC only; RCC2 in force
    SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);  // the crystal through the PLL, again
    writes.clear();
    SysCtlClockSet(word);  // internal 16 MHz, bypassed, main oscillator disabled
    std::uint32_t rcc2 = sim::reg(kRCC2);
    bool stopped = false;
    for (const Write &w : writes) {
      rcc2 = w.addr == kRCC2 ? w.value : rcc2;
      if (w.addr == kRCC && (w.value & 1u) != 0u) {
        const std::uint32_t src = (rcc2 & 0x80000000u) != 0u ? (rcc2 >> 4) & 7u : (w.value >> 4) & 3u;
        EXPECT_NE(src, 0u) << std::hex << word << ": disabled while selected";
        stopped = true;
      }
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(SysCtlClockGet(), 16000000u) << std::hex << word;
  }
}

TEST_F(SysCtl, PresenceFromLegacyCapabilityBits) {
  EXPECT_TRUE(SysCtlPeripheralPresent(periph::PERIPH_UART0));
  EXPECT_TRUE(SysCtlPeripheralPresent(periph::PERIPH_UART2));
  EXPECT_TRUE(SysCtlPeripheralPresent(periph::PERIPH_GPIOA));
  EXPECT_TRUE(SysCtlPeripheralPresent(periph::PERIPH_GPIOF));
  sim::set_reg(kDC2, 0x5u);  // UART1 missing
  sim::set_reg(kDC4, 0x1Fu);  // port F missing
  EXPECT_FALSE(SysCtlPeripheralPresent(periph::PERIPH_UART1));
  EXPECT_TRUE(SysCtlPeripheralPresent(periph::PERIPH_UART0));
  EXPECT_FALSE(SysCtlPeripheralPresent(periph::PERIPH_GPIOF));
  EXPECT_FALSE(SysCtlPeripheralPresent(0x12345678u));  // not an identifier
  EXPECT_FALSE(SysCtlPeripheralPresent(0xF0001820u | 0x1Fu));
}

TEST_F(SysCtl, EnableWritesLegacyAndNewerClockGates) {
  SysCtlPeripheralEnable(periph::PERIPH_GPIOD);
  SysCtlPeripheralEnable(periph::PERIPH_UART2);
  EXPECT_EQ(sim::reg(kRCGC2), 1u << 3);
  EXPECT_EQ(sim::reg(kRCGCGPIO), 1u << 3);
  EXPECT_EQ(sim::reg(kRCGC1), 1u << 2);
  EXPECT_EQ(sim::reg(kRCGCUART), 1u << 2);
  EXPECT_TRUE(sim::gpio_clocked(3));
  EXPECT_FALSE(sim::gpio_clocked(5));
  EXPECT_TRUE(sim::uart_clocked(2));
  SysCtlPeripheralEnable(periph::PERIPH_GPIOF);  // adds, keeps the others
  EXPECT_EQ(sim::reg(kRCGC2), (1u << 3) | (1u << 5));
  SysCtlPeripheralEnable(0x0BADF00Du);  // not an identifier: nothing written
  EXPECT_EQ(sim::reg(kRCGC2), (1u << 3) | (1u << 5));
}

}  // namespace
