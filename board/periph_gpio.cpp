// GPIO: LED outputs, UART pins and pin-function selection.
#include "periph.h"
#include "periph_regs.h"

using namespace periph::reg;
using cpu_reg::modify32;

namespace {

// 2 mA drive, push-pull, no pull resistors, no slew-rate control, digital enabled.
void pad_2ma_push_pull(std::uint32_t base, std::uint32_t pins) {
  modify32(base + GPIO_DR2R, 0u, pins);
  modify32(base + GPIO_DR4R, pins, 0u);
  modify32(base + GPIO_DR8R, pins, 0u);
  modify32(base + GPIO_ODR, pins, 0u);
  modify32(base + GPIO_PUR, pins, 0u);
  modify32(base + GPIO_PDR, pins, 0u);
  modify32(base + GPIO_SLR, pins, 0u);
  modify32(base + GPIO_AMSEL, pins, 0u);
  modify32(base + GPIO_DEN, 0u, pins);
}

}  // namespace

extern "C" {

void GPIOPinTypeGPIOOutput(std::uint32_t ui32Port, std::uint8_t ui8Pins) {
  const std::uint32_t pins = ui8Pins;
  modify32(ui32Port + GPIO_DIR, 0u, pins);    // output
  modify32(ui32Port + GPIO_AFSEL, pins, 0u);  // driven by DATA, not by a peripheral
  pad_2ma_push_pull(ui32Port, pins);
}

void GPIOPinTypeUART(std::uint32_t ui32Port, std::uint8_t ui8Pins) {
  const std::uint32_t pins = ui8Pins;
  modify32(ui32Port + GPIO_DIR, pins, 0u);
  modify32(ui32Port + GPIO_AFSEL, 0u, pins);  // the peripheral drives the pin
  pad_2ma_push_pull(ui32Port, pins);
}

// Code: bits 23:16 port index (A = 0 ... F = 5), 15:8 the bit position of the pin's PCTL
// field, 3:0 the function. A code naming no port of this chip or no field is ignored.
void GPIOPinConfigure(std::uint32_t ui32PinConfig) {
  const std::uint32_t port = (ui32PinConfig >> 16) & 0xFFu;
  const std::uint32_t shift = (ui32PinConfig >> 8) & 0xFFu;
  const std::uint32_t fn = ui32PinConfig & 0xFu;
  if (port >= 6u || shift > 28u || (shift & 3u) != 0u || (ui32PinConfig & 0xFF0000F0u) != 0u) {
    return;
  }
  modify32(GPIO_APB_BASE[port] + GPIO_PCTL, 0xFu << shift, fn << shift);
}

}  // extern "C"
