// System control: peripheral presence and clocking, the system clock, the busy wait.
#include "periph.h"
#include "periph_regs.h"

using namespace periph::reg;
using cpu_reg::rd32;
using cpu_reg::wr32;
using cpu_reg::modify32;

namespace {

// Peripheral identifier 0xF000_KKBB: KK the register of the newer banks (a multiple of 4),
// BB the bit (below 32). One mask covers the whole form.
constexpr std::uint32_t kind_of(std::uint32_t id) { return (id >> 8) & 0xFFu; }
// (Of a valid id, the low byte is the bit.)
constexpr std::uint32_t bit_of(std::uint32_t id) { return id & 0xFFu; }
constexpr bool valid_id(std::uint32_t id) { return (id & 0xFFFF03E0u) == 0xF0000000u; }
static_assert(valid_id(periph::PERIPH_GPIOF) && valid_id(periph::PERIPH_UART2));
static_assert(!valid_id(0xF0000820u) && !valid_id(0xF0000901u) && !valid_id(0xF1000800u));

// The legacy register (of the pair given for GPIO and UART, as addresses or as offsets) that
// holds the peripheral's bit: GPIO ports A-F and UART0-2 have one; 0 for every other one.
std::uint32_t legacy_reg(std::uint32_t id, Addr gpio_reg, Addr uart_reg) {
  if (kind_of(id) == KIND_GPIO && bit_of(id) < 6u) {
    return gpio_reg;
  }
  if (kind_of(id) == KIND_UART && bit_of(id) < 3u) {
    return uart_reg;
  }
  return 0u;
}

// RIS.PLLLRIS polls before giving up on the PLL. Lock takes at most a few hundred
// microseconds; each poll is several cycles at the 16 MHz of the bypassed clock, so this
// is several milliseconds of margin, and the wait can never hang.
inline constexpr unsigned kPllLockPolls = 65536u;
// RIS.MOSCPUPRIS polls for the crystal oscillator to start (tens of milliseconds at most).
inline constexpr unsigned kMoscPolls = 524288u;

// Bounded wait for a RIS bit (sc: the system-control base); true once it is set.
bool wait_ris(Addr sc, std::uint32_t bit, unsigned polls) {
  do {
    if ((rd32(sc + (RIS - SYSCTL)) & bit) != 0u) {
      return true;
    }
  } while (--polls != 0u);
  return false;
}

// The oscillators in one table, in units of 400 Hz (16 bits each): the crystals by RCC.XTAL
// code, then the other sources by OSCSRC/OSCSRC2 value 1-6: internal 16 MHz, internal / 4,
// low-frequency internal (30 kHz nominal; not accurate on the chip), three values that
// select nothing; the last of these (0) serves as "none" for the codes past the crystal
// list, which are no crystal of this chip. Value 7 (through RCC2 only) is the 32.768 kHz
// hibernation oscillator. The two colour-burst crystals (3.579545 MHz and four times that)
// are no multiple of 400 Hz: their entries are kNtsc, and their code tells which.
inline constexpr std::uint32_t kXtalCodes = 27u;
inline constexpr std::uint32_t kXtalHzList[kXtalCodes] = {
    1000000u,  1843200u,  2000000u,  2457600u,  3579545u,  3686400u,  4000000u,  4096000u,
    4915200u,  5000000u,  5120000u,  6000000u,  6144000u,  7372800u,  8000000u,  8192000u,
    10000000u, 12000000u, 12288000u, 13560000u, 14318180u, 16000000u, 16384000u, 18000000u,
    20000000u, 24000000u, 25000000u,
};
inline constexpr std::uint32_t kSourceHz[7] = {0u, 16000000u, 4000000u, 30000u, 0u, 0u, 0u};
inline constexpr std::uint32_t kSrcBase = kXtalCodes - 1u;  // source s (1-6) at kSrcBase + s
inline constexpr std::uint32_t kNone = kSrcBase + 6u;        // the entry of no oscillator
inline constexpr std::uint32_t kEntries = kNone + 1u;
static_assert(kSourceHz[6] == 0u, "source 6 selects nothing: its entry is the none entry");
inline constexpr std::uint32_t kNtsc = 1u;  // no crystal is 400 Hz
inline constexpr std::uint32_t kNtscHz = 3579545u;
inline constexpr std::uint32_t kHibHz = 32768u;
struct osc_table {
  std::uint16_t hz400[kEntries];
};
constexpr osc_table osc_pack() {
  osc_table t{};
  for (std::uint32_t i = 0; i < kXtalCodes; ++i) {
    t.hz400[i] = static_cast<std::uint16_t>(kXtalHzList[i] % 400u == 0u ? kXtalHzList[i] / 400u : kNtsc);
  }
  for (std::uint32_t src = 1; src < 7u; ++src) {
    t.hz400[kSrcBase + src] = static_cast<std::uint16_t>(kSourceHz[src] / 400u);
  }
  return t;
}
inline constexpr osc_table kOsc = osc_pack();
// The oscillator frequency for source `src` (OSCSRC2 layout) and crystal code `xtal`.
constexpr std::uint32_t osc_hz(std::uint32_t src, std::uint32_t xtal) {
  if (src == 7u) {
    return kHibHz;
  }
  const std::uint32_t i = src != 0u ? kSrcBase + src : xtal < kXtalCodes ? xtal : kNone;
  const std::uint32_t v = kOsc.hz400[i];
  return v != kNtsc ? 400u * v : kNtscHz << ((i >> 3) & 2u);
}
constexpr bool osc_table_exact() {
  for (std::uint32_t i = 0; i < kXtalCodes; ++i) {
    if (kXtalHzList[i] / 400u == kNtsc || osc_hz(0u, i) != kXtalHzList[i]) {
      return false;
    }
  }
  for (std::uint32_t src = 1; src < 7u; ++src) {
    if (kSourceHz[src] % 400u != 0u || osc_hz(src, 0u) != kSourceHz[src]) {
      return false;
    }
  }
  return osc_hz(0u, kXtalCodes) == 0u && osc_hz(0u, 0x1Fu) == 0u && osc_hz(7u, 0u) == kHibHz;
}
static_assert(osc_table_exact(), "every oscillator frequency packs exactly");
static_assert(osc_hz(0u, 0x15) == 16000000u && osc_hz(0u, 0x04) == 3579545u && osc_hz(0u, 0x14) == 14318180u);

inline constexpr std::uint32_t kPllHz = 400000000u;  // PLL output for every supported crystal

inline constexpr std::uint32_t kOscSrcMain = 0u << 4;   // OSCSRC/OSCSRC2: main oscillator
inline constexpr std::uint32_t kOscSrcPiosc = 1u << 4;  // OSCSRC/OSCSRC2: internal 16 MHz

// RCC bits with no RCC2 field at the same place (XTAL's lowest bit under OSCSRC2, ACG and
// the reserved bits over SYSDIV2 and DIV400): cleared when RCC is read through RCC2's layout.
inline constexpr std::uint32_t kRccOnly = 0xF8000040u;

// x with the bits of mask taken from v.
constexpr std::uint32_t merge(std::uint32_t x, std::uint32_t v, std::uint32_t mask) {
  return x ^ ((x ^ v) & mask);
}

}  // namespace

extern "C" {

bool SysCtlPeripheralPresent(std::uint32_t id) {
  if (!valid_id(id)) {
    return false;
  }
  // The legacy capability registers hold in the emulator as on the chip.
  const std::uint32_t reg = legacy_reg(id, DC4, DC2);
  return ((rd32(reg != 0u ? reg : PP_BANK + kind_of(id)) >> bit_of(id)) & 1u) != 0u;
}

void SysCtlPeripheralEnable(std::uint32_t id) {
  if (!valid_id(id)) {
    return;
  }
  const std::uint32_t bit = 1u << bit_of(id);
  const Addr bank = RCGC_BANK;
  const Addr gate = bank + kind_of(id);
  modify32(gate, 0u, bit);
  // The legacy clock-gating registers too: they are what the emulator models.
  if (const std::uint32_t below = legacy_reg(id, RCGC_BANK - RCGC2, RCGC_BANK - RCGC1); below != 0u) {
    modify32(bank - below, 0u, bit);
  }
  // The peripheral's registers may be touched three system clocks after its clock is on;
  // each read-back is a bus access of at least that long together.
  for (int i = 0; i < 3; ++i) {
    (void)rd32(gate);
  }
}

// The data sheet's clock-change sequence: bypass the PLL and the divider, select the
// crystal and the source and power the PLL, set the divider, wait for the PLL to lock,
// then leave the bypass. The PLL is powered down first so its lock status is fresh.
// If the PLL is asked for but does not lock within the bound, the clock stays on the
// bypassed oscillator (undivided), and SysCtlClockGet reports that frequency. If the main
// oscillator is asked for but does not power up within its bound, the clock stays on the
// internal 16 MHz oscillator, undivided, with the PLL and the dead oscillator off.
void SysCtlClockSet(std::uint32_t cfg) {
  const Addr sc = SYSCTL;
  std::uint32_t rcc = rd32(sc + (RCC - SYSCTL));
  std::uint32_t rcc2 = rd32(sc + (RCC2 - SYSCTL));
  const bool mosc_starting = (rcc & ~cfg & RCC_MOSCDIS) != 0u;

  // 1. Run from the oscillator, undivided, while the PLL is changed; RCC2 in force or not.
  rcc = (rcc | RCC_BYPASS) & ~RCC_USESYSDIV;
  rcc2 = merge(rcc2, cfg, RCC2_USERCC2) | RCC2_BYPASS2;
  wr32(sc + (RCC - SYSCTL), rcc);
  wr32(sc + (RCC2 - SYSCTL), rcc2);

  // The main oscillator started when asked, and waited for (bounded) before anything runs
  // from it. (It is stopped, when asked, only once the source has moved away from it.)
  if (mosc_starting) {
    wr32(sc + (MISC - SYSCTL), RIS_MOSCPUPRIS);
    rcc &= ~RCC_MOSCDIS;
    wr32(sc + (RCC - SYSCTL), rcc);
    if (!wait_ris(sc, RIS_MOSCPUPRIS, kMoscPolls) && (cfg & RCC_OSCSRC_M) == kOscSrcMain) {
      // Go on with the internal oscillator instead, bypassed, divider 1 (RCC2) or unused
      // (RCC), the dead oscillator off.
      cfg = merge(kOscSrcPiosc | RCC_BYPASS | RCC_MOSCDIS, cfg, RCC2_USERCC2 | RCC_XTAL_M);
    }
  }
  const bool use_pll = (cfg & RCC_BYPASS) == 0u;

  // 2. Crystal and source; PLL down, clearing a stale lock status. The word's source field
  // has RCC's two-bit position (bits 5:4); its bit 6 belongs to XTAL.
  rcc = merge(rcc, cfg, RCC_XTAL_M | RCC_OSCSRC_M) | RCC_PWRDN;
  rcc2 = (rcc2 & ~RCC2_OSCSRC2_M) | (cfg & RCC_OSCSRC_M) | RCC2_PWRDN2;
  wr32(sc + (RCC - SYSCTL), rcc);
  wr32(sc + (RCC2 - SYSCTL), rcc2);
  wr32(sc + (MISC - SYSCTL), RIS_PLLLRIS);

  // 3. The PLL powered as asked, and the divider; used whenever the PLL is, or when the
  // word asks for it. The main oscillator off if asked: both registers select the new
  // source by now.
  rcc |= cfg & RCC_MOSCDIS;
  if (use_pll) {
    rcc &= ~RCC_PWRDN;
    rcc2 &= ~RCC2_PWRDN2;
  }
  if ((cfg & RCC2_USERCC2) != 0u) {
    // SYSDIV2 and DIV400 from the word; SYSDIV2LSB only counts with DIV400 (bit 30 >> 8 = 22).
    rcc2 = merge(rcc2, cfg & ~(~cfg >> 8 & RCC2_SYSDIV2LSB), RCC2_SYSDIV2_M | RCC2_SYSDIV2LSB | RCC2_DIV400);
    rcc |= RCC_USESYSDIV;
  } else {
    // USESYSDIV from the word, or forced by the PLL (BYPASS clear, bit 11 << 11 = 22).
    rcc = merge(rcc, cfg, RCC_SYSDIV_M) | ((cfg | ~cfg << 11) & RCC_USESYSDIV);
  }
  wr32(sc + (RCC - SYSCTL), rcc);
  wr32(sc + (RCC2 - SYSCTL), rcc2);

  if (!use_pll) {
    return;  // the oscillator, through the divider; bypass stays set
  }
  // 4. Wait for lock, bounded. Without it stay on the oscillator rather than on an
  // unlocked PLL; undivided, so the frequency SysCtlClockGet computes is the crystal's.
  if (!wait_ris(sc, RIS_PLLLRIS, kPllLockPolls)) {
    wr32(sc + (RCC - SYSCTL), rcc & ~RCC_USESYSDIV);
    return;
  }
  // 5. Leave the bypass: the system clock comes from the PLL through the divider.
  wr32(sc + (RCC - SYSCTL), rcc & ~RCC_BYPASS);
  wr32(sc + (RCC2 - SYSCTL), rcc2 & ~RCC2_BYPASS2);
}

// The system clock in Hz, computed from RCC/RCC2 (RCC2 fields override when USERCC2 is set).
// RCC2's source, bypass, power-down and divider fields sit where RCC's do, only wider, so
// one word w in RCC2's layout serves both.
std::uint32_t SysCtlClockGet(void) {
  const std::uint32_t rcc = rd32(RCC);
  const std::uint32_t rcc2 = rd32(RCC2);
  const std::uint32_t w = (rcc2 & RCC2_USERCC2) != 0u ? rcc2 : rcc & ~kRccOnly;

  std::uint32_t hz, div;
  if ((w & RCC_BYPASS) != 0u) {
    // The oscillator, through the divider when USESYSDIV is set.
    hz = osc_hz((w & RCC2_OSCSRC2_M) >> 4, (rcc & RCC_XTAL_M) >> RCC_XTAL_S);
    div = (rcc & RCC_USESYSDIV) != 0u ? (w & RCC2_SYSDIV2_M) >> RCC2_SYSDIV2_S : 0u;
  } else {
    if ((w & RCC_PWRDN) != 0u) {
      return 0u;  // PLL selected but not running: no clock that can be named
    }
    // 400 MHz divided by the 7-bit SYSDIV2:SYSDIV2LSB plus one with DIV400; without it
    // 200 MHz by SYSDIV plus one, that is 400 MHz by the 7-bit (SYSDIV:1) plus one.
    hz = kPllHz;
    div = ((w >> 22) | (~w >> 30 & 1u)) & 0x7Fu;
  }
  return hz / (div + 1u);
}

// Busy wait of three processor cycles per count; a count of 0 returns at once (the plain
// loop would run 2^32 times).
#if defined(TEZMO_BOARD)
[[gnu::naked, gnu::noinline]] void SysCtlDelay(std::uint32_t) {
  __asm(
      "  cbz   r0, 2f\n"
      "1: subs r0, #1\n"
      "  bne   1b\n"
      "2: bx   lr\n");
}
#else
void SysCtlDelay(std::uint32_t ui32Count) {
  for (volatile std::uint32_t n = ui32Count; n != 0u;) {
    n = n - 1u;
  }
}
#endif

}  // extern "C"
