// GPIO: LED outputs, UART pins and pin-function selection.
#include "periph.h"
#include "periph_regs.h"

using namespace periph::reg;
using cpu_reg::rd32;
using cpu_reg::wr32;
using cpu_reg::modify32;

namespace {

// The pin set-up as (register offset / 4, set) octets, walked in this order: direction and
// function select, then 2 mA drive, push-pull, no pull resistors, no slew-rate control,
// analog off, digital enabled. Entries flagged in the caller's `invert` mask (bit i for
// entry i) are cleared where the table sets and set where it clears.
inline constexpr std::uint8_t kSet = 0x80u;
constexpr std::uint8_t pad_entry(Addr off, bool set) {
  return static_cast<std::uint8_t>((off - GPIO_DIR) / 4u | (set ? kSet : 0u));
}
inline constexpr std::uint8_t kPinSetup[] = {
    pad_entry(GPIO_DIR, true),   pad_entry(GPIO_AFSEL, false), pad_entry(GPIO_DR2R, true),
    pad_entry(GPIO_DR4R, false), pad_entry(GPIO_DR8R, false),  pad_entry(GPIO_ODR, false),
    pad_entry(GPIO_PUR, false),  pad_entry(GPIO_PDR, false),   pad_entry(GPIO_SLR, false),
    pad_entry(GPIO_AMSEL, false), pad_entry(GPIO_DEN, true),
};
static_assert((GPIO_PCTL - GPIO_DIR) / 4u < kSet, "every offset fits beside the flag");

// The table's first two entries, inverted: a pin the peripheral drives.
inline constexpr std::uint32_t kPeripheralPin = 0x3u;

void pin_setup(std::uint32_t base, std::uint32_t pins, std::uint32_t invert) {
  for (const std::uint8_t e : kPinSetup) {
    const Addr reg = base + GPIO_DIR + 4u * (e & ~kSet);
    const std::uint32_t v = rd32(reg);
    wr32(reg, (((e & kSet) != 0u) != ((invert & 1u) != 0u)) ? v | pins : v & ~pins);
    invert >>= 1;
  }
}

}  // namespace

extern "C" {

// Output, driven by DATA, 2 mA push-pull.
void GPIOPinTypeGPIOOutput(std::uint32_t ui32Port, std::uint8_t ui8Pins) {
  pin_setup(ui32Port, ui8Pins, 0u);
}

// Input as far as DATA goes (the peripheral drives the pin), the same pad.
void GPIOPinTypeUART(std::uint32_t ui32Port, std::uint8_t ui8Pins) {
  pin_setup(ui32Port, ui8Pins, kPeripheralPin);
}

// Code: bits 23:16 port index (A = 0 ... F = 5), 15:8 the bit position of the pin's PCTL
// field, 3:0 the function. A code naming no port of this chip or no field is ignored: one
// mask refuses set bits outside the three fields, a field position that is not a multiple
// of 4 below 32, and a port index of 8 or more.
void GPIOPinConfigure(std::uint32_t ui32PinConfig) {
  const std::uint32_t port = ui32PinConfig >> 16;
  const std::uint32_t shift = (ui32PinConfig >> 8) & 0xFFu;
  if ((ui32PinConfig & 0xFFF8E3F0u) != 0u || port >= 6u) {
    return;
  }
  // Ports A-D at 0x40004000 + 0x1000 each, E and F from 0x40024000.
  const Addr base = GPIO_APB_BASE[0] + 0x1000u * port + (port >= 4u ? 0x1C000u : 0u);
  modify32(base + GPIO_PCTL, 0xFu << shift, (ui32PinConfig & 0xFu) << shift);
}

}  // extern "C"
