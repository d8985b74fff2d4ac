// The Taito boards: bank layouts, the TC0690's delayed scanline IRQ, the
// X1-005 and X1-017 RAM, registers and counter; the windows and spans of
// the machine's short way.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/taito.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using kit::kHorizontal;
using kit::kVertical;
using kit::Layout;

namespace {

// Images of 512 KiB of PRG and 256 KiB of CHR.
BoardPtr board(std::uint16_t mapper, std::uint8_t sub = 0) { return kit::make(mapper, sub, 512, 256); }


}  // namespace

TEST(Taito, Layouts) {
  kit::check_layouts({
      {"taito33 power-on", 33, 0, {}, {{0, 0, 62, 63}}, kit::kChr0, kHorizontal},
      {"taito33 prg and vertical", 33, 0, {{0x8000, 0x85}, {0x8001, 0x7F}}, {{5, 63, 62, 63}}, std::nullopt,
       kVertical},
      {"taito33 horizontal", 33, 0, {{0x8000, 0x45}}, {{5, 0, 62, 63}}, std::nullopt, kHorizontal},
      {"taito33 chr", 33, 0, {{0x8002, 2}, {0x8003, 3}, {0xA000, 10}, {0xA001, 11}, {0xA002, 12}, {0xA003, 13}},
       std::nullopt, {{4, 5, 6, 7, 10, 11, 12, 13}}},
      {"taito33 ignores A12", 33, 0, {{0x9000, 0x05}, {0xB003, 9}}, {{5, 0, 62, 63}}, {{0, 0, 0, 0, 0, 0, 0, 9}}},
      {"taito33 ignores $C000", 33, 0, {{0xC000, 0x05}, {0xE001, 5}}, {{0, 0, 62, 63}}},
      {"tc0690 power-on", 48, 0, {}, {{0, 0, 62, 63}}, {{0, 1, 0, 1, 0, 0, 0, 0}}, kHorizontal},
      {"tc0690 banks", 48, 0,
       {{0x8000, 0x45}, {0x8001, 7}, {0x8002, 2}, {0x8003, 3}, {0xA000, 10}, {0xA001, 11}, {0xA002, 12},
        {0xA003, 13}},
       {{5, 7, 62, 63}}, {{4, 5, 6, 7, 10, 11, 12, 13}}, kHorizontal},
      {"x1005 power-on", 80, 0, {}, {{0, 0, 0, 63}}, kit::kChr0, kHorizontal},
      {"x1005 banks", 80, 0,
       {{0x7EF0, 0x85}, {0x7EF1, 6}, {0x7EF2, 20}, {0x7EF5, 23}, {0x7EFA, 1}, {0x7EFD, 2}, {0x7EFE, 0x43}},
       {{1, 2, 3, 63}}, {{0x84, 0x85, 6, 7, 20, 0, 0, 23}}, kHorizontal},
      {"x1005 mirror registers", 80, 0, {{0x7E7B, 9}, {0x7E76, 1}}, {{9, 0, 0, 63}}, std::nullopt, kVertical},
      {"x1005 mapper 207 nametables", 207, 0, {{0x7EF0, 0x80}}, std::nullopt, {{0, 1, 0, 0, 0, 0, 0, 0}},
       {{1, 1, 0, 0}}},
      {"x1005 mapper 207 high half", 207, 0, {{0x7EF1, 0xFF}, {0x7EF6, 1}}, std::nullopt,
       {{0, 0, 0x7E, 0x7F, 0, 0, 0, 0}}, {{0, 0, 1, 1}}},
      {"x1017 power-on", 82, 0, {}, {{0, 0, 0, 63}}, {{0, 1, 0, 1, 0, 0, 0, 0}}, kHorizontal},
      {"x1017 prg bits 2-5", 82, 0, {{0x7EFA, 0x01}, {0x7EFB, 0x0C}, {0x7EFC, 0xFF}}, {{0, 3, 15, 63}}},
      {"x1017 reversed prg", 552, 0, {{0x7EFA, 0x01}, {0x7EFB, 0x0C}, {0x7EFC, 0x02}}, {{32, 12, 16, 63}}},
      {"x1017 chr", 82, 0, {{0x7EF0, 5}, {0x7EF1, 6}, {0x7EF2, 10}, {0x7EF5, 13}, {0x7EF6, 1}}, std::nullopt,
       {{4, 5, 6, 7, 10, 0, 0, 13}}, kVertical},
      {"x1017 chr swapped", 82, 0, {{0x7EF0, 5}, {0x7EF1, 6}, {0x7EF2, 10}, {0x7EF5, 13}, {0x7EF6, 2}}, std::nullopt,
       {{10, 0, 0, 13, 4, 5, 6, 7}}, kHorizontal},
      {"x1017 no mirror registers", 82, 0, {{0x7E7A, 0x08}}, {{0, 0, 0, 63}}},
  }, board);
}

// The TC0690 decodes $E000 itself, so its mirroring follows the writes on
// every submapper, also where the MMC3 core would keep it fixed, and the
// register changes on four-screen images too (whose nametables stay the
// cartridge's).
TEST(Taito, Tc0690MirroringOnEverySubmapper) {
  struct Row {
    std::uint8_t submapper;
    bool four_screen;
  };
  const Row rows[] = {{0, false}, {1, false}, {2, false}, {3, false}, {4, false}, {0, true}, {2, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "submapper " << int(r.submapper) << (r.four_screen ? " four-screen" : ""));
    Cartridge c = kit::cart(48, r.submapper, 512, 256);
    if (r.four_screen) c.info.mirroring = '4';
    BoardPtr b = kit::board(std::move(c));
    const Mirroring& m = kit::as<Tc0690>(b).m.b.mirroring;
    const std::array<int, 4> none{-1, -1, -1, -1};
    kit::write(*b, {{0xE000, 0x00}});
    EXPECT_EQ(m, Mirroring::Vertical);
    EXPECT_EQ(kit::pages(*b), r.four_screen ? none : kVertical);
    kit::write(*b, {{0xE000, 0x40}});
    EXPECT_EQ(m, Mirroring::Horizontal);
    EXPECT_EQ(kit::pages(*b), r.four_screen ? none : kHorizontal);
  }
}

TEST(Taito, Tc0690IrqRisesOnTheFourthCycle) {
  BoardPtr b = board(48);
  EXPECT_TRUE(b->wants_cpu_clock());
  EXPECT_TRUE(b->wants_ppu_addresses());
  // $C000 holds the inverted latch: $FE loads 1.
  kit::write(*b, {{0xC000, 0xFE}, {0xC001, 0}, {0xC002, 0}});
  EXPECT_EQ(kit::as<Tc0690>(b).m.latch, 1);
  Time t = 1000 * 12;
  const auto edge = [&] {
    b->ppu_address(0x0000, t);
    t += 12 * 10;
    b->ppu_address(0x1000, t);
    t += 12 * 10;
  };
  edge();  // reload to 1
  EXPECT_FALSE(b->irq());
  edge();  // 1 -> 0: held back
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(b->irq()) << i;
    kit::clock(*b, 1);
  }
  EXPECT_FALSE(b->irq());
  kit::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  // $C003 acknowledges; during a wait it cancels the rise.
  kit::write(*b, {{0xC003, 0}, {0xC002, 0}});
  EXPECT_FALSE(b->irq());
  edge();  // 0 -> reload 1
  edge();  // 1 -> 0
  kit::clock(*b, 2);
  kit::write(*b, {{0xC003, 0}});
  kit::clock(*b, 10);
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(kit::as<Tc0690>(b).irq_delay, 0);
  // $C000 = $FF loads latch 0.
  kit::write(*b, {{0xC000, 0xFF}});
  EXPECT_EQ(kit::as<Tc0690>(b).m.latch, 0);
}

TEST(Taito, X1005Ram) {
  BoardPtr b = board(80);
  // Disabled: open bus, writes dropped.
  kit::write(*b, {{0x7F00, 0x55}});
  EXPECT_EQ(kit::cpu(*b, 0x7F00), -1);
  kit::write(*b, {{0x7EF8, 0xA3}, {0x7F00, 0x55}, {0x7FFF, 0x66}});
  EXPECT_EQ(kit::cpu(*b, 0x7F00), 0x55);
  EXPECT_EQ(kit::cpu(*b, 0x7F80), 0x55);  // the 128 bytes appear twice
  EXPECT_EQ(kit::cpu(*b, 0x7F7F), 0x66);
  EXPECT_EQ(kit::cpu(*b, 0x6000), -1);
  EXPECT_EQ(kit::cpu(*b, 0x7EF8), -1);
  kit::write(*b, {{0x7EF9, 0xA2}});
  EXPECT_EQ(kit::cpu(*b, 0x7F00), -1);
  kit::write(*b, {{0x7E79, 0xA3}});
  EXPECT_EQ(kit::cpu(*b, 0x7F00), 0x55);
  // No battery: no save data; with one, the 128 bytes.
  EXPECT_EQ(b->battery_data(), std::nullopt);
  Cartridge c = kit::cart(80, 0, 512, 256);
  c.info.battery = true;
  BoardPtr kept = kit::board(std::move(c));
  kit::write(*kept, {{0x7EF8, 0xA3}, {0x7F01, 0x42}});
  auto data = kept->battery_data();
  ASSERT_TRUE(data.has_value());
  ASSERT_EQ(data->size(), 128u);
  EXPECT_EQ((*data)[1], 0x42);
  Bytes image(128, 0x11);
  EXPECT_FALSE(kept->load_battery(ByteView(image.data(), 127)));
  EXPECT_TRUE(kept->load_battery(image));
  EXPECT_EQ(kit::cpu(*kept, 0x7F01), 0x11);
}

TEST(Taito, X1017RamAndCounter) {
  BoardPtr b = board(82);
  EXPECT_EQ(kit::cpu(*b, 0x6000), 0);  // disabled RAM reads $00
  EXPECT_EQ(kit::cpu(*b, 0x5000), 0);
  kit::write(*b, {{0x7EF7, 0xCA}, {0x7EF8, 0x69}, {0x6000, 1}, {0x6FFF, 2}, {0x7000, 3}});
  EXPECT_EQ(kit::cpu(*b, 0x6000), 1);
  EXPECT_EQ(kit::cpu(*b, 0x6FFF), 2);
  EXPECT_EQ(kit::cpu(*b, 0x7000), 0);  // block 2 disabled
  kit::write(*b, {{0x7EF9, 0x84}, {0x7000, 3}, {0x7400, 9}});
  EXPECT_EQ(kit::cpu(*b, 0x7000), 3);
  EXPECT_EQ(kit::cpu(*b, 0x7400), 0);
  kit::write(*b, {{0x7EF7, 0xCB}});
  EXPECT_EQ(kit::cpu(*b, 0x6000), 0);
  auto& x = kit::as<X1017>(b);
  // Reload values.
  kit::write(*b, {{0x7EFD, 0}, {0x7EFE, 0}});
  EXPECT_EQ(x.counter, 17u);
  kit::write(*b, {{0x7EFD, 2}, {0x7EFF, 0}});
  EXPECT_EQ(x.counter, 48u);
  kit::write(*b, {{0x7EFD, 2}, {0x7EFE, 0}});
  EXPECT_EQ(x.counter, 64u);
  // Counting with the IRQ on: the line rises when it steps from 1 to 0.
  kit::write(*b, {{0x7EFD, 0}, {0x7EFF, 0}, {0x7EFE, 3}});
  EXPECT_EQ(x.counter, 1u);
  kit::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  kit::write(*b, {{0x7EFE, 3}});
  EXPECT_TRUE(b->irq());  // bit 1 set keeps the line
  kit::write(*b, {{0x7EFE, 1}});
  EXPECT_FALSE(b->irq());
  // Bit 2 stops the count; without bit 1 no IRQ.
  kit::write(*b, {{0x7EFD, 1}, {0x7EFF, 0}, {0x7EFE, 7}});
  kit::clock(*b, 100);
  EXPECT_EQ(x.counter, 32u);
  kit::write(*b, {{0x7EFE, 1}});
  kit::clock(*b, 100);
  EXPECT_EQ(x.counter, 0u);
  EXPECT_FALSE(b->irq());
}

// The TC0690's held-back rise in spans: a wait of four cycles from the
// counting rise of A12, each cycle of it, and a wait a record may hold
// with the line already up.
TEST(Taito, Tc0690WaitSpansRunAsCyclesOneByOne) {
  constexpr std::uint64_t kNever = short_way_kit::kNever;
  // The board `clocks` cycles after the rise that starts the wait.
  const auto waiting = [](int clocks) {
    BoardPtr b = board(48);
    kit::write(*b, {{0xC000, 0xFE}, {0xC001, 0}, {0xC002, 0}});
    Time t = 1000 * 12;
    for (int rise = 0; rise < 2; ++rise) {  // the reload to 1, then the step to 0
      b->ppu_address(0x0000, t);
      b->ppu_address(0x1000, t += 12 * 10);
      t += 12 * 10;
    }
    kit::clock(*b, clocks);
    return b;
  };
  struct Row {
    const char* name;
    std::function<BoardPtr()> at_row;
    std::uint64_t quiet;
  };
  const Row rows[] = {
      {"no wait", [] { return board(48); }, kNever},
      {"the wait's first cycle", [&] { return waiting(0); }, 3},
      {"its last cycle", [&] { return waiting(3); }, 0},
      {"the line up", [&] { return waiting(4); }, kNever},
      {"a wait with the line up",
       [] {
         BoardPtr b = board(48);
         kit::as<Tc0690>(b).irq_delay = 3;
         kit::as<Tc0690>(b).m.irq = true;
         return b;
       },
       kNever},
  };
  for (const Row& r : rows) short_way_kit::expect_spans_run_as_cycles(r.at_row, r.quiet, r.name);
}

// The X1-017's counter in spans: down to 0 from each reload (the shortest,
// $100, $1000, the control write's longest and its latch-0 count), not
// counting without bit 0 or with bit 2, without the IRQ, and with the line
// up.
TEST(Taito, X1017CounterSpansRunAsCyclesOneByOne) {
  constexpr std::uint64_t kNever = short_way_kit::kNever;
  short_way_kit::check_span_rows(
      {
          {"1 from latch 0", 82, 0, {{0x7EFD, 0}, {0x7EFF, 0}, {0x7EFE, 3}}, 0, 0},
          {"$100 from latch 15", 82, 0, {{0x7EFD, 15}, {0x7EFF, 0}, {0x7EFE, 3}}, 0, 0xFF},
          {"$1000 from latch 255", 82, 0, {{0x7EFD, 255}, {0x7EFF, 0}, {0x7EFE, 3}}, 0, 0xFFF},
          {"the control write's reload of latch 255", 82, 0, {{0x7EFD, 255}, {0x7EFE, 2}, {0x7EFE, 3}}, 0, 4111},
          {"the control write's reload of latch 0", 552, 0, {{0x7EFD, 0}, {0x7EFE, 0}, {0x7EFE, 3}}, 0, 16},
          {"half way", 82, 0, {{0x7EFD, 15}, {0x7EFF, 0}, {0x7EFE, 3}}, 100, 0xFF - 100},
          {"counting without the IRQ", 82, 0, {{0x7EFD, 2}, {0x7EFF, 0}, {0x7EFE, 1}}, 0, kNever},
          {"stopped", 82, 0, {{0x7EFD, 2}, {0x7EFF, 0}, {0x7EFE, 7}}, 0, kNever},
          {"at 0", 82, 0, {{0x7EFD, 0}, {0x7EFF, 0}, {0x7EFE, 1}}, 1, kNever},
          {"the line up at 0", 552, 0, {{0x7EFD, 0}, {0x7EFF, 0}, {0x7EFE, 3}}, 1, kNever},
      },
      [](std::uint16_t mapper, std::uint8_t sub) { return board(mapper, sub); });
  // Bit 1 keeps the line through a reload, and the count runs on under it.
  short_way_kit::expect_spans_run_as_cycles(
      [] {
        BoardPtr b = board(82);
        kit::write(*b, {{0x7EFD, 0}, {0x7EFF, 0}, {0x7EFE, 3}});
        kit::clock(*b, 1);
        kit::write(*b, {{0x7EFD, 1}, {0x7EFE, 2}, {0x7EFE, 3}});
        return b;
      },
      kNever, "the line up while it counts");
}

// The X1-005 and X1-017 leave $6000-$7FFF to cpu_read: with their RAM on,
// the short way still reads all of $8000-$FFFF straight from the PRG, and
// nothing of $6000-$7FFF.
TEST(Taito, WindowsWithTheRamOn) {
  struct Row {
    std::uint16_t mapper;
    kit::Writes ram_on;  // and $55 stored at `at`
    std::uint16_t at;
  };
  const Row rows[] = {
      {80, {{0x7EF8, 0xA3}, {0x7F00, 0x55}}, 0x7F80},
      {207, {{0x7E79, 0xA3}, {0x7FFF, 0x55}}, 0x7FFF},
      {82, {{0x7EF7, 0xCA}, {0x7EF8, 0x69}, {0x7EF9, 0x84}, {0x6000, 0x55}}, 0x6000},
      {552, {{0x7EF7, 0xCA}, {0x7EF8, 0x69}, {0x7EF9, 0x84}, {0x73FF, 0x55}}, 0x73FF},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mapper " << r.mapper);
    BoardPtr b = board(r.mapper);
    kit::write(*b, r.ram_on);
    EXPECT_EQ(kit::cpu(*b, r.at), 0x55);
    EXPECT_EQ(short_way_kit::offered_windows(*b), 0b11110u);
  }
}
