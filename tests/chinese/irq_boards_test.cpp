// The Chinese boards with IRQ counters (A12-clocked on mapper 117,
// CPU-clocked on 330 and 417) and those that bank CHR by what the PPU
// fetches (177 submapper 1, 518).

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/chinese_irq.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using namespace kit;

namespace {

// A fall and, `gap` CPU cycles later, a rise of PPU A12; returns the time
// after the rise.
Time a12_pulse(Board& b, Time t, int gap) {
  b.ppu_address(0x0000, t);
  t += 12 * gap;
  b.ppu_address(0x1000, t);
  return t + 12 * 40;
}

}  // namespace

TEST(FutureMedia117, Banks) {
  BoardPtr b = make(117);
  EXPECT_EQ(prg(*b), (Prg{0, 0, 0, 31}));
  EXPECT_EQ(chr(*b), (Chr{0, 0, 0, 0, 0, 0, 0, 0}));
  write(*b, {{0x8000, 4}, {0x8001, 5}, {0x8002, 6}, {0x8003, 7}, {0xA000, 9}, {0xA007, 17}, {0xA008, 3}});
  EXPECT_EQ(prg(*b), (Prg{4, 5, 6, 31}));
  EXPECT_EQ(chr(*b), (Chr{9, 0, 0, 0, 0, 0, 0, 17}));
}

TEST(FutureMedia117, CounterFiresOnceOnReachingZero) {
  BoardPtr b = make(117);
  write(*b, {{0xC000, 3}, {0xE000, 1}});
  Time t = 1000;
  std::vector<bool> seen;
  for (int i = 0; i < 5; ++i) {
    t = a12_pulse(*b, t, 8);
    seen.push_back(b->irq());
  }
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true, true}));
  EXPECT_EQ(as<chinese::FutureMedia117>(b).counter, 0);  // never reloads
  write(*b, {{0xC001, 2}});
  EXPECT_FALSE(b->irq());
  // A rise within three CPU cycles of the fall is not counted.
  t = a12_pulse(*b, t, 1);
  EXPECT_EQ(as<chinese::FutureMedia117>(b).counter, 2);
  t = a12_pulse(*b, t, 3);
  EXPECT_EQ(as<chinese::FutureMedia117>(b).counter, 1);
}

TEST(FutureMedia117, NoIrqWithoutLatchOrEnable) {
  for (auto [latch, enable] : {std::pair{1, 0}, std::pair{1, 1}}) {
    BoardPtr b = make(117);
    // Load 1 into the counter, then (for the first row) disable.
    write(*b, {{0xC000, static_cast<std::uint8_t>(latch)}, {0xE000, static_cast<std::uint8_t>(enable)}});
    Time t = 0;
    t = a12_pulse(*b, t, 8);
    EXPECT_EQ(b->irq(), enable == 1);
  }
  // A counter loaded with 1 whose latch is then 0: the counter is loaded
  // from the same write, so load 0 and it stays at 0.
  BoardPtr b = make(117);
  write(*b, {{0xE000, 1}, {0xC000, 0}});
  auto& f = as<chinese::FutureMedia117>(b);
  f.counter = 1;  // as a restored state may hold it
  Time t = a12_pulse(*b, 0, 8);
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(f.counter, 0);
  a12_pulse(*b, t, 8);
  EXPECT_EQ(f.counter, 0);
}

TEST(Sangokushi330, FifteenBitCounter) {
  BoardPtr b = make(330);
  EXPECT_TRUE(b->wants_cpu_clock());
  write(*b, {{0x8400, 0xF0}, {0xA400, 0x80}});
  EXPECT_EQ(edges(*b, 40000), (std::vector<int>{32768 - 0xF0}));
  EXPECT_FALSE(as<chinese::Sangokushi330>(b).counting);
  write(*b, {{0xA400, 0x7F}});
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(as<chinese::Sangokushi330>(b).counter, 0x7F00);
  EXPECT_EQ(edges(*b, 1000), std::vector<int>{});
  write(*b, {{0x9C00, 0xFE}, {0xBC00, 0xFF}});  // $8400/$A400 ranges with A10 set
  EXPECT_EQ(edges(*b, 3), (std::vector<int>{2}));
}

TEST(Sangokushi330, BanksAndNametables) {
  BoardPtr b = make(330);
  EXPECT_EQ(prg(*b), (Prg{0, 0, 0, 31}));
  EXPECT_EQ(pages(*b), kHorizontal);
  write(*b, {{0x8000, 5},
             {0xB800, 7},
             {0xE000, 0x24},
             {0xE800, 2},
             {0xF000, 3},
             {0xF800, 9},
             {0xC000, 1},
             {0xD800, 0},
             {0xC400, 0},
             {0xE400, 9}});
  EXPECT_EQ(chr(*b), (Chr{5, 0, 0, 0, 0, 0, 0, 7}));
  EXPECT_EQ(prg(*b), (Prg{4, 2, 3, 31}));
  EXPECT_EQ(pages(*b), (Pages{1, 0, 1, 0}));
}

TEST(FineStudio417, CounterPeriod) {
  for (auto [sub, period] : {std::pair{0, 1024}, std::pair{1, 4096}}) {
    SCOPED_TRACE(sub);
    BoardPtr b = make(417, static_cast<std::uint8_t>(sub));
    kit::clock(*b, 100);  // runs while disabled
    write(*b, {{0x8030, 0}});
    EXPECT_EQ(edges(*b, 5000), (std::vector<int>{period}));
    write(*b, {{0x8040, 0}});
    EXPECT_FALSE(b->irq());
    EXPECT_EQ(edges(*b, 5000), std::vector<int>{});
  }
}

TEST(FineStudio417, Registers) {
  BoardPtr b = make(417);
  EXPECT_EQ(prg(*b), (Prg{0, 0, 0, 31}));
  write(*b, {{0x8000, 4}, {0x8001, 5}, {0x8002, 6}, {0x8003, 7}, {0x8011, 9}, {0x8023, 12}, {0x8051, 1}, {0x8052, 1}});
  EXPECT_EQ(prg(*b), (Prg{4, 5, 6, 31}));
  EXPECT_EQ(chr(*b), (Chr{0, 9, 0, 0, 0, 0, 0, 12}));
  EXPECT_EQ(pages(*b), (Pages{0, 1, 1, 1}));
  // Robocop: the pages come from bit 7 of the low CHR writes.
  Cartridge c = kit::cart(417, 1);
  c.info.mirroring = 'V';
  BoardPtr r = kit::board(std::move(c));
  EXPECT_EQ(pages(*r), kVertical);
  write(*r, {{0x8050, 1}, {0x8010, 0x85}, {0x8013, 0x80}});
  EXPECT_EQ(pages(*r), (Pages{1, 1, 0, 1}));
  EXPECT_EQ(chr(*r)[0], 5);
}

// The CPU-cycle counters in spans at their edges: stopped or running, the
// clocks before the wrap, the line raised, and a record's counter beyond
// the counter's width; each row with the quiet clocks its board promises.
TEST(ChineseIrqBoards, SpansRunAsCyclesOneByOne) {
  constexpr std::uint64_t kNever = short_way_kit::kNever;
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t submapper;
    bool on;  // 330: counting; 417: the IRQ enabled
    bool raised;
    std::uint16_t counter;
    std::uint64_t quiet;
  };
  const Row rows[] = {
      {"330 stopped", 330, 0, false, false, 0x1234, kNever},
      {"330 stopped at its wrap, the line raised", 330, 0, false, true, 0x0000, kNever},
      {"330 16 clocks before the wrap", 330, 0, true, false, 0x7FF0, 15},
      {"330 256 clocks before the wrap", 330, 0, true, false, 0x7F00, 255},
      {"330 at the wrap's clock", 330, 0, true, false, 0x7FFF, 0},
      {"330 from 0: a whole turn", 330, 0, true, false, 0x0000, 0x7FFF},
      {"330 counting under a raised line", 330, 0, true, true, 0x7FFF, kNever},
      {"330 a record's counter beyond 15 bits", 330, 0, true, false, 0xFFF0, 15},
      {"417 disabled", 417, 0, false, false, 5, kNever},
      {"417 16 clocks before the wrap", 417, 0, true, false, 1008, 15},
      {"417 at the wrap's clock", 417, 0, true, false, 1023, 0},
      {"417 from 0: a whole period", 417, 0, true, false, 0, 1023},
      {"417 enabled under a raised line", 417, 0, true, true, 1023, kNever},
      {"417 a record's counter beyond the period", 417, 0, true, false, 0xFFF0, 15},
      {"417/1 256 clocks before the wrap", 417, 1, true, false, 0xF00, 255},
      {"417/1 from 0: a whole period", 417, 1, true, false, 0, 4095},
      {"417/1 at the wrap's clock", 417, 1, true, false, 4095, 0},
  };
  for (const Row& r : rows) {
    short_way_kit::expect_spans_run_as_cycles(
        [&r] {
          BoardPtr b = make(r.mapper, r.submapper);
          if (r.mapper == 330) {
            auto& s = as<chinese::Sangokushi330>(b);
            s.counting = r.on;
            s.irq_line = r.raised;
            s.counter = r.counter;
          } else {
            auto& f = as<chinese::FineStudio417>(b);
            f.irq_enabled = r.on;
            f.irq_line = r.raised;
            f.counter = r.counter;
          }
          return b;
        },
        r.quiet, r.name);
  }
}

TEST(Hengge, LatchBoards) {
  BoardPtr b = make(241);
  EXPECT_FALSE(b->wants_ppu_addresses());
  write(*b, {{0x8000, 3}});
  EXPECT_EQ(prg(*b), prg32(3));
  BoardPtr m = make(177, 0, 256, 128, 16384);
  write(*m, {{0x8000, 0x25}});
  EXPECT_EQ(prg(*m), prg32(5));
  EXPECT_EQ(pages(*m), kHorizontal);
  write(*m, {{0x6000, 0x11}, {0xC000, 0x45}, {0x6000, 0x22}});
  EXPECT_EQ(pages(*m), kVertical);
  EXPECT_EQ(cpu(*m, 0x6000), 0x22);
  write(*m, {{0x8000, 0x80}});
  EXPECT_EQ(cpu(*m, 0x6000), 0x11);
  write(*m, {{0x8000, 0xC0}});
  EXPECT_EQ(cpu(*m, 0x6000), 0x22);
  EXPECT_EQ(as<chinese::Hengge>(m).latch, 0xC0);
}

TEST(Hengge, PatternTableFollowsTheNametableQuarter) {
  BoardPtr b = make(177, 1, 256, 0);
  EXPECT_TRUE(b->wants_ppu_addresses());
  ASSERT_EQ(b->banked()->chr.size(), 16384u);
  EXPECT_EQ(b->banked()->chr_offsets[4], 12288u);
  for (std::uint16_t q = 0; q < 4; ++q) {
    b->ppu_address(static_cast<std::uint16_t>(0x2000 + q * 0x100), 0);
    b->ppu_write(0x0010, static_cast<std::uint8_t>(0xA0 + q), 0);
  }
  const std::pair<std::uint16_t, int> fetches[] = {{0x2C05, 0xA0}, {0x2100, 0xA1}, {0x26FF, 0xA2}, {0x23C0, 0xA3}};
  for (auto [addr, want] : fetches) {
    b->ppu_address(addr, 0);
    EXPECT_EQ(ppu(*b, 0x0010), want) << addr;
  }
  // Pattern and palette addresses change nothing; writes do not either.
  b->ppu_address(0x1000, 0);
  b->ppu_address(0x3F00, 0);
  write(*b, {{0x8000, 0x20}});
  EXPECT_EQ(ppu(*b, 0x0010), 0xA3);
  EXPECT_EQ(pages(*b), kHorizontal);
}

TEST(Dance2000, BackgroundFollowsTheNametablePage) {
  BoardPtr b = make(518, 0, 256, 128);
  ASSERT_EQ(b->banked()->chr.size(), 8192u);
  EXPECT_EQ(prg(*b), (Prg{0, 1, 0, 1}));
  EXPECT_EQ(pages(*b), kVertical);
  b->ppu_write(0x1005, 0x77, 0);
  write(*b, {{0x5200, 2}});
  // Vertical mirroring: $2400 is page 1.
  b->ppu_address(0x2400, 0);
  EXPECT_EQ(ppu(*b, 0x0005), 0x77);
  b->ppu_address(0x2000, 0);  // still inside the nametables: no new latch
  EXPECT_EQ(ppu(*b, 0x0005), 0x77);
  b->ppu_address(0x0005, 0);
  b->ppu_address(0x2000, 0);
  EXPECT_EQ(ppu(*b, 0x0005), 0);
  EXPECT_EQ(ppu(*b, 0x1005), 0x77);  // the upper half is the default
  write(*b, {{0x5200, 0}});
  b->ppu_address(0x0005, 0);
  b->ppu_address(0x2400, 0);
  EXPECT_EQ(ppu(*b, 0x0005), 0);
}

TEST(Dance2000, PrgAndMirroring) {
  BoardPtr b = make(518);
  write(*b, {{0x5000, 0x83}});
  EXPECT_EQ(prg(*b), (Prg{6, 7, 0, 1}));
  write(*b, {{0x5200, 5}});
  EXPECT_EQ(prg(*b), prg32(3));
  EXPECT_EQ(pages(*b), kHorizontal);
  write(*b, {{0x5001, 0}, {0x5201, 0}});
  EXPECT_EQ(prg(*b), prg32(3));
}
