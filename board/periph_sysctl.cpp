// System control: peripheral presence and clocking, the system clock, the busy wait.
#include "periph.h"
#include "periph_regs.h"

using namespace periph::reg;
using cpu_reg::rd32;
using cpu_reg::wr32;
using cpu_reg::modify32;

namespace {

// Peripheral identifier 0xF000_KKBB: KK the register of the newer banks, BB the bit.
constexpr std::uint32_t kind_of(std::uint32_t id) { return (id >> 8) & 0xFFu; }
constexpr std::uint32_t bit_of(std::uint32_t id) { return id & 0xFFu; }
constexpr bool valid_id(std::uint32_t id) {
  return (id & 0xFFFF0000u) == 0xF0000000u && bit_of(id) < 32u && kind_of(id) < 0x100u &&
         (kind_of(id) & 3u) == 0u;
}

// RIS.PLLLRIS polls before giving up on the PLL. Lock takes at most a few hundred
// microseconds; each poll is several cycles at the 16 MHz of the bypassed clock, so this
// is several milliseconds of margin, and the wait can never hang.
inline constexpr unsigned kPllLockPolls = 65536u;
// RIS.MOSCPUPRIS polls for the crystal oscillator to start (tens of milliseconds at most).
inline constexpr unsigned kMoscPolls = 524288u;

// Crystal frequency by RCC.XTAL code; the codes past the list are no crystal of this chip.
// Every frequency is a multiple of 5 Hz below 5 * 2^24: the table keeps each as the three
// octets of Hz / 5 (81 octets in place of a 128-octet word table).
inline constexpr std::uint32_t kXtalCodes = 27u;
inline constexpr std::uint32_t kXtalHzList[kXtalCodes] = {
    1000000u,  1843200u,  2000000u,  2457600u,  3579545u,  3686400u,  4000000u,  4096000u,
    4915200u,  5000000u,  5120000u,  6000000u,  6144000u,  7372800u,  8000000u,  8192000u,
    10000000u, 12000000u, 12288000u, 13560000u, 14318180u, 16000000u, 16384000u, 18000000u,
    20000000u, 24000000u, 25000000u,
};
struct xtal_table {
  std::uint8_t octets[kXtalCodes][3];
};
constexpr xtal_table xtal_pack() {
  xtal_table t{};
  for (std::uint32_t i = 0; i < kXtalCodes; ++i) {
    const std::uint32_t v = kXtalHzList[i] / 5u;
    t.octets[i][0] = static_cast<std::uint8_t>(v);
    t.octets[i][1] = static_cast<std::uint8_t>(v >> 8);
    t.octets[i][2] = static_cast<std::uint8_t>(v >> 16);
  }
  return t;
}
inline constexpr xtal_table kXtalHz5 = xtal_pack();
constexpr std::uint32_t xtal_hz(std::uint32_t code) {
  if (code >= kXtalCodes) {
    return 0u;
  }
  const std::uint8_t *const o = kXtalHz5.octets[code];
  return 5u * (o[0] | static_cast<std::uint32_t>(o[1]) << 8 | static_cast<std::uint32_t>(o[2]) << 16);
}
constexpr bool xtal_table_exact() {
  for (std::uint32_t i = 0; i < kXtalCodes; ++i) {
    if (kXtalHzList[i] % 5u != 0u || kXtalHzList[i] / 5u >= (1u << 24) ||
        xtal_hz(i) != kXtalHzList[i]) {
      return false;
    }
  }
  return xtal_hz(kXtalCodes) == 0u && xtal_hz(0x1Fu) == 0u;
}
static_assert(xtal_table_exact(), "every crystal frequency packs exactly");
static_assert(xtal_hz(0x15) == 16000000u);

inline constexpr std::uint32_t kPiosc = 16000000u;
inline constexpr std::uint32_t kLfiosc = 30000u;  // nominal; not accurate on the chip
inline constexpr std::uint32_t kHibOsc = 32768u;
inline constexpr std::uint32_t kPllHz = 400000000u;  // PLL output for every supported crystal

inline constexpr std::uint32_t kOscSrcMain = 0u << 4;   // OSCSRC/OSCSRC2: main oscillator
inline constexpr std::uint32_t kOscSrcPiosc = 1u << 4;  // OSCSRC/OSCSRC2: internal 16 MHz

// The main oscillator never powered up: nothing may run from it, nor from a PLL it would
// feed. The core stays on the internal oscillator, undivided, with the PLL and the dead
// oscillator off; SysCtlClockGet then reports those 16 MHz.
void stay_on_piosc(std::uint32_t rcc, std::uint32_t rcc2) {
  rcc = (rcc & ~(RCC_OSCSRC_M | RCC_USESYSDIV)) | kOscSrcPiosc | RCC_BYPASS | RCC_PWRDN;
  rcc2 = (rcc2 & ~RCC2_OSCSRC2_M) | kOscSrcPiosc | RCC2_BYPASS2 | RCC2_PWRDN2;
  wr32(RCC, rcc);
  wr32(RCC2, rcc2);
  wr32(RCC, rcc | RCC_MOSCDIS);
}

}  // namespace

extern "C" {

bool SysCtlPeripheralPresent(std::uint32_t id) {
  if (!valid_id(id)) {
    return false;
  }
  const std::uint32_t bit = 1u << bit_of(id);
  // The legacy capability registers hold in the emulator as on the chip.
  switch (kind_of(id)) {
    case KIND_GPIO:
      if (bit_of(id) < 6u) {
        return (rd32(DC4) & bit) != 0u;
      }
      break;
    case KIND_UART:
      if (bit_of(id) < 3u) {
        return (rd32(DC2) & bit) != 0u;
      }
      break;
    default:
      break;
  }
  return (rd32(PP_BANK + kind_of(id)) & bit) != 0u;
}

void SysCtlPeripheralEnable(std::uint32_t id) {
  if (!valid_id(id)) {
    return;
  }
  const std::uint32_t bit = 1u << bit_of(id);
  modify32(RCGC_BANK + kind_of(id), 0u, bit);
  // The legacy clock-gating registers too: they are what the emulator models.
  if (kind_of(id) == KIND_GPIO && bit_of(id) < 6u) {
    modify32(RCGC2, 0u, bit);
  } else if (kind_of(id) == KIND_UART && bit_of(id) < 3u) {
    modify32(RCGC1, 0u, bit);
  }
  // The peripheral's registers may be touched three system clocks after its clock is on;
  // each read-back is a bus access of at least that long together.
  for (int i = 0; i < 3; ++i) {
    (void)rd32(RCGC_BANK + kind_of(id));
  }
}

// The data sheet's clock-change sequence: bypass the PLL and the divider, select the
// crystal and the source and power the PLL, set the divider, wait for the PLL to lock,
// then leave the bypass. The PLL is powered down first so its lock status is fresh.
// If the PLL is asked for but does not lock within the bound, the clock stays on the
// bypassed oscillator (undivided), and SysCtlClockGet reports that frequency. If the main
// oscillator is asked for but does not power up within its bound, the clock stays on the
// internal 16 MHz oscillator.
void SysCtlClockSet(std::uint32_t cfg) {
  const bool use_rcc2 = (cfg & RCC2_USERCC2) != 0u;
  const bool use_pll = (cfg & RCC_BYPASS) == 0u;
  std::uint32_t rcc = rd32(RCC);
  std::uint32_t rcc2 = rd32(RCC2);

  // 1. Run from the oscillator, undivided, while the PLL is changed.
  rcc = (rcc | RCC_BYPASS) & ~RCC_USESYSDIV;
  rcc2 |= RCC2_BYPASS2;
  if (use_rcc2) {
    rcc2 |= RCC2_USERCC2;
  } else {
    rcc2 &= ~RCC2_USERCC2;
  }
  wr32(RCC, rcc);
  wr32(RCC2, rcc2);

  // The main oscillator on or off as asked. When it is being started, wait (bounded) for
  // its power-up status before anything runs from it.
  const bool mosc_starting = (rcc & RCC_MOSCDIS) != 0u && (cfg & RCC_MOSCDIS) == 0u;
  rcc = (rcc & ~RCC_MOSCDIS) | (cfg & RCC_MOSCDIS);
  if (mosc_starting) {
    wr32(MISC, RIS_MOSCPUPRIS);
    wr32(RCC, rcc);
    bool powered = false;
    for (unsigned i = 0; i < kMoscPolls && !powered; ++i) {
      powered = (rd32(RIS) & RIS_MOSCPUPRIS) != 0u;
    }
    if (!powered && (cfg & RCC_OSCSRC_M) == kOscSrcMain) {
      stay_on_piosc(rcc, rcc2);
      return;
    }
  } else {
    wr32(RCC, rcc);
  }

  // 2. Crystal and source; PLL down (clearing a stale lock status), then powered as asked.
  rcc = (rcc & ~(RCC_XTAL_M | RCC_OSCSRC_M)) | (cfg & (RCC_XTAL_M | RCC_OSCSRC_M)) | RCC_PWRDN;
  // The word's source field has RCC's two-bit position (bits 5:4); its bit 6 belongs to XTAL.
  rcc2 = (rcc2 & ~RCC2_OSCSRC2_M) | (cfg & RCC_OSCSRC_M) | RCC2_PWRDN2;
  wr32(RCC, rcc);
  wr32(RCC2, rcc2);
  wr32(MISC, RIS_PLLLRIS);
  if (use_pll) {
    rcc &= ~RCC_PWRDN;
    rcc2 &= ~RCC2_PWRDN2;
  }
  wr32(RCC, rcc);
  wr32(RCC2, rcc2);

  // 3. The divider; used whenever the PLL is, or when the word asks for it.
  if (use_rcc2) {
    rcc2 &= ~(RCC2_SYSDIV2_M | RCC2_SYSDIV2LSB | RCC2_DIV400);
    rcc2 |= cfg & (RCC2_SYSDIV2_M | RCC2_DIV400);
    if ((cfg & RCC2_DIV400) != 0u) {
      rcc2 |= cfg & RCC2_SYSDIV2LSB;
    }
    rcc |= RCC_USESYSDIV;
  } else {
    rcc = (rcc & ~RCC_SYSDIV_M) | (cfg & RCC_SYSDIV_M);
    if (use_pll || (cfg & RCC_USESYSDIV) != 0u) {
      rcc |= RCC_USESYSDIV;
    }
  }
  wr32(RCC, rcc);
  wr32(RCC2, rcc2);

  if (!use_pll) {
    return;  // the oscillator, through the divider; bypass stays set
  }

  // 4. Wait for lock, bounded.
  bool locked = false;
  for (unsigned i = 0; i < kPllLockPolls; ++i) {
    if ((rd32(RIS) & RIS_PLLLRIS) != 0u) {
      locked = true;
      break;
    }
  }
  if (!locked) {
    // Stay on the oscillator rather than on an unlocked PLL; undivided, so the frequency
    // SysCtlClockGet computes is the crystal's.
    wr32(RCC, rcc & ~RCC_USESYSDIV);
    return;
  }

  // 5. Leave the bypass: the system clock comes from the PLL through the divider.
  wr32(RCC, rcc & ~RCC_BYPASS);
  wr32(RCC2, rcc2 & ~RCC2_BYPASS2);
}

// The system clock in Hz, computed from RCC/RCC2 (RCC2 fields override when USERCC2 is set).
std::uint32_t SysCtlClockGet(void) {
  const std::uint32_t rcc = rd32(RCC);
  const std::uint32_t rcc2 = rd32(RCC2);
  const bool use_rcc2 = (rcc2 & RCC2_USERCC2) != 0u;

  const std::uint32_t src = use_rcc2 ? (rcc2 & RCC2_OSCSRC2_M) >> 4 : (rcc & RCC_OSCSRC_M) >> 4;
  std::uint32_t osc = 0u;
  switch (src) {
    case 0: osc = xtal_hz((rcc & RCC_XTAL_M) >> RCC_XTAL_S); break;
    case 1: osc = kPiosc; break;
    case 2: osc = kPiosc / 4u; break;
    case 3: osc = kLfiosc; break;
    case 7: osc = use_rcc2 ? kHibOsc : 0u; break;
    default: osc = 0u; break;
  }

  const bool bypass = use_rcc2 ? (rcc2 & RCC2_BYPASS2) != 0u : (rcc & RCC_BYPASS) != 0u;
  const bool pll_down = use_rcc2 ? (rcc2 & RCC2_PWRDN2) != 0u : (rcc & RCC_PWRDN) != 0u;
  if (!bypass && pll_down) {
    return 0u;  // PLL selected but not running: no clock that can be named
  }
  // The divider is forced whenever the PLL drives the clock.
  const bool divided = !bypass || (rcc & RCC_USESYSDIV) != 0u;

  if (use_rcc2 && !bypass && (rcc2 & RCC2_DIV400) != 0u) {
    // 400 MHz divided by the 7-bit SYSDIV2:SYSDIV2LSB, plus one.
    const std::uint32_t div = (((rcc2 & RCC2_SYSDIV2_M) >> RCC2_SYSDIV2_S) << 1) |
                              ((rcc2 & RCC2_SYSDIV2LSB) != 0u ? 1u : 0u);
    return kPllHz / (div + 1u);
  }
  const std::uint32_t base = bypass ? osc : kPllHz / 2u;
  if (!divided) {
    return base;
  }
  const std::uint32_t div = use_rcc2 ? (rcc2 & RCC2_SYSDIV2_M) >> RCC2_SYSDIV2_S
                                     : (rcc & RCC_SYSDIV_M) >> RCC_SYSDIV_S;
  return base / (div + 1u);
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
