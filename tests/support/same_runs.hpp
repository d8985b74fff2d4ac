#pragma once
// Pairs of machines run side by side: one with the PPU's catch-up and the
// short read cycles (the way the console normally runs), one that runs the
// PPU on every CPU cycle and takes every step of every read. Whatever the
// program and the board do, both must end every stop in the same state.

#include <cstdint>
#include <memory>
#include <string>

#include "board/console_model.hpp"
#include "board/machine.hpp"
#include "common/types.hpp"

namespace same_runs {

// A 64-bit mix of `x` into 32 well-spread bits.
inline std::uint32_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return static_cast<std::uint32_t>(x);
}

// The console `model` around the board of a cartridge image (loaded without
// the game database) and with its cartridge, with the catch-up, the short
// reads, the board's spans and the PPU's shortcuts through the board (its
// direct CHR reads and its A12 line) on (`lazy`) or all off; the test fails
// (and null comes back) when the image is refused.
std::unique_ptr<tessaron::Machine> machine(tessaron::ByteView image, const tessaron::ConsoleModel& model, bool lazy);

// Runs two machines through `frames` frames, stopping twice a frame (at an
// odd instruction count, drawn from `salt`, and at the frame's end), and
// compares the CPU, the clock, the instruction count, the picture, the
// whole machine record and the sound since the last stop (taken out of
// both) at each stop. A difference is a fatal failure naming `what`.
void expect_alike(tessaron::Machine& a, tessaron::Machine& b, int frames, const std::string& what,
                  std::uint64_t salt = 0);

// expect_alike for a machine with the catch-up and the short reads and one
// with neither.
void expect_same_runs(tessaron::Machine& lazy, tessaron::Machine& eager, int frames, const std::string& what,
                      std::uint64_t salt = 0);

}  // namespace same_runs
