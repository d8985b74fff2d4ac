// Every board the factory builds, run on two machines side by side: one
// that runs the PPU on every CPU cycle and takes every step of every read,
// and one with the PPU's catch-up and the short reads, which trust what the
// board declares about itself (its PPU coupling, whether its reads reach
// the PPU, how many A12 rises its IRQ needs, its plain reads and its A12
// line). A declaration that promises more than the board keeps shows up as
// a different picture, a different CPU state or a different machine record.
// Each board runs the traffic of board_traffic.hpp; a declaration about an
// IRQ is only tried where the IRQ comes, so every board that has one must
// take it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board/machine.hpp"
#include "board_traffic.hpp"
#include "build_kind.hpp"
#include "same_runs.hpp"

namespace {

using namespace board_traffic;
using same_runs::mix;
using tessaron::Bytes;
using tessaron::ConsoleModel;

// A number from the environment, or `fallback` when the variable is unset
// or not a number.
std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v, &end, 10);
  return *end == '\0' ? n : fallback;
}

class BoardCoupling : public ::testing::TestWithParam<BoardType> {};

// Each board runs 200 frames, with a stop at an odd instruction count in
// each; under the sanitizers, which are about ten times slower, only 10
// (the machine that runs the PPU on every cycle costs some 5 ms a frame
// optimised, and the table holds some 380 boards). The console timing varies from board to
// board (NTSC twice as often as PAL or Dendy), so that each family meets
// all three. A new declaration wants longer hunts: KORVANE_COUPLING_FRAMES
// sets the frames a board runs and KORVANE_COUPLING_SEED (0 being the
// usual one) another stream of traffic and timing for every board.
TEST_P(BoardCoupling, RunsAsWithThePpuOnEveryCycle) {
  const BoardType type = GetParam();
  const std::uint64_t stream = env_number("KORVANE_COUPLING_SEED", 0);
  const std::uint32_t seed = mix(type.mapper * 16u + type.submapper + 0xB0A2D + (stream << 32));
  const Profile p = profile_for(type);
  const Bytes image = image_for(type, p, seed);
  const ConsoleModel models[] = {ConsoleModel::famicom(), ConsoleModel::pal_nes(), ConsoleModel::famicom(),
                                 ConsoleModel::dendy()};
  const ConsoleModel& model = models[seed % 4];
  auto lazy = same_runs::machine(image, model, true);
  auto eager = same_runs::machine(image, model, false);
  ASSERT_TRUE(lazy && eager);
  if (p.prepare) p.prepare(lazy->board()), p.prepare(eager->board());
  const auto usual = static_cast<std::uint64_t>(build_kind::pick(200, 10));
  const int frames = static_cast<int>(std::min<std::uint64_t>(env_number("KORVANE_COUPLING_FRAMES", usual), 100000));
  same_runs::expect_same_runs(*lazy, *eager, frames, type_name(type) + " on " + model.name, seed);
  if (HasFatalFailure()) return;
  // The program ran throughout: it reached its main loop after filling the
  // PPU's memories (a few frames more with CHR-RAM), then took every NMI and
  // turned its loop.
  const int start = p.chr_kib ? 4 : 7;
  const auto word = [&](std::uint8_t z) { return lazy->ram[z] | (lazy->ram[z + 1] << 8); };
  EXPECT_GE(word(kFrames), frames - start) << "NMIs taken";
  EXPECT_GE(word(kTurns), (frames - start) * 15) << "main loop turns";
  // A board that can raise an IRQ raised one: otherwise its IRQ
  // declarations went untried. Only a run of the full 200 frames is sure
  // to meet every board's IRQ; the sanitizer build's short one may not.
  if (!without_irq(type) && frames >= 200) {
    EXPECT_GT(word(kIrqs), 0) << "IRQs taken";
  }
}

INSTANTIATE_TEST_SUITE_P(AllBoards, BoardCoupling, ::testing::ValuesIn(all_board_types()),
                         [](const ::testing::TestParamInfo<BoardType>& info) { return type_name(info.param); });

}  // namespace

