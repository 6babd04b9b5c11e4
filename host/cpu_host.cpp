// Host forms of the CPU layer's single-instruction primitives, on the simulated core's
// interrupt mask (shared with the host port, as PRIMASK is shared on the chip), and the
// observable trap of CPU_SW_Exception.
#include "cpu.h"
#include "cpu_host.h"
#include "sim_cpu.h"

#include <cstdio>
#include <cstdlib>

extern "C" {

void CPU_IntDis(void) { sim_cpu::set_primask(1u); }
void CPU_IntEn(void) { sim_cpu::set_primask(0u); }

CPU_SR CPU_SR_Save(void) {
  const CPU_SR sr = sim_cpu::primask;
  sim_cpu::set_primask(1u);
  return sr;
}

void CPU_SR_Restore(CPU_SR cpu_sr) { sim_cpu::set_primask(cpu_sr); }

// Nothing to sleep on in the host build: an interrupt "arrives" when a test raises it, or
// from the test's stand-in for the sleep (sim_cpu::wait_for_int).
void CPU_WaitForInt(void) {
  if (sim_cpu::wait_for_int != nullptr) {
    sim_cpu::wait_for_int();
  }
  sim_cpu::poll_pendsv();
}
void CPU_WaitForExcept(void) { sim_cpu::poll_pendsv(); }

CPU_DATA CPU_CntLeadZeros(CPU_DATA val) {
  return val == 0u ? 32u : static_cast<CPU_DATA>(__builtin_clz(val));
}

CPU_DATA CPU_RevBits(CPU_DATA val) {
  CPU_DATA r = 0u;
  for (unsigned i = 0; i < 32; ++i) {
    r = (r << 1) | (val & 1u);
    val >>= 1;
  }
  return r;
}

CPU_DATA CPU_CntTrailZeros(CPU_DATA val) { return CPU_CntLeadZeros(CPU_RevBits(val)); }

}  // extern "C"

namespace cpu_host {
namespace {
TrapHandler g_handler = nullptr;
TrapScope *g_scope = nullptr;
unsigned g_traps = 0;
std::uint32_t g_trap_primask = 0;
}  // namespace

TrapHandler set_trap_handler(TrapHandler h) {
  const TrapHandler old = g_handler;
  g_handler = h;
  return old;
}

unsigned trap_count() { return g_traps; }
std::uint32_t last_trap_primask() { return g_trap_primask; }

TrapScope::TrapScope() : env{}, outer(g_scope), primask(sim_cpu::primask) { g_scope = this; }
TrapScope::~TrapScope() { g_scope = outer; }
void TrapScope::restore_after_trap() { sim_cpu::primask = primask; }

void trap() {
  ++g_traps;
  g_trap_primask = sim_cpu::primask;
  if (g_scope != nullptr) {
    std::longjmp(g_scope->env, 1);
  }
  if (g_handler != nullptr) {
    g_handler();
  }
  std::fputs("CPU_SW_Exception: unrecoverable software fault, stopping\n", stderr);
  std::abort();
}

}  // namespace cpu_host

// The CPU layer's trap on the simulated core.
extern "C" void CPU_SW_Exception(void) { cpu_host::trap(); }
