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

// A two-side game whose BIOS asks, through the check at $E445, for the
// side with the id of side 1 and then waits there.
Cartridge changer_record() {
  Cartridge cart = disk_record(fds_image(2, true));
  Bytes bios(8192, 0xEA);
  // Reset: LDA #$00 STA $00; LDA #$E8 STA $01; JMP $E445; at $E445 a loop.
  const std::uint8_t program[] = {0xA9, 0x00, 0x85, 0x00, 0xA9, 0xE8, 0x85, 0x01, 0x4C, 0x45, 0xE4};
  std::copy(std::begin(program), std::end(program), bios.begin());
  const std::uint8_t loop[] = {0x4C, 0x45, 0xE4};
  std::copy(std::begin(loop), std::end(loop), bios.begin() + 0x445);
  const SideId wanted = side_id(split_disk_image(cart.misc)[1]);
  std::copy(wanted.begin(), wanted.end(), bios.begin() + 0x800);
  const std::uint8_t vectors[6] = {0x45, 0xE4, 0x00, 0xE0, 0x45, 0xE4};
  std::copy(vectors, vectors + 6, bios.begin() + 0x1FFA);
  cart.prg = bios;
  return cart;
}

}  // namespace

TEST(FdsMachine, TheSoundChannelReachesTheMix) {
  const double on = loudness(0x03), off = loudness(0x01);
  EXPECT_GT(on, 0.01);
  EXPECT_LT(off, on / 100);
}

TEST(FdsMachine, TheChangerSeesTheBusThroughTheMachine) {
  Machine m(ConsoleModel::famicom(), std::make_unique<Fds>(changer_record(), 12));
  m.fds_auto.emplace(*m.board().fds());
  m.run_frames(1);
  EXPECT_EQ(m.board().fds()->side, 1u);
  EXPECT_EQ(m.fds_auto->take_messages(), (std::vector<std::string>{"FDS: disk 1 side B (asked for)"}));
}

TEST(FdsMachine, AStateWithAnotherSideCountIsRefusedAndChangesNothing) {
  // The state of the same game with a side fewer than its image.
  Machine crafted(ConsoleModel::famicom(), std::make_unique<Fds>(changer_record(), 12));
  crafted.board().fds_mut()->sides.pop_back();
  crafted.board().fds_mut()->written.pop_back();
  Result<Bytes> one_side = crafted.save_state();
  ASSERT_TRUE(one_side.ok()) << one_side.error();

  Machine m(ConsoleModel::famicom(), std::make_unique<Fds>(changer_record(), 12));
  m.fds_auto.emplace(*m.board().fds());
  const Bytes before = m.save_state().value();
  ASSERT_FALSE(m.load_state(*one_side).ok());
  EXPECT_EQ(m.save_state().value(), before);
  // The changer still finds the side it is asked for, inside the list.
  m.run_frames(1);
  EXPECT_EQ(m.board().fds()->side, 1u);
}

TEST(FdsMachine, AStateAfterBatteryDataLengthenedASideLoads) {
  // A game that added a file to side 1 in an earlier session: its raw side
  // is now longer than the image's.
  Machine m(ConsoleModel::famicom(), std::make_unique<Fds>(changer_record(), 12));
  Fds& d = *m.board().fds_mut();
  const std::size_t image_length = d.sides[1].size();
  Bytes blob = {'F', 'D', 'S', 'W', 1, 1};
  const Bytes two_files = packed_side(side_blocks(1, {kHello, kHello}));
  blob.insert(blob.end(), two_files.begin(), two_files.end());
  ASSERT_TRUE(d.load_battery(blob));
  ASSERT_GT(d.sides[1].size(), image_length);
  m.run_frames(2);
  Result<Bytes> saved = m.save_state();
  ASSERT_TRUE(saved.ok()) << saved.error();
  const Status again = m.load_state(*saved);
  EXPECT_TRUE(again.ok()) << again.error();
  // A session that has not loaded that battery data takes the state too.
  Machine fresh(ConsoleModel::famicom(), std::make_unique<Fds>(changer_record(), 12));
  const Status loaded = fresh.load_state(*saved);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(fresh.board().fds()->sides, d.sides);
}
