// The simulated processor core of the host build: the interrupt mask, the exception nesting
// and the pending PendSV. The CPU layer's host primitives and the host port share it, as
// the two share PRIMASK on the chip.
#pragma once

#include <cstdint>

namespace sim_cpu {

inline std::uint32_t primask = 0;        // 1: configurable interrupts masked
inline unsigned      handler_depth = 0;  // > 0 while a simulated exception handler runs
inline bool          pendsv_pending = false;

// Called when a pending PendSV can be taken (mask clear, no handler active). The host port
// installs its switch here; null means no switch is simulated (library-only tests).
inline void (*pendsv_take)() = nullptr;

// Called when interrupts are unmasked outside any handler: takes the interrupts held while
// masked, then a pending PendSV, in that order (PendSV is the least urgent). The host port
// installs it; null means only a pending PendSV is looked at.
inline void (*unmask_take)() = nullptr;

// Called by CPU_WaitForInt, where the core would sleep until an interrupt is pending: a
// test's stand-in for what arrives meanwhile (e.g. the next octet on a UART, raised with
// host_isr). Null: nothing arrives, the sleep ends at once.
inline void (*wait_for_int)() = nullptr;

// Takes a pending PendSV if nothing holds it off, as the core would right after the
// instruction that pends it or unmasks interrupts.
inline void poll_pendsv() {
  if (pendsv_pending && primask == 0 && handler_depth == 0 && pendsv_take != nullptr) {
    pendsv_take();
  }
}

inline void set_primask(std::uint32_t v) {
  primask = v & 1u;
  if (primask == 0 && handler_depth == 0 && unmask_take != nullptr) {
    unmask_take();
    return;
  }
  poll_pendsv();
}

inline void pend_pendsv() {
  pendsv_pending = true;
  poll_pendsv();
}

}  // namespace sim_cpu
