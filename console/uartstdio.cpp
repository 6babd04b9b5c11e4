// The buffered, interrupt-driven console and its formatted output.
//
// Rings: empty when write == read, full when (write + 1) mod N == read, so a ring holds at
// most N - 1 octets. The interrupt handler is the receive ring's only producer (and the
// only code that erases from it); UARTgets its only consumer. UARTwrite fills the transmit
// ring, UARTPrimeTransmit empties it into the hardware FIFO.
//
// Nothing is taken from the receive FIFO while the ring is full: receiving stops (receive
// interrupts off) and the octets wait in the UART, which holds 16. UARTgets or a flush,
// having made room, takes them and turns receiving back on. Only a FIFO overrun (more
// arrived than the FIFO holds) loses input; the UART flags it on the next octet.
//
// Guards, all short:
//  - UARTwrite queues a whole call with the scheduler locked (no other task's output gets
//    in) and the console's own interrupt line held off (nor the handler's echo); ticks and
//    every other interrupt go on meanwhile;
//  - resuming a stopped receiver runs the handler's receive work at task level under the
//    same two guards;
//  - UARTgets takes an octet, advances the read index and counts the octet into its line
//    in one step, with all interrupts masked for a few instructions, so a backspace handled
//    by the interrupt cannot erase the very octet being taken (which would leave the write
//    index behind the read index: a ring that looks full of stale data), and erases either
//    in the ring or in the reader's line, never both or neither. It waits for input with
//    interrupts masked too, sleeping until one is pending: an octet stored between its
//    test of the ring and its sleep still wakes it.
#include "uartstdio.h"

#include "cpu.h"
#include "periph.h"

// The transmit ring's fill stays a routine of its own, not inlined: one copy for the
// writers and the echo.
namespace {

constexpr char kBackspace = 0x08;
constexpr char kLF = 0x0A;
constexpr char kCR = 0x0D;
constexpr char kESC = 0x1B;

constexpr std::uint32_t kUartConfig8N1 = periph::UART_CONFIG_8N1;
constexpr std::uint32_t kIntTx = periph::UART_INT_TX;
constexpr std::uint32_t kIntRxAny = periph::UART_INT_RX | periph::UART_INT_RT;
constexpr std::uint32_t kIntAll = 0xFFFFFFFFu;
constexpr std::uint32_t kPorts = 3u;
constexpr std::int32_t kDrOverrun = 0x800;  // DR bit 11: octets were lost before this one

constexpr std::uint32_t tx_next(std::uint32_t i) { return (i + 1u) & (UART_TX_BUFFER_SIZE - 1u); }
constexpr std::uint32_t rx_next(std::uint32_t i) { return (i + 1u) & (UART_RX_BUFFER_SIZE - 1u); }
constexpr std::uint32_t rx_prev(std::uint32_t i) { return (i - 1u) & (UART_RX_BUFFER_SIZE - 1u); }
static_assert(rx_prev(0u) == 127u && rx_next(127u) == 0u && tx_next(1023u) == 0u);

constexpr bool is_line_end(char c) { return c == kCR || c == kLF || c == kESC; }

// All interrupts masked for the rest of the scope; the mask is restored only if it was
// clear on entry, so the guard nests inside handlers and other critical sections.
class MaskedSection {
public:
  MaskedSection() : was_masked_(IntMasterDisable()) {}
  ~MaskedSection() {
    if (!was_masked_) {
      IntMasterEnable();
    }
  }
  MaskedSection(const MaskedSection &) = delete;
  MaskedSection &operator=(const MaskedSection &) = delete;
private:
  bool was_masked_;
};

// The console's own interrupt line held off for the rest of the scope. For task-level code
// the console interrupt could otherwise preempt; the line is on outside such scopes.
class LineHeldOff {
public:
  explicit LineHeldOff(std::uint32_t ui32Int) : int_(ui32Int) { IntDisable(int_); }
  ~LineHeldOff() { IntEnable(int_); }
  LineHeldOff(const LineHeldOff &) = delete;
  LineHeldOff &operator=(const LineHeldOff &) = delete;
private:
  std::uint32_t int_;
};

// The scheduler locked for the rest of the scope: no other task runs, interrupts still do.
class SchedLocked {
public:
  SchedLocked() { OSSchedLock(); }
  ~SchedLocked() { OSSchedUnlock(); }
  SchedLocked(const SchedLocked &) = delete;
  SchedLocked &operator=(const SchedLocked &) = delete;
};

}  // namespace


static_assert(sizeof(bool) == 1, "the echo flag is an 8-bit boolean");

extern "C" {

const std::uint32_t g_ui32UARTBase[kPorts] = {periph::UART0_BASE, periph::UART1_BASE,
                                               periph::UART2_BASE};
const std::uint32_t g_ui32UARTInt[kPorts] = {INT_UART0, INT_UART1,
                                              INT_UART2};
const std::uint32_t g_ui32UARTPeriph[kPorts] = {periph::PERIPH_UART0, periph::PERIPH_UART1,
                                                 periph::PERIPH_UART2};
const char g_pcHex[17] = "0123456789abcdef";

}  // extern "C"

// The console's variables (all zero at start-up). The file is compiled with its variables
// in one section (console/CMakeLists.txt), so each routine reaches them from one anchor.
// They lie in the order defined (no_reorder): the transmit ring first, so the output path
// indexes its octets straight from the anchor, then the indexes and flags.
extern "C" {
[[gnu::no_reorder]] char g_pcUARTTxBuffer[UART_TX_BUFFER_SIZE];
[[gnu::no_reorder]] std::uint32_t g_ui32Base;
[[gnu::no_reorder]] std::uint32_t g_ui32PortNum;
[[gnu::no_reorder]] volatile std::uint32_t g_ui32UARTTxWriteIndex;
[[gnu::no_reorder]] volatile std::uint32_t g_ui32UARTTxReadIndex;
[[gnu::no_reorder]] volatile std::uint32_t g_ui32UARTRxWriteIndex;
[[gnu::no_reorder]] volatile std::uint32_t g_ui32UARTRxReadIndex;
[[gnu::no_reorder]] volatile std::uint32_t g_ui32RxOverruns;
[[gnu::no_reorder]] volatile std::uint32_t g_ui32RxLineTaken;
[[gnu::no_reorder]] bool g_bDisableEcho;
[[gnu::no_reorder]] volatile bool g_bRxHeld;
// Set when the octet taken last was a CR, with echo on: an LF taken right after it is the
// second half of a CR LF pair and is swallowed. Any other octet clears it. Kept between
// interrupts by the receive path alone.
[[gnu::no_reorder]] bool g_bLastWasCR;
[[gnu::no_reorder]] char g_pcUARTRxBuffer[UART_RX_BUFFER_SIZE];
[[gnu::no_reorder]] OS_EVENT *uart_rcv_sem_ptr = nullptr;
}

extern "C" {

// Ring tests on a pair of indexes, each read once.
static bool IsBufferFull(volatile std::uint32_t *pui32Read, volatile std::uint32_t *pui32Write,
                         std::uint32_t ui32Size) {
  const std::uint32_t ui32Write = *pui32Write;
  const std::uint32_t ui32Read = *pui32Read;
  return ((ui32Write + 1u) % ui32Size) == ui32Read;
}

static bool IsBufferEmpty(volatile std::uint32_t *pui32Read, volatile std::uint32_t *pui32Write) {
  const std::uint32_t ui32Write = *pui32Write;
  const std::uint32_t ui32Read = *pui32Read;
  return ui32Write == ui32Read;
}

static bool TxEmpty() {
  return IsBufferEmpty(&g_ui32UARTTxReadIndex, &g_ui32UARTTxWriteIndex);
}
static bool RxFull() {
  return IsBufferFull(&g_ui32UARTRxReadIndex, &g_ui32UARTRxWriteIndex, UART_RX_BUFFER_SIZE);
}
static bool RxEmpty() {
  return IsBufferEmpty(&g_ui32UARTRxReadIndex, &g_ui32UARTRxWriteIndex);
}

static std::uint32_t ConsoleInt() { return g_ui32UARTInt[g_ui32PortNum]; }

// Copies ui32Len octets into the transmit ring, each LF preceded by a CR, until the ring
// is full; returns the octets of pcBuf queued. The caller keeps the ring's reader away
// (it is the handler, or holds the line off), so the room is counted once.
[[gnu::noinline]] static std::uint32_t QueueTx(const char *pcBuf, std::uint32_t ui32Len) {
  std::uint32_t ui32Write = g_ui32UARTTxWriteIndex;
  std::uint32_t ui32Room =
      (g_ui32UARTTxReadIndex - ui32Write - 1u) & (UART_TX_BUFFER_SIZE - 1u);
  std::uint32_t ui32Count = 0u;
  for (; ui32Count < ui32Len && ui32Room != 0u; ++ui32Count) {
    const char c = pcBuf[ui32Count];
    if (c == kLF) {
      g_pcUARTTxBuffer[ui32Write] = kCR;
      ui32Write = tx_next(ui32Write);
      if (--ui32Room == 0u) {
        break;  // the LF itself is not taken
      }
    }
    g_pcUARTTxBuffer[ui32Write] = c;
    ui32Write = tx_next(ui32Write);
    --ui32Room;
  }
  g_ui32UARTTxWriteIndex = ui32Write;
  return ui32Count;
}

// Moves octets from the transmit ring into the UART's hardware FIFO until the ring is
// empty or the FIFO refuses one (full). Callers keep the console's interrupt away: the
// handler itself, or a task holding the line off.
static void UARTPrimeTransmit(std::uint32_t ui32Base) {
  while (!TxEmpty()) {
    const std::uint32_t ui32Read = g_ui32UARTTxReadIndex;
    if (!UARTCharPutNonBlocking(ui32Base, static_cast<unsigned char>(g_pcUARTTxBuffer[ui32Read]))) {
      return;
    }
    g_ui32UARTTxReadIndex = tx_next(ui32Read);
  }
}

// The transmit step of the handler and of the task-level writers: pending output goes to
// the FIFO, and the transmit interrupt is on exactly while the ring holds more.
static void Transmit() {
  UARTPrimeTransmit(g_ui32Base);
  if (TxEmpty()) {
    UARTIntDisable(g_ui32Base, kIntTx);
  } else {
    UARTIntEnable(g_ui32Base, kIntTx);
  }
}

// One received DR word: line editing (echo on), then into the ring with its post, and
// its echo. The caller has checked that the ring has room.
static void TakeOctet(std::int32_t i32Char) {
  if ((i32Char & kDrOverrun) != 0) {
    // This octet is good; some before it were lost.
    g_ui32RxOverruns = g_ui32RxOverruns + 1u;
  }
  const char cChar = static_cast<char>(i32Char & 0xFF);
  // A CR LF pair is a CR followed at once by LF: any other octet ends it.
  const bool bAfterCR = g_bLastWasCR;
  g_bLastWasCR = false;
  const char *pcEcho = &cChar;
  std::uint32_t ui32EchoLen = 0u;

  if (!g_bDisableEcho) {
    if (cChar == kBackspace) {
      // Erase within the line being typed only: a line end already stored (and echoed
      // as a new line) belongs to a finished line. The line's newest character is the
      // ring's last octet; with none of the line left in the ring, it is the last one a
      // waiting UARTgets has taken.
      const std::uint32_t ui32Last = rx_prev(g_ui32UARTRxWriteIndex);
      if (!RxEmpty()) {
        if (is_line_end(g_pcUARTRxBuffer[ui32Last])) {
          return;
        }
        g_ui32UARTRxWriteIndex = ui32Last;
      } else if (g_ui32RxLineTaken != 0u) {
        g_ui32RxLineTaken = g_ui32RxLineTaken - 1u;
      } else {
        return;
      }
      (void)QueueTx("\b \b", 3u);
      return;
    }
    if (cChar == kLF && bAfterCR) {
      return;  // the LF of a CR LF pair
    }
    ui32EchoLen = 1u;
    if (is_line_end(cChar)) {
      g_bLastWasCR = cChar == kCR;
      pcEcho = "\n\r";  // a new line, then the CR (the line end echoed as CR LF CR)
      ui32EchoLen = 2u;
    }
  }

  if (uart_rcv_sem_ptr != nullptr) {
    (void)(OSSemPost)(uart_rcv_sem_ptr);  // the routine: one copy for the console's code
  }
  const std::uint32_t ui32Write = g_ui32UARTRxWriteIndex;
  g_pcUARTRxBuffer[ui32Write] = cChar;
  g_ui32UARTRxWriteIndex = rx_next(ui32Write);
  if (ui32EchoLen != 0u) {
    (void)QueueTx(pcEcho, ui32EchoLen);
  }
}

// Takes octets from the receive FIFO until it is empty or the ring is full. At a full ring
// with octets still waiting, receiving stops: receive interrupts off, g_bRxHeld set; the
// octets stay in the FIFO until room is made (ResumeReceive).
static void ReceiveFromFifo() {
  while (!RxFull()) {
    const std::int32_t i32Char = UARTCharGetNonBlocking(g_ui32Base);
    if (i32Char < 0) {
      return;  // the FIFO is empty
    }
    TakeOctet(i32Char);
  }
  if (UARTCharsAvail(g_ui32Base)) {
    UARTIntDisable(g_ui32Base, kIntRxAny);
    g_bRxHeld = true;
  }
}

// Receiving stopped at a full ring and room has been made: the receive interrupts back on
// (taken once the line is on again; off again if the ring fills), and what waits in the
// FIFO taken now, as the UART raises no receive interrupt for octets already waiting.
// A post may ready a more urgent task: it runs once the line is back on.
static void ResumeReceive() {
  SchedLocked sched;
  LineHeldOff line(ConsoleInt());
  if (!g_bRxHeld) {
    return;
  }
  g_bRxHeld = false;
  UARTIntEnable(g_ui32Base, kIntRxAny);
  ReceiveFromFifo();
  Transmit();  // the echo of what was taken
}

void UARTStdioConfig(std::uint32_t ui32PortNum, std::uint32_t ui32Baud, std::uint32_t ui32SrcClock) {
  // A second configuration keeps the semaphore tasks may already be waiting on.
  if (uart_rcv_sem_ptr == nullptr) {
    uart_rcv_sem_ptr = OSSemCreate(0u);
  }
  if (ui32PortNum >= kPorts || !SysCtlPeripheralPresent(g_ui32UARTPeriph[ui32PortNum])) {
    return;
  }
  const std::uint32_t ui32Base = g_ui32UARTBase[ui32PortNum];
  g_ui32Base = ui32Base;
  SysCtlPeripheralEnable(g_ui32UARTPeriph[ui32PortNum]);
  UARTConfigSetExpClk(ui32Base, ui32SrcClock, ui32Baud, kUartConfig8N1);
  UARTFIFOLevelSet(ui32Base, 0u, 0u);  // interrupts at 1/8 full (receive) and 1/8 left (transmit)
  {
    // Both rings discarded and receiving started afresh, in one masked step: what the
    // flushes would do, less the resumption of a receiver that is not stopped any more.
    MaskedSection masked;
    g_bRxHeld = false;
    g_ui32UARTRxReadIndex = 0u;
    g_ui32UARTRxWriteIndex = 0u;
    g_ui32UARTTxReadIndex = 0u;
    g_ui32UARTTxWriteIndex = 0u;
  }
  g_ui32PortNum = ui32PortNum;
  UARTIntDisable(ui32Base, kIntAll);
  UARTIntEnable(ui32Base, kIntRxAny);
  IntEnable(g_ui32UARTInt[ui32PortNum]);
  UARTEnable(ui32Base);
}

int UARTwrite(const char *pcBuf, std::uint32_t ui32Len) {
  SchedLocked sched;  // no other task's output lands inside this call
  if (g_ui32Base == 0u) {
    // Unconfigured: no interrupt, nothing drains the ring; the output just stays queued.
    return static_cast<int>(QueueTx(pcBuf, ui32Len));
  }
  LineHeldOff line(ConsoleInt());  // nor the handler's echo
  const std::uint32_t ui32Count = QueueTx(pcBuf, ui32Len);
  Transmit();
  return static_cast<int>(ui32Count);
}

std::uint32_t UARTTxBytesFree(void) {
  const std::uint32_t ui32Write = g_ui32UARTTxWriteIndex;
  const std::uint32_t ui32Read = g_ui32UARTTxReadIndex;
  return (ui32Read - ui32Write - 1u) & (UART_TX_BUFFER_SIZE - 1u);
}

// The line's characters are counted in g_ui32RxLineTaken as they are taken: a backspace
// that the handler applies to the reader's line lowers the count, and the characters
// typed after it overwrite the erased ones. Characters past the limit are counted but not
// copied, so erasing them leaves the copied part alone.
int UARTgets(char *pcBuf, std::uint32_t ui32Len) {
  // With no room even for the NUL the line is still consumed, but nothing is written.
  const std::uint32_t ui32Limit = ui32Len == 0u ? 0u : ui32Len - 1u;
  std::uint32_t ui32Pos;
  for (;;) {
    char cChar;
    bool bLineEnd;
    {
      MaskedSection masked;
      if (RxEmpty()) {
        CPU_WaitForInt();  // masked: wakes on a pending interrupt, taken at the unmask
        continue;
      }
      const std::uint32_t ui32Read = g_ui32UARTRxReadIndex;
      cChar = g_pcUARTRxBuffer[ui32Read];
      g_ui32UARTRxReadIndex = rx_next(ui32Read);
      ui32Pos = g_ui32RxLineTaken;
      bLineEnd = is_line_end(cChar);
      g_ui32RxLineTaken = bLineEnd ? 0u : ui32Pos + 1u;
    }
    if (g_bRxHeld) {
      ResumeReceive();  // the octet taken made room
    }
    if (ui32Pos < ui32Limit) {
      pcBuf[ui32Pos] = cChar;  // a line end put here is where the NUL goes
    }
    if (bLineEnd) {
      break;
    }
  }
  const std::uint32_t ui32Count = ui32Pos < ui32Limit ? ui32Pos : ui32Limit;
  if (ui32Len != 0u) {
    pcBuf[ui32Count] = '\0';
  }
  return static_cast<int>(ui32Count);
}

void UARTFlushRx(void) {
  {
    MaskedSection masked;
    g_ui32UARTRxReadIndex = 0u;
    g_ui32UARTRxWriteIndex = 0u;
  }
  if (g_bRxHeld) {
    ResumeReceive();  // what waited in the FIFO arrived after the discarded input
  }
}

void UARTFlushTx(bool bDiscard) {
  if (bDiscard) {
    MaskedSection masked;
    g_ui32UARTTxReadIndex = 0u;
    g_ui32UARTTxWriteIndex = 0u;
    return;
  }
  // Waits until everything is handed to the FIFO, feeding it while it waits: the transmit
  // interrupt would do so too, but it may be masked (a start routine's last words before
  // a halt). An unconfigured console has nothing to feed: return at once. Each step holds
  // the line off with the scheduler locked, so no other task runs while the line is off;
  // between steps the waiting task may be preempted.
  while (g_ui32Base != 0u && !TxEmpty()) {
    SchedLocked sched;
    LineHeldOff line(ConsoleInt());
    Transmit();
  }
}

void UARTEchoSet(bool bEnable) { g_bDisableEcho = !bEnable; }

void UARTStdioIntHandler(void) {
  OSIntEnterInline();
  const std::uint32_t ui32Ints = UARTIntStatus(g_ui32Base, true);
  UARTIntClear(g_ui32Base, ui32Ints);

  if ((ui32Ints & kIntRxAny) != 0u) {
    ReceiveFromFifo();
  }
  Transmit();  // the FIFO has room, or the echo of what was received waits

  OSIntExit();
}

// ---------------------------------------------------------------------------------------
// Formatted output
// ---------------------------------------------------------------------------------------

void UARTprintf(const char *pcString, ...) {
  va_list vaArgP;
  va_start(vaArgP, pcString);
  UARTvprintf(pcString, vaArgP);
  va_end(vaArgP);
}

}  // extern "C"

namespace {

// The numeric conversions: base and whether the argument is read as signed.
struct NumberConversion {
  char cConv;
  std::uint8_t ui8Base;
  bool bSigned;
};
constexpr NumberConversion kNumberConversions[] = {
    {'d', 10u, true}, {'i', 10u, true}, {'u', 10u, false},
    {'x', 16u, false}, {'X', 16u, false}, {'p', 16u, false},
};

// Fill before a number is put only when 1 to 14 octets of it are due (the width less the
// digits and the sign, as an unsigned count); its longest field is then 14 + 1 + 10.
constexpr std::uint32_t kFillMax = 14u;
constexpr std::uint32_t kFieldSize = kFillMax + 1u + 10u;

// Assembles a number's field backwards, ending at pcEnd: the digits, the zeros of a zero
// fill, the sign, the spaces of a space fill. Returns the start of the field.
char *format_number(char *pcEnd, std::uint32_t ui32Value, const NumberConversion &conv,
                    std::uint32_t ui32Count, char cFill) {
  const bool bNeg = conv.bSigned && static_cast<std::int32_t>(ui32Value) < 0;
  if (bNeg) {
    ui32Value = 0u - ui32Value;  // the most negative value stays 2147483648
  }
  char *pcPos = pcEnd;
  do {
    *--pcPos = g_pcHex[ui32Value % conv.ui8Base];
    ui32Value /= conv.ui8Base;
  } while (ui32Value != 0u);
  std::uint32_t ui32Fill = ui32Count - static_cast<std::uint32_t>(pcEnd - pcPos) - (bNeg ? 1u : 0u);
  if (ui32Fill - 1u >= kFillMax) {
    ui32Fill = 0u;
  }
  for (; ui32Fill != 0u && cFill == '0'; --ui32Fill) {
    *--pcPos = '0';  // zeros between the sign and the digits
  }
  if (bNeg) {
    *--pcPos = '-';
  }
  for (; ui32Fill != 0u; --ui32Fill) {
    *--pcPos = ' ';  // spaces before the sign
  }
  return pcPos;
}

// A string's padding: n spaces, written a field's worth at a time from pcField.
void write_spaces(char (&pcField)[kFieldSize], std::uint32_t n) {
  if (n == 0u) {
    return;
  }
  for (char &c : pcField) {
    c = ' ';
  }
  for (; n > kFieldSize; n -= kFieldSize) {
    UARTwrite(pcField, kFieldSize);
  }
  UARTwrite(pcField, n);
}

}  // namespace

// Each conversion ends in one write of its text (a number's whole field, a string, one
// character or "ERROR"); a string's padding follows it.
extern "C" void UARTvprintf(const char *pcString, va_list vaArgP) {
  for (;;) {
    // The literal run up to the next '%' or the end, in one write.
    const char *pcRun = pcString;
    while (*pcString != '%' && *pcString != '\0') {
      ++pcString;
    }
    UARTwrite(pcRun, static_cast<std::uint32_t>(pcString - pcRun));
    if (*pcString == '\0') {
      return;
    }
    ++pcString;

    std::uint32_t ui32Count = 0u;
    char cFill = ' ';
    char c;
    for (; (c = *pcString) >= '0' && c <= '9'; ++pcString) {
      if (c == '0' && ui32Count == 0u) {
        cFill = '0';
      }
      ui32Count = ui32Count * 10u + static_cast<std::uint32_t>(c - '0');
    }
    // The format may end inside a conversion: that is reported as an unknown one, and
    // formatting stops at the end.
    if (c != '\0') {
      ++pcString;
    }

    char pcField[kFieldSize];
    const char *pcText = "ERROR";
    std::uint32_t ui32Len = 5u;
    std::uint32_t ui32Pad = 0u;
    if (c == 's') {
      pcText = va_arg(vaArgP, const char *);
      if (pcText == nullptr) {
        pcText = "(null)";
      }
      for (ui32Len = 0u; pcText[ui32Len] != '\0'; ++ui32Len) {
      }
      ui32Pad = ui32Count > ui32Len ? ui32Count - ui32Len : 0u;
    } else if (c == 'c') {
      pcField[0] = static_cast<char>(va_arg(vaArgP, std::uint32_t));
      pcText = pcField;
      ui32Len = 1u;
    } else if (c == '%') {
      pcText = pcString - 1;  // the conversion character itself
      ui32Len = 1u;
    } else {
      for (const NumberConversion &conv : kNumberConversions) {
        if (conv.cConv == c) {
          char *const pcEnd = pcField + kFieldSize;
          pcText = format_number(pcEnd, va_arg(vaArgP, std::uint32_t), conv, ui32Count, cFill);
          ui32Len = static_cast<std::uint32_t>(pcEnd - pcText);
          break;
        }
      }
    }
    UARTwrite(pcText, ui32Len);
    write_spaces(pcField, ui32Pad);
  }
}
