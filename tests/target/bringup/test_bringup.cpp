// Board bring-up on the emulated chip: main's board steps (80 MHz clock, interrupts
// masked, LED pins), UART0 set up as the console does, and SysTick routed through the RAM
// copy of the vector table to a handler of this test, with real interrupts taken.
#include "bsp.h"
#include "cpu.h"
#include "cpu_reg.h"
#include "periph.h"
#include "tt.h"

using cpu_reg::rd32;

extern "C" {
extern const std::uintptr_t g_pfnVectors[128];
extern std::uintptr_t g_pfnRAMVectors[128];
}

namespace {
constexpr std::uint32_t kVTOR = 0xE000ED08u, kSTCTRL = 0xE000E010u, kSTRELOAD = 0xE000E014u;
constexpr std::uint32_t kPortF = 0x40025000u, kPortD = 0x40007000u, kPortA = 0x40004000u;
constexpr std::uint32_t kUart0 = 0x4000C000u;

volatile unsigned g_ticks = 0;
volatile std::uint32_t g_ipsr = 0;

void tick_handler() {
  std::uint32_t ipsr;
  __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
  g_ipsr = ipsr;
  g_ticks = g_ticks + 1;
}

std::uint32_t primask() {
  std::uint32_t v;
  __asm volatile("mrs %0, primask" : "=r"(v));
  return v;
}

void check_led_pins(std::uint32_t base, std::uint32_t pins) {
  TT_CHECK_EQ(rd32(base + 0x400) & pins, pins);     // DIR: outputs
  TT_CHECK_EQ(rd32(base + 0x420) & pins, 0u);       // AFSEL clear
  TT_CHECK_EQ(rd32(base + 0x500) & pins, pins);     // 2 mA
  TT_CHECK_EQ(rd32(base + 0x50C) & pins, 0u);       // push-pull
  TT_CHECK_EQ(rd32(base + 0x51C) & pins, pins);     // digital enabled
  TT_CHECK_EQ(rd32(base + (pins << 2)), 0u);        // level 0 through the masked DATA
}
}  // namespace

int main() {
  // main's board steps.
  TT_CHECK_EQ(primask(), 0u);  // not masked at entry to main
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
  CPU_IntDis();
  TT_CHECK_EQ(primask(), 1u);
  TT_CHECK_EQ(SysCtlClockGet(), 80000000u);
  init_gpio();
  check_led_pins(kPortF, 0x0Eu);
  check_led_pins(kPortD, 0x04u);

  // UART0 as the console application sets it up.
  TT_CHECK(SysCtlPeripheralPresent(periph::PERIPH_UART0));
  TT_CHECK(SysCtlPeripheralPresent(periph::PERIPH_GPIOF));
  SysCtlPeripheralEnable(periph::PERIPH_GPIOA);
  SysCtlPeripheralEnable(periph::PERIPH_UART0);
  SysCtlDelay(3);
  GPIOPinConfigure(periph::GPIO_PA0_U0RX);
  GPIOPinConfigure(periph::GPIO_PA1_U0TX);
  GPIOPinTypeUART(kPortA, 0x03u);
  TT_CHECK_EQ(rd32(kPortA + 0x420) & 3u, 3u);
  TT_CHECK_EQ(rd32(kPortA + 0x51C) & 3u, 3u);
  UARTClockSourceSet(kUart0, periph::UART_CLOCK_SYSTEM);
  UARTConfigSetExpClk(kUart0, SysCtlClockGet(), 115200u, periph::UART_CONFIG_8N1);
  UARTFIFOLevelSet(kUart0, 0u, 0u);
  UARTEnable(kUart0);
  TT_CHECK_EQ(rd32(kUart0 + 0x024), 43u);  // IBRD
  TT_CHECK_EQ(rd32(kUart0 + 0x028), 26u);  // FBRD
  TT_CHECK_EQ(rd32(kUart0 + 0x02C), 0x70u);  // LCRH: 8 bits, FIFOs on
  TT_CHECK_EQ(rd32(kUart0 + 0x030) & 0x301u, 0x301u);  // UARTEN, TXE, RXE
  for (const char *p = "tezmo bring-up: UART0 115200 8N1\r\n"; *p != '\0'; ++p) {
    unsigned spins = 0;
    while (!UARTCharPutNonBlocking(kUart0, static_cast<unsigned char>(*p)) && ++spins < 100000u) {
    }
  }

  // SysTick through the RAM copy of the vector table.
  TT_CHECK_EQ(rd32(kVTOR), 0u);
  SysTickIntRegister(tick_handler);
  TT_CHECK_EQ(rd32(kVTOR), reinterpret_cast<std::uintptr_t>(g_pfnRAMVectors));
  TT_CHECK_EQ(reinterpret_cast<std::uintptr_t>(g_pfnRAMVectors) % 1024u, 0u);
  TT_CHECK_EQ(g_pfnRAMVectors[15], reinterpret_cast<std::uintptr_t>(tick_handler));
  unsigned same = 0;
  for (unsigned i = 0; i < 128; ++i) {
    same += (i == 15 || g_pfnRAMVectors[i] == g_pfnVectors[i]) ? 1u : 0u;
  }
  TT_CHECK_EQ(same, 128u);  // every other entry copied from flash
  TT_CHECK_EQ(rd32(kSTCTRL) & 2u, 2u);  // INTEN
  SysTickIntRegister(tick_handler);     // a second call keeps the table where it is
  TT_CHECK_EQ(rd32(kVTOR), reinterpret_cast<std::uintptr_t>(g_pfnRAMVectors));

  SysTickPeriodSet(SysCtlClockGet() / 1000u);
  TT_CHECK_EQ(rd32(kSTRELOAD), 79999u);
  SysTickEnable();
  TT_CHECK_EQ(rd32(kSTCTRL) & 7u, 7u);

  // Masked: no tick is taken however long we wait.
  SysCtlDelay(100000u);  // 300000 cycles, several tick periods
  TT_CHECK_EQ(g_ticks, 0u);
  CPU_IntEn();
  for (unsigned spins = 0; g_ticks < 3u && spins < 5000000u; ++spins) {
    __asm volatile("" ::: "memory");
  }
  CPU_IntDis();
  TT_CHECK(g_ticks >= 3u);
  TT_CHECK_EQ(g_ipsr, 15u);  // taken as the SysTick exception

  // IntMasterDisable reports whether interrupts were already masked.
  TT_CHECK(IntMasterDisable());
  IntMasterEnable();
  TT_CHECK(!IntMasterDisable());
  tt::finish();
}
