// GPIO: LED outputs, UART pins and pin-function selection.
#include "periph.h"
#include "periph_regs.h"

using namespace periph::reg;
using cpu_reg::rd32;
using cpu_reg::wr32;
using cpu_reg::modify32;

namespace {

// The pin set-up, register by register (offsets from DIR in words), in this order:
// direction and function select, then 2 mA drive, push-pull, no pull resistors, no
// slew-rate control, analog off, digital enabled.
inline constexpr std::uint8_t kPinSetup[] = {
    (GPIO_DIR - GPIO_DIR) / 4u,  (GPIO_AFSEL - GPIO_DIR) / 4u, (GPIO_DR2R - GPIO_DIR) / 4u,
    (GPIO_DR4R - GPIO_DIR) / 4u, (GPIO_DR8R - GPIO_DIR) / 4u,  (GPIO_ODR - GPIO_DIR) / 4u,
    (GPIO_PUR - GPIO_DIR) / 4u,  (GPIO_PDR - GPIO_DIR) / 4u,   (GPIO_SLR - GPIO_DIR) / 4u,
    (GPIO_AMSEL - GPIO_DIR) / 4u, (GPIO_DEN - GPIO_DIR) / 4u,
};
inline constexpr unsigned kSteps = sizeof kPinSetup;

// Which registers get the pins set (bit i for entry i; the others get them cleared): DIR for
// an output, AFSEL for a pin a peripheral drives, DR2R and DEN for both. The last entry
// (DEN) is always set, so the mask's top bit ends the walk.
constexpr std::uint32_t setup_mask(bool output) {
  return 1u << (kSteps - 1u) | 1u << 2 | (output ? 1u : 2u);
}
static_assert(setup_mask(true) >> (kSteps - 1u) == 1u && setup_mask(false) >> (kSteps - 1u) == 1u);

void pin_setup(std::uint32_t base, std::uint32_t pins, std::uint32_t set) {
  const std::uint8_t *step = kPinSetup;
  do {
    const Addr reg = base + GPIO_DIR + (std::uint32_t{*step++} << 2);  // words to bytes
    const std::uint32_t ones = 0u - (set & 1u);  // all ones to set the pins, 0 to clear them
    wr32(reg, (rd32(reg) & ~pins) | (ones & pins));
    set >>= 1;
  } while (set != 0u);
}

}  // namespace

extern "C" {

// Output, driven by DATA, 2 mA push-pull.
void GPIOPinTypeGPIOOutput(std::uint32_t ui32Port, std::uint8_t ui8Pins) {
  pin_setup(ui32Port, ui8Pins, setup_mask(true));
}

// Input as far as DATA goes (the peripheral drives the pin), the same pad.
void GPIOPinTypeUART(std::uint32_t ui32Port, std::uint8_t ui8Pins) {
  pin_setup(ui32Port, ui8Pins, setup_mask(false));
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
