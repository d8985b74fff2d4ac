// The RAMBO-1 interrupt counter on the whole machine: a program starts the
// counter in either mode and counts its interrupts, acknowledging each one.

#include <gtest/gtest.h>

#include <algorithm>

#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

namespace {

// Mapper 64 with 16 KiB of PRG and 8 KiB of CHR: the code lives in the last
// 8 KiB bank at $E000. `mask` goes to $2001 (rendering makes A12 rise once
// per scanline: background at $0000, sprites at $1000), `mode` to $C001.
Bytes rambo1_irq_program(std::uint8_t mask, std::uint8_t latch, std::uint8_t mode) {
  Bytes img(16 + 16384 + 8192, 0);
  const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0, 0};
  std::copy(std::begin(header), std::end(header), img.begin());
  const Bytes reset = {0x78, 0xD8, 0xA2, 0xFF, 0x9A,              // SEI CLD LDX #$FF TXS
                       0xA9, 0x40, 0x8D, 0x17, 0x40,              // no APU frame IRQ
                       0x2C, 0x02, 0x20, 0x10, 0xFB,              // wait for vblank
                       0x2C, 0x02, 0x20, 0x10, 0xFB,              // twice
                       0xA9, 0x08, 0x8D, 0x00, 0x20,              // sprites at $1000
                       0xA9, mask, 0x8D, 0x01, 0x20,              // rendering
                       0xA9, latch, 0x8D, 0x00, 0xC0,             // latch
                       0xA9, mode, 0x8D, 0x01, 0xC0,              // mode, reload
                       0x8D, 0x01, 0xE0,                          // IRQ on
                       0x58, 0x4C, 0x2C, 0xE0};                   // CLI, JMP *
  const Bytes irq = {0x48, 0xE6, 0x10, 0xD0, 0x02, 0xE6, 0x11,     // PHA, 16-bit INC $10
                     0x8D, 0x00, 0xE0, 0x8D, 0x01, 0xE0,           // acknowledge, IRQ on again
                     0x68, 0x40};                                 // PLA, RTI
  std::copy(reset.begin(), reset.end(), img.begin() + 16 + 0x2000);
  std::copy(irq.begin(), irq.end(), img.begin() + 16 + 0x2040);
  img[16 + 0x2060] = 0x40;  // NMI: RTI
  const std::uint8_t vectors[6] = {0x60, 0xE0, 0x00, 0xE0, 0x40, 0xE0};
  std::copy(std::begin(vectors), std::end(vectors), img.begin() + 16 + 0x3FFA);
  return img;
}

}  // namespace

TEST(Rambo1Machine, IrqCounterDrivesTheCpu) {
  struct Row {
    const char* name;
    std::uint8_t mask, latch, mode;
    double per_frame;
  };
  const Row rows[] = {
      // 256 steps of four CPU cycles per interrupt.
      {"CPU cycles / 4", 0x00, 0xFF, 1, 29780.67 / 1024},
      // 241 A12 rises per frame (240 lines and the pre-render line), 21 per
      // interrupt.
      {"scanlines", 0x18, 20, 0, 241.0 / 21},
      {"scanlines without rendering", 0x00, 20, 0, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto built = testroms::build_machine(rambo1_irq_program(row.mask, row.latch, row.mode), ConsoleModel::famicom());
    ASSERT_TRUE(built.ok()) << built.error();
    Machine& m = **built;
    m.run_frames(4);
    auto count = [&] { return m.ram[0x10] | (m.ram[0x11] << 8); };
    const int before = count();
    m.run_frames(40);
    EXPECT_NEAR(count() - before, row.per_frame * 40, 1.5);
  }
}
