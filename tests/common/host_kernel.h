// Pieces shared by the kernel test fixtures on the host port: an interrupt that brackets its
// work as a kernel-aware handler does, and the end of a task that must not return.
#pragma once

#include "os_kernel.h"
#include "port_host.h"

namespace host_kernel {

// Runs fn now as the body of a kernel-aware interrupt handler (OSIntEnter ... OSIntExit).
inline void isr(void (*fn)()) {
  host_isr(
      [](void *arg) {
        OSIntEnter();
        reinterpret_cast<void (*)()>(arg)();
        OSIntExit();
      },
      reinterpret_cast<void *>(fn));
}

// The calling task suspends itself for good.
[[noreturn]] inline void park() {
  for (;;) {
    (void)OSTaskSuspend(OS_PRIO_CALLER);
  }
}

}  // namespace host_kernel
