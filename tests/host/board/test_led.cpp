// The LEDs by name (board/led.h) on the simulated board: each call reaches its own pin
// only, a toggle's read and write are one critical section, a value outside the
// enumeration touches nothing.
#include "board_fixture.h"

#include "bsp.h"
#include "led.h"

namespace board_test {
namespace {

// Port indices as sim::gpio_level() takes them, not register base addresses.
constexpr unsigned kPortD = 3u, kPortF = 5u;

struct LedPin {
  board_led led;
  unsigned port;
  std::uint8_t pin;
};
// Blue and yellow share mask 0x04 on different ports, so a call that picks the right pin on the
// wrong port is caught.
constexpr LedPin kLeds[] = {
    {LED_RED, kPortF, 0x02u}, {LED_GREEN, kPortF, 0x08u},
    {LED_BLUE, kPortF, 0x04u}, {LED_YELLOW, kPortD, 0x04u}};

// The LED pins become outputs first; clearing the log afterwards leaves only the writes made by
// the LED calls, which the empty-log check below depends on.
struct Led : BoardTest {
  void SetUp() override {
    BoardTest::SetUp();
    init_gpio();
    writes.clear();
  }
};

TEST_F(Led, EachLedDrivesItsOwnPinOnly) {
  for (const LedPin &l : kLeds) {
    SCOPED_TRACE(static_cast<int>(l.led));
    led_set(l.led, true);
    // The whole port is compared, not just the LED's bit, so a neighbouring pin driven by mistake
    // fails too.
    EXPECT_EQ(sim::gpio_level(kPortF), l.port == kPortF ? l.pin : 0u);
    EXPECT_EQ(sim::gpio_level(kPortD), l.port == kPortD ? l.pin : 0u);
    EXPECT_TRUE(led_get(l.led));
    led_toggle(l.led);
    EXPECT_FALSE(led_get(l.led));
    led_toggle(l.led);
    EXPECT_TRUE(led_get(l.led));
    led_set(l.led, false);
    EXPECT_EQ(sim::gpio_level(kPortF) | sim::gpio_level(kPortD), 0u);
  }
}

TEST_F(Led, OthersKeepTheirLevels) {
  led_set(LED_RED, true);
  led_set(LED_BLUE, true);
  led_toggle(LED_GREEN);
  led_set(LED_YELLOW, true);
  led_toggle(LED_BLUE);
  // Red stays on from its set, green went from off to on, and blue was set and then toggled off,
  // which leaves 0x0A.
  EXPECT_EQ(sim::gpio_level(kPortF), 0x02u | 0x08u);
  EXPECT_EQ(sim::gpio_level(kPortD), 0x04u);
  EXPECT_TRUE(led_get(LED_RED) && led_get(LED_GREEN) && !led_get(LED_BLUE) && led_get(LED_YELLOW));
}

TEST_F(Led, ToggleWritesWithInterruptsMasked) {
  std::vector<std::uint32_t> primask_at_write;
  // The observer samples PRIMASK at the moment of each register write, as checking it after the
  // call would only show the restored value.
  sim::set_write_observer(
      [](std::uint32_t, std::uint32_t, unsigned, void *ctx) {
        static_cast<std::vector<std::uint32_t> *>(ctx)->push_back(sim_cpu::primask);
      },
      &primask_at_write);
  led_toggle(LED_GREEN);
  // Exactly one element: the toggle makes a single write, with interrupts masked.
  EXPECT_EQ(primask_at_write, std::vector<std::uint32_t>{1u});
  EXPECT_EQ(sim_cpu::primask, 0u);  // the caller's mask is back
}

TEST_F(Led, UnknownLedTouchesNothing) {
  const auto bad = static_cast<board_led>(4);
  led_set(bad, true);
  led_toggle(bad);
  EXPECT_FALSE(led_get(bad));
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(sim::gpio_level(kPortF) | sim::gpio_level(kPortD), 0u);
}

}  // namespace
}  // namespace board_test
