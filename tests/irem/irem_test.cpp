// The Irem boards: bank layouts, the H3001 counter (one cycle at a time and
// in spans) and the LROG017 board RAM.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/irem.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using kit::kHorizontal;
using kit::kVertical;
using kit::Layout;

TEST(Irem, Layouts) {
  // 512 KiB of PRG: 64 banks of 8 KiB, the second-to-last 62.
  kit::check_layouts({
      {"h3001 power-on", 65, 0, {}, {{0, 1, 62, 63}}, kit::kChr0, kHorizontal},
      {"h3001 banks", 65, 0, {{0x8000, 5}, {0xA000, 7}}, {{5, 7, 62, 63}}},
      {"h3001 swapped", 65, 0, {{0x8000, 5}, {0x9000, 0x80}}, {{62, 1, 5, 63}}},
      {"h3001 swap back", 65, 0, {{0x8000, 5}, {0x9000, 0x80}, {0x9000, 0x7F}}, {{5, 1, 62, 63}}},
      {"h3001 $9008 is $9000", 65, 0, {{0x8000, 5}, {0x9008, 0x80}}, {{62, 1, 5, 63}}},
      {"h3001 $8001 ignored", 65, 0, {{0x8001, 5}, {0xA001, 5}, {0xC000, 5}}, {{0, 1, 62, 63}}},
      {"h3001 chr, $B00F is $B007", 65, 0, {{0xB000, 3}, {0xB00F, 9}, {0xB00A, 200}},
       std::nullopt, {{3, 0, 200, 0, 0, 0, 0, 9}}},
      {"h3001 one-screen", 65, 0, {{0x9001, 0x40}}, std::nullopt, std::nullopt, kit::kOne0},
      {"h3001 one-screen beats bit 7", 65, 0, {{0x9001, 0xC0}}, std::nullopt, std::nullopt, kit::kOne0},
      {"h3001 vertical", 65, 0, {{0x9001, 0x00}}, std::nullopt, std::nullopt, kVertical},
      {"h3001 horizontal", 65, 0, {{0x9001, 0x00}, {0x9001, 0x80}}, std::nullopt, std::nullopt, kHorizontal},
      {"h3001 $9002 does nothing", 65, 0, {{0x9002, 0xFF}, {0x9007, 0xFF}}, {{0, 1, 62, 63}}, kit::kChr0, kHorizontal},
      {"g101 power-on", 32, 0, {}, {{0, 0, 62, 63}}, kit::kChr0, kHorizontal},
      {"g101 banks, five bits", 32, 0, {{0x8000, 0x25}, {0xAFFF, 0x3F}}, {{5, 31, 62, 63}}},
      {"g101 mode", 32, 0, {{0x8000, 4}, {0x9000, 3}}, {{62, 0, 4, 63}}, std::nullopt, kHorizontal},
      {"g101 mode off, vertical", 32, 0, {{0x8000, 4}, {0x9000, 3}, {0x9FFF, 0}}, {{4, 0, 62, 63}}, std::nullopt,
       kVertical},
      {"g101 chr", 32, 0, {{0xB000, 1}, {0xB007, 9}, {0xBFF3, 7}}, std::nullopt, {{1, 0, 0, 7, 0, 0, 0, 9}}},
      {"g101 major league starts on page 1", 32, 1, {}, {{0, 0, 62, 63}}, std::nullopt, kit::kOne1},
      {"g101 major league ignores $9000", 32, 1, {{0x8000, 4}, {0x9000, 2}}, {{4, 0, 62, 63}}, std::nullopt,
       kit::kOne1},
      {"lrog017 power-on", 77, 0, {}, {{0, 1, 2, 3}}, {{0, 1, 0, 0, 0, 0, 0, 0}}, {{-1, -1, 0, 1}}},
      {"lrog017 banks", 77, 0, {{0x8002, 0x23}}, {{12, 13, 14, 15}}, {{4, 5, 0, 0, 0, 0, 0, 0}}},
      {"lrog017 bus conflict", 77, 0, {{0x8000, 0x23}}, {{0, 1, 2, 3}}, {{0, 1, 0, 0, 0, 0, 0, 0}}},
      {"irem97 power-on", 97, 0, {}, {{62, 63, 0, 1}}, {{0, 1, 2, 3, 4, 5, 6, 7}}, kHorizontal},
      {"irem97 bank and vertical", 97, 0, {{0xBFFF, 0x85}}, {{62, 63, 10, 11}}, std::nullopt, kVertical},
      {"irem97 bank 31", 97, 0, {{0x8000, 0x9F}}, {{62, 63, 62, 63}}, std::nullopt, kVertical},
      {"irem97 ignores $C000", 97, 0, {{0x8000, 0x05}, {0xC000, 0x87}}, {{62, 63, 10, 11}}, std::nullopt,
       kHorizontal},
  }, kit::make_unconflicted);
}

TEST(Irem, H3001Counter) {
  BoardPtr b = kit::make_unconflicted(65);
  EXPECT_TRUE(b->wants_cpu_clock());
  // Reload 1: the line rises one CPU cycle after $9004.
  kit::write(*b, {{0x9005, 0}, {0x9006, 1}, {0x9003, 0x80}, {0x9004, 0}});
  EXPECT_FALSE(b->irq());
  kit::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  kit::clock(*b, 5);  // the counter stays at 0 and the line high
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(kit::as<H3001Board>(b).h.counter, 0);
  kit::write(*b, {{0x9004, 0}});
  EXPECT_FALSE(b->irq());
  // A longer count, and a stop in between.
  kit::write(*b, {{0x9005, 0x01}, {0x9006, 0x00}, {0x9004, 0}});
  kit::clock(*b, 255);
  EXPECT_FALSE(b->irq());
  kit::write(*b, {{0x9003, 0x00}});
  kit::clock(*b, 100);
  EXPECT_EQ(kit::as<H3001Board>(b).h.counter, 1);
  kit::write(*b, {{0x9003, 0x80}});
  kit::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  // Reload 0 loads a counter that never fires.
  kit::write(*b, {{0x9005, 0}, {0x9006, 0}, {0x9004, 0}});
  kit::clock(*b, 70000);
  EXPECT_FALSE(b->irq());
}

// The H3001 counter in spans at its edges: at 1 the next clock raises the
// line, at 0 (reloaded so, or run down) it stays there, and a stop holds it.
TEST(Irem, H3001CounterSpansRunAsCyclesOneByOne) {
  constexpr std::uint64_t kNever = short_way_kit::kNever;
  // Reloaded with $hhll and started.
  const auto from = [](std::uint8_t hi, std::uint8_t lo) {
    return kit::Writes{{0x9005, hi}, {0x9006, lo}, {0x9003, 0x80}, {0x9004, 0}};
  };
  kit::Writes stopped = from(0x12, 0x34);
  stopped.push_back({0x9003, 0});
  short_way_kit::check_span_rows(
      {
          {"at 1", 65, 0, from(0, 1), 0, 0},
          {"at 2", 65, 0, from(0, 2), 0, 1},
          {"at $FFFF", 65, 0, from(0xFF, 0xFF), 0, 0xFFFE},
          {"reloaded with 0", 65, 0, from(0, 0), 0, kNever},
          {"raised at 0", 65, 0, from(0, 0x10), 0x10, kNever},
          {"stopped", 65, 0, stopped, 0, kNever},
      },
      kit::make_unconflicted);
}

TEST(Irem, H3001AndG101PrgRam) {
  // The H3001 keeps PRG-RAM; the G101 has none.
  BoardPtr h = kit::make_unconflicted(65);
  kit::write(*h, {{0x6123, 0x42}});
  EXPECT_EQ(kit::cpu(*h, 0x6123), 0x42);
  BoardPtr g = kit::make_unconflicted(32);
  kit::write(*g, {{0x6123, 0x42}});
  EXPECT_EQ(kit::cpu(*g, 0x6123), -1);
}

TEST(Irem, Lrog017BoardRam) {
  BoardPtr b = kit::make_unconflicted(77);
  auto& board = kit::as<Lrog017>(b);
  // Pattern fetches above $0800 and the first two nametables are board RAM.
  b->ppu_write(0x0900, 0x5A, 0);
  EXPECT_EQ(board.ram[0x100], 0x5A);
  EXPECT_EQ(*b->ppu_read(0x0900, 0), 0x5A);
  board.ram[0x1C00] = 0x77;
  EXPECT_EQ(b->nametable(0x2400), std::nullopt);
  EXPECT_EQ(*b->ppu_read(0x2400, 0), 0x77);
  EXPECT_EQ(*b->ppu_read(0x3400, 0), 0x77);  // the $3000 mirror
  b->ppu_write(0x27FF, 0x11, 0);
  EXPECT_EQ(board.ram[0x1FFF], 0x11);
  // $2800-$2FFF is CIRAM, page by A10.
  EXPECT_EQ(b->nametable(0x2800), 0);
  EXPECT_EQ(b->nametable(0x2C00), 1);
  EXPECT_EQ(b->ppu_read(0x2C00, 0), std::nullopt);
  // The ROM window takes no writes.
  b->ppu_write(0x0000, 0x99, 0);
  EXPECT_EQ(*b->ppu_read(0x0000, 0), 0);
  // The window offset wraps around the CHR ROM (256 KiB holds all 16).
  kit::write(*b, {{0x8002, 0xF0}});
  EXPECT_EQ(board.rom_offset, 15u * 2048);
}

TEST(Irem, Lrog017WithoutChrRomDoesNotStop) {
  BoardPtr b = kit::make(77, 0, 128, 0, 8192, kit::kNoConflicts);
  kit::write(*b, {{0x8002, 0xF1}});
  EXPECT_EQ(kit::as<Lrog017>(b).rom_offset, 0u);
  EXPECT_EQ(b->ppu_read(0x0000, 0), std::nullopt);
  EXPECT_EQ(kit::prg(*b), (std::array<int, 4>{4, 5, 6, 7}));
  // A CHR ROM of 3 KiB: the window starts inside it and reads past the end
  // are not driven.
  BoardPtr odd = kit::make(77, 0, 128, 3, 8192, kit::kNoConflicts);
  kit::write(*odd, {{0x8002, 0x10}});
  EXPECT_EQ(kit::as<Lrog017>(odd).rom_offset, 2048u);
  EXPECT_EQ(*odd->ppu_read(0x0000, 0), 2);
  EXPECT_EQ(odd->ppu_read(0x0400, 0), std::nullopt);
}
