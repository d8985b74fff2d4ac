// The MMC2 and MMC4: PRG bank, CHR registers and the latches the PPU flips.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/mmc2.hpp"

using namespace tessaron;
using kit::Chr;
using kit::chr;
using kit::pages;
using kit::ppu;
using kit::Prg;
using kit::prg;

namespace {

// Every byte of a bank holds its number, so that the fetch on a latch row
// shows the bank it comes from.
Cartridge cart(std::uint16_t mapper, std::uint8_t submapper, std::uint64_t prg_kib, std::uint64_t chr_kib) {
  return kit::cart(mapper, submapper, prg_kib, chr_kib, 8192, kit::kOwnNumber);
}

// CHR registers $B000-$E000 = 4 KiB banks 1, 2, 3, 4 (1 KiB banks 4, 8, 12, 16).
BoardPtr with_registers(std::uint16_t mapper) {
  BoardPtr b = kit::board(cart(mapper, 0, 128, 128));
  Time t = 0;
  kit::write(*b, {{0xB000, 1}, {0xC000, 2}, {0xD000, 3}, {0xE000, 4}}, t);
  return b;
}

}  // namespace

TEST(Mmc2, PowerOnAndRegisters) {
  struct Row {
    std::uint16_t mapper;
    std::uint64_t prg_kib;
    Prg power_on;
    std::uint8_t a000;
    Prg after;
  };
  const Row rows[] = {
      {9, 128, {0, 13, 14, 15}, 0x1F, {15, 13, 14, 15}},  // $1F selects 8 KiB bank 15
      {9, 128, {0, 13, 14, 15}, 0x03, {3, 13, 14, 15}},
      {9, 16, {0, 1, 0, 1}, 0x00, {0, 1, 0, 1}},          // banks -1, 0, 1 wrap
      {10, 128, {0, 1, 14, 15}, 0x05, {10, 11, 14, 15}},
      {10, 128, {0, 1, 14, 15}, 0x1F, {30 % 16, 31 % 16, 14, 15}},
      {10, 40, {0, 1, 4, 0}, 0x01, {2, 3, 4, 0}},         // from (40 - 8) rounded down to 16, wrapping
  };
  for (const Row& row : rows) {
    Cartridge c = cart(row.mapper, 0, row.prg_kib, 128);
    BoardPtr b = kit::board(std::move(c));
    SCOPED_TRACE(::testing::Message() << row.mapper << " " << row.prg_kib);
    EXPECT_EQ(prg(*b), row.power_on);
    EXPECT_EQ(chr(*b), (Chr{0, 1, 2, 3, 0, 1, 2, 3}));
    Time t = 0;
    kit::write(*b, {{0xA000, row.a000}}, t);
    EXPECT_EQ(prg(*b), row.after);
    kit::write(*b, {{0x8000, 1}, {0x9FFF, 7}}, t);  // ignored
    EXPECT_EQ(prg(*b), row.after);
  }
  BoardPtr b = with_registers(9);
  Time t = 0;
  // Both latches start on $FE.
  EXPECT_EQ(chr(*b), (Chr{8, 9, 10, 11, 16, 17, 18, 19}));
  kit::write(*b, {{0xF000, 0}}, t);
  EXPECT_EQ(pages(*b), (std::array<int, 4>{0, 1, 0, 1}));
  kit::write(*b, {{0xF000, 1}}, t);
  EXPECT_EQ(pages(*b), (std::array<int, 4>{0, 0, 1, 1}));
  // A register the latch does not select changes nothing visible.
  kit::write(*b, {{0xB000, 0x25}}, t);
  EXPECT_EQ(chr(*b), (Chr{8, 9, 10, 11, 16, 17, 18, 19}));
  EXPECT_EQ(dynamic_cast<Mmc2&>(*b).chr_registers[0], 0x05);
}

TEST(Mmc2, LatchAddresses) {
  struct Row {
    std::uint16_t mapper;
    std::uint16_t addr;
    bool flips;  // to $FD from the power-on $FE
  };
  const Row rows[] = {
      {9, 0x0FD8, true},   {9, 0x0FD9, false}, {9, 0x0FDF, false}, {9, 0x0FD0, false}, {9, 0x0FD7, false},
      {9, 0x1FD8, true},   {9, 0x1FDF, true},  {9, 0x1FD0, false}, {9, 0x0FC8, false}, {9, 0x1ED8, false},
      {10, 0x0FD8, true},  {10, 0x0FDA, true}, {10, 0x0FDF, true}, {10, 0x0FD7, false}, {10, 0x1FDF, true},
      {10, 0x1FD3, false},
  };
  for (const Row& row : rows) {
    BoardPtr b = with_registers(row.mapper);
    Mmc2& m = dynamic_cast<Mmc2&>(*b);
    const unsigned half = row.addr >> 12;
    // The byte the flipping fetch returns comes from the bank before the flip.
    const int before = half ? 16 + 3 : 8 + 3;
    EXPECT_EQ(ppu(*b, row.addr), before) << std::hex << row.addr;
    EXPECT_EQ(m.latches[half], row.flips ? 0u : 1u) << std::hex << row.addr;
    const int next = ppu(*b, static_cast<std::uint16_t>(row.addr & 0x1000));
    EXPECT_EQ(next, row.flips ? (half ? 12 : 4) : (half ? 16 : 8)) << std::hex << row.addr;
    EXPECT_EQ(m.latches[half ^ 1], 1u);  // the other half stays
  }
  // $FE rows flip back.
  BoardPtr b = with_registers(9);
  ppu(*b, 0x0FD8);
  ppu(*b, 0x1FD8);
  EXPECT_EQ(chr(*b), (Chr{4, 5, 6, 7, 12, 13, 14, 15}));
  EXPECT_EQ(ppu(*b, 0x0FE8), 7);
  EXPECT_EQ(ppu(*b, 0x1FEF), 15);
  EXPECT_EQ(chr(*b), (Chr{8, 9, 10, 11, 16, 17, 18, 19}));
  EXPECT_FALSE(b->wants_ppu_addresses());
}
