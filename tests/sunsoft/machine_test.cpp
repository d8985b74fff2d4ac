// The FME-7 IRQ counter on the whole machine: a program that starts the
// counter and counts its interrupts, acknowledging each one.

#include <gtest/gtest.h>

#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

TEST(Fme7Machine, IrqCounterDrivesTheCpu) {
  struct Row {
    const char* name;
    std::uint8_t control;
    double per_frame;  // interrupts per NTSC frame of 29780.67 CPU cycles
  };
  const Row rows[] = {
      {"every 65536 cycles", 0x81, 29780.67 / 65536},
      {"counting without the IRQ", 0x80, 0.0},
      {"enabled but stopped", 0x01, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Counter 0 through commands 14 and 15, then the control through 13.
    const testroms::Writes start = {{0x8000, 0x0E}, {0xA000, 0}, {0x8000, 0x0F}, {0xA000, 0},
                                    {0x8000, 0x0D}, {0xA000, row.control}};
    const auto n = testroms::count_irqs(testroms::irq_counting_program(69, 0, start, {{0xA000, row.control}}), 2, 44);
    EXPECT_NEAR(n.counted, row.per_frame * 44, 1.0);
  }
}
