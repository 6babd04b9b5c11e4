// The simulated board: a register file with the behaviour the firmware relies on.
#include "sim_board.h"

#include "cpu_reg.h"
#include "sim_cpu.h"

#include <deque>
#include <map>

namespace sim {
namespace {

// System control.
constexpr std::uint32_t kSysctl = 0x400FE000u;
constexpr std::uint32_t kDC2 = kSysctl + 0x014u, kDC4 = kSysctl + 0x01Cu;
constexpr std::uint32_t kRIS = kSysctl + 0x050u, kMISC = kSysctl + 0x058u;
constexpr std::uint32_t kRCC = kSysctl + 0x060u, kRCC2 = kSysctl + 0x070u;
constexpr std::uint32_t kRCGC1 = kSysctl + 0x104u, kRCGC2 = kSysctl + 0x108u;
constexpr std::uint32_t kPPGPIO = kSysctl + 0x308u, kPPUART = kSysctl + 0x318u;
constexpr std::uint32_t kRCGCGPIO = kSysctl + 0x608u, kRCGCUART = kSysctl + 0x618u;
constexpr std::uint32_t kPRGPIO = kSysctl + 0xA08u, kPRUART = kSysctl + 0xA18u;
constexpr std::uint32_t kPLLSTAT = kSysctl + 0x168u;
constexpr std::uint32_t kRisPllLock = 1u << 6, kRisMoscPup = 1u << 8;
constexpr std::uint32_t kRccPwrdn = 1u << 13, kRcc2Pwrdn2 = 1u << 13, kRcc2Usercc2 = 1u << 31;

// GPIO.
constexpr std::uint32_t kGpioBases[kGpioPorts] = {0x40004000u, 0x40005000u, 0x40006000u,
                                                 0x40007000u, 0x40024000u, 0x40025000u};
enum : std::uint32_t {
  kDIR = 0x400, kAFSEL = 0x420, kDR2R = 0x500, kDR4R = 0x504, kDR8R = 0x508, kODR = 0x50C,
  kPUR = 0x510, kPDR = 0x514, kSLR = 0x518, kDEN = 0x51C, kLOCK = 0x520, kCR = 0x524,
  kAMSEL = 0x528, kPCTL = 0x52C,
};
constexpr std::uint32_t kGpioUnlockKey = 0x4C4F434Bu;

// UART.
constexpr std::uint32_t kUartBases[kUarts] = {0x4000C000u, 0x4000D000u, 0x4000E000u};
enum : std::uint32_t {
  kUDR = 0x000, kURSR = 0x004, kUFR = 0x018, kUIBRD = 0x024, kUFBRD = 0x028, kULCRH = 0x02C,
  kUCTL = 0x030, kUIFLS = 0x034, kUIM = 0x038, kURIS = 0x03C, kUMIS = 0x040, kUICR = 0x044,
};
constexpr std::uint32_t kFrBusy = 1u << 3, kFrRxfe = 1u << 4, kFrTxff = 1u << 5,
                        kFrRxff = 1u << 6, kFrTxfe = 1u << 7;
constexpr std::uint32_t kIntRx = 0x10u, kIntTx = 0x20u;
constexpr std::uint32_t kDrOe = 0x800u, kRsrOe = 0x8u;  // overrun: DR bit 11, RSR bit 3
constexpr std::uint32_t kLcrhFen = 1u << 4;
constexpr std::uint32_t kCtlReset = 0x300u;  // TXE | RXE

// Core.
constexpr std::uint32_t kSTCTRL = 0xE000E010u, kSTRELOAD = 0xE000E014u, kSTCURRENT = 0xE000E018u;
constexpr std::uint32_t kEN0 = 0xE000E100u, kEN1 = 0xE000E104u, kDIS0 = 0xE000E180u,
                        kDIS1 = 0xE000E184u;
constexpr std::uint32_t kICSR = 0xE000ED04u;

// The level seen on a pin comes from data where the pin is an output and from input where it is
// not, so both are kept apart and survive a change of direction.
struct Gpio {
  std::uint32_t data = 0, input = 0;
  std::map<std::uint32_t, std::uint32_t> regs;  // by offset
  bool unlocked = false;
};

// A tx_limit of 0 means the transmitter takes bytes at once and tx_level stays 0. With a limit
// set, tx_level counts bytes until uart_tx_drain lowers it. The tx string collects accepted bytes
// in both modes, and taking it leaves tx_level alone.
struct Uart {
  std::map<std::uint32_t, std::uint32_t> regs;  // stored registers, by offset
  std::deque<std::uint32_t> rx;                 // DR words waiting
  std::string tx;                               // written, not yet taken by the test
  unsigned tx_level = 0, tx_limit = 0, rx_overruns = 0, tx_overruns = 0;
  std::uint32_t ris = 0;
  bool rx_lost = false;  // octets lost since the last one that reached the FIFO
};

// The whole board state sits in one object, so that assigning a fresh Board resets it with no
// field forgotten, observers included.
struct Board {
  std::map<std::uint32_t, std::uint32_t> mem;  // every other register, by address
  Gpio gpio[kGpioPorts];
  Uart uart[kUarts];
  unsigned pll_lock_after = 0, ris_reads = 0, ris_reads_since_power = 0;
  bool pll_powered = false, mosc_on = false, mosc_dead = false;
  // Counts firmware accesses to a GPIO or UART port whose clock gate is off. Such an access is
  // still carried out.
  unsigned unclocked = 0;
  WriteObserver write_obs = nullptr;
  void *write_ctx = nullptr;
  GpioObserver gpio_obs = nullptr;
  void *gpio_ctx = nullptr;
  std::uint32_t nvic_en[2] = {0, 0};
};

Board g;
bool g_initialised = false;

// Uses find instead of operator[], so reading a register that was never written gives 0 without
// adding an entry.
std::uint32_t stored_reg(const std::map<std::uint32_t, std::uint32_t> &regs, std::uint32_t off) {
  auto it = regs.find(off);
  return it == regs.end() ? 0u : it->second;
}

std::uint32_t stored(std::uint32_t addr) {
  auto it = g.mem.find(addr);
  return it == g.mem.end() ? 0u : it->second;
}

// Observers and the PLL and oscillator settings are lost here, so a test installs them after the
// reset. The fresh flags pll_powered and mosc_on agree with the values loaded below: RCC has bit
// 13 (power down) and bit 0 (oscillator off) set, and RCC2 has bit 31 clear, so RCC decides.
void init_board() {
  g = Board{};
  g.mem[kDC2] = 0x00000007u;   // UART0-2 present (other DC2 units not modelled)
  g.mem[kDC4] = 0x0000003Fu;   // GPIO A-F present
  g.mem[kRCC] = 0x078E3AD1u;   // reset values of the chip
  g.mem[kRCC2] = 0x07C06810u;
  g.mem[kPPGPIO] = 0x3Fu;
  g.mem[kPPUART] = 0xFFu;
  for (unsigned p = 0; p < kGpioPorts; ++p) {
    Gpio &port = g.gpio[p];
    port.regs[kDR2R] = 0xFFu;
    port.regs[kCR] = 0xFFu;
    port.regs[kLOCK] = 1u;
  }
  g.gpio[5].regs[kCR] = 0xFEu;  // PF0 (NMI) locked
  g.gpio[3].regs[kCR] = 0x7Fu;  // PD7 (NMI) locked
  for (Uart &u : g.uart) {
    u.regs[kULCRH] = 0u;
    u.regs[kUIM] = 0u;
    u.regs[kUCTL] = kCtlReset;
    u.regs[kUIFLS] = 0x12u;  // 1/2 and 1/2
  }
  g_initialised = true;
}

// Lets a register access or test call made before the first reset() find the reset values.
void ensure() {
  if (!g_initialised) {
    init_board();
  }
}

// RCC2's power-down bit counts only while its USERCC2 bit is set; otherwise RCC's own bit decides.
bool pll_powered_now() {
  const std::uint32_t rcc2 = stored(kRCC2);
  if ((rcc2 & kRcc2Usercc2) != 0u) {
    return (rcc2 & kRcc2Pwrdn2) == 0u;
  }
  return (stored(kRCC) & kRccPwrdn) == 0u;
}

// Call this after RCC or RCC2 has been stored, as it works from the stored values. It compares
// them with the previous state: the lock delay restarts only when the PLL goes from off to on, so
// rewriting RCC with the PLL running does not delay the lock again.
void update_pll() {
  const bool powered = pll_powered_now();
  if (powered && !g.pll_powered) {
    g.ris_reads_since_power = 0;
  }
  if (!powered) {
    g.mem[kRIS] = stored(kRIS) & ~kRisPllLock;
  }
  // The main oscillator reports power-up as soon as it is enabled (MOSCDIS clear), unless
  // it is dead (mosc_never_powers_up).
  const bool mosc_on = (stored(kRCC) & 1u) == 0u;
  // Raised on the off-to-on change only, so a flag cleared through kMISC stays clear when RCC is
  // written again with the oscillator still on.
  if (mosc_on && !g.mosc_on && !g.mosc_dead) {
    g.mem[kRIS] = stored(kRIS) | kRisMoscPup;
  }
  g.mosc_on = mosc_on;
  g.pll_powered = powered;
}

// Gives the port whose 4 KB window holds the address, or -1 for none: 0x40025400 is port 5, offset
// 0x400.
int gpio_index(std::uint32_t addr) {
  for (unsigned p = 0; p < kGpioPorts; ++p) {
    if (addr >= kGpioBases[p] && addr < kGpioBases[p] + 0x1000u) {
      return static_cast<int>(p);
    }
  }
  return -1;
}

int uart_index(std::uint32_t addr) {
  for (unsigned p = 0; p < kUarts; ++p) {
    if (addr >= kUartBases[p] && addr < kUartBases[p] + 0x1000u) {
      return static_cast<int>(p);
    }
  }
  return -1;
}

// Either of the two clock gate registers is enough to clock a port; bit p stands for port p.
bool clocked_gpio(unsigned p) {
  return ((stored(kRCGC2) | stored(kRCGCGPIO)) >> p & 1u) != 0u;
}
bool clocked_uart(unsigned p) {
  return ((stored(kRCGC1) | stored(kRCGCUART)) >> p & 1u) != 0u;
}

// -- GPIO ----------------------------------------------------------------------------------
std::uint8_t levels_of(const Gpio &port) {
  // With direction 0x0F, latch 0x35 and outside levels 0xA0, the pins read 0x05 | 0xA0 = 0xA5.
  const std::uint32_t dir = stored_reg(port.regs, kDIR);
  return static_cast<std::uint8_t>((port.data & dir) | (port.input & ~dir));
}

// Every change that can move a pin goes through here. The observer runs after f, and only if a
// visible level differs, so writing the latch bit of an input pin is silent.
template <class F>
void changing_levels(unsigned p, F &&f) {
  Gpio &port = g.gpio[p];
  const std::uint8_t before = levels_of(port);
  f(port);
  const std::uint8_t after = levels_of(port);
  if (before != after && g.gpio_obs != nullptr) {
    g.gpio_obs(p, before, after, g.gpio_ctx);
  }
}

std::uint32_t gpio_read(unsigned p, std::uint32_t off) {
  Gpio &port = g.gpio[p];
  if (off < 0x400u) {
    // Address bits 9 to 2 select the pins: offset 0x3FC reads all eight, offset 0x010 gives mask
    // 0x04 and reads pin 2 only.
    return levels_of(port) & ((off >> 2) & 0xFFu);
  }
  if (off == kLOCK) {
    return port.unlocked ? 0u : 1u;
  }
  auto it = port.regs.find(off);
  return it == port.regs.end() ? 0u : it->second;
}

void gpio_write(unsigned p, std::uint32_t off, std::uint32_t v) {
  Gpio &port = g.gpio[p];
  auto &r = port.regs;
  if (off < 0x400u) {
    const std::uint32_t mask = (off >> 2) & 0xFFu;
    // The same address mask protects the other pins: writing 0xFF at offset 0x020 (mask 0x08) sets
    // pin 3 and leaves the rest of the latch as it was.
    changing_levels(p, [&](Gpio &q) { q.data = (q.data & ~mask) | (v & mask); });
    return;
  }
  if (off == kLOCK) {
    port.unlocked = v == kGpioUnlockKey;  // any other value locks again
    return;
  }
  v &= off == kPCTL ? 0xFFFFFFFFu : 0xFFu;
  // Commit control: AFSEL, PUR, PDR, DEN (and PCTL fields) of locked pins keep their value.
  const std::uint32_t commit = r[kCR];
  // Takes the new bit where commit is 1 and keeps the old one elsewhere: with commit 0xFE, old
  // value 0x01 and v 0x10 the result is 0x11. The cases for PUR, PDR, AFSEL and DEN use it.
  auto committed = [&](std::uint32_t old_v) { return (old_v & ~commit) | (v & commit); };
  switch (off) {
    case kDIR:
      // Changing direction swaps the source of a pin's level between latch and outside, so this
      // write can call the observer too.
      changing_levels(p, [&](Gpio &q) { q.regs[kDIR] = v; });
      return;
    case kDR2R:
    case kDR4R:
    case kDR8R:
      // Selecting one drive strength for a pin deselects the other two.
      for (std::uint32_t o : {kDR2R, kDR4R, kDR8R}) {
        // Bits add up in the register written and vanish from the others. From the reset state,
        // writing 0x0F to DR8R leaves DR8R at 0x0F and DR2R at 0xF0; writing 0 changes nothing.
        r[o] = o == off ? (r[o] | v) : (r[o] & ~v);
      }
      return;
    case kPUR:
      r[kPUR] = committed(r[kPUR]);
      // A pin has one pull at most, so enabling one drops the other, but only for pins whose
      // commit bit lets the change through.
      r[kPDR] &= ~(v & commit);
      return;
    case kPDR:
      r[kPDR] = committed(r[kPDR]);
      r[kPUR] &= ~(v & commit);
      return;
    case kAFSEL:
    case kDEN:
      r[off] = committed(r[off]);
      return;
    case kCR:
      // While the port is locked the write is ignored, so firmware must write the key to kLOCK
      // before it can open a protected pin.
      if (port.unlocked) {
        r[kCR] = v;
      }
      return;
    default:
      r[off] = v;
      return;
  }
}

// -- UART ----------------------------------------------------------------------------------
unsigned rx_capacity(const Uart &u) {
  // With the FIFO off, a single word is held.
  return (stored_reg(u.regs, kULCRH) & kLcrhFen) != 0u ? kUartFifoDepth : 1u;
}

unsigned tx_trigger(const Uart &u) {
  // IFLS TX field: 0 -> 1/8, 1 -> 1/4, 2 -> 1/2, 3 -> 3/4, 4 -> 7/8 of the FIFO; the TX
  // interrupt is raised when the FIFO drains to that level or below.
  static constexpr unsigned kEighths[8] = {1, 2, 4, 6, 7, 4, 4, 4};
  // The reset value 0x12 has 2 in its low three bits, which picks 4 eighths, half the FIFO.
  // Selectors 5 to 7 also fall back to half.
  const unsigned sel = stored_reg(u.regs, kUIFLS) & 7u;
  return kUartFifoDepth * kEighths[sel] / 8u;
}

std::uint32_t uart_fr(const Uart &u) {
  std::uint32_t fr = 0;
  if (u.rx.empty()) {
    fr |= kFrRxfe;
  }
  if (u.rx.size() >= rx_capacity(u)) {
    fr |= kFrRxff;
  }
  // Without a limit the level stays 0, so the flags show an empty, idle transmitter and a loop
  // waiting for room ends at once.
  if (u.tx_limit != 0u && u.tx_level >= u.tx_limit) {
    fr |= kFrTxff;
  }
  if (u.tx_level == 0u) {
    fr |= kFrTxfe;
  } else {
    fr |= kFrBusy;
  }
  return fr;
}

// With side_effects false the data register can be looked at without removing the word, which is
// what reg() needs.
std::uint32_t uart_read(unsigned p, std::uint32_t off, bool side_effects) {
  Uart &u = g.uart[p];
  switch (off) {
    case kUDR: {
      if (u.rx.empty()) {
        return 0u;
      }
      const std::uint32_t w = u.rx.front();
      if (side_effects) {
        u.rx.pop_front();
        if (u.rx.empty()) {
          u.ris &= ~kIntRx;  // the level fell below the trigger
        }
      }
      return w;
    }
    case kUFR: return uart_fr(u);
    case kURIS: return u.ris;
    case kUMIS: return u.ris & stored_reg(u.regs, kUIM);
    case kUICR: return 0u;
    default: {
      auto it = u.regs.find(off);
      return it == u.regs.end() ? 0u : it->second;
    }
  }
}

void uart_write(unsigned p, std::uint32_t off, std::uint32_t v) {
  Uart &u = g.uart[p];
  switch (off) {
    case kUDR:
      if (u.tx_limit == 0u) {
        u.tx.push_back(static_cast<char>(v & 0xFFu));
        u.ris |= kIntTx;  // sent at once; the emulator raises TX after each write
      } else if (u.tx_level >= u.tx_limit) {
        ++u.tx_overruns;  // written while full: lost
      } else {
        u.tx.push_back(static_cast<char>(v & 0xFFu));
        // In this mode a write raises no TX interrupt; it comes from uart_tx_drain when the level
        // falls to the trigger.
        ++u.tx_level;
      }
      return;
    case kURSR: u.regs[kURSR] = 0u; return;  // write clears the error flags
    case kUFR:
    case kURIS:
    case kUMIS: return;                       // read-only
    // Clearing the RX bit with words still queued leaves it clear: uart_rx_push raises it only
    // when a word enters an empty queue. A handler therefore has to read until the queue is empty.
    case kUICR: u.ris &= ~v; return;
    case kULCRH:
      u.regs[kULCRH] = v & 0xFFu;
      while (u.rx.size() > rx_capacity(u)) {  // turning the FIFO off keeps the oldest byte
        u.rx.pop_back();
      }
      return;
    default: u.regs[off] = v; return;
  }
}

// -- dispatch ------------------------------------------------------------------------------
std::uint32_t read32(std::uint32_t a, bool side_effects) {
  // The address must be word aligned. Firmware reads pass side_effects as true; test peeks and the
  // merge of a byte store pass false, so they neither pop a FIFO nor advance a counter.
  ensure();
  if (const int p = gpio_index(a); p >= 0) {
    if (side_effects && !clocked_gpio(static_cast<unsigned>(p))) {
      ++g.unclocked;
    }
    return gpio_read(static_cast<unsigned>(p), a - kGpioBases[p]);
  }
  if (const int p = uart_index(a); p >= 0) {
    if (side_effects && !clocked_uart(static_cast<unsigned>(p))) {
      ++g.unclocked;
    }
    return uart_read(static_cast<unsigned>(p), a - kUartBases[p], side_effects);
  }
  switch (a) {
    case kRIS:
      if (side_effects) {
        ++g.ris_reads;
        if (g.pll_powered && g.pll_lock_after != kPllNeverLocks) {
          // The test comes before the increment, so n is the number of reads that still show no
          // lock: with n = 2 the third read after power-up sets the flag, with n = 0 the first.
          if (g.ris_reads_since_power >= g.pll_lock_after) {
            g.mem[kRIS] = stored(kRIS) | kRisPllLock;
          }
          ++g.ris_reads_since_power;
        }
      }
      return stored(kRIS);
    // Mirrors the lock flag but does not count towards the delay; only firmware reads of kRIS do.
    case kPLLSTAT: return (stored(kRIS) & kRisPllLock) != 0u ? 1u : 0u;
    // A port reports ready as soon as its clock gate is on, with no delay.
    case kPRGPIO: return stored(kRCGCGPIO) | stored(kRCGC2);
    case kPRUART: return stored(kRCGCUART) | stored(kRCGC1);
    case kSTCURRENT: return stored(kSTCURRENT) & 0x00FFFFFFu;
    // The set and clear addresses both read back the current enable mask.
    case kEN0: case kDIS0: return g.nvic_en[0];
    case kEN1: case kDIS1: return g.nvic_en[1];
    default: return stored(a);
  }
}

void write32(std::uint32_t a, std::uint32_t v) {
  ensure();
  if (const int p = gpio_index(a); p >= 0) {
    if (!clocked_gpio(static_cast<unsigned>(p))) {
      ++g.unclocked;
    }
    gpio_write(static_cast<unsigned>(p), a - kGpioBases[p], v);
    return;
  }
  if (const int p = uart_index(a); p >= 0) {
    if (!clocked_uart(static_cast<unsigned>(p))) {
      ++g.unclocked;
    }
    uart_write(static_cast<unsigned>(p), a - kUartBases[p], v);
    return;
  }
  switch (a) {
    case kRCC:
    case kRCC2:
      g.mem[a] = v;
      // The store has to come first, because update_pll reads the new value back from mem.
      update_pll();
      return;
    case kMISC: g.mem[kRIS] = stored(kRIS) & ~v; return;  // write 1 to clear
    case kRIS:
    case kDC2:
    case kDC4:
    case kPPGPIO:
    case kPPUART:
    case kPRGPIO:
    case kPRUART:
    case kPLLSTAT: return;  // read-only
    case kSTRELOAD: g.mem[a] = v & 0x00FFFFFFu; return;
    case kSTCURRENT:
      g.mem[a] = 0u;  // any write clears, and clears COUNT
      g.mem[kSTCTRL] = stored(kSTCTRL) & ~(1u << 16);
      return;
    // For these four, a 1 sets or clears an enable and a 0 leaves it alone, so no
    // read-modify-write is needed.
    case kEN0: g.nvic_en[0] |= v; return;
    case kEN1: g.nvic_en[1] |= v; return;
    case kDIS0: g.nvic_en[0] &= ~v; return;
    case kDIS1: g.nvic_en[1] &= ~v; return;
    case kICSR:
      // PENDSVSET (bit 28) pends PendSV on the simulated core; other bits are stored.
      if ((v & (1u << 28)) != 0u) {
        sim_cpu::pend_pendsv();
      }
      if ((v & (1u << 27)) != 0u) {  // PENDSVCLR
        sim_cpu::pendsv_pending = false;
      }
      // The two PendSV bits are commands and are not stored; the pending state lives in
      // sim_cpu::pendsv_pending.
      g.mem[a] = v & ~((1u << 28) | (1u << 27));
      return;
    default: g.mem[a] = v; return;
  }
}

// These registers act on the 1 bits written, so a byte store must not be filled up with the bits
// read back. With interrupts 5 and 16 enabled, storing byte 0x20 to kDIS0 must write 0x00000020;
// merged with the mask it would write 0x00010020 and disable 16 as well.
bool is_set_clear_pair(std::uint32_t a) {
  return a == kEN0 || a == kEN1 || a == kDIS0 || a == kDIS1 || a == kMISC;
}

}  // namespace

// -- test interface ----------------------------------------------------------------------------
void reset() {
  init_board();
}

// Leaves the FIFOs, the kRIS read count and the unclocked count untouched, so a test can check a
// register at any moment.
std::uint32_t reg(std::uint32_t addr) { return read32(addr & ~3u, false); }

// Puts the value straight into storage: commit control, read-only rules, observers and the
// unclocked count are bypassed. A GPIO offset below 0x400 replaces the whole latch, without the
// address mask. Only RCC and RCC2 have a follow-up, so that the PLL and oscillator state keeps
// matching them.
void set_reg(std::uint32_t addr, std::uint32_t value) {
  ensure();
  if (const int p = gpio_index(addr); p >= 0) {
    const std::uint32_t off = addr - kGpioBases[p];
    if (off < 0x400u) {
      g.gpio[p].data = value & 0xFFu;
    } else {
      g.gpio[p].regs[off] = value;
    }
    return;
  }
  if (const int p = uart_index(addr); p >= 0) {
    const std::uint32_t off = addr - kUartBases[p];
    // The raw interrupt status is kept outside the register map, where uart_read looks for it.
    if (off == kURIS) {
      g.uart[p].ris = value;
    } else {
      g.uart[p].regs[off] = value;
    }
    return;
  }
  g.mem[addr] = value;
  if (addr == kRCC || addr == kRCC2) {
    update_pll();
  }
}

// The observer sees firmware writes made through model_write, not those of set_reg. A null fn
// turns it off.
void set_write_observer(WriteObserver fn, void *ctx) {
  ensure();
  g.write_obs = fn;
  g.write_ctx = ctx;
}

void pll_lock_after(unsigned n) {
  ensure();
  g.pll_lock_after = n;
}
// Call it before the firmware enables the oscillator: a power-up flag already raised is not
// withdrawn.
void mosc_never_powers_up() {
  ensure();
  g.mosc_dead = true;
}
unsigned ris_reads() {
  ensure();
  return g.ris_reads;
}
bool gpio_clocked(unsigned p) {
  ensure();
  return p < kGpioPorts && clocked_gpio(p);
}
bool uart_clocked(unsigned p) {
  ensure();
  return p < kUarts && clocked_uart(p);
}
unsigned unclocked_accesses() {
  ensure();
  return g.unclocked;
}

std::uint8_t gpio_level(unsigned p) {
  ensure();
  return p < kGpioPorts ? levels_of(g.gpio[p]) : 0u;
}
std::uint8_t gpio_data_latch(unsigned p) {
  ensure();
  return p < kGpioPorts ? static_cast<std::uint8_t>(g.gpio[p].data) : 0u;
}
void gpio_set_input(unsigned p, std::uint8_t levels) {
  ensure();
  if (p < kGpioPorts) {
    // The new levels are kept for output pins too and show once such a pin becomes an input.
    changing_levels(p, [&](Gpio &q) { q.input = levels; });
  }
}
std::uint32_t gpio_base(unsigned p) { return p < kGpioPorts ? kGpioBases[p] : 0u; }
void set_gpio_observer(GpioObserver fn, void *ctx) {
  ensure();
  g.gpio_obs = fn;
  g.gpio_ctx = ctx;
}

std::uint32_t uart_base(unsigned p) { return p < kUarts ? kUartBases[p] : 0u; }

// Plays one octet arriving on the line. The result is false for an unknown port or a full
// receiver, where the new octet is lost and those queued stay. Of error_bits, only bits 8 to 11
// reach the data word.
bool uart_rx_push(unsigned p, std::uint8_t byte, std::uint32_t error_bits) {
  ensure();
  if (p >= kUarts) {
    return false;
  }
  Uart &u = g.uart[p];
  if (u.rx.size() >= rx_capacity(u)) {
    ++u.rx_overruns;
    u.rx_lost = true;
    u.regs[kURSR] = stored_reg(u.regs, kURSR) | kRsrOe;
    return false;
  }
  // The first octet that reaches the FIFO after a loss carries the overrun flag.
  const std::uint32_t oe = u.rx_lost ? kDrOe : 0u;
  u.rx_lost = false;
  // After a loss, octet 0x41 is queued as 0x841; the next one is plain again, as rx_lost has just
  // been cleared.
  u.rx.push_back(byte | (error_bits & 0xF00u) | oe);
  if (u.rx.size() == 1u) {
    u.ris |= kIntRx;  // as the emulator: raised only when the FIFO goes from empty to one
  }
  return true;
}

std::size_t uart_rx_push(unsigned p, std::string_view bytes) {
  std::size_t n = 0;
  for (char c : bytes) {
    // The first refused octet counts as an overrun and those after it are not offered. With the
    // FIFO off and empty, "abc" returns 1 and adds one overrun.
    if (!uart_rx_push(p, static_cast<std::uint8_t>(c))) {
      break;
    }
    ++n;
  }
  return n;
}

unsigned uart_rx_level(unsigned p) {
  ensure();
  return p < kUarts ? static_cast<unsigned>(g.uart[p].rx.size()) : 0u;
}
unsigned uart_rx_overruns(unsigned p) {
  ensure();
  return p < kUarts ? g.uart[p].rx_overruns : 0u;
}

std::string uart_tx_take(unsigned p) {
  ensure();
  if (p >= kUarts) {
    return {};
  }
  std::string out;
  // The swap leaves tx empty, so each byte is handed out once. It makes no room in a limited FIFO;
  // uart_tx_drain does that.
  out.swap(g.uart[p].tx);
  return out;
}

void uart_tx_fifo_limit(unsigned p, unsigned n) {
  ensure();
  if (p < kUarts) {
    g.uart[p].tx_limit = n;
    // Without a limit nothing counts the level down, so a leftover level would keep the busy flag
    // set.
    if (n == 0u) {
      g.uart[p].tx_level = 0;
    }
  }
}

// Plays up to n bytes leaving the transmitter and returns how many did. The bytes stay in tx for
// uart_tx_take.
unsigned uart_tx_drain(unsigned p, unsigned n) {
  ensure();
  if (p >= kUarts) {
    return 0u;
  }
  Uart &u = g.uart[p];
  const unsigned k = n < u.tx_level ? n : u.tx_level;
  // The trigger level, scaled into a FIFO the test made smaller than the trigger.
  unsigned trigger = tx_trigger(u);
  // With limit 4 and trigger 8 the trigger becomes 3, so a full FIFO can still cross it. With no
  // limit the subtraction wraps to the largest value, was_above is false and nothing is raised.
  if (trigger >= u.tx_limit) {
    trigger = u.tx_limit - 1u;
  }
  const bool was_above = u.tx_level > trigger;
  u.tx_level -= k;
  // Only the crossing counts: with trigger 3, draining from 4 to 3 raises the interrupt, from 3 to
  // 2 does not.
  if (k > 0u && was_above && u.tx_level <= trigger) {
    u.ris |= kIntTx;  // the level passed the trigger on its way down
  }
  return k;
}

unsigned uart_tx_level(unsigned p) {
  ensure();
  return p < kUarts ? g.uart[p].tx_level : 0u;
}
unsigned uart_tx_overruns(unsigned p) {
  ensure();
  return p < kUarts ? g.uart[p].tx_overruns : 0u;
}

// True when the chip would enter the UART's handler: a raised source is unmasked in the UART, its
// interrupt is enabled, and PRIMASK is clear. It only reports; the test has to run the handler
// itself.
bool uart_irq_pending(unsigned p) {
  ensure();
  if (p >= kUarts) {
    return false;
  }
  static constexpr unsigned kIrq[kUarts] = {5, 6, 33};
  const Uart &u = g.uart[p];
  const std::uint32_t im = stored_reg(u.regs, kUIM);
  return (u.ris & im) != 0u && nvic_enabled(kIrq[p]) && sim_cpu::primask == 0u;
}

bool nvic_enabled(unsigned irq) {
  ensure();
  // Interrupt 33 is bit 1 of the second word. The range check comes first and keeps the index
  // within the two words.
  return irq < 64 && ((g.nvic_en[irq / 32] >> (irq % 32)) & 1u) != 0u;
}

}  // namespace sim

// -- the register accessor's host side -------------------------------------------------------
namespace cpu_reg {

// Even a byte read performs a full word read with its side effects, so reading one byte of a UART
// data register removes the word. The byte at offset 2 is bits 16 to 23.
CPU_INT32U model_read(Addr addr, unsigned width) {
  const Addr word = addr & ~3u;
  const std::uint32_t v = sim::read32(word, true);
  if (width == 8) {
    return (v >> ((addr & 3u) * 8u)) & 0xFFu;
  }
  return v;
}

void model_write(Addr addr, CPU_INT32U value, unsigned width) {
  const Addr word = addr & ~3u;
  std::uint32_t v = value;
  if (width == 8) {
    const unsigned sh = (addr & 3u) * 8u;
    v = (value & 0xFFu) << sh;
    // UART and GPIO registers are left out too: their other bytes are written as 0.
    if (!sim::is_set_clear_pair(word) && sim::uart_index(word) < 0 && sim::gpio_index(word) < 0) {
      // A byte store into an ordinary register changes that byte only.
      v |= sim::read32(word, false) & ~(0xFFu << sh);
    }
  }
  sim::write32(word, v);
  // Runs after the write, so the observer can check its effect with reg(). It gets the address,
  // value and width as the firmware gave them, not the merged word.
  if (sim::g.write_obs != nullptr) {
    sim::g.write_obs(addr, value, width, sim::g.write_ctx);
  }
}

}  // namespace cpu_reg
