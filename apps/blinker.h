// LED blinker: one task function, run once per configuration record. Each record names the
// task's priority, its LED, a start delay and a blink frequency.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os.h"

// Which LED a blinker drives (one byte).
enum LED_POS_ENUM : std::uint8_t {
  RED_LED    = 0,  // port F pin 1
  GREEN_LED  = 1,  // port F pin 3
  BLUE_LED   = 2,  // port F pin 2
  YELLOW_LED = 3,  // port D pin 2
};
typedef LED_POS_ENUM led_t;

// One blinker's configuration.
struct led_blink_s {
  INT8U         prio;          // task priority, given to OSTaskCreate
  led_t         led_position;  // the LED driven
  std::uint32_t start_delay;   // ms from the task's first run to the LED's first switch-on
  std::uint32_t blink_freq;    // mHz: 1000 is one on/off cycle per second; 1..500000
};
typedef led_blink_s led_data_t;

static_assert(sizeof(led_t) == 1);
static_assert(offsetof(led_blink_s, led_position) == 1 && offsetof(led_blink_s, start_delay) == 4 &&
              offsetof(led_blink_s, blink_freq) == 8 && sizeof(led_blink_s) == 12);

// Address-masked data registers of the LED pins: port F pins 1-3 (mask 0x0E) and port D
// pin 2 (mask 0x04). A write changes only the pins of the mask.
inline constexpr std::uint32_t BLINK_PORTF_LEDS_DATA = 0x40025000u + (0x0Eu << 2);
inline constexpr std::uint32_t BLINK_PORTD_LED_DATA  = 0x40007000u + (0x04u << 2);
static_assert(BLINK_PORTF_LEDS_DATA == 0x40025038u && BLINK_PORTD_LED_DATA == 0x40007010u);

extern "C" {
// Creates the three blinker tasks (blue 18, red 19, yellow 14), before OSStart. Returns only
// if all three creates succeed; a failed create halts the board in a loop of its own.
void start_blinking(void);

// The blinker task; `parms` points to its led_blink_s record. A record with an LED outside
// the enumeration, or a frequency of 0 or above 500000 mHz (a half period under one tick),
// suspends its task for good without touching any pin.
[[noreturn]] void blink_task(void *parms);
}
