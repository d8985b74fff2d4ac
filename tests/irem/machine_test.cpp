// The H3001's CPU-cycle IRQ counter on the whole machine: a program starts
// the counter and counts interrupts, reloading and acknowledging in its
// handler.

#include <gtest/gtest.h>

#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

TEST(IremMachine, CpuCycleCounterDrivesTheCpu) {
  struct Row {
    const char* name;
    testroms::Writes start, acknowledge;
    double period;  // CPU cycles between interrupts, 0: none
  };
  const Row rows[] = {
      {"reload $1000", {{0x9005, 0x10}, {0x9006, 0x00}, {0x9003, 0x80}, {0x9004, 0}}, {{0x9004, 0}}, 4096},
      {"disabled", {{0x9005, 0x10}, {0x9006, 0x00}, {0x9003, 0x00}, {0x9004, 0}}, {{0x9004, 0}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto n = testroms::count_irqs(testroms::irq_counting_program(65, 0, row.start, row.acknowledge), 2, 20);
    testroms::expect_irq_period(n.counted, 20, row.period);
  }
}
