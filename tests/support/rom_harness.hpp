#pragma once
// Running the public test ROMs on the whole console.
//
//   LOAD_TEST_ROM_OR_SKIP(rom, "instr_timing/instr_timing.nes");
//   BUILD_TEST_MACHINE_OR_SKIP(m, rom, tessaron::ConsoleModel::nes());  // m: MachinePtr
//   auto r = testroms::run_blargg(*m);            // until the status at $6000 is final
//   EXPECT_TRUE(r.passed()) << r.describe();
//
//   testroms::run_until_text(*m, {"PASSED", "FAILED"});  // ROMs that print on screen
//   std::string screen = testroms::screen_text(*m);
//   m->reset();                                   // the reset button
//
// The status protocol of most suites: $6001-$6003 hold $DE $B0 $61 once the
// status at $6000 is valid; $6000 is $80 while the test runs, $81 when it
// asks for the reset button, else the result ($00 passed). A zero-terminated
// text at $6004 says what happened. `run_blargg` presses reset 6 frames
// after the ROM asks and keeps polling.
//
// BLARGG_ROM_TEST(rel, model) is a whole test body: load (or skip), build
// (or skip while the board is not built yet), run, expect a pass and show
// the ROM's text on failure.
//
// For a board's IRQ counter on the whole console, a program built in code:
//
//   auto n = testroms::count_irqs(testroms::irq_counting_program(69, 0, start, acknowledge), 2, 40);
//   EXPECT_NEAR(n.counted, expected_per_frame * 40, 1.0);

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/console_model.hpp"
#include "board/machine.hpp"
#include "common/types.hpp"
#include "testroms.hpp"

namespace testroms {

using MachinePtr = std::unique_ptr<tessaron::Machine>;

// The console `model` around the image's board (loaded without the game
// database, at the model's CPU cycle length); the loader's text on failure.
tessaron::Result<MachinePtr> build_machine(tessaron::ByteView image, const tessaron::ConsoleModel& model);

// The status bytes at $6000-$6003 and the text at $6004, as the board answers them.
struct BlarggStatus {
  bool valid = false;   // $6001-$6003 = $DE $B0 $61
  std::uint8_t code = 0;  // $6000
  std::string text;
};
BlarggStatus read_status(tessaron::Machine& m);

struct RunResult {
  enum class Outcome { Passed, Failed, Timeout } outcome = Outcome::Timeout;
  std::uint8_t code = 0;
  std::string text;  // the ROM's text at $6004 (or the screen text)
  std::uint64_t frames = 0;
  int resets = 0;

  bool passed() const { return outcome == Outcome::Passed; }
  std::string describe() const;
};

// Runs until the status is final or `max_frames` frames pass.
RunResult run_blargg(tessaron::Machine& m, std::uint64_t max_frames = 3000);

// The first nametable as text: 30 lines of 32 characters, tiles $20-$7E
// taken as ASCII, anything else a space; trailing spaces dropped.
std::string screen_text(const tessaron::Machine& m);

// Runs until one of `needles` is on screen (checked every 10 frames) or
// `max_frames` pass; returns the last screen text.
std::string run_until_text(tessaron::Machine& m, std::initializer_list<std::string_view> needles,
                           std::uint64_t max_frames = 1200);

using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

// A NES 2.0 image for `mapper` / `submapper` with 16 KiB of PRG and 8 KiB of
// CHR whose code at $E000 makes the `start` writes (after two vertical
// blanks when `after_vblanks`, for writes that turn rendering on) and then
// idles, while its IRQ handler counts the interrupts in $10/$11 and makes
// the `acknowledge` writes.
tessaron::Bytes irq_counting_program(std::uint16_t mapper, std::uint8_t submapper, const Writes& start,
                                     const Writes& acknowledge, bool after_vblanks = false);

// What such a program counted on a Famicom: after the first `settle`
// frames, and in the `frames` frames after those (-1 when the image does
// not load, which fails the test).
struct IrqCount {
  int at_start = -1;
  int counted = -1;
};
IrqCount count_irqs(tessaron::ByteView program, int settle, int frames);

// One row of a table of such programs: the writes and the CPU cycles
// between interrupts, 0 for none.
struct IrqPeriod {
  const char* name;
  Writes start, acknowledge;
  double period;
};
// Each row's program for `mapper` counts, over 20 frames, the interrupts its
// period gives, less what the handler's latency (some 30 cycles a period)
// adds; for a period shorter than the handler, one per handler run.
void check_irq_periods(std::uint16_t mapper, const std::vector<IrqPeriod>& rows);

}  // namespace testroms

// Builds `var` (a MachinePtr) for the ROM image `rom`; a board whose mapper
// is not built yet skips the test (also under CI: the board is missing, not
// the ROM), any other load error fails it.
#define BUILD_TEST_MACHINE_OR_SKIP(var, rom, model)                                      \
  auto var##_built = ::testroms::build_machine(rom, model);                              \
  if (!var##_built.ok() && var##_built.error().find("not implemented") != std::string::npos) { \
    GTEST_SKIP() << var##_built.error();                                                 \
  }                                                                                      \
  ASSERT_TRUE(var##_built.ok()) << var##_built.error();                                  \
  ::testroms::MachinePtr var = std::move(var##_built.value())

#define BLARGG_ROM_TEST(rel, model)                                       \
  LOAD_TEST_ROM_OR_SKIP(rom_, rel);                                       \
  BUILD_TEST_MACHINE_OR_SKIP(machine_, rom_, model);                      \
  const auto result_ = ::testroms::run_blargg(*machine_);                 \
  EXPECT_TRUE(result_.passed()) << (rel) << ": " << result_.describe()
