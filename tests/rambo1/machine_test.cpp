// The RAMBO-1 interrupt counter on the whole machine: a program starts the
// counter in either mode and counts its interrupts, acknowledging each one.

#include <gtest/gtest.h>

#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

TEST(Rambo1Machine, IrqCounterDrivesTheCpu) {
  struct Row {
    const char* name;
    std::uint8_t mask, latch, mode;
    double per_frame;
  };
  const Row rows[] = {
      // 256 steps of four CPU cycles per interrupt.
      {"CPU cycles / 4", 0x00, 0xFF, 1, 29780.67 / 1024},
      // 241 A12 rises per frame (240 lines and the pre-render line), 21 per
      // interrupt.
      {"scanlines", 0x18, 20, 0, 241.0 / 21},
      {"scanlines without rendering", 0x00, 20, 0, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Sprites at $1000 and rendering as `mask` says (A12 then rises once
    // per scanline), the latch, the mode with a reload, the IRQ on; the
    // handler acknowledges and turns the IRQ on again.
    const testroms::Writes start = {
        {0x2000, 0x08}, {0x2001, row.mask}, {0xC000, row.latch}, {0xC001, row.mode}, {0xE001, 0}};
    const auto program = testroms::irq_counting_program(64, 0, start, {{0xE000, 0}, {0xE001, 0}}, true);
    const auto n = testroms::count_irqs(program, 4, 40);
    EXPECT_NEAR(n.counted, row.per_frame * 40, 1.5);
  }
}
