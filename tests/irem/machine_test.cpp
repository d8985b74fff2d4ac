// The H3001's CPU-cycle IRQ counter on the whole machine: a program starts
// the counter and counts interrupts, reloading and acknowledging in its
// handler.

#include <gtest/gtest.h>

#include "rom_harness.hpp"

using namespace tessaron;

TEST(IremMachine, CpuCycleCounterDrivesTheCpu) {
  testroms::check_irq_periods(65, {
      {"reload $1000", {{0x9005, 0x10}, {0x9006, 0x00}, {0x9003, 0x80}, {0x9004, 0}}, {{0x9004, 0}}, 4096},
      {"disabled", {{0x9005, 0x10}, {0x9006, 0x00}, {0x9003, 0x00}, {0x9004, 0}}, {{0x9004, 0}}, 0},
  });
}
