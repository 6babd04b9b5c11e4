// Console benchmark image: console output from a task, as tools/bench measures it (longest
// stretch with interrupts masked, instructions from the call to the return): a 1 KB
// UARTwrite, and a UARTprintf whose %s field is 200 wide. The console runs on UART0 with
// its interrupt handler installed; the emulator's transmitter never fills, so each call
// also hands its octets to the UART. No tick runs (SysTick is never started). Every
// result is checked; the run ends through semihosting.
#include "os.h"
#include "tt.h"
#include "tt_kernel.h"
#include "uartstdio.h"

#define BM_MARK(name) __asm volatile(".global bm_" #name "\n bm_" #name ":" ::: "memory")

namespace {

constexpr INT8U kPrio = 10;
constexpr std::uint32_t kWriteLen = 1024u;
OS_STK stk_task[256];
char g_text[kWriteLen];

void bench_task(void *) {
  for (std::uint32_t i = 0; i < kWriteLen; ++i) {
    g_text[i] = static_cast<char>('a' + i % 26u);
  }
  volatile std::uint32_t len = kWriteLen;
  BM_MARK(con_write_start);
  const int queued = UARTwrite(g_text, len);
  BM_MARK(con_write_end);
  UARTFlushTx(false);
  BM_MARK(con_printf_start);
  UARTprintf("%200s|\n", "console");
  BM_MARK(con_printf_end);
  UARTFlushTx(false);
  // The ring holds 1023 octets: one call of 1024 queues that many.
  tt::exit_with(queued == static_cast<int>(UART_TX_BUFFER_SIZE - 1u) &&
                UARTTxBytesFree() == UART_TX_BUFFER_SIZE - 1u);
}

}  // namespace

int main() {
  __asm volatile("cpsid i" ::: "memory");
  OSInit();
  UARTStdioConfig(0u, 115200u, 80000000u);
  (void)OSTaskCreateExt(bench_task, nullptr, &stk_task[255], kPrio, 1, stk_task, 256, nullptr, 0);
  // OSStart without the tick.
  tt::pick_first_task();
  OSStartHighRdy();
}
