// An application whose data does not fit in SRAM: 40 KB of zero-initialised octets, for
// the link's refusal that names the section and the real excess (link_checks).
#include <cstdint>

namespace {
std::uint8_t ram_hog[40u * 1024u];
}

extern "C" void start_ram_hog(void) { asm volatile("" ::"r"(ram_hog) : "memory"); }
