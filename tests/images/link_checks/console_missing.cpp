// An application that prints without the console linked (no CONSOLE in its image).
#include "uartstdio.h"

extern "C" void start_console_missing(void) { UARTprintf("hello\n"); }
