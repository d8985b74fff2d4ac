// The mapper-355 board on the whole machine: the microcontroller raises the
// IRQ, the 6502's handler runs and acknowledges it through the address bus,
// and every assertion is served exactly once.

#include <gtest/gtest.h>

#include <algorithm>

#include "asm.hpp"
#include "rom_harness.hpp"

using namespace tessaron;
using namespace picasm;

namespace {

// An NES 2.0 image of mapper 355 with 32 KiB of PRG, 8 KiB of CHR and the
// microcontroller's program after them. The 6502 code lives at $E000: the
// main loop only fetches from $E0xx (A12 low); the IRQ handler counts
// itself in $10/$11 and reads $5000 (A12 high) sixteen times, 11 cycles
// apart, so that one read meets an instruction cycle of the microcontroller
// whatever their phases.
Bytes image() {
  const Bytes header = {'N', 'E', 'S', 0x1A, 2, 1, 0x30, 0x68, 0x01, 0, 0, 0, 0, 0, 0, 0};
  Bytes img = header;
  Bytes prg(32768, 0xEA);
  const Bytes reset = {0x78, 0xD8, 0xA2, 0xFF, 0x9A,  // SEI CLD LDX #$FF TXS
                       0xA9, 0x40, 0x8D, 0x17, 0x40,  // no APU frame IRQ
                       0xA9, 0x00, 0x85, 0x10, 0x85, 0x11,  // count = 0
                       0x58, 0x4C, 0x11, 0xE0};  // CLI, JMP *
  const Bytes irq = {0x48, 0x8A, 0x48,                     // PHA TXA PHA
                     0xE6, 0x10, 0xD0, 0x02, 0xE6, 0x11,   // 16-bit INC $10
                     0xA2, 0x10,                           // LDX #16
                     0xAD, 0x00, 0x50, 0xEA, 0xCA, 0xD0, 0xF9,  // LDA $5000 NOP DEX BNE
                     0x68, 0xAA, 0x68, 0x40};              // PLA TAX PLA RTI
  std::copy(reset.begin(), reset.end(), prg.begin() + 0x6000);
  std::copy(irq.begin(), irq.end(), prg.begin() + 0x6040);
  prg[0x6060] = 0x40;  // NMI: RTI
  const Bytes vectors = {0x60, 0xE0, 0x00, 0xE0, 0x40, 0xE0};
  std::copy(vectors.begin(), vectors.end(), prg.begin() + 0x7FFA);
  img.insert(img.end(), prg.begin(), prg.end());
  img.insert(img.end(), 8192, 0);
  // Assert the IRQ and count it in register 10; wait for A12 high; release;
  // wait 256 loop turns; again.
  const Bytes pic = rom(program({{0,
                                  {bsf(PORTA, 0), movlw(0x0E), tris(5), bcf(PORTA, 0), incf(10, F), btfss(PORTB, 0),
                                   goto_(5), bsf(PORTA, 0), clrf(8), decfsz(8, F), goto_(9), goto_(3)}}}));
  img.insert(img.end(), pic.begin(), pic.end());
  return img;
}

}  // namespace

TEST(Block355Machine, EveryIrqIsServedOnce) {
  auto built = testroms::build_machine(image(), ConsoleModel::nes());
  ASSERT_TRUE(built.ok()) << built.error();
  Machine& m = **built;
  auto* board = dynamic_cast<Block355*>(&m.board());
  ASSERT_NE(board, nullptr);
  m.run_frames(40);
  const int served = m.ram[0x10] | (m.ram[0x11] << 8);
  // One assertion every 3084 CPU cycles (771 instruction cycles of the
  // microcontroller's loop) plus the handler's answer, at most 200 more.
  EXPECT_GE(served, 40 * 29781 / 3300);
  EXPECT_LE(served, 40 * 29781 / 3084 + 1);
  // The microcontroller's own count is ahead by at most the assertion in
  // flight.
  const int raised = static_cast<int>(board->pic.registers[10]);
  EXPECT_LE((raised - served) & 0xFF, 1);
}

TEST(Block355Machine, SaveStateContinuesLikeTheOriginal) {
  auto built = testroms::build_machine(image(), ConsoleModel::nes());
  ASSERT_TRUE(built.ok()) << built.error();
  Machine& m = **built;
  m.run_frames(7);
  m.run_steps(123);  // mid-frame, the divider and the loop at some phase
  auto saved = m.save_state();
  ASSERT_TRUE(saved.ok()) << saved.error();
  m.run_frames(10);
  const Bytes board_after = m.board().save_state();
  const auto ram_after = m.ram;
  ASSERT_TRUE(m.load_state(*saved));
  m.run_frames(10);
  EXPECT_EQ(m.board().save_state(), board_after);
  EXPECT_EQ(m.ram, ram_after);
}
