// Core peripherals: SysTick and registered handlers routed through the RAM vector table,
// period, NVIC lines and their priorities, the processor interrupt mask.
#include "board_fixture.h"
#include "sim_cpu.h"

extern "C" std::uintptr_t g_pfnRAMVectors[128];

namespace {
using namespace board_test;

using Core = BoardTest;

constexpr std::uint32_t kSTCTRL = 0xE000E010u, kSTRELOAD = 0xE000E014u, kVTOR = 0xE000ED08u;
constexpr std::uint32_t kSTCURRENT = 0xE000E018u;
constexpr std::uint32_t kEN0 = 0xE000E100u, kEN1 = 0xE000E104u, kSHCSR = 0xE000ED24u;

void handler_a() {}
void handler_b() {}

// The table in use is copied whole into RAM (here the simulated flash table at 0, with a
// few entries set), then VTOR points at the copy and entry 15 is the handler.
TEST_F(Core, SysTickIntRegisterMovesTableAndRoutesEntry15) {
  sim::set_reg(0x0u, 0x20000100u);  // initial stack pointer
  sim::set_reg(0x4u, 0x00000401u);  // reset
  sim::set_reg(4u * 21u, 0x00000601u);
  sim::set_reg(4u * 127u, 0x00000701u);
  SysTickIntRegister(handler_a);
  EXPECT_EQ(g_pfnRAMVectors[0], 0x20000100u);
  EXPECT_EQ(g_pfnRAMVectors[1], 0x00000401u);
  EXPECT_EQ(g_pfnRAMVectors[21], 0x00000601u);
  EXPECT_EQ(g_pfnRAMVectors[127], 0x00000701u);
  EXPECT_EQ(g_pfnRAMVectors[2], 0u);
  EXPECT_EQ(sim::reg(kVTOR),
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(g_pfnRAMVectors)));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_pfnRAMVectors) % 1024u, 0u);
  EXPECT_EQ(g_pfnRAMVectors[15], reinterpret_cast<std::uintptr_t>(handler_a));
  EXPECT_EQ(sim::reg(kSTCTRL) & 2u, 2u);  // INTEN
  EXPECT_EQ(sim::reg(kSTCTRL) & 1u, 0u);  // not started
  writes.clear();
  SysTickIntRegister(handler_b);  // later calls only replace the entry
  EXPECT_EQ(find_write(kVTOR), -1);
  EXPECT_EQ(g_pfnRAMVectors[15], reinterpret_cast<std::uintptr_t>(handler_b));
}

// IntRegister moves the table the same way, and the tick's registration afterwards keeps
// the entry; IntUnregister puts back the entry of the table at reset; the stack pointer,
// reset and numbers beyond the table are not handler entries.
TEST_F(Core, IntRegisterPlacesAndRestoresAnEntry) {
  sim::set_reg(4u * 35u, 0x00000801u);  // a handler by name in the flash table
  IntRegister(35u, handler_a);
  EXPECT_EQ(sim::reg(kVTOR),
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(g_pfnRAMVectors)));
  EXPECT_EQ(g_pfnRAMVectors[35], reinterpret_cast<std::uintptr_t>(handler_a));
  SysTickIntRegister(handler_b);
  EXPECT_EQ(g_pfnRAMVectors[35], reinterpret_cast<std::uintptr_t>(handler_a));
  for (const std::uint32_t n : {0u, 1u, 128u, 0xFFFFFFFFu}) {
    IntRegister(n, handler_b);
    IntUnregister(n);
  }
  EXPECT_EQ(g_pfnRAMVectors[0], 0u);
  EXPECT_EQ(g_pfnRAMVectors[1], 0u);
  IntUnregister(35u);
  EXPECT_EQ(g_pfnRAMVectors[35], 0x00000801u);
  EXPECT_EQ(sim_cpu::primask, 0u);  // the masked copy left interrupts as they were
}

TEST_F(Core, IntPrioritySetWritesTheLinesByte) {
  IntPrioritySet(35u, 0x40u);  // line 19
  EXPECT_EQ(sim::reg(0xE000E410u) >> 24, 0x40u);
  writes.clear();
  IntPrioritySet(15u, 0x20u);   // the kernel's own exceptions are not lines: ignored
  IntPrioritySet(128u, 0x20u);
  EXPECT_TRUE(writes.empty());
}

TEST_F(Core, PeriodAndEnable) {
  SysTickPeriodSet(80000u);
  EXPECT_EQ(sim::reg(kSTRELOAD), 79999u);
  SysTickPeriodSet(1u);
  EXPECT_EQ(sim::reg(kSTRELOAD), 0u);
  SysTickPeriodSet(1u << 24);
  EXPECT_EQ(sim::reg(kSTRELOAD), 0xFFFFFFu);
  SysTickPeriodSet(0u);                 // refused
  EXPECT_EQ(sim::reg(kSTRELOAD), 0xFFFFFFu);
  SysTickPeriodSet(0x7FFFFFFFu);        // clamped to the 24-bit counter
  EXPECT_EQ(sim::reg(kSTRELOAD), 0xFFFFFFu);
  sim::set_reg(kSTCURRENT, 0x123456u);  // unknown at reset on the chip
  writes.clear();
  SysTickEnable();
  EXPECT_EQ(sim::reg(kSTCTRL) & 5u, 5u);  // ENABLE, system clock
  EXPECT_EQ(sim::reg(kSTCURRENT), 0u);
  const long clear = find_write(kSTCURRENT);
  EXPECT_GE(clear, 0);
  EXPECT_LT(clear, find_write(kSTCTRL));  // cleared before the counter runs
  writes.clear();
  SysTickEnable();  // already running: the period under way is not cut short
  EXPECT_EQ(find_write(kSTCURRENT), -1);
}

TEST_F(Core, NvicLinesByVectorEntry) {
  IntEnable(INT_UART0);
  EXPECT_EQ(sim::reg(kEN0), 1u << 5);
  EXPECT_TRUE(sim::nvic_enabled(5));
  IntEnable(INT_UART2);
  EXPECT_EQ(sim::reg(kEN1), 1u << 1);
  IntEnable(INT_UART1);
  EXPECT_EQ(sim::reg(kEN0), (1u << 5) | (1u << 6));
  IntDisable(INT_UART0);
  EXPECT_EQ(sim::reg(kEN0), 1u << 6);
  EXPECT_FALSE(sim::nvic_enabled(5));
  writes.clear();
  IntEnable(128u);  // beyond the vector table: ignored
  IntEnable(200u);
  IntEnable(0u);
  EXPECT_TRUE(writes.empty());
  IntEnable(5u);  // bus fault
  EXPECT_EQ(sim::reg(kSHCSR), 1u << 17);
  IntDisable(5u);
  EXPECT_EQ(sim::reg(kSHCSR), 0u);
  IntEnable(15u);  // SysTick
  EXPECT_EQ(sim::reg(kSTCTRL) & 2u, 2u);
}

TEST_F(Core, MasterDisableReportsEarlierMask) {
  EXPECT_FALSE(IntMasterDisable());
  EXPECT_EQ(sim_cpu::primask, 1u);
  EXPECT_TRUE(IntMasterDisable());
  IntMasterEnable();
  EXPECT_EQ(sim_cpu::primask, 0u);
}

TEST_F(Core, UartInterruptPendingNeedsSourceLineAndMask) {
  SysCtlPeripheralEnable(periph::PERIPH_UART0);
  UARTIntEnable(periph::UART0_BASE, periph::UART_INT_RX);
  ASSERT_TRUE(sim::uart_rx_push(0, 'k'));
  EXPECT_FALSE(sim::uart_irq_pending(0));  // line off
  IntEnable(INT_UART0);
  EXPECT_TRUE(sim::uart_irq_pending(0));
  (void)IntMasterDisable();
  EXPECT_FALSE(sim::uart_irq_pending(0));  // masked
  IntMasterEnable();
  EXPECT_EQ(UARTCharGetNonBlocking(periph::UART0_BASE), 'k');
  EXPECT_FALSE(sim::uart_irq_pending(0));  // drained: RX status falls
}

}  // namespace
