// The SS88006's CPU-cycle IRQ counter on the whole machine: a program
// starts the counter and counts interrupts, reloading and acknowledging in
// its handler.

#include <gtest/gtest.h>

#include "rom_harness.hpp"

using namespace tessaron;

TEST(JalecoMachine, CpuCycleCounterDrivesTheCpu) {
  testroms::check_irq_periods(18, {
      {"reload $1000", {{0xE000, 0}, {0xE001, 0}, {0xE002, 0}, {0xE003, 1}, {0xF000, 0}, {0xF001, 1}}, {{0xF000, 0}},
       4097},
      // Unacknowledged counting: the 16-bit counter wraps through $FFFF.
      {"free running", {{0xF000, 0}, {0xF001, 1}}, {{0xF001, 1}}, 65536},
      {"4-bit", {{0xF000, 0}, {0xF001, 0x09}}, {{0xF001, 0x09}}, 16},
  });
}
