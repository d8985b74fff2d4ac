// The FME-7 IRQ counter on the whole machine: a program that starts the
// counter and counts its interrupts, acknowledging each one.

#include <gtest/gtest.h>

#include <algorithm>

#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

namespace {

// Mapper 69 with 16 KiB of PRG: the code lives in the last 8 KiB at $E000.
Bytes fme7_irq_program(std::uint8_t control) {
  Bytes img(16 + 16384 + 8192, 0);
  const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1, 0x50, 0x48, 0, 0, 0, 0, 0, 0, 0, 0};
  std::copy(std::begin(header), std::end(header), img.begin());
  const Bytes reset = {0x78, 0xD8, 0xA2, 0xFF, 0x9A,              // SEI CLD LDX #$FF TXS
                       0xA9, 0x40, 0x8D, 0x17, 0x40,              // no APU frame IRQ
                       0xA9, 0x0E, 0x8D, 0x00, 0x80, 0xA9, 0x00, 0x8D, 0x00, 0xA0,  // counter low 0
                       0xA9, 0x0F, 0x8D, 0x00, 0x80, 0xA9, 0x00, 0x8D, 0x00, 0xA0,  // counter high 0
                       0xA9, 0x0D, 0x8D, 0x00, 0x80, 0xA9, control, 0x8D, 0x00, 0xA0,  // command 13
                       0x58, 0x4C, 0x29, 0xE0};                   // CLI, JMP *
  const Bytes irq = {0x48, 0xE6, 0x10, 0xD0, 0x02, 0xE6, 0x11,     // PHA, 16-bit INC $10
                     0xA9, control, 0x8D, 0x00, 0xA0, 0x68, 0x40};  // acknowledge, PLA, RTI
  std::copy(reset.begin(), reset.end(), img.begin() + 16 + 0x2000);
  std::copy(irq.begin(), irq.end(), img.begin() + 16 + 0x2040);
  img[16 + 0x2060] = 0x40;  // NMI: RTI
  const std::uint8_t vectors[6] = {0x60, 0xE0, 0x00, 0xE0, 0x40, 0xE0};
  std::copy(std::begin(vectors), std::end(vectors), img.begin() + 16 + 0x3FFA);
  return img;
}

}  // namespace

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
    auto built = testroms::build_machine(fme7_irq_program(row.control), ConsoleModel::famicom());
    ASSERT_TRUE(built.ok()) << built.error();
    Machine& m = **built;
    m.run_frames(2);
    auto count = [&] { return m.ram[0x10] | (m.ram[0x11] << 8); };
    const int before = count();
    m.run_frames(44);
    EXPECT_NEAR(count() - before, row.per_frame * 44, 1.0);
  }
}
