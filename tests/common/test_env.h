// Run-time knobs of the randomized host tests (TEZMO_SEED, TEZMO_STEPS, ...): a number from
// the environment, so a long or different run needs no rebuild.
#pragma once

#include <cstdint>
#include <cstdlib>

// The variable's value (decimal, or 0x.. hex), or dflt when it is unset or empty.
inline std::uint64_t env_or(const char *name, std::uint64_t dflt) {
  const char *v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::strtoull(v, nullptr, 0) : dflt;
}
