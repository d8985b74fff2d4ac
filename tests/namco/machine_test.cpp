// The Namco 163 IRQ counter on the whole machine: a program that starts the
// counter from 0 and, in its handler, counts the interrupt and restarts it.

#include <gtest/gtest.h>

#include <algorithm>

#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

namespace {

// Mapper 19 with 16 KiB of PRG: the code lives in the last 8 KiB at $E000.
Bytes n163_irq_program(std::uint8_t enable) {
  Bytes img(16 + 16384 + 8192, 0);
  const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1, 0x30, 0x18, 0, 0, 0, 0, 0, 0, 0, 0};
  std::copy(std::begin(header), std::end(header), img.begin());
  const Bytes reset = {0x78, 0xD8, 0xA2, 0xFF, 0x9A,                   // SEI CLD LDX #$FF TXS
                       0xA9, 0x40, 0x8D, 0x17, 0x40,                   // no APU frame IRQ
                       0xA9, 0x00, 0x8D, 0x00, 0x50,                   // counter low 0
                       0xA9, enable, 0x8D, 0x00, 0x58,                 // counter high 0, enable
                       0x58, 0x4C, 0x15, 0xE0};                        // CLI, JMP *
  const Bytes irq = {0x48, 0xE6, 0x10, 0xD0, 0x02, 0xE6, 0x11,          // PHA, 16-bit INC $10
                     0xA9, 0x00, 0x8D, 0x00, 0x50, 0xA9, enable, 0x8D, 0x00, 0x58,  // restart from 0
                     0x68, 0x40};                                       // PLA, RTI
  std::copy(reset.begin(), reset.end(), img.begin() + 16 + 0x2000);
  std::copy(irq.begin(), irq.end(), img.begin() + 16 + 0x2040);
  img[16 + 0x2060] = 0x40;  // NMI: RTI
  const std::uint8_t vectors[6] = {0x60, 0xE0, 0x00, 0xE0, 0x40, 0xE0};
  std::copy(std::begin(vectors), std::end(vectors), img.begin() + 16 + 0x3FFA);
  return img;
}

}  // namespace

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
    auto built = testroms::build_machine(n163_irq_program(row.enable), ConsoleModel::famicom());
    ASSERT_TRUE(built.ok()) << built.error();
    Machine& m = **built;
    m.run_frames(2);
    auto count = [&] { return m.ram[0x10] | (m.ram[0x11] << 8); };
    const int before = count();
    m.run_frames(40);
    EXPECT_NEAR(count() - before, row.per_frame * 40, 1.0);
  }
}
