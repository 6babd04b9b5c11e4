// An application that brings up the console: linked into an image whose vector 21 is not
// the console's handler, it must not link.
#include "console_uart0.h"

extern "C" void start_console_user(void) { console_init_uart0(115200u, false); }
