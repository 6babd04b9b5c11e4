// Kernel build-time configuration: priorities, pool sizes and timing. The same in every
// image; there is no run-time configuration.
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <assert.h>  // static_assert
#endif

// Priorities: 0 (most urgent) .. OS_CONF_LOWEST_PRIO, one task per level.
#ifdef __cplusplus
inline constexpr uint8_t OS_CONF_LOWEST_PRIO = 63u;
inline constexpr uint8_t OS_CONF_IDLE_PRIO   = 63u;  // idle task
inline constexpr uint8_t OS_CONF_STAT_PRIO   = 62u;  // statistics task
inline constexpr uint8_t OS_CONF_TMR_PRIO    = 61u;  // timer task
#else
#define OS_CONF_LOWEST_PRIO ((uint8_t)63u)
#define OS_CONF_IDLE_PRIO   ((uint8_t)63u)
#define OS_CONF_STAT_PRIO   ((uint8_t)62u)
#define OS_CONF_TMR_PRIO    ((uint8_t)61u)
#endif

// Sizes of the static object pools.
#ifdef __cplusplus
inline constexpr uint16_t OS_CONF_TCB_POOL   = 22u;  // idle, statistics, timer + 19 application tasks
inline constexpr uint16_t OS_CONF_EVENT_POOL = 10u;
inline constexpr uint16_t OS_CONF_FLAG_POOL  = 5u;
inline constexpr uint16_t OS_CONF_Q_POOL     = 4u;
inline constexpr uint16_t OS_CONF_MEM_POOL   = 5u;
inline constexpr uint16_t OS_CONF_TMR_POOL   = 16u;
inline constexpr uint16_t OS_CONF_TMR_SPOKES = 8u;
#else
#define OS_CONF_TCB_POOL   ((uint16_t)22u)
#define OS_CONF_EVENT_POOL ((uint16_t)10u)
#define OS_CONF_FLAG_POOL  ((uint16_t)5u)
#define OS_CONF_Q_POOL     ((uint16_t)4u)
#define OS_CONF_MEM_POOL   ((uint16_t)5u)
#define OS_CONF_TMR_POOL   ((uint16_t)16u)
#define OS_CONF_TMR_SPOKES ((uint16_t)8u)
#endif

// Timing and stacks.
#ifdef __cplusplus
inline constexpr uint32_t OS_CONF_TICK_HZ        = 1000u;  // clock ticks per second
inline constexpr uint32_t OS_CONF_SYS_STK_SIZE   = 128u;   // OS_STK entries of each kernel task's stack
inline constexpr uint8_t  OS_CONF_TASK_REG_SLOTS = 1u;     // entries of OSTCBRegTbl
#else
#define OS_CONF_TICK_HZ        ((uint32_t)1000u)
#define OS_CONF_SYS_STK_SIZE   ((uint32_t)128u)
#define OS_CONF_TASK_REG_SLOTS ((uint8_t)1u)
#endif

static_assert(OS_CONF_IDLE_PRIO == OS_CONF_LOWEST_PRIO, "the idle task holds the lowest priority");
static_assert(OS_CONF_STAT_PRIO < OS_CONF_IDLE_PRIO && OS_CONF_TMR_PRIO < OS_CONF_STAT_PRIO,
              "timer, statistics and idle task in that order of urgency");
static_assert(OS_CONF_LOWEST_PRIO <= 63u, "the ready bitmap holds 64 priorities");
static_assert(OS_CONF_TCB_POOL >= 3u && OS_CONF_TCB_POOL <= 64u,
              "the kernel's three tasks, at most one task per priority");
static_assert(OS_CONF_EVENT_POOL >= 2u, "the timer module takes two event blocks");
