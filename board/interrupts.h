// The chip's interrupt lines by name: each line's vector-table entry (INT_name, the number
// IntEnable, IntRegister and the rest take) and the handler name its entry calls.
//
// Every line's entry in the flash vector table is name_Handler, a weak name for
// App_Spurious_ISR: defining a function of that name (C linkage; this header gives it) in an
// image's sources makes it the line's handler. IntRegister (periph.h) places a handler at
// run time instead. Lines the chip reserves have no name and stay App_Spurious_ISR.
#pragma once

// X(name, entry) for every line of the TM4C123GH6PM with an entry in the 128-entry table
// (lines 0-111; the chip's PWM1 lines 134-138 lie beyond it).
#define TEZMO_INT_LINES(X)                                                                  \
  X(GPIOA, 16) X(GPIOB, 17) X(GPIOC, 18) X(GPIOD, 19) X(GPIOE, 20) X(UART0, 21)             \
  X(UART1, 22) X(SSI0, 23) X(I2C0, 24) X(PWM0_FAULT, 25) X(PWM0_0, 26) X(PWM0_1, 27)        \
  X(PWM0_2, 28) X(QEI0, 29) X(ADC0SS0, 30) X(ADC0SS1, 31) X(ADC0SS2, 32) X(ADC0SS3, 33)     \
  X(WATCHDOG, 34) X(TIMER0A, 35) X(TIMER0B, 36) X(TIMER1A, 37) X(TIMER1B, 38)               \
  X(TIMER2A, 39) X(TIMER2B, 40) X(COMP0, 41) X(COMP1, 42) X(SYSCTL, 44) X(FLASH, 45)        \
  X(GPIOF, 46) X(UART2, 49) X(SSI1, 50) X(TIMER3A, 51) X(TIMER3B, 52) X(I2C1, 53)           \
  X(QEI1, 54) X(CAN0, 55) X(CAN1, 56) X(HIBERNATE, 59) X(USB0, 60) X(PWM0_3, 61)            \
  X(UDMA, 62) X(UDMAERR, 63) X(ADC1SS0, 64) X(ADC1SS1, 65) X(ADC1SS2, 66) X(ADC1SS3, 67)    \
  X(SSI2, 73) X(SSI3, 74) X(UART3, 75) X(UART4, 76) X(UART5, 77) X(UART6, 78)               \
  X(UART7, 79) X(I2C2, 84) X(I2C3, 85) X(TIMER4A, 86) X(TIMER4B, 87) X(TIMER5A, 108)        \
  X(TIMER5B, 109) X(WTIMER0A, 110) X(WTIMER0B, 111) X(WTIMER1A, 112) X(WTIMER1B, 113)       \
  X(WTIMER2A, 114) X(WTIMER2B, 115) X(WTIMER3A, 116) X(WTIMER3B, 117) X(WTIMER4A, 118)      \
  X(WTIMER4B, 119) X(WTIMER5A, 120) X(WTIMER5B, 121) X(SYSEXC, 122)

// The entry numbers: INT_GPIOA = 16 ... INT_SYSEXC = 122.
#define TEZMO_INT_NUMBER(name, entry) INT_##name = entry,
enum tezmo_int_number { TEZMO_INT_LINES(TEZMO_INT_NUMBER) };
#undef TEZMO_INT_NUMBER

#ifdef __cplusplus
extern "C" {
#endif
#define TEZMO_INT_HANDLER(name, entry) void name##_Handler(void);
TEZMO_INT_LINES(TEZMO_INT_HANDLER)
#undef TEZMO_INT_HANDLER
#ifdef __cplusplus
}
#endif
