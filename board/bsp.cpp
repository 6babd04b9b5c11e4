// Board bring-up: the LED pins. Red, blue and green of the three-colour LED on port F pins
// 1-3, the yellow LED on port D pin 2, all 2 mA push-pull outputs. No level is written:
// the output latches keep their reset value 0, so every LED starts dark.
#include "bsp.h"
#include "periph.h"

extern "C" void init_gpio(void) {
  SysCtlPeripheralEnable(periph::PERIPH_GPIOF);
  SysCtlPeripheralEnable(periph::PERIPH_GPIOD);
  GPIOPinTypeGPIOOutput(periph::GPIO_PORTF_BASE, 0x0Eu);  // pins 1, 2, 3
  GPIOPinTypeGPIOOutput(periph::GPIO_PORTD_BASE, 0x04u);  // pin 2
}
