// Start routines as a newcomer gets them wrong: start_cxx without C linkage (its linked name
// is mangled, so main's call finds nothing), start_blink right, to be misspelt in START.
void start_cxx(void) {}

extern "C" void start_blink(void) {}
