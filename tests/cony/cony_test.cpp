// The Cony boards (mappers 83 and 264): the register decoding of both
// mappers, the PRG layouts and $6000 ROM, CHR banks, the IRQ counter, the
// scratch bytes and jumper, and the banked battery RAM of submapper 2.

#include <gtest/gtest.h>

#include <cstring>

#include "board_kit.hpp"
#include "cartridge/cony.hpp"
#include "short_way_kit.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using kit::as;
using kit::Chr;
using kit::chr;
using kit::clock;
using kit::cpu;
using kit::Pages;
using kit::pages;
using kit::Prg;
using kit::prg;
using kit::write;
using kit::Writes;

namespace {

// Images of 512 KiB of PRG and of CHR and no PRG-RAM unless a test says
// otherwise.
BoardPtr make(std::uint16_t mapper, std::uint8_t submapper = 0, std::uint64_t prg_kib = 512,
              std::uint64_t chr_kib = 512, std::uint64_t prg_ram = 0) {
  return kit::make(mapper, submapper, prg_kib, chr_kib, prg_ram);
}

}  // namespace

TEST(Cony, FactoryOptions) {
  struct Row {
    std::uint16_t mapper;
    std::uint8_t sub;
    bool remapped, two_kib;
    std::uint64_t inner;
    bool nvram;
    std::uint8_t submapper;
  };
  const Row rows[] = {
      {83, 0, false, false, 15, false, 0}, {83, 1, false, true, 15, false, 1}, {83, 2, false, false, 15, true, 2},
      {83, 3, false, false, 7, false, 3},  {264, 2, true, true, 7, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mapper * 10 + r.sub);
    BoardPtr b = make(r.mapper, r.sub, 256, 256, 8192);
    const Cony& c = as<Cony>(b);
    EXPECT_EQ(c.remapped, r.remapped);
    EXPECT_EQ(c.two_kib_chr, r.two_kib);
    EXPECT_EQ(c.inner, r.inner);
    EXPECT_EQ(c.nvram, r.nvram);
    EXPECT_EQ(c.submapper, r.submapper);
    EXPECT_EQ(c.b.prg_ram.size(), r.nvram ? 32768u : 8192u);
    EXPECT_EQ(pages(*b), (Pages{0, 1, 0, 1}));
  }
}

TEST(Cony, PrgLayouts) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub;
    Writes writes;
    Prg banks;
  };
  const Row rows[] = {
      {"power on", 83, 0, {}, {0, 1, 30, 31}},
      {"mode 0", 83, 0, {{0x8000, 2}}, {4, 5, 30, 31}},
      {"mode 1", 83, 0, {{0x8000, 2}, {0x8100, 0x08}}, {4, 5, 4, 5}},
      {"mode 2", 83, 0, {{0x8000, 0x10}, {0x8300, 1}, {0x8301, 0x22}, {0x8302, 3}, {0x8100, 0x10}}, {33, 34, 35, 63}},
      {"mode 3", 83, 0, {{0x8000, 0x10}, {0x8300, 1}, {0x8100, 0x18}}, {33, 32, 32, 63}},
      {"inner 7", 83, 3, {{0x8000, 0x09}}, {18, 19, 30, 31}},
      {"submapper 3 drops base bits 6-7", 83, 3, {{0x8000, 0xC1}}, {2, 3, 14, 15}},
      {"mapper 264 at $8400 and $8800", 264, 0, {{0x8000, 0x10}, {0x8400, 0x10}, {0x8C00, 5}}, {37, 32, 32, 47}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(r.mapper, r.sub, 512);
    write(*b, r.writes);
    EXPECT_EQ(prg(*b), r.banks);
  }
}

TEST(Cony, RegisterDecodingOfBothMappers) {
  BoardPtr m83 = make(83);
  write(*m83, {{0x8400, 3}});
  EXPECT_EQ(as<Cony>(m83).base, 3);
  EXPECT_EQ(as<Cony>(m83).mode, 0);
  BoardPtr m264 = make(264);
  write(*m264, {{0x8400, 3}, {0x5400, 0x11}, {0x57FF, 0x22}});
  EXPECT_EQ(as<Cony>(m264).base, 0);
  EXPECT_EQ(as<Cony>(m264).mode, 3);
  EXPECT_EQ(cpu(*m264, 0x5400), 0x11);
  EXPECT_EQ(cpu(*m264, 0x5403), 0x22);
  EXPECT_EQ(*m264->cpu_read(0x5000, 0), 0xFC00);
  // $5100 on mapper 264 has bit 8 moved away: the jumper.
  EXPECT_EQ(*m264->cpu_read(0x5100, 0), 0xFC00);

  write(*m83, {{0x5101, 0x5A}, {0x5F02, 0x6B}});
  EXPECT_EQ(cpu(*m83, 0x5101), 0x5A);
  EXPECT_EQ(cpu(*m83, 0x5102), 0x6B);
  EXPECT_EQ(cpu(*m83, 0x5D01), 0x5A);
  EXPECT_EQ(*m83->cpu_read(0x5000, 0), 0xFC00);
  EXPECT_EQ(*m83->cpu_read(0x5E00, 0), 0xFC00);
  EXPECT_FALSE(m83->cpu_read(0x4800, 0).has_value());
  EXPECT_FALSE(m83->cpu_read(0x6000, 0).has_value());
}

TEST(Cony, RomAt6000) {
  BoardPtr b = make(83, 0, 1024);
  write(*b, {{0x8000, 0x10}, {0x8303, 5}, {0x8100, 0x20}});
  EXPECT_EQ(cpu(*b, 0x6000), 37);
  write(*b, {{0x8100, 0x00}});
  EXPECT_EQ(cpu(*b, 0x6000), -1);
  BoardPtr s2 = make(83, 3, 1024);
  write(*s2, {{0x8000, 0xD0}, {0x8303, 0x1D}, {0x8100, 0x20}});
  EXPECT_EQ(cpu(*s2, 0x6000), 0x10 * 2 + 0x0D);
}

// The $6000 window of the short way: the ROM bank, also where it wraps on
// a PRG length that is not a power of two, the RAM page of submapper 2,
// and no window over open bus.
TEST(Cony, ShortWayWindowsReadAsTheBoard) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t submapper;
    std::uint64_t prg_kib;
    Writes writes;
    unsigned windows;  // bit k: the 8 KiB at $6000 + k * $2000
  };
  const Row rows[] = {
      {"the ROM bank", 83, 0, 256, {{0x8100, 0x20}, {0x8303, 5}}, 0x1F},
      {"the ROM bank wrapped on a 40 KiB PRG", 83, 0, 40, {{0x8100, 0x20}, {0x8303, 7}}, 0x1F},
      {"a RAM page", 83, 2, 256, {{0x8000, 0xC0}, {0x6000, 0x12}}, 0x1F},
      {"open bus", 264, 0, 256, {{0x8100, 0x20}}, 0x1E},
  };
  for (const Row& r : rows) {
    Cartridge c = kit::cart(r.mapper, r.submapper, r.prg_kib, 512, 0);
    for (std::size_t i = 0; i < c.prg.size(); ++i) c.prg[i] = static_cast<std::uint8_t>(kit::hashed(i));
    BoardPtr b = kit::board(std::move(c));
    write(*b, r.writes);
    SCOPED_TRACE(r.name);
    EXPECT_EQ(short_way_kit::offered_windows(*b), r.windows);
  }
}

// The counter's edges in spans, up and down: the steps before 0, a whole
// turn from 0, stopped, under a raised line, and counting A12 rises, which
// no CPU cycle moves; each row with the quiet clocks the board promises.
TEST(Cony, SpansRunAsCyclesOneByOne) {
  constexpr std::uint64_t kNever = short_way_kit::kNever;
  struct Row {
    const char* name;
    std::uint8_t mode;  // bit 6: down
    bool a12_clock, counting, raised;
    std::uint16_t counter;
    std::uint64_t quiet;
  };
  const Row rows[] = {
      {"up, 16 steps before 0", 0x00, false, true, false, 0xFFF0, 15},
      {"up, at the last step", 0x00, false, true, false, 0xFFFF, 0},
      {"up from 0: a whole turn", 0x00, false, true, false, 0x0000, 0xFFFF},
      {"down, 16 steps before 0", 0x40, false, true, false, 0x0010, 15},
      {"down from $1000", 0x40, false, true, false, 0x1000, 0xFFF},
      {"down, at the last step", 0x40, false, true, false, 0x0001, 0},
      {"down from 0: a whole turn", 0x40, false, true, false, 0x0000, 0xFFFF},
      {"stopped", 0x00, false, false, false, 0xFFF0, kNever},
      {"under a raised line", 0x00, false, true, true, 0xFFF0, kNever},
      {"counting A12 rises", 0x00, true, true, false, 0xFFFF, kNever},
  };
  for (const Row& r : rows) {
    short_way_kit::expect_spans_run_as_cycles(
        [&r] {
          BoardPtr b = make(83);
          Cony& c = as<Cony>(b);
          c.mode = r.mode;
          c.a12_clock = r.a12_clock;
          c.counting = r.counting;
          c.irq_line = r.raised;
          c.counter = r.counter;
          return b;
        },
        r.quiet, r.name);
  }
}

TEST(Cony, ChrBanks) {
  // Mapper 264 takes register bits 8-9 from A10-A11: $8C10 is its $8310.
  auto regs = [](std::uint16_t at) {
    Writes w;
    for (std::uint8_t k = 0; k < 8; ++k) w.push_back({static_cast<std::uint16_t>(at + k), static_cast<std::uint8_t>(k + 1)});
    return w;
  };
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub;
    std::uint8_t base;
    Chr banks;
  };
  const Row rows[] = {
      {"1 KiB", 83, 0, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"2 KiB from 0, 1, 6, 7", 83, 1, 0, {2, 3, 4, 5, 14, 15, 16, 17}},
      {"mapper 264", 264, 0, 0, {2, 3, 4, 5, 14, 15, 16, 17}},
      {"submapper 2: base bits 4-5", 83, 2, 0x20, {513, 514, 515, 516, 517, 518, 519, 520}},
      {"submapper 3: base bits 6-7", 83, 3, 0x40, {257, 258, 259, 260, 261, 262, 263, 264}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(r.mapper, r.sub, 256, 1024);
    write(*b, regs(r.mapper == 264 ? 0x8C10 : 0x8310));
    write(*b, {{0x8000, r.base}});
    EXPECT_EQ(chr(*b), r.banks);
  }
}

TEST(Cony, Mirroring) {
  const Pages expected[] = {{0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};
  BoardPtr b = make(83);
  for (std::uint8_t m = 0; m < 4; ++m) {
    write(*b, {{0x8100, m}});
    EXPECT_EQ(pages(*b), expected[m]) << int(m);
  }
}

TEST(Cony, IrqCounter) {
  BoardPtr b = make(83);
  Cony& c = as<Cony>(b);
  // Down, armed by the high byte: 3, 2, 1, 0.
  write(*b, {{0x8100, 0xC0}, {0x8200, 3}, {0x8201, 0}});
  EXPECT_TRUE(c.counting);
  clock(*b, 2);
  EXPECT_FALSE(b->irq());
  clock(*b, 1);
  EXPECT_TRUE(b->irq());
  EXPECT_FALSE(c.counting);
  clock(*b, 5);
  EXPECT_EQ(c.counter, 0);
  write(*b, {{0x8200, 9}});
  EXPECT_FALSE(b->irq());
  EXPECT_FALSE(c.counting);
  // The high byte without mode bit 7 stops the counter.
  write(*b, {{0x8100, 0x80}, {0x8201, 1}});
  EXPECT_TRUE(c.counting);
  write(*b, {{0x8100, 0x40}, {0x8201, 1}});
  EXPECT_FALSE(c.counting);
  // Up from $FFFF: one step.
  write(*b, {{0x8100, 0x80}, {0x8200, 0xFF}, {0x8201, 0xFF}});
  clock(*b, 1);
  EXPECT_TRUE(b->irq());
  // A12 rises instead of cycles.
  write(*b, {{0x8318, 1}, {0x8200, 0xFE}, {0x8201, 0xFF}});
  clock(*b, 10);
  EXPECT_EQ(c.counter, 0xFFFE);
  for (int i = 0; i < 2; ++i) {
    b->ppu_address(0x0000, 0);
    b->ppu_address(0x1000, 0);
    b->ppu_address(0x1010, 0);
  }
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(c.counter, 0);
  write(*b, {{0x831F, 0}});
  EXPECT_FALSE(c.a12_clock);
}

TEST(Cony, BankedBatteryRam) {
  BoardPtr b = make(83, 2, 256, 256, 8192);
  write(*b, {{0x8000, 0xC0}, {0x6000, 0x44}, {0x8000, 0x00}, {0x7FFF, 0x55}});
  ASSERT_TRUE(b->battery_data().has_value());
  const ByteView ram = *b->battery_data();
  ASSERT_EQ(ram.size(), 32768u);
  EXPECT_EQ(ram[3 * 8192], 0x44);
  EXPECT_EQ(ram[8191], 0x55);
  EXPECT_EQ(cpu(*b, 0x6000), 0);
  write(*b, {{0x8000, 0xC0}});
  EXPECT_EQ(cpu(*b, 0x6000), 0x44);
  // Only the whole 32 KiB is taken.
  EXPECT_FALSE(b->load_battery(Bytes(8192, 1)));
  Bytes full(32768, 0);
  full[3 * 8192] = 0x99;
  EXPECT_TRUE(b->load_battery(full));
  EXPECT_EQ(cpu(*b, 0x6000), 0x99);
  // Other submappers keep no battery data and refuse it.
  BoardPtr plain = make(83, 0, 256, 256, 8192);
  EXPECT_FALSE(plain->battery_data().has_value());
  EXPECT_FALSE(plain->load_battery(Bytes(8192, 0)));
  write(*plain, {{0x6000, 0x12}});
  EXPECT_EQ(cpu(*plain, 0x6000), -1);
}

// ---- records ----

TEST(ConyState, EveryBoardType) {
  // Writes mostly where the registers sit, low in a page (and some below
  // the cartridge's space).
  const kit::Mix mix{.ppu_writes = 5,
                     .clock_runs = 15,
                     .write_at = {{0x5000, 0xFFFF, 11, 0x031F}, {0x0000, 0x0FFF, 1, 0x031F}}};
  for (std::uint8_t sub : {0, 1, 2, 3})
    kit::check_record({"83/" + std::to_string(sub), [sub] { return make(83, sub, 512, 512, 8192); }, 36}, mix);
  kit::check_record({"264", [] { return make(264, 0, 512, 512, 8192); }, 36}, mix);
}

TEST(ConyState, RecordBytesAndChecks) {
  BoardPtr b = make(83, 2, 256, 256, 8192);
  LoadContextScope scope(kit::context_of(*b));
  write(*b, {{0x8200, 0x34}, {0x8201, 0x12}});
  const Bytes saved = b->save_state();
  const std::size_t at = kit::banked_size(*b);
  ASSERT_EQ(saved.size(), at + 36);
  EXPECT_EQ(saved[at], 0);     // remapped
  EXPECT_EQ(saved[at + 1], 2);  // submapper
  EXPECT_EQ(Bytes(saved.begin() + at + 3, saved.begin() + at + 11), (Bytes{15, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(saved[at + 11], 1);  // nvram
  EXPECT_EQ(Bytes(saved.begin() + at + 26, saved.begin() + at + 28), (Bytes{0x34, 0x12}));
  // Banked PRG-RAM below 32 KiB is refused.
  as<Cony>(b).b.prg_ram.resize(8192);
  const Bytes small = b->save_state();
  BoardPtr target = make(83, 2, 256, 256, 8192);
  const Bytes before = target->save_state();
  Status s = target->load_state(small);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "a state with banked PRG-RAM below 32 KiB");
  EXPECT_EQ(target->save_state(), before);
  // A bool of 2 is refused; an inner mask of any value loads.
  Bytes bad = saved;
  bad[at + 2] = 2;
  s = target->load_state(bad);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "invalid u8 while decoding bool, expected 0 or 1, found 2");
  Bytes wide = saved;
  for (int i = 0; i < 8; ++i) wide[at + 3 + i] = 0xFF;
  ASSERT_TRUE(target->load_state(wide));
  // Every window still lands inside the 32 banks of PRG.
  write(*target, {{0x8300, 0xFF}, {0x8100, 0x30}, {0x8000, 0xFF}});
  EXPECT_TRUE(target->cpu_read(0x6000, 0).has_value());
  for (int bank : prg(*target)) EXPECT_TRUE(bank >= 0 && bank < 32) << bank;
}
