// Fixture of the peripheral-layer tests: a freshly reset simulated board and core.
#pragma once

#include "cpu_reg.h"
#include "periph.h"
#include "sim_board.h"
#include "sim_cpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace board_test {

// Gives each test a reset board with interrupts unmasked and a log of register writes in the order
// the simulator reports them. Tests can therefore check the sequence of writes as well as the
// final register values, and may clear the log to look only at what follows.
inline constexpr std::uint32_t kSysctl = 0x400FE000u;
inline constexpr std::uint32_t kRIS = kSysctl + 0x050u, kRCC = kSysctl + 0x060u,
                               kRCC2 = kSysctl + 0x070u, kDC2 = kSysctl + 0x014u,
                               kDC4 = kSysctl + 0x01Cu, kRCGC1 = kSysctl + 0x104u,
                               kRCGC2 = kSysctl + 0x108u, kRCGCGPIO = kSysctl + 0x608u,
                               kRCGCUART = kSysctl + 0x618u;

struct Write {
  std::uint32_t addr, value;
  unsigned width;
};

struct BoardTest : ::testing::Test {
  std::vector<Write> writes;

  void SetUp() override {
    sim::reset();
    sim_cpu::primask = 0;
    sim_cpu::pendsv_pending = false;
    // The lambda captures nothing, so the fixture reaches it through the context pointer.
    sim::set_write_observer(
        [](std::uint32_t a, std::uint32_t v, unsigned w, void *ctx) {
          static_cast<BoardTest *>(ctx)->writes.push_back({a, v, w});
        },
        this);
  }
  void TearDown() override { sim::reset(); }

  // Index of the first recorded write to addr matching pred after position `from`; -1 if none.
  template <class Pred>
  long find_write(std::uint32_t addr, Pred pred, long from = -1) const {
    // The search starts after from, so passing a returned index finds the next match.
    for (long i = from + 1; i < static_cast<long>(writes.size()); ++i) {
      if (writes[static_cast<std::size_t>(i)].addr == addr && pred(writes[static_cast<std::size_t>(i)].value)) {
        return i;
      }
    }
    // As -1 sorts before every index, an order check must first rule it out.
    return -1;
  }
  long find_write(std::uint32_t addr) const {
    return find_write(addr, [](std::uint32_t) { return true; });
  }
};

}  // namespace board_test
