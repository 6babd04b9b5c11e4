// Interrupt handlers as a newcomer gets them wrong: timer 1A's name misspelt (nothing calls
// it, the link drops it), timer 3A's right but without C linkage (periph.h not included).
// The image links; its lines would stay on App_Spurious_ISR.
extern "C" void TIMER1_Handler(void) {}

void TIMER3A_Handler(void) {}

extern "C" void start_handlers(void) { TIMER3A_Handler(); }
