// The Jaleco boards: nibble registers and the width-selectable counter of
// the SS88006 (one cycle at a time and in spans), the JF-17 latch edges and
// the latch boards.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/jaleco.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using kit::kHorizontal;
using kit::kVertical;
using kit::Layout;

TEST(Jaleco, Layouts) {
  kit::check_layouts({
      {"ss88006 power-on", 18, 0, {}, {{0, 0, 0, 63}}, kit::kChr0, kHorizontal},
      {"ss88006 nibbles", 18, 0, {{0x8000, 0xF5}, {0x8001, 0xF2}}, {{0x25, 0, 0, 63}}},
      {"ss88006 prg", 18, 0, {{0x8002, 3}, {0x8003, 1}, {0x9000, 7}, {0x9001, 0}}, {{0, 0x13, 7, 63}}},
      {"ss88006 nibble kept", 18, 0, {{0x8001, 2}, {0x8000, 5}, {0x8000, 6}}, {{0x26, 0, 0, 63}}},
      {"ss88006 chr", 18, 0,
       {{0xA000, 1}, {0xA001, 1}, {0xA002, 2}, {0xB003, 3}, {0xC000, 4}, {0xD002, 0xF}, {0xD003, 0xF}},
       std::nullopt, {{0x11, 2, 0, 0x30, 4, 0, 0, 0xFF}}},
      {"ss88006 vertical", 18, 0, {{0xF002, 1}}, std::nullopt, std::nullopt, kVertical},
      {"ss88006 one-screen 1", 18, 0, {{0xF002, 3}}, std::nullopt, std::nullopt, kit::kOne1},
      {"ss88006 one-screen 0", 18, 0, {{0xF002, 6}}, std::nullopt, std::nullopt, kit::kOne0},
      {"jf17 power-on", 72, 0, {}, {{0, 1, 62, 63}}, kit::chr8(0)},
      {"jf17 prg on bit 7", 72, 0, {{0x8004, 0x83}}, {{6, 7, 62, 63}}, kit::chr8(0)},
      {"jf17 chr on bit 6", 72, 0, {{0x8004, 0x45}}, {{0, 1, 62, 63}}, {{40, 41, 42, 43, 44, 45, 46, 47}}},
      {"jf17 bit 7 held", 72, 0, {{0x8004, 0x81}, {0x8004, 0x82}}, {{2, 3, 62, 63}}},
      {"jf17 bit 7 again", 72, 0, {{0x8004, 0x81}, {0x8004, 0x00}, {0x8004, 0x82}}, {{4, 5, 62, 63}}},
      {"jf17 bus conflict", 72, 0, {{0x8000, 0x00}, {0x8004, 0x81}, {0x8001, 0x82}}, {{2, 3, 62, 63}}},
      {"jf17 92 switches $C000", 92, 0, {{0x8004, 0x8F}}, {{0, 1, 30, 31}}},
      {"jaleco78 power-on one-screen", 78, 0, {}, {{0, 1, 62, 63}}, kit::chr8(0), kit::kOne0},
      {"jaleco78 page 1", 78, 0, {{0x8002, 0x2D}}, {{10, 11, 62, 63}}, {{16, 17, 18, 19, 20, 21, 22, 23}}, kit::kOne1},
      {"jaleco78 hv power-on", 78, 3, {}, std::nullopt, std::nullopt, kHorizontal},
      {"jaleco78 hv vertical", 78, 3, {{0x8002, 0x08}}, std::nullopt, std::nullopt, kVertical},
      {"jaleco86 power-on", 86, 0, {}, {{0, 1, 2, 3}}, kit::chr8(0)},
      {"jaleco86 banks", 86, 0, {{0x6000, 0x72}}, {{12, 13, 14, 15}}, {{48, 49, 50, 51, 52, 53, 54, 55}}},
      {"jaleco86 ignores $7000", 86, 0, {{0x7000, 0x72}, {0x8000, 0x72}}, {{0, 1, 2, 3}}, kit::chr8(0)},
      {"jaleco140 banks", 140, 0, {{0x7FFF, 0x2F}}, {{8, 9, 10, 11}}, {{120, 121, 122, 123, 124, 125, 126, 127}}},
      {"jaleco140 ignores $8000", 140, 0, {{0x8000, 0x2F}}, {{0, 1, 2, 3}}, kit::chr8(0)},
  }, kit::make_unconflicted);
}

TEST(Jaleco, Jaleco78HeaderFourScreenMeansHorizontalVertical) {
  Cartridge c = kit::cart(78, 0, 512, 256, 8192, kit::kNoConflicts);
  c.info.mirroring = '4';
  BoardPtr b = kit::board(std::move(c));
  EXPECT_TRUE(kit::as<Jaleco78>(b).hv_mirroring);
  EXPECT_FALSE(b->banked()->four_screen);
  EXPECT_EQ(kit::pages(*b), kHorizontal);
  Cartridge d = kit::cart(78, 1, 512, 256, 8192, kit::kNoConflicts);
  d.info.mirroring = '4';
  BoardPtr e = kit::board(std::move(d));
  EXPECT_FALSE(kit::as<Jaleco78>(e).hv_mirroring);
  EXPECT_EQ(kit::pages(*e), kit::kOne0);
}

TEST(Jaleco, Ss88006PrgRam) {
  BoardPtr b = kit::make_unconflicted(18);
  kit::write(*b, {{0x6000, 1}});
  EXPECT_EQ(kit::cpu(*b, 0x6000), -1);
  kit::write(*b, {{0x9002, 1}, {0x6000, 1}});  // enabled, not writable
  EXPECT_EQ(kit::cpu(*b, 0x6000), 0);
  kit::write(*b, {{0x9002, 3}, {0x6000, 1}});
  EXPECT_EQ(kit::cpu(*b, 0x6000), 1);
  // Without PRG-RAM nothing is enabled.
  BoardPtr none = kit::make(18, 0, 512, 256, 0, kit::kNoConflicts);
  kit::write(*none, {{0x9002, 3}});
  EXPECT_FALSE(none->banked()->prg_ram_enabled);
}

TEST(Jaleco, Ss88006Counter) {
  BoardPtr b = kit::make_unconflicted(18);
  auto& s = kit::as<Ss88006>(b);
  // 4-bit width with $1230: the IRQ at once, then $123F, $123E ...
  kit::write(*b, {{0xE000, 0xF0}, {0xE001, 3}, {0xE002, 2}, {0xE003, 1}, {0xF000, 0}, {0xF001, 0x09}});
  EXPECT_EQ(s.counter, 0x1230u);
  EXPECT_EQ(s.mask, 0x000Fu);
  kit::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(s.counter, 0x123Fu);
  kit::clock(*b, 1);
  EXPECT_EQ(s.counter, 0x123Eu);
  kit::write(*b, {{0xF001, 0x09}});  // clears the line, keeps the count
  EXPECT_FALSE(b->irq());
  kit::clock(*b, 14);
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(s.counter, 0x1230u);
  kit::clock(*b, 1);
  EXPECT_TRUE(b->irq());  // the masked part was 0 again
  EXPECT_EQ(s.counter, 0x123Fu);
  // Widths: bit 3 beats bit 2 beats bit 1.
  const std::pair<std::uint8_t, std::uint32_t> widths[] = {
      {0x01, 0xFFFF}, {0x03, 0x0FFF}, {0x05, 0x00FF}, {0x07, 0x00FF}, {0x0F, 0x000F}};
  for (auto [v, m] : widths) {
    kit::write(*b, {{0xF001, v}});
    EXPECT_EQ(s.mask, m) << int(v);
  }
  // The 16-bit counter loaded with 0 fires on the first counted cycle and
  // goes on from $FFFF.
  kit::write(*b, {{0xE000, 0}, {0xE001, 0}, {0xE002, 0}, {0xE003, 0}, {0xF000, 0}, {0xF001, 0x01}});
  kit::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(s.counter, 0xFFFFu);
  // Stopped: nothing counts.
  kit::write(*b, {{0xF001, 0}});
  kit::clock(*b, 10);
  EXPECT_EQ(s.counter, 0xFFFFu);
  EXPECT_FALSE(b->irq());
}

// The SS88006 counter in spans at each width: the masked bits wrap inside
// the width and the bits above stay, at 0 the next clock raises the line,
// and a raised line stays up.
TEST(Jaleco, Ss88006CounterSpansRunAsCyclesOneByOne) {
  constexpr std::uint64_t kNever = short_way_kit::kNever;
  // Reloaded with $1235, then the control byte.
  const auto from_1235 = [](std::uint8_t control) {
    return kit::Writes{{0xE000, 5}, {0xE001, 3}, {0xE002, 2}, {0xE003, 1}, {0xF000, 0}, {0xF001, control}};
  };
  short_way_kit::check_span_rows(
      {
          {"16 bits from $1235", 18, 0, from_1235(0x01), 0, 0x1235},
          {"12 bits from $235", 18, 0, from_1235(0x03), 0, 0x235},
          {"8 bits from $35", 18, 0, from_1235(0x05), 0, 0x35},
          {"4 bits from 5", 18, 0, from_1235(0x09), 0, 5},
          {"4 bits at 0", 18, 0, from_1235(0x09), 5, 0},
          {"4 bits raised, running on", 18, 0, from_1235(0x09), 6, kNever},
          {"stopped", 18, 0, from_1235(0x08), 0, kNever},
      },
      kit::make_unconflicted);
}
