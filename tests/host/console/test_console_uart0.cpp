// console_init_uart0 on the simulated board: port A pins 0 and 1 handed to UART0, UART0 at
// the baud rate from the 80 MHz system clock, the console working with the echo chosen.
#include "console_fixture.h"

#include "console_uart0.h"
#include "cpu_reg.h"
#include "periph.h"

namespace console_test {
namespace {

constexpr std::uint32_t kPortA = 0x40004000u, kAfsel = 0x420u, kDen = 0x51Cu, kPctl = 0x52Cu;
constexpr std::uint32_t kUart0 = 0x4000C000u, kIbrd = 0x024u, kFbrd = 0x028u, kLcrh = 0x02Cu,
                        kCtl = 0x030u;

class ConsoleUart0 : public Console {
protected:
  void SetUp() override {
    Console::SetUp();
    SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
  }
};

TEST_F(ConsoleUart0, BringsUpPinsAndUartAtTheBaudRate) {
  struct Case {
    std::uint32_t baud, ibrd, fbrd;
  };
  // 80 MHz / (16 x baud): integer part, fraction x 64 rounded.
  for (const Case c : {Case{115200u, 43u, 26u}, Case{9600u, 520u, 53u}}) {
    SCOPED_TRACE(c.baud);
    Console::SetUp();
    SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
    console_init_uart0(c.baud, false);
    EXPECT_EQ(cpu_reg::rd32(kPortA + kAfsel) & 0x03u, 0x03u);
    EXPECT_EQ(cpu_reg::rd32(kPortA + kDen) & 0x03u, 0x03u);
    EXPECT_EQ(cpu_reg::rd32(kPortA + kPctl) & 0xFFu, 0x11u);  // function 1 on pins 0 and 1
    EXPECT_EQ(cpu_reg::rd32(kUart0 + kIbrd), c.ibrd);
    EXPECT_EQ(cpu_reg::rd32(kUart0 + kFbrd), c.fbrd);
    EXPECT_EQ(cpu_reg::rd32(kUart0 + kLcrh) & 0x60u, 0x60u);  // 8 data bits
    EXPECT_EQ(cpu_reg::rd32(kUart0 + kCtl) & 0x301u, 0x301u);  // enabled, both directions
    EXPECT_EQ(g_ui32Base, kUart0);
    EXPECT_NE(uart_rcv_sem_ptr, nullptr);
  }
}

TEST_F(ConsoleUart0, EchoAsChosen) {
  for (const bool echo : {true, false}) {
    SCOPED_TRACE(echo);
    Console::SetUp();
    SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);
    console_init_uart0(115200u, echo);
    EXPECT_EQ(g_bDisableEcho, !echo);
    rx("ab\r");
    EXPECT_EQ(tx(), echo ? "ab\r\n\r" : "");
    EXPECT_EQ(gets(8), "ab");
  }
}

}  // namespace
}  // namespace console_test
