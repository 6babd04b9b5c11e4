// Debugger support. OSInit calls OSDebugInit last; it has nothing to set up.
#include "os.h"

extern "C" {

void OSDebugInit(void) {}

}  // extern "C"
