// The LZ93D50's CPU-cycle IRQ counter on the whole machine: a program
// starts the counter and counts interrupts, reloading and acknowledging in
// its handler.

#include <gtest/gtest.h>

#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

TEST(BandaiMachine, CpuCycleCounterDrivesTheCpu) {
  struct Row {
    const char* name;
    testroms::Writes start, acknowledge;
    double period;  // CPU cycles between interrupts, 0: none
  };
  const Row rows[] = {
      {"latch $1000", {{0x800B, 0x00}, {0x800C, 0x10}, {0x800A, 1}}, {{0x800A, 1}}, 4097},
      {"stopped", {{0x800B, 0x00}, {0x800C, 0x10}, {0x800A, 0}}, {{0x800A, 1}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto n = testroms::count_irqs(testroms::irq_counting_program(159, 0, row.start, row.acknowledge), 2, 20);
    testroms::expect_irq_period(n.counted, 20, row.period);
  }
}
