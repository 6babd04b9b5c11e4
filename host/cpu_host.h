// Host build only: observing the CPU layer's trap. On the board CPU_SW_Exception stops the
// system in an endless loop; on the host it calls the installed trap handler, and when there
// is none (or the handler returns) it prints a message and aborts. Tests catch a trap with
// cpu_host::traps(), which runs a callable and reports whether it ended in the trap:
//
//   EXPECT_TRUE(cpu_host::traps([] { Mem_HeapAlloc(16, 4, nullptr, nullptr); }));
//
// The callable is left by longjmp at the trap, so it must own no objects with destructors
// that matter; the simulated interrupt mask is put back to its value at the call, and the
// value it had at the trap is kept in cpu_host::last_trap_primask().
#pragma once

#include <csetjmp>
#include <cstdint>

namespace cpu_host {

using TrapHandler = void (*)(void);  // must not return (longjmp out of it)

// Installs h (null: the default print-and-abort); returns the previous handler.
TrapHandler set_trap_handler(TrapHandler h);
unsigned trap_count();                 // CPU_SW_Exception calls since start
std::uint32_t last_trap_primask();     // simulated PRIMASK at the last trap
[[noreturn]] void trap();              // CPU_SW_Exception's host body

// Implementation of traps(): a stack of jump buffers, innermost first.
struct TrapScope {
  std::jmp_buf env;
  TrapScope *outer;
  std::uint32_t primask;
  TrapScope();
  ~TrapScope();
  TrapScope(const TrapScope &) = delete;
  TrapScope &operator=(const TrapScope &) = delete;
  void restore_after_trap();
};

// Runs f(); true if it ended in CPU_SW_Exception, false if it returned normally.
template <class F>
bool traps(F &&f) {
  TrapScope scope;
  if (setjmp(scope.env) == 0) {
    f();
    return false;
  }
  scope.restore_after_trap();
  return true;
}

}  // namespace cpu_host
