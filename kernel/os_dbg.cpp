// Debugger support. OSInit calls OSDebugInit last; it has nothing to set up: every kernel
// global is an object of its own, which a debugger finds by its name.
#include "os_kernel.h"

extern "C" void OSDebugInit(void) {}
