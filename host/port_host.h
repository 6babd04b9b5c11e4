// The host port: the kernel's context switch, critical sections and first-task start on
// the host, and the interface through which a test drives the kernel. See host/README.md.
//
// Every task runs in a context of its own (its own host stack), one at a time, switched
// only where the chip would take PendSV. The test itself is not a task: while the test
// has control, the kernel is idling (OSTCBCur is the idle task), and what the test does
// stands for what happens while the idle task runs: interrupts (host_tick, host_isr) and
// calls of services that do not wait.
#pragma once

// Puts the whole kernel world back to its reset state: every kernel global zero, no task
// context, the simulated core (mask clear, no handler, no PendSV) and the simulated board
// reset. Call it first in every test (or use host_boot).
void host_reset();

// host_reset() followed by OSInit().
void host_boot();

// OSStart() on a start-up context of its own (the start-up stack is abandoned, as on the
// chip). Returns to the test once every task waits, that is when the idle task runs.
void host_start();

// Delivers n SysTick interrupts, one after the other: each runs OS_CPU_SysTickHandler at
// interrupt level, then the switch it requested is taken and the tasks run until every
// task waits again. From a task, the switch is taken at once in that task.
void host_tick(unsigned n = 1);

// Runs fn at interrupt level (the simulated handler depth is raised around it). fn does
// what the real handler does, e.g. OSIntEnter ... OSSemPost ... OSIntExit. Calls nest:
// fn may call host_isr again, and only the outermost exit takes a pending switch. An
// interrupt raised while interrupts are masked is held and taken when they are unmasked
// (at the next kernel critical-section exit, CPU-layer unmask, or at the start), before
// a pending switch.
void host_isr(void (*fn)());
void host_isr(void (*fn)(void *arg), void *arg);

// Arms one interrupt: fn runs at interrupt level at the n-th point (n >= 1, counted from
// now) where a kernel critical section ends with interrupts unmasked, or where a step that
// works without masking (the exclusive load and store of os_cpu.h) has read its word or is
// about to store it, in whatever context that is. This places an interrupt precisely
// inside a service, e.g. in the window of OSTaskDel. A new call replaces an armed one;
// n = 0 disarms.
void host_isr_at_unmask(unsigned n, void (*fn)(void *arg), void *arg = nullptr);

// Lets the tasks run until every task waits (the idle task is reached), then returns.
// Does nothing before host_start().
void host_run_until_idle();

// Lets the idle task make n rounds of its loop (after any task ready to run), then returns.
void host_idle_loops(unsigned n);

// True when the caller runs in a task context, false in the test's own context.
bool host_in_task();

// Context switches performed since host_reset() (PendSV runs that changed the context).
unsigned long host_switch_count();
