// The exception vector table and the spurious handler.
//
// g_pfnVectors sits first in flash (section .isr_vector, kept by the link), where the core
// reads it at reset: word 0 is the initial main stack pointer, words 1-127 handler
// addresses. Each interrupt line of the chip has its handler name in the table
// (interrupts.h: GPIOA_Handler ... ), a weak name for App_Spurious_ISR that an image
// overrides by defining a function of that name. Entry 21 (UART0) is the console's handler
// in an image that runs the console (compiled with TEZMO_UART0_HANDLER naming it), else
// UART0_Handler like every other line.
//
// The five fault handlers (NMI, hard, memory-management, bus, usage) live beside the store
// they share (fault_record.cpp): each stores the fault record (fault_record.h), then halts
// in a branch to itself. The spurious handler only halts. Each handler is a function of
// its own, so that the halted program counter tells which exception stopped the system.
// The software trap (CPU_SW_Exception) stores its record through fault_record.cpp as well.
#include <cstdint>

#include "fault_record.h"
#include "interrupts.h"

extern "C" {
extern std::uint32_t __system_stack_top[];
[[noreturn]] void _start(void);
void OS_CPU_PendSVHandler(void);
void OS_CPU_SysTickHandler(void);
#if defined(TEZMO_UART0_HANDLER)
void TEZMO_UART0_HANDLER(void);
#endif

void App_Reset_ISR(void);
void App_NMI_ISR(void);
void App_Fault_ISR(void);
void App_MemFault_ISR(void);
void App_BusFault_ISR(void);
void App_UsageFault_ISR(void);
void App_Spurious_ISR(void);
}

#define TEZMO_HALT_HANDLER(name)                                         \
  extern "C" [[gnu::naked, gnu::noinline, gnu::used]] void name(void) { \
    __asm("b .");                               \
  }

#if defined(TEZMO_RESET_BRANCH)
// Reset: straight into the run-time start-up code, which never comes back. The images'
// start-up code (crt0.cpp) is itself App_Reset_ISR; this branch is for the object module,
// linked with start-up code that only provides _start.
extern "C" [[gnu::naked, gnu::noinline, gnu::used]] void App_Reset_ISR(void) {
  __asm("b _start");
}
#endif

TEZMO_HALT_HANDLER(App_Spurious_ISR)

// Each line's weak name: the spurious handler until the image defines the name.
#define TEZMO_WEAK_HANDLER(name, entry) \
  extern "C" [[gnu::weak, gnu::nothrow, gnu::alias("App_Spurious_ISR")]] void name##_Handler(void);
TEZMO_INT_LINES(TEZMO_WEAK_HANDLER)
#undef TEZMO_WEAK_HANDLER


#if defined(TEZMO_TEST_IMAGE)
// Test images bring their own main and may run without the kernel port: its two handlers
// then default to the spurious handler. A linked port overrides them.
extern "C" [[gnu::weak, gnu::naked, gnu::noinline]] void OS_CPU_PendSVHandler(void) {
  __asm("b App_Spurious_ISR");
}
extern "C" [[gnu::weak, gnu::naked, gnu::noinline]] void OS_CPU_SysTickHandler(void) {
  __asm("b App_Spurious_ISR");
}
#endif

#if defined(TEZMO_UART0_CONSOLE)
// Entry 21 is the console's handler: the link layout refuses an image that configures the
// console without this mark (its receive interrupt would stop in App_Spurious_ISR).
asm(".global __tezmo_uart0_console\n.set __tezmo_uart0_console, 1");
#endif

namespace {
using Handler = void (*)(void);

inline constexpr unsigned kEntries = 128;
inline constexpr unsigned kUart0Entry = INT_UART0;

#if defined(TEZMO_UART0_HANDLER)
inline constexpr Handler kUart0 = TEZMO_UART0_HANDLER;
#else
inline constexpr Handler kUart0 = UART0_Handler;
#endif

// Every entry from 2 on, by entry number; entry 0 (the stack) and 1 (reset) are set below.
constexpr Handler handler_for(unsigned entry) {
  switch (entry) {
    case 2: return App_NMI_ISR;
    case 3: return App_Fault_ISR;
    case 4: return App_MemFault_ISR;
    case 5: return App_BusFault_ISR;
    case 6: return App_UsageFault_ISR;
    case 14: return OS_CPU_PendSVHandler;
    case 15: return OS_CPU_SysTickHandler;
#define TEZMO_LINE_CASE(name, entry) \
    case entry: return entry == kUart0Entry ? kUart0 : name##_Handler;
    TEZMO_INT_LINES(TEZMO_LINE_CASE)
#undef TEZMO_LINE_CASE
    default: return App_Spurious_ISR;  // reserved entries and lines, SVCall, debug monitor
  }
}
}  // namespace

// Addresses are link-time constants; GCC emits the table as plain relocated words in flash.
#define H(n) reinterpret_cast<std::uintptr_t>(handler_for(n))
#define H8(n) H(n), H(n + 1), H(n + 2), H(n + 3), H(n + 4), H(n + 5), H(n + 6), H(n + 7)
#define H32(n) H8(n), H8(n + 8), H8(n + 16), H8(n + 24)

extern "C" [[gnu::section(".isr_vector"), gnu::used]]
const std::uintptr_t g_pfnVectors[kEntries] = {
    reinterpret_cast<std::uintptr_t>(__system_stack_top),
    reinterpret_cast<std::uintptr_t>(App_Reset_ISR),
    H(2), H(3), H(4), H(5), H(6), H(7), H(8), H(9), H(10), H(11), H(12), H(13), H(14), H(15),
    H8(16), H8(24), H32(32), H32(64), H32(96),
};
static_assert(sizeof(g_pfnVectors) == 512);

#undef H32
#undef H8
#undef H
