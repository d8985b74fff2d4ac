// The SS88006's CPU-cycle IRQ counter on the whole machine: a program
// starts the counter and counts interrupts, reloading and acknowledging in
// its handler.

#include <gtest/gtest.h>

#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

TEST(JalecoMachine, CpuCycleCounterDrivesTheCpu) {
  struct Row {
    const char* name;
    testroms::Writes start, acknowledge;
    double period;  // CPU cycles between interrupts, 0: none
  };
  const Row rows[] = {
      {"reload $1000", {{0xE000, 0}, {0xE001, 0}, {0xE002, 0}, {0xE003, 1}, {0xF000, 0}, {0xF001, 1}}, {{0xF000, 0}},
       4097},
      // Unacknowledged counting: the 16-bit counter wraps through $FFFF.
      {"free running", {{0xF000, 0}, {0xF001, 1}}, {{0xF001, 1}}, 65536},
      {"4-bit", {{0xF000, 0}, {0xF001, 0x09}}, {{0xF001, 0x09}}, 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto n = testroms::count_irqs(testroms::irq_counting_program(18, 0, row.start, row.acknowledge), 2, 20);
    testroms::expect_irq_period(n.counted, 20, row.period);
  }
}
