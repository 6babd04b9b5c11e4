// Kernel build-time configuration: priorities, pool sizes and timing. The same in every
// image; there is no run-time configuration.
#pragma once

#include <cstdint>

// Priorities: 0 (most urgent) .. OS_CONF_LOWEST_PRIO, one task per level.
inline constexpr std::uint8_t OS_CONF_LOWEST_PRIO = 63u;
inline constexpr std::uint8_t OS_CONF_IDLE_PRIO   = 63u;  // idle task
inline constexpr std::uint8_t OS_CONF_STAT_PRIO   = 62u;  // statistics task
inline constexpr std::uint8_t OS_CONF_TMR_PRIO    = 61u;  // timer task

// Sizes of the static object pools.
inline constexpr std::uint16_t OS_CONF_TCB_POOL   = 22u;  // idle, statistics, timer + 19 application tasks
inline constexpr std::uint16_t OS_CONF_EVENT_POOL = 10u;
inline constexpr std::uint16_t OS_CONF_FLAG_POOL  = 5u;
inline constexpr std::uint16_t OS_CONF_Q_POOL     = 4u;
inline constexpr std::uint16_t OS_CONF_MEM_POOL   = 5u;
inline constexpr std::uint16_t OS_CONF_TMR_POOL   = 16u;
inline constexpr std::uint16_t OS_CONF_TMR_SPOKES = 8u;

// Timing and stacks.
inline constexpr std::uint32_t OS_CONF_TICK_HZ        = 1000u;  // clock ticks per second
inline constexpr std::uint32_t OS_CONF_SYS_STK_SIZE   = 128u;   // OS_STK entries of each kernel task's stack
inline constexpr std::uint8_t  OS_CONF_TASK_REG_SLOTS = 1u;     // entries of OSTCBRegTbl

static_assert(OS_CONF_IDLE_PRIO == OS_CONF_LOWEST_PRIO, "the idle task holds the lowest priority");
static_assert(OS_CONF_STAT_PRIO < OS_CONF_IDLE_PRIO && OS_CONF_TMR_PRIO < OS_CONF_STAT_PRIO);
static_assert(OS_CONF_LOWEST_PRIO <= 63u, "the ready bitmap holds 64 priorities");
static_assert(OS_CONF_TCB_POOL >= 3u && OS_CONF_TCB_POOL <= 64u);
static_assert(OS_CONF_EVENT_POOL >= 2u, "the timer module takes two event blocks");
