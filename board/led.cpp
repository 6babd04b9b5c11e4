// The four LEDs by name (board/led.h): each LED's pin reached through the address-masked
// data register that covers that pin alone.
#include "led.h"

#include "cpu.h"
#include "cpu_reg.h"

namespace {

constexpr std::uint32_t kPortF = 0x40025000u;
constexpr std::uint32_t kPortD = 0x40007000u;

// Data address whose mask is the LED's pin alone (address bits 9:2 select the pins), or 0.
constexpr std::uint32_t led_data_address(board_led led) {
  switch (led) {
    case LED_RED:    return kPortF + (0x02u << 2);
    case LED_GREEN:  return kPortF + (0x08u << 2);
    case LED_BLUE:   return kPortF + (0x04u << 2);
    case LED_YELLOW: return kPortD + (0x04u << 2);
  }
  return 0u;
}

static_assert(led_data_address(LED_RED) == 0x40025008u && led_data_address(LED_GREEN) == 0x40025020u);
static_assert(led_data_address(LED_BLUE) == 0x40025010u && led_data_address(LED_YELLOW) == 0x40007010u);

}  // namespace

extern "C" void led_set(board_led led, bool on) {
  const std::uint32_t addr = led_data_address(led);
  if (addr != 0u) {
    cpu_reg::wr32(addr, on ? 0xFFu : 0u);  // the mask keeps every other pin as it is
  }
}

extern "C" void led_toggle(board_led led) {
  const std::uint32_t addr = led_data_address(led);
  if (addr != 0u) {
    CPU_CriticalSection cs;  // two togglers of one LED must not undo each other
    cpu_reg::wr32(addr, cpu_reg::rd32(addr) ^ 0xFFu);
  }
}

extern "C" bool led_get(board_led led) {
  const std::uint32_t addr = led_data_address(led);
  return addr != 0u && cpu_reg::rd32(addr) != 0u;
}
