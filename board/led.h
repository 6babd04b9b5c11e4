// The board's four LEDs by name: switch one on or off, toggle it, read it back. The pins
// are made outputs by init_gpio (main calls it before the application's start routine).
#pragma once

#include "cpu.h"

// Which LED (the values of the blinker's LED_POS_ENUM, so a record's LED can be passed on).
// 8 bits in both languages: C++ gives the enumeration that width, C an 8-bit type.
#ifdef __cplusplus
enum board_led : uint8_t {
#else
typedef uint8_t board_led;
enum {
#endif
  LED_RED    = 0,  // port F pin 1, red element of the three-colour LED
  LED_GREEN  = 1,  // port F pin 3, green element
  LED_BLUE   = 2,  // port F pin 2, blue element
  LED_YELLOW = 3,  // port D pin 2
};

#ifdef __cplusplus
extern "C" {
#endif
// Each call changes only the named LED's pin (one store to its pin's masked data address),
// so tasks and handlers may drive different LEDs without a lock. A value outside the
// enumeration does nothing (led_get: false).
void led_set(board_led led, bool on);
void led_toggle(board_led led);  // read and write in one critical section: no toggle is lost
CPU_NODISCARD bool led_get(board_led led);
#ifdef __cplusplus
}
#endif
