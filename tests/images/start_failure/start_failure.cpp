// Two tasks at one priority: the second create is refused (OS_E_PRIO_TAKEN) and the start
// routine reports it as apps/hello.cpp does, then halts in the software trap with interrupts
// still masked.
#include "console_uart0.h"
#include "os.h"
#include "uartstdio.h"

namespace {
constexpr INT8U kPrio = 20u;
OS_STK stack_a[128], stack_b[128];

void idle_task(void *) {
  for (;;) OSTimeDly(1000u);
}

void create_or_halt(OS_STK *stack, const char *what) {
  const INT8U err = OSTaskCreateExt(idle_task, nullptr, &stack[127], kPrio, kPrio, stack, 128u,
                                    nullptr, OS_TOPT_STK_CHECK | OS_TOPT_STK_CLEAR);
  if (err != OS_E_NONE) {
    UARTprintf("start_failure: task %s at priority %u not created: error %u\n", what, kPrio, err);
    UARTFlushTx(false);
    CPU_SW_Exception();
  }
}
}  // namespace

extern "C" void start_failure(void) {
  console_init_uart0(115200u, false);
  create_or_halt(stack_a, "a");
  create_or_halt(stack_b, "b");
}
