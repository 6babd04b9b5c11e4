// Register map of the TM4C123GH6PM parts the peripheral layer drives (private to board/).
#pragma once

#include "cpu_reg.h"

#include <cstdint>

namespace periph::reg {
using cpu_reg::Addr;

// System control.
inline constexpr Addr SYSCTL = 0x400FE000u;
inline constexpr Addr DC2 = SYSCTL + 0x014u;   // bits 0-2: UART0-2 present
inline constexpr Addr DC4 = SYSCTL + 0x01Cu;   // bits 0-5: GPIO A-F present
inline constexpr Addr RIS = SYSCTL + 0x050u;
inline constexpr Addr MISC = SYSCTL + 0x058u;  // write 1 to clear the RIS bit
inline constexpr Addr RCC = SYSCTL + 0x060u;
inline constexpr Addr RCC2 = SYSCTL + 0x070u;
inline constexpr Addr RCGC1 = SYSCTL + 0x104u;  // bits 0-2: UART0-2 clock
inline constexpr Addr RCGC2 = SYSCTL + 0x108u;  // bits 0-5: GPIO A-F clock
// The kind is the KK byte of a peripheral identifier and BB is the bit: PERIPH_GPIOF (0xF0000805)
// gives 0x400FE308 bit 5 here, and 0x400FE608 bit 5 in the clock bank.
inline constexpr Addr PP_BANK = SYSCTL + 0x300u;    // + kind: present
inline constexpr Addr RCGC_BANK = SYSCTL + 0x600u;  // + kind: run-mode clock
inline constexpr std::uint32_t KIND_GPIO = 0x08u, KIND_UART = 0x18u;

// Same bit position in RIS, to read PLL lock, and in MISC, to clear it.
inline constexpr std::uint32_t RIS_PLLLRIS = 1u << 6;
inline constexpr std::uint32_t RIS_MOSCPUPRIS = 1u << 8;

inline constexpr std::uint32_t RCC_MOSCDIS = 1u << 0;
inline constexpr std::uint32_t RCC_OSCSRC_M = 3u << 4;
inline constexpr std::uint32_t RCC_XTAL_S = 6, RCC_XTAL_M = 0x1Fu << RCC_XTAL_S;
// Set, the system clock does not come from the PLL; it must stay set until the PLL has locked.
inline constexpr std::uint32_t RCC_BYPASS = 1u << 11;
inline constexpr std::uint32_t RCC_PWRDN = 1u << 13;
inline constexpr std::uint32_t RCC_USESYSDIV = 1u << 22;
inline constexpr std::uint32_t RCC_SYSDIV_S = 23, RCC_SYSDIV_M = 0xFu << RCC_SYSDIV_S;
inline constexpr std::uint32_t RCC2_OSCSRC2_M = 7u << 4;
inline constexpr std::uint32_t RCC2_BYPASS2 = 1u << 11;
inline constexpr std::uint32_t RCC2_PWRDN2 = 1u << 13;
inline constexpr std::uint32_t RCC2_SYSDIV2LSB = 1u << 22;
// With DIV400 set, SYSDIV2LSB extends this field at the bottom and the divisor is the joined value
// plus 1: SYSCTL_CLOCK_80MHZ holds 2 here and LSB 0, so 4 + 1 = 5 and 400 MHz / 5 = 80 MHz.
inline constexpr std::uint32_t RCC2_SYSDIV2_S = 23, RCC2_SYSDIV2_M = 0x3Fu << RCC2_SYSDIV2_S;
inline constexpr std::uint32_t RCC2_DIV400 = 1u << 30;
// Until this is set, RCC's own fields rule and those of RCC2 have no effect.
inline constexpr std::uint32_t RCC2_USERCC2 = 1u << 31;

// GPIO (APB apertures), register offsets.
inline constexpr Addr GPIO_APB_BASE[6] = {0x40004000u, 0x40005000u, 0x40006000u,
                                         0x40007000u, 0x40024000u, 0x40025000u};
// kPinSetup keeps these as word distances from DIR in one byte, so none may lie beyond DIR +
// 0x3FC; the furthest it uses, AMSEL, is 0x128 / 4 = 74.
inline constexpr Addr GPIO_DIR = 0x400u, GPIO_AFSEL = 0x420u, GPIO_DR2R = 0x500u,
                      GPIO_DR4R = 0x504u, GPIO_DR8R = 0x508u, GPIO_ODR = 0x50Cu,
                      GPIO_PUR = 0x510u, GPIO_PDR = 0x514u, GPIO_SLR = 0x518u,
                      GPIO_DEN = 0x51Cu, GPIO_AMSEL = 0x528u, GPIO_PCTL = 0x52Cu;

// UART register offsets and bits.
inline constexpr Addr UART_DR = 0x000u, UART_FR = 0x018u, UART_IBRD = 0x024u,
                      UART_FBRD = 0x028u, UART_LCRH = 0x02Cu, UART_CTL = 0x030u,
                      UART_IFLS = 0x034u, UART_IM = 0x038u, UART_RIS = 0x03Cu,
                      UART_MIS = 0x040u, UART_ICR = 0x044u, UART_CC = 0xFC8u;
// RXFE means receive FIFO empty and TXFF transmit FIFO full, so a clear bit is the go-ahead.
inline constexpr std::uint32_t UART_FR_BUSY = 1u << 3, UART_FR_RXFE = 1u << 4,
                               UART_FR_TXFF = 1u << 5;
inline constexpr std::uint32_t UART_LCRH_FEN = 1u << 4;
inline constexpr std::uint32_t UART_LCRH_FRAME_M = 0xEEu;  // PEN, EPS, STP2, WLEN, SPS (not BRK, FEN)
inline constexpr std::uint32_t UART_CTL_UARTEN = 1u << 0, UART_CTL_HSE = 1u << 5,
                               UART_CTL_TXE = 1u << 8, UART_CTL_RXE = 1u << 9;

// Core: SysTick, NVIC, SCB.
inline constexpr Addr STCTRL = 0xE000E010u, STRELOAD = 0xE000E014u, STCURRENT = 0xE000E018u;
inline constexpr std::uint32_t STCTRL_ENABLE = 1u << 0, STCTRL_INTEN = 1u << 1,
                               STCTRL_CLK_SRC = 1u << 2;
inline constexpr Addr NVIC_EN0 = 0xE000E100u, NVIC_DIS0 = 0xE000E180u;
inline constexpr Addr NVIC_PRI0 = 0xE000E400u;  // one priority byte per line
inline constexpr Addr VTOR = 0xE000ED08u;
inline constexpr Addr SHCSR = 0xE000ED24u;
// A configurable fault left disabled escalates to a hard fault. system_int_set shifts the first
// bit by n - 4, so the three must stay adjacent.
inline constexpr std::uint32_t SHCSR_MEMFAULTENA = 1u << 16, SHCSR_BUSFAULTENA = 1u << 17,
                               SHCSR_USGFAULTENA = 1u << 18;

}  // namespace periph::reg
