// Cortex-M4 port: OSTaskStkInit, a new task's first frame on its own stack, as the PendSV
// handler loads it (os_cpu_frame.h).
#include "os_cpu_frame.h"

extern "C" [[gnu::cold]] OS_STK *OSTaskStkInit(void (*task)(void *p_arg), void *p_arg,
                                               OS_STK *ptos, INT16U opt) {
  (void)opt;
  return os_cpu_frame::build(task, p_arg, ptos);
}
