// LED blinker: three tasks of one function, each driven by a constant record.
#include "blinker.h"

#include "cpu_reg.h"

namespace {

constexpr std::uint32_t BLINK_STK_SIZE = 128u;

// Milliseconds to ticks without overflow: whole seconds and the remainder are converted
// separately, so every delay up to 2^32 - 1 ms comes out exact at 1000 ticks per second
// (ms x ticks-per-second in one 32-bit product would wrap above 4294967 ms).
static_assert(OS_CONF_TICK_HZ <= 1000u, "whole seconds x ticks per second must fit in 32 bits");
constexpr INT32U ms_to_ticks(std::uint32_t ms) {
  return ms / 1000u * OS_CONF_TICK_HZ + ms % 1000u * OS_CONF_TICK_HZ / 1000u;
}

// Half of the blink period, in ticks; 0 for a frequency that cannot be blinked (0 mHz, or
// above 500000 mHz, where half a period is shorter than a tick).
constexpr INT32U half_period_ticks(std::uint32_t freq_mhz) {
  return freq_mhz == 0u ? 0u : ms_to_ticks(1000000u / freq_mhz / 2u);
}

static_assert(ms_to_ticks(0u) == 0u && ms_to_ticks(500u) == 500u);
static_assert(ms_to_ticks(4294968u) == 4294968u && ms_to_ticks(0xFFFFFFFFu) == 0xFFFFFFFFu);
static_assert(half_period_ticks(1000u) == 500u && half_period_ticks(2000u) == 250u);
static_assert(half_period_ticks(3000u) == 166u && half_period_ticks(500000u) == 1u);
static_assert(half_period_ticks(0u) == 0u && half_period_ticks(500001u) == 0u);

struct blink_output {
  std::uint32_t reg;  // masked data register
  std::uint32_t pin;  // the task's pin within it
};

// The output for an LED; reg 0 for a value outside the enumeration.
constexpr blink_output blink_output_of(led_t led) {
  switch (led) {
    case RED_LED:    return {BLINK_PORTF_LEDS_DATA, 0x02u};
    case GREEN_LED:  return {BLINK_PORTF_LEDS_DATA, 0x08u};
    case BLUE_LED:   return {BLINK_PORTF_LEDS_DATA, 0x04u};
    case YELLOW_LED: return {BLINK_PORTD_LED_DATA, 0x04u};
  }
  return {0u, 0u};
}

constexpr bool blink_record_ok(const led_data_t &r) {
  return blink_output_of(r.led_position).reg != 0u && half_period_ticks(r.blink_freq) != 0u;
}

// The records and their stacks. The names are kept as link symbols for the debugger.
constexpr led_data_t blue_config asm("blue_config")     = {18u, BLUE_LED, 0u, 1000u};
constexpr led_data_t red_config asm("red_config")       = {19u, RED_LED, 500u, 1000u};
constexpr led_data_t yellow_config asm("yellow_config") = {14u, YELLOW_LED, 0u, 2000u};
OS_STK blue_task_stk[BLINK_STK_SIZE] asm("blue_task_stk");
OS_STK red_task_stk[BLINK_STK_SIZE] asm("red_task_stk");
OS_STK yellow_task_stk[BLINK_STK_SIZE] asm("yellow_task_stk");

static_assert(blink_record_ok(blue_config) && blink_record_ok(red_config) &&
              blink_record_ok(yellow_config));
static_assert(blue_config.prio != red_config.prio && blue_config.prio != yellow_config.prio &&
              red_config.prio != yellow_config.prio);
static_assert(blue_config.prio < OS_CONF_TMR_PRIO && red_config.prio < OS_CONF_TMR_PRIO &&
              yellow_config.prio < OS_CONF_TMR_PRIO);

// A refused record: the task suspends itself for good. Suspension by the record's priority
// (the task's own) switches away at once; the loop only guards against a return.
[[noreturn]] void blink_park(INT8U prio) {
  (void)OSTaskSuspend(prio);
  for (;;) {
    (void)OSTaskSuspend(OS_PRIO_CALLER);
  }
}

}  // namespace

extern "C" void start_blinking(void) {
  // Each failed create stops in a loop of its own, so the halted program counter tells
  // which one failed. Interrupts are still masked here: the board simply stays put.
  if (OSTaskCreate(blink_task, const_cast<led_data_t *>(&blue_config),
                   &blue_task_stk[BLINK_STK_SIZE - 1u], blue_config.prio) != OS_E_NONE) {
    for (;;) {
      asm volatile("" ::"i"(1) : "memory");
    }
  }
  if (OSTaskCreate(blink_task, const_cast<led_data_t *>(&red_config),
                   &red_task_stk[BLINK_STK_SIZE - 1u], red_config.prio) != OS_E_NONE) {
    for (;;) {
      asm volatile("" ::"i"(2) : "memory");
    }
  }
  if (OSTaskCreate(blink_task, const_cast<led_data_t *>(&yellow_config),
                   &yellow_task_stk[BLINK_STK_SIZE - 1u], yellow_config.prio) != OS_E_NONE) {
    for (;;) {
      asm volatile("" ::"i"(3) : "memory");
    }
  }
}

extern "C" void blink_task(void *parms) {
  const auto &rec = *static_cast<const led_data_t *>(parms);
  const led_t led = rec.led_position;
  const std::uint32_t start_delay = rec.start_delay;
  const std::uint32_t blink_freq = rec.blink_freq;

  const blink_output out = blink_output_of(led);
  const INT32U half = half_period_ticks(blink_freq);
  if (out.reg == 0u || half == 0u) {
    blink_park(rec.prio);
  }

  OSTimeDly(ms_to_ticks(start_delay));

  // On port F this also drives the other two LED pins low.
  cpu_reg::wr32(out.reg, out.pin);

  for (;;) {
    OSTimeDly(half);
    // Two port F blinkers share the register: the read-modify-write is one critical
    // section so that neither can lose the other's toggle.
    OS_CriticalSection cs;
    cpu_reg::wr32(out.reg, cpu_reg::rd32(out.reg) ^ out.pin);
  }
}
