// The LZ93D50's CPU-cycle IRQ counter on the whole machine: a program
// starts the counter and counts interrupts, reloading and acknowledging in
// its handler.

#include <gtest/gtest.h>

#include "rom_harness.hpp"

using namespace tessaron;

TEST(BandaiMachine, CpuCycleCounterDrivesTheCpu) {
  testroms::check_irq_periods(159, {
      {"latch $1000", {{0x800B, 0x00}, {0x800C, 0x10}, {0x800A, 1}}, {{0x800A, 1}}, 4097},
      {"stopped", {{0x800B, 0x00}, {0x800C, 0x10}, {0x800A, 0}}, {{0x800A, 1}}, 0},
  });
}
