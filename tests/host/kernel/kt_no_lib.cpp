// Stand-in for the memory library's initialisation while the library is not built.
extern "C" void Mem_Init(void) {}
