// main: the board's bring-up and the kernel's start, shared by every image. The image's
// application start routine is chosen at compile time: TEZMO_APP_START names it (chroma:
// init_chroma, pulsar: start_blinking); an image without one (scaffold) leaves it undefined.
#include "cpu.h"
#include "bsp.h"
#include "periph.h"

extern "C" {
void OSInit(void);
void OSStart(void);
#if defined(TEZMO_APP_START)
void TEZMO_APP_START(void);
#endif
}

#define TEZMO_STR_(x) #x
#define TEZMO_STR(x) TEZMO_STR_(x)

// In assembly: main never returns, so it saves nothing (the compiler would push a return
// address no one uses). The calls in order:
//   SysCtlClockSet  80 MHz from the PLL, 16 MHz crystal
//   CPU_IntDis      masked until the first task starts
//   OSInit, init_gpio, the image's start routine if it has one, OSStart
// then a loop, reached only if OSStart returns, i.e. when multitasking already runs.
[[gnu::naked]] int main(void) {
  __asm volatile(
      "  ldr   r0, =%c0\n"
      "  bl    SysCtlClockSet\n"
      "  bl    CPU_IntDis\n"
      "  bl    OSInit\n"
      "  bl    init_gpio\n"
#if defined(TEZMO_APP_START)
      "  bl    " TEZMO_STR(TEZMO_APP_START) "\n"
#endif
      "  bl    OSStart\n"
      "  b     .\n"
      "  .ltorg\n"
      :
      : "i"(periph::SYSCTL_CLOCK_80MHZ));
  __builtin_unreachable();  // (no implicit return 0 after the loop)
}
