// The adapter inside the console: the machine clocks it every CPU cycle,
// mixes its sound, and hands the automatic disk changer every access.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "board/machine.hpp"
#include "cartridge/fds.hpp"
#include "drive_fixture.hpp"

using namespace tessaron;
using namespace fdsfix;

namespace {

// A BIOS that loads a square wave, sets `sound_io` into $4023 and loops.
Bytes sound_bios(std::uint8_t io) {
  Bytes b(8192, 0xEA);
  const std::uint8_t program[] = {
      0x78, 0xD8, 0xA2, 0xFF, 0x9A,  // SEI CLD LDX #$FF TXS
      0xA9, io,   0x8D, 0x23, 0x40,  // LDA #io STA $4023
      0xA9, 0x80, 0x8D, 0x89, 0x40,  // $4089: wave RAM writable
      0xA2, 0x00,                    // LDX #0
      // fill: TXA; AND #$20; BEQ +2; LDA #$3F; STA $4040,X; INX; CPX #64; BNE fill
      0x8A, 0x29, 0x20, 0xF0, 0x02, 0xA9, 0x3F, 0x9D, 0x40, 0x40, 0xE8, 0xE0, 0x40, 0xD0, 0xF1,
      0xA9, 0x00, 0x8D, 0x89, 0x40,  // $4089: play at full volume
      0xA9, 0xA0, 0x8D, 0x80, 0x40,  // $4080: gain 32
      0xA9, 0x00, 0x8D, 0x82, 0x40,  // $4082/$4083: pitch $200, running
      0xA9, 0x02, 0x8D, 0x83, 0x40,
      0x4C, 0x34, 0xE0,  // $E034 loop: JMP loop
  };
  std::copy(std::begin(program), std::end(program), b.begin());
  b[0x1FF0] = 0x40;
  const std::uint8_t vectors[6] = {0xF0, 0xFF, 0x00, 0xE0, 0xF0, 0xFF};
  std::copy(vectors, vectors + 6, b.begin() + 0x1FFA);
  return b;
}

// The swing of the console's sound over a few frames.
double loudness(std::uint8_t io) {
  Cartridge cart = disk_record(fds_image(1, true));
  cart.prg = sound_bios(io);
  const ConsoleModel model = ConsoleModel::famicom();
  Machine m(model, std::make_unique<Fds>(cart, model.timing.cpu_divider));
  m.set_sample_rate(44100);
  m.run_frames(10);
  (void)m.take_audio();
  m.run_frames(5);
  const std::vector<double> audio = m.take_audio();
  double lo = 1e9, hi = -1e9;
  for (double x : audio) lo = std::min(lo, x), hi = std::max(hi, x);
  return hi - lo;
}

}  // namespace

TEST(FdsMachine, TheSoundChannelReachesTheMix) {
  const double on = loudness(0x03), off = loudness(0x01);
  EXPECT_GT(on, 0.01);
  EXPECT_LT(off, on / 100);
}

TEST(FdsMachine, TheChangerSeesTheBusThroughTheMachine) {
  Cartridge cart = disk_record(fds_image(2, true));
  Bytes bios(8192, 0xEA);
  // Reset: LDA #$00 STA $00; LDA #$E8 STA $01; JMP $E445; at $E445 a loop.
  const std::uint8_t program[] = {0xA9, 0x00, 0x85, 0x00, 0xA9, 0xE8, 0x85, 0x01, 0x4C, 0x45, 0xE4};
  std::copy(std::begin(program), std::end(program), bios.begin());
  const std::uint8_t loop[] = {0x4C, 0x45, 0xE4};
  std::copy(std::begin(loop), std::end(loop), bios.begin() + 0x445);
  const Bytes image = fds_image(2, true);
  const SideId wanted = side_id(split_disk_image(image)[1]);
  std::copy(wanted.begin(), wanted.end(), bios.begin() + 0x800);
  const std::uint8_t vectors[6] = {0x45, 0xE4, 0x00, 0xE0, 0x45, 0xE4};
  std::copy(vectors, vectors + 6, bios.begin() + 0x1FFA);
  cart.prg = bios;
  Machine m(ConsoleModel::famicom(), std::make_unique<Fds>(cart, 12));
  m.fds_auto.emplace(*m.board().fds());
  m.run_frames(1);
  EXPECT_EQ(m.board().fds()->side, 1u);
  EXPECT_EQ(m.fds_auto->take_messages(), (std::vector<std::string>{"FDS: disk 1 side B (asked for)"}));
}
