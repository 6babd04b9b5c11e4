// Shared set-up of the kernel-service tests: a fresh kernel on the host port, tasks with
// static stacks, interrupts that bracket their work as kernel-aware handlers do, and the
// application hooks (the tick hook can be observed).
#pragma once

#include <gtest/gtest.h>

#include "host_kernel.h"
#include "os_kernel.h"
#include "port_host.h"

// Resets the kernel world and runs OSInit.
void ks_boot();
// Starts the kernel; returns once every task waits.
void ks_start();
// Lets the tasks run until every task waits.
void ks_run();
// n clock ticks, each followed by whatever the tasks do.
void ks_tick(unsigned n = 1);
// fn as the body of a kernel-aware interrupt handler (OSIntEnter ... OSIntExit).
inline void ks_isr(void (*fn)()) { host_kernel::isr(fn); }
// Creates a task with a stack of its own, checked and cleared. Before the start it is
// only made ready; after it the new task runs at once if it is the more urgent one.
void ks_task(INT8U prio, void (*task)(void *), void *arg = nullptr);
// Ends a task function without returning: the task suspends itself for good.
[[noreturn]] inline void ks_park() { host_kernel::park(); }

// Calls of App_TimeTickHook since ks_boot.
extern unsigned ks_tick_hook_calls;

struct KernelTest : ::testing::Test {
  void SetUp() override { ks_boot(); }
};
