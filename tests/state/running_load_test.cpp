// States loaded into a machine that is running: rewind, run-ahead and
// netplay load a state every frame into a console that has run on past it
// on another road. Whatever the board, its chips, the PPU, the APU or the
// machine keep beside their records (windows, tables, marks) must go with
// the load: the machine then runs as one freshly built that loads the same
// state. Every board runs the traffic of board_traffic.hpp, on each console
// timing.

#include <gtest/gtest.h>

#include <cstdint>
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

class LoadIntoRunning : public ::testing::TestWithParam<BoardType> {};

// New states of the program's random numbers: its road from here on.
void steer(tessaron::Machine& m, std::uint32_t road) {
  for (std::uint8_t z : {kRngMain, kRngNmi, kRngIrq}) {
    m.ram[z] = static_cast<std::uint8_t>(road | 1);
    m.ram[z + 1] = static_cast<std::uint8_t>(road >> 8);
    road = mix(road);
  }
}

// Machine A runs 8 frames and saves at the frame's end, as front-ends do;
// it goes down another road for 3 frames and loads the state back. Machine
// B, built fresh from the same image, loads the same state, and both run 6
// frames side by side; then B loads A's state of that moment and both run
// 2 more. Then A saves between two instructions and does the same again
// with a new B. Under the sanitizers each board meets one of the timings
// (drawn from its seed) and the two run 2 frames, then 1.
TEST_P(LoadIntoRunning, RunsAsAFreshMachineLoadingTheSameState) {
  const BoardType type = GetParam();
  const std::uint32_t seed = mix(type.mapper * 16u + type.submapper + 0x5EED);
  Profile p = profile_for(type);
  p.waits_for_nmi = true;  // the machine's wait-loop marks come into play
  const Bytes image = image_for(type, p, seed);
  const ConsoleModel models[] = {ConsoleModel::famicom(), ConsoleModel::pal_nes(), ConsoleModel::dendy()};
  const int first = build_kind::pick(0, static_cast<int>(seed % 3)), end = build_kind::pick(3, first + 1);
  for (int k = first; k < end; ++k) {
    const ConsoleModel& model = models[k];
    auto a = same_runs::machine(image, model, true);
    ASSERT_TRUE(a);
    if (p.prepare) p.prepare(a->board());
    a->run_frames(8);
    for (const std::uint64_t steps : {std::uint64_t{0}, std::uint64_t{mix(seed + k) % 5000 + 1}}) {
      const std::string what = type_name(type) + " on " + model.name + (steps ? ", saved mid-frame" : "");
      if (steps) a->run_steps(steps);
      const tessaron::Result<Bytes> saved = a->save_state();
      ASSERT_TRUE(saved.ok()) << saved.error();
      steer(*a, mix(seed + steps));
      a->run_frames(3);
      if (steps) a->run_steps(steps);
      (void)a->take_audio();
      const tessaron::Status into_a = a->load_state(saved.value());
      ASSERT_TRUE(into_a.ok()) << what << ": " << into_a.error();
      auto b = same_runs::machine(image, model, true);
      ASSERT_TRUE(b);
      if (p.prepare) p.prepare(b->board());
      const tessaron::Status into_b = b->load_state(saved.value());
      ASSERT_TRUE(into_b.ok()) << what << ": " << into_b.error();
      same_runs::expect_alike(*a, *b, build_kind::pick(6, 2), what, seed);
      if (HasFatalFailure()) return;
      // B takes A's state of the same moment, as a netplay peer takes the
      // other's: the clocks stay as they are, so the time stamps of what B
      // keeps still match, and only the load itself can drop it.
      const tessaron::Result<Bytes> now = a->save_state();
      ASSERT_TRUE(now.ok()) << now.error();
      const tessaron::Status into_b_again = b->load_state(now.value());
      ASSERT_TRUE(into_b_again.ok()) << what << ": " << into_b_again.error();
      same_runs::expect_alike(*a, *b, build_kind::pick(2, 1), what + ", then B loading A's state", seed + 1);
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllBoards, LoadIntoRunning, ::testing::ValuesIn(all_board_types()),
                         [](const ::testing::TestParamInfo<BoardType>& info) { return type_name(info.param); });

}  // namespace
