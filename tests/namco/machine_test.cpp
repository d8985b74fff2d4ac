// The Namco 163 IRQ counter on the whole machine: a program that starts the
// counter from 0 and, in its handler, counts the interrupt and restarts it.

#include <gtest/gtest.h>

#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

TEST(Namco163Machine, IrqCounterDrivesTheCpu) {
  struct Row {
    const char* name;
    std::uint8_t enable;
    double per_frame;  // interrupts per NTSC frame of 29780.67 CPU cycles
  };
  const Row rows[] = {
      {"every 32767 cycles and the handler", 0x80, 29780.67 / 32767},
      {"disabled", 0x00, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The counter from 0, restarted from 0 in the handler.
    const testroms::Writes start = {{0x5000, 0x00}, {0x5800, row.enable}};
    const auto n = testroms::count_irqs(testroms::irq_counting_program(19, 0, start, start), 2, 40);
    EXPECT_NEAR(n.counted, row.per_frame * 40, 1.0);
  }
}
