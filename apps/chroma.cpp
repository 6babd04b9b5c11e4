// Console line application: echoes each input line with its length on UART0.
//
// The task sleeps on the console receive semaphore, which the receive interrupt posts once
// per stored octet; one pend per line leaves the rest of the line's posts counted, so after
// the first line of two or more octets every pend returns at once and the task waits for
// the next line inside UARTgets. The 30 s reminder therefore appears only before that.
//
// Output is never dropped: before each message the task waits (a tick at a time) until the
// transmit ring has room for all of it. A burst of short lines makes several times more
// output than input, more than the ring can absorb at the same baud rate.
#include "chroma.h"

#include "console_uart0.h"
#include "periph.h"
#include "uartstdio.h"

namespace {

OS_STK chroma_stack[CHROMA_STK_SIZE];

constexpr char kStartMsg[] = "Start the program\n\r";
constexpr char kCountFmt[] = "\n\r%d\n\r";
constexpr char kReminderMsg[] = "What are you waiting for?\n\r";
constexpr char kPendErrorMsg[] = "Something went wrong with the pend\n\r";

// Octets a text takes in the transmit ring: each LF is preceded by a CR.
constexpr std::uint32_t ring_octets(const char *s) {
  std::uint32_t n = 0u;
  for (; *s != '\0'; ++s) {
    n += (*s == '\n') ? 2u : 1u;
  }
  return n;
}

// Octets of the answer to a line of n characters (no LF in it: an LF ends a line): the
// line, then the count message with the decimal digits of n.
constexpr std::uint32_t answer_octets(std::uint32_t n) {
  std::uint32_t digits = 1u;
  for (std::uint32_t v = n; v >= 10u; v /= 10u) {
    ++digits;
  }
  return n + ring_octets(kCountFmt) - 2u + digits;  // "%d" replaced by the digits
}

static_assert(ring_octets(kStartMsg) == 20u && ring_octets(kCountFmt) == 8u);
static_assert(answer_octets(0u) == 7u && answer_octets(5u) == 12u && answer_octets(39u) == 47u);
static_assert(answer_octets(CHROMA_LINE_SIZE - 1u) < UART_TX_BUFFER_SIZE);

// Lets the transmit interrupt make room for `octets` before the next message.
void wait_tx_room(std::uint32_t octets) {
  while (UARTTxBytesFree() < octets) {
    OSTimeDly(1u);
  }
}

}  // namespace

extern "C" void init_chroma(void) {
  // Echo off before interrupts are unmasked, so not even type-ahead received during
  // start-up is echoed or line-edited.
  console_init_uart0(CHROMA_BAUD, false);
  // From here on the receive interrupt stores and counts input although multitasking has
  // not started; a tick taken before the first task runs leaves the kernel's nesting
  // count as it was (OSIntExit lowers it before OSRunning too).
  IntMasterEnable();
  if (OSTaskCreate(chroma_task, nullptr, &chroma_stack[CHROMA_STK_SIZE - 1u], CHROMA_TASK_PRIO) !=
      OS_E_NONE) {
    for (;;) {
    }
  }
}

extern "C" void chroma_task(void *params) {
  (void)params;
  char input_buffer[CHROMA_LINE_SIZE];
  int str_rtn_cnt;
  INT8U err;

  wait_tx_room(ring_octets(kStartMsg));
  UARTprintf(kStartMsg);
  // No free event block left the console without its semaphore; the kernel checks no
  // pointers, so a pend on it would read through null.
  if (uart_rcv_sem_ptr != nullptr) {
    for (;;) {
      // The routine, not the inline fast path: the task pends once per line.
      (OSSemPend)(uart_rcv_sem_ptr, CHROMA_PEND_TIMEOUT, &err);
      if (err == OS_E_NONE) {
        str_rtn_cnt = UARTgets(input_buffer, CHROMA_LINE_SIZE);
        const auto n = static_cast<std::uint32_t>(str_rtn_cnt);
        wait_tx_room(answer_octets(n));
        UARTwrite(input_buffer, n);  // the line as received, never as a format
        UARTprintf(kCountFmt, str_rtn_cnt);
      } else if (err == OS_E_TIMEOUT) {
        wait_tx_room(ring_octets(kReminderMsg));
        UARTprintf(kReminderMsg);
      } else {
        break;
      }
    }
  }
  // The pend failed, or there is nothing to pend on: say so once, then stop for good (the
  // task never pends again).
  wait_tx_room(ring_octets(kPendErrorMsg));
  UARTprintf(kPendErrorMsg);
  for (;;) {
  }
}
