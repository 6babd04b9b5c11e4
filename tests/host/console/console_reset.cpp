// The console's module variables back to their reset value (zero, echo on) between tests,
// as after a reset of the board.
#include "console_fixture.h"

#include "uartstdio.h"

void UARTStdioHostReset(void) {
  uart_rcv_sem_ptr = nullptr;
  g_ui32Base = 0u;
  g_ui32PortNum = 0u;
  g_bDisableEcho = false;
  g_ui32UARTTxWriteIndex = 0u;
  g_ui32UARTTxReadIndex = 0u;
  g_ui32UARTRxWriteIndex = 0u;
  g_ui32UARTRxReadIndex = 0u;
  g_bLastWasCR = false;
  g_bRxHeld = false;
  g_ui32RxOverruns = 0u;
  g_ui32RxLineTaken = 0u;
  for (char &c : g_pcUARTTxBuffer) {
    c = 0;
  }
  for (char &c : g_pcUARTRxBuffer) {
    c = 0;
  }
}
