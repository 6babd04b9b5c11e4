// For test and benchmark images that run the kernel from their own main: OSStart's first
// steps without its tick set-up, so that each image programs the tick its own way (or not).
#pragma once

#include "os_kernel.h"

namespace tt {

// The most urgent ready task becomes the running one, as OSStart makes it; the caller then
// programs its tick, if any, and calls OSStartHighRdy.
inline void pick_first_task() {
  OS_SchedNew();
  OSPrioCur = OSPrioHighRdy;
  OSTCBHighRdy = OSTCBPrioTbl[OSPrioHighRdy];
  OSTCBCur = OSTCBHighRdy;
}

}  // namespace tt
