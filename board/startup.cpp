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

int main(void) {
  SysCtlClockSet(periph::SYSCTL_CLOCK_80MHZ);  // 80 MHz from the PLL, 16 MHz crystal
  CPU_IntDis();                                // masked until the first task starts
  OSInit();
  init_gpio();
#if defined(TEZMO_APP_START)
  TEZMO_APP_START();
#endif
  OSStart();
  for (;;) {  // reached only if OSStart returns, i.e. when multitasking already runs
  }
}
