// The console line application: one task that sleeps on console input, reads a line,
// writes it back with its length, and reminds the user after 30 s of silence.
#pragma once

#include "os.h"

inline constexpr INT8U  CHROMA_TASK_PRIO     = 15u;
inline constexpr INT32U CHROMA_STK_SIZE      = 128u;     // OS_STK entries
inline constexpr INT32U CHROMA_LINE_SIZE     = 40u;      // line buffer: 39 characters and a NUL
inline constexpr INT32U CHROMA_PEND_TIMEOUT  = 30000u;   // ticks: 30 s at 1000 Hz
inline constexpr std::uint32_t CHROMA_BAUD   = 115200u;

static_assert(CHROMA_PEND_TIMEOUT == 30u * OS_CONF_TICK_HZ);

extern "C" {
// Start routine, called by main after OSInit and before OSStart: brings up UART0 and the
// console (echo off) and creates chroma_task. A refused task create halts here.
void init_chroma(void);

// The console task (priority 15); params is unused. Never returns.
[[noreturn]] void chroma_task(void *params);
}
