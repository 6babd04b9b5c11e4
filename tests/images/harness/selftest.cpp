// Images that exercise the test tooling itself (tt.h, tools/run-image, tools/tezmo_emu.py);
// TT_SELFTEST selects the behaviour, test_harness.py checks the outcome.
//   1 pass   two passing checks
//   2 fail   one passing, one failing TT_CHECK_EQ, one failing TT_CHECK
//   3 none   no check at all (counts as a failure)
//   4 hang   never ends (run-image --timeout)
//   5 echo   UART0: sends "ready\n", echoes received letters in upper case up to '.'
#include "periph.h"
#include "tt.h"

namespace {
[[maybe_unused]] void echo() {
  SysCtlPeripheralEnable(periph::PERIPH_UART0);
  UARTConfigSetExpClk(periph::UART0_BASE, SysCtlClockGet(), 115200u, periph::UART_CONFIG_8N1);
  for (const char *p = "ready\n"; *p != '\0'; ++p) {
    (void)UARTCharPutNonBlocking(periph::UART0_BASE, static_cast<unsigned char>(*p));
  }
  unsigned idle = 0;
  for (;;) {
    const std::int32_t c = UARTCharGetNonBlocking(periph::UART0_BASE);
    if (c < 0) {
      if (++idle > 50000000u) {
        tt::fail_now("no input");
      }
      continue;
    }
    idle = 0;
    const char ch = static_cast<char>(c & 0xFF);
    const char up = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    (void)UARTCharPutNonBlocking(periph::UART0_BASE, static_cast<unsigned char>(up));
    if (ch == '.') {
      break;
    }
  }
  TT_CHECK(true);
}
}  // namespace

int main() {
#if TT_SELFTEST == 1
  TT_CHECK(1 + 1 == 2);
  TT_CHECK_EQ(3u, 3u);
#elif TT_SELFTEST == 2
  TT_CHECK(true);
  TT_CHECK_EQ(1u + 2u, 4u);
  TT_CHECK(2 < 1);
#elif TT_SELFTEST == 4
  for (;;) {
  }
#elif TT_SELFTEST == 5
  echo();
#endif
  tt::finish();
}
