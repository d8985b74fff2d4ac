// The state records of the Chinese boards: sizes, round trips, restored
// boards continuing like the originals, cut and damaged records refused
// with the board unchanged.

#include <gtest/gtest.h>

#include <cstring>

#include "board_kit.hpp"
#include "cartridge/chinese.hpp"
#include "cartridge/chinese_irq.hpp"
#include "cartridge/chinese_latch.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using namespace kit;

namespace {

// The bytes a Huang116 record adds after its own core.
std::uint64_t huang_extra(std::uint16_t mapper) {
  BoardPtr b = make(mapper);
  LoadContextScope scope(context_of(*b));
  auto& h = as<chinese::Huang116>(b);
  return 4 + state::encoded_size(h.vrc2) + state::encoded_size(h.mmc3) + state::encoded_size(h.mmc1);
}

}  // namespace

TEST(ChineseState, EveryBoardType) {
  const kit::Kind kinds[] = {
      {"14", [] { return make(14); }, huang_extra(14)},
      {"116", [] { return make(116); }, huang_extra(116)},
      {"116 CHR-RAM", [] { return make(116, 2, 256, 0); }, 0},
      {"27", [] { return make(27); }, 0},
      {"107", [] { return make(107); }, 0},
      {"108", [] { return make(108); }, 9},
      {"108 CHR-RAM", [] { return make(108, 0, 128, 0); }, 9},
      {"112", [] { return make(112); }, 1},
      {"117", [] { return make(117); }, 13},
      {"156", [] { return make(156); }, 16},
      {"177", [] { return make(177); }, 3},
      {"177 CHR-RAM", [] { return make(177, 1, 256, 0); }, 3},
      {"241", [] { return make(241); }, 3},
      {"178", [] { return make(178); }, 7},
      {"178 pads", [] { return make(178, 3); }, 7},
      {"551", [] { return make(551); }, 7},
      {"190", [] { return make(190); }, 0},
      {"193", [] { return make(193); }, 0},
      {"240", [] { return make(240); }, 0},
      {"244", [] { return make(244); }, 0},
      {"246", [] { return make(246); }, 12 + 2048},
      {"328", [] { return make(328); }, 2},
      {"330", [] { return make(330); }, 8},
      {"417", [] { return make(417); }, 9},
      {"417 robocop", [] { return make(417, 1); }, 9},
      {"515", [] { return make(515); }, 8},
      {"518", [] { return make(518); }, 5},
  };
  for (auto k : kinds) {
    if (k.name == "116 CHR-RAM") {
      BoardPtr b = k.make();
      LoadContextScope scope(context_of(*b));
      auto& h = as<chinese::Huang116>(b);
      k.extra = 4 + state::encoded_size(h.vrc2) + state::encoded_size(h.mmc3) + state::encoded_size(h.mmc1);
    }
    kit::check_record(k);
  }
}

TEST(ChineseState, RecordBytes) {
  // A 3000-byte PRG (repeated to 6000 bytes) has no whole 8 KiB bank: the
  // $6000 bank is -1; 4 KiB (repeated to 8 KiB) gives bank 0.
  for (auto [bytes, bank] : {std::pair{3000, -1}, std::pair{4096, 0}}) {
    Cartridge c = kit::cart(108, 0, 0, 16);
    c.prg.assign(static_cast<std::size_t>(bytes), 0x42);
    BoardPtr b = kit::board(std::move(c));
    LoadContextScope scope(context_of(*b));
    Bytes s = b->save_state();
    std::int64_t stored = 0;
    std::memcpy(&stored, &s[s.size() - 8], 8);
    EXPECT_EQ(stored, bank);
    EXPECT_EQ(cpu(*b, 0x6000), 0x42);
  }
  // A 9-bit Daou156 register is two bytes, low first.
  {
    BoardPtr b = make(156, 0, 256, 512);
    write(*b, {{0xC000, 0xFF}, {0xC004, 1}});
    LoadContextScope scope(context_of(*b));
    Bytes s = b->save_state();
    const std::size_t at = banked_size(*b);
    EXPECT_EQ(s[at], 0xFF);
    EXPECT_EQ(s[at + 1], 0x01);
  }
  // The Fengshenbang246 RAM goes in whole, after its count.
  {
    BoardPtr b = make(246);
    write(*b, {{0x6800, 0x99}});
    LoadContextScope scope(context_of(*b));
    Bytes s = b->save_state();
    const std::size_t at = banked_size(*b);
    std::uint64_t count = 0;
    std::memcpy(&count, &s[at], 8);
    EXPECT_EQ(count, 2048u);
    EXPECT_EQ(s[at + 8], 0x99);
  }
  // A FutureMedia117 A12 time of -1 loads as -1.
  {
    BoardPtr b = make(117);
    LoadContextScope scope(context_of(*b));
    Bytes s = b->save_state();
    std::fill_n(s.begin() + static_cast<std::ptrdiff_t>(banked_size(*b) + 4), 8, 0xFF);
    ASSERT_TRUE(b->load_state(s));
    EXPECT_EQ(as<chinese::FutureMedia117>(b).a12_ready, -1);
  }
  // FutureMedia117 after its core: counter, latch, irq_enabled, the A12
  // level as a byte, a12_ready (signed), irq. The level is a byte, not a
  // bool: a stored 2 loads, counts as high and is saved back as 2.
  {
    BoardPtr b = make(117);
    LoadContextScope scope(context_of(*b));
    write(*b, {{0xC000, 5}, {0xE000, 1}});
    b->ppu_address(0x1000, 600);   // 5 -> 4
    b->ppu_address(0x0000, 1200);  // ready from the start of CPU cycle 103
    b->ppu_address(0x1000, 1300);  // 4 -> 3
    Bytes s = b->save_state();
    ASSERT_EQ(s.size(), banked_size(*b) + 13);
    EXPECT_EQ(Bytes(s.end() - 13, s.end()), (Bytes{3, 5, 1, 1, 0xD4, 0x04, 0, 0, 0, 0, 0, 0, 0}));
    s[s.size() - 10] = 2;
    BoardPtr c = make(117);
    ASSERT_TRUE(c->load_state(s));
    EXPECT_EQ(c->save_state(), s);
    c->ppu_address(0x1000, 2000);  // still high: no count
    EXPECT_EQ(as<chinese::FutureMedia117>(c).counter, 3);
  }
  // A Huang116 record nests three chip records; a load restores them all.
  {
    BoardPtr a = make(116);
    LoadContextScope scope(context_of(*a));
    write(*a, {{0x8000, 6}, {0x8001, 9}, {0x4100, 0}, {0x8000, 4}, {0x4100, 2}});
    write(*a, {{0xE000, 1}, {0xE000, 0}, {0xE000, 1}, {0xE000, 0}, {0xE000, 0}});
    BoardPtr b = make(116);
    ASSERT_TRUE(b->load_state(a->save_state()));
    auto& h = as<chinese::Huang116>(b);
    EXPECT_EQ(h.supervisor, 2);
    EXPECT_EQ(h.mmc3.registers[6], 9);
    EXPECT_EQ(h.vrc2.prg_registers[0], 4);
    EXPECT_EQ(prg(*b), prg(*a));
  }
}

TEST(ChineseState, DamagedValuesAreRefused) {
  kit::check_patches(
      {
          {"112 selection", 112, 0, {8}, "a state with register selection 8"},
          {"330 page", 330, 2, {2}, "a state with nametable page 2"},
          {"417 page", 417, 1 + 3, {5}, "a state with nametable page 5"},
          {"518 latched page", 518, 4, {2}, "a state with nametable page 2"},
          {"246 RAM length", 246, 0, {0x00, 0x04}, "a state with board RAM of 1024 bytes"},
          {"117 flag", 117, 2, {2}},
          {"178 flag", 178, 2, {7}},
          {"14 flag", 14, 0, {3}},
      },
      [](std::uint16_t m) { return make(m); });
}

TEST(ChineseState, ResetChangesNothing) {
  for (std::uint16_t m : chinese::kMappers) {
    SCOPED_TRACE(m);
    BoardPtr b = make(m);
    kit::expect_reset_changes_nothing(*b);
  }
}
