// Damaged and random states: no crash, no hang, no huge allocation; a
// refused state changes nothing, and an accepted one runs.

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "support.hpp"

using namespace tessaron;
using namespace state_test;

namespace {

// Rendering on, a sprite DMA and a DMC sample every frame, so that the
// records hold live values.
const std::vector<std::uint8_t> kBusy = {
    0x78, 0xD8, 0xA9, 0x1E, 0x8D, 0x01, 0x20,  // SEI CLD; LDA #$1E; STA $2001
    0xA9, 0x80, 0x8D, 0x00, 0x20,              // LDA #$80; STA $2000 (NMI on)
    0xA9, 0x0F, 0x8D, 0x10, 0x40,              // LDA #$0F; STA $4010
    0xA9, 0x10, 0x8D, 0x15, 0x40,              // LDA #$10; STA $4015
    0xE8, 0x4C, 0x16, 0xE0,                    // loop: INX; JMP loop
};

struct Target {
  Bytes img = image(2, 4, kBusy);
  std::unique_ptr<Machine> m;
  Bytes good;
  Target() {
    m = std::move(testroms::build_machine(img, ConsoleModel::famicom()).value());
    m->run_frames(5);
    for (int i = 0; i < 777; ++i) m->step_instruction();
    good = m->save_state().value();
  }
};

// Loads `c`; a refusal must leave the machine exactly as it was, an
// acceptance must run, after which the good state is put back.
void try_state(Target& t, const Bytes& c, int& accepted) {
  const Status s = t.m->load_state(c);
  if (!s.ok()) {
    ASSERT_EQ(t.m->save_state().value(), t.good) << s.error();
    return;
  }
  ++accepted;
  t.m->run_frames(2);
  (void)t.m->take_audio();
  ASSERT_TRUE(t.m->load_state(t.good).ok());
}

}  // namespace

TEST(StateFuzz, RandomAndDamagedContainers) {
  Target t;
  std::mt19937 rng(7);
  int accepted = 0;
  // Random bytes, with and without the magic and a valid header in front.
  for (int i = 0; i < 60; ++i) {
    Bytes c(rng() % 300);
    for (auto& b : c) b = static_cast<std::uint8_t>(rng());
    if (i % 3 != 0) c.insert(c.begin(), t.good.begin(), t.good.begin() + (i % 3 == 1 ? 8 : header_end(t.good)));
    try_state(t, c, accepted);
  }
  EXPECT_EQ(accepted, 0);
  // Cut short anywhere (a cut inside the stream's trailer, which is never
  // read, still loads), and bytes changed in the compressed stream.
  for (std::size_t n = 0; n < t.good.size(); n += 1 + t.good.size() / 50) {
    try_state(t, Bytes(t.good.begin(), t.good.begin() + static_cast<std::ptrdiff_t>(n)), accepted);
  }
  for (int i = 0; i < 60; ++i) {
    Bytes c = t.good;
    c[header_end(c) + rng() % (c.size() - header_end(c))] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    try_state(t, c, accepted);
  }
  EXPECT_LT(accepted, 20);
}

TEST(StateFuzz, DamagedBodies) {
  Target t;
  const Bytes body = inflate_body(t.good);
  ASSERT_FALSE(body.empty());
  // Leave the picture alone (any value there is a valid pixel): the CPU
  // record, RAM and the PPU fields before it, and everything after it.
  std::size_t cpu_len = 15;
  for (; cpu_len <= 18; ++cpu_len) {
    std::uint64_t n = 0;
    for (int k = 0; k < 8; ++k) n |= static_cast<std::uint64_t>(body[cpu_len + 8 + k]) << (8 * k);
    if (cpu_len + 16 + n == body.size()) break;
  }
  const std::size_t picture = cpu_len + 16 + 2048 + 8 + 4 + 8 + 2048 + 32 + 256 + 32 + 8;
  const std::size_t after = picture + 61440 * 2;
  std::mt19937 rng(11);
  int accepted = 0;
  for (int i = 0; i < 400; ++i) {
    Bytes b = body;
    const int flips = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < flips; ++k) {
      const std::size_t at =
          (rng() & 1) ? rng() % picture : after + rng() % (b.size() - after);
      b[at] = (rng() & 3) ? static_cast<std::uint8_t>(b[at] ^ (1u << (rng() % 8))) : static_cast<std::uint8_t>(rng());
    }
    if (i % 10 == 0) b.resize(rng() % b.size());
    try_state(t, with_body(t.good, b), accepted);
    if (HasFatalFailure()) return;
  }
  // Some damage leaves a valid state; most is caught.
  EXPECT_LT(accepted, 400);
}

TEST(StateFuzz, ARefusedStateLeavesTheFollowingFramesAlone) {
  Target t, reference;
  Bytes body = inflate_body(t.good);
  body[body.size() - 1] = 9;  // the NMI line level: not a bool
  ASSERT_FALSE(t.m->load_state(with_body(t.good, body)).ok());
  for (int i = 0; i < 3; ++i) {
    t.m->run_frames(1);
    reference.m->run_frames(1);
    ASSERT_EQ(frame_of(*t.m), frame_of(*reference.m));
  }
}

namespace {

// The extents of the nested records inside a body: [begin, end) of each
// record's bytes, in field order (PPU, APU, filters, board, pad 1, pad 2).
std::vector<std::pair<std::size_t, std::size_t>> nested_records(const Bytes& body) {
  std::size_t cpu_len = 15;
  for (; cpu_len <= 18; ++cpu_len) {
    std::uint64_t n = 0;
    for (int k = 0; k < 8; ++k) n |= static_cast<std::uint64_t>(body[cpu_len + 8 + k]) << (8 * k);
    if (cpu_len + 16 + n == body.size()) break;
  }
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t q = cpu_len + 16 + 2048;
  for (int i = 0; i < 6; ++i) {
    std::uint64_t n = 0;
    for (int k = 0; k < 8; ++k) n |= static_cast<std::uint64_t>(body[q + k]) << (8 * k);
    out.emplace_back(q + 8, q + 8 + n);
    q += 8 + n;
  }
  return out;
}

class BoardFuzz : public ::testing::TestWithParam<const char*> {};

}  // namespace

// Damage aimed at the board, sound and device records of real games' boards:
// whatever is accepted must run without reaching outside any memory.
TEST_P(BoardFuzz, DamagedRecordsOfTheBoard) {
  LOAD_TEST_ROM_OR_SKIP(rom, GetParam());
  BUILD_TEST_MACHINE_OR_SKIP(game, rom, ConsoleModel::nes());
  Target t;
  t.img = rom;
  t.m = std::move(game);
  for (int i = 0; i < 40; ++i) {
    t.m->run_frames(1);
    (void)t.m->take_audio();
  }
  t.good = t.m->save_state().value();
  const Bytes body = inflate_body(t.good);
  const auto records = nested_records(body);
  std::mt19937 rng(5);
  int accepted = 0;
  for (int i = 0; i < 150; ++i) {
    Bytes b = body;
    const auto& [from, to] = records[1 + rng() % 5];  // APU, filters, board, pads
    if (to == from) continue;
    for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) {
      const std::size_t at = from + rng() % (to - from);
      b[at] = (rng() & 1) ? static_cast<std::uint8_t>(b[at] ^ (1u << (rng() % 8))) : static_cast<std::uint8_t>(rng());
    }
    try_state(t, with_body(t.good, b), accepted);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Roms, BoardFuzz,
                         ::testing::Values("mmc3_test_2/rom_singles/4-scanline_timing.nes", "MMC1_A12/mmc1_a12.nes",
                                           "m22chrbankingtest/0-127.nes", "exram/mmc5exram.nes",
                                           "apu_test/rom_singles/7-dmc_basics.nes"));
