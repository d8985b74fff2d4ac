// The JY Company ASIC boards (mappers 35, 90, 209, 211) and the 830623C
// board (mapper 91): bank layouts, nametables, the tile latch, the
// arithmetic registers and the IRQ counters; the windows and spans of the
// machine's short way.

#include <gtest/gtest.h>

#include "cartridge/jycompany.hpp"
#include "fixture.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using namespace jyfix;

namespace {

JyCompany& chip(BoardPtr& b) { return as<JyCompanyBoard>(b).jy; }

}  // namespace

TEST(JyCompany, FactoryBuildsEachMapper) {
  for (std::uint16_t m : {35, 90, 209, 211}) {
    BoardPtr b = make(m);
    EXPECT_EQ(chip(b).nametables_allowed, m != 90) << m;
    EXPECT_TRUE(b->wants_cpu_clock());
    EXPECT_TRUE(b->wants_ppu_addresses());
  }
  for (std::uint8_t sub : {0, 1}) {
    BoardPtr b = make(91, sub);
    EXPECT_EQ(as<Jy830623c>(b).cycle_counter, sub == 1);
    EXPECT_EQ(as<Jy830623c>(b).mask, sub ? 0xF007 : 0xF003);
  }
  Cartridge other = cart(4);
  FactoryResult back = jycompany::make_board(4, other.clone(), 12);
  ASSERT_TRUE(std::holds_alternative<Cartridge>(back));
  EXPECT_EQ(std::get<Cartridge>(back), other);
}

TEST(JyCompany, PrgModes) {
  struct Row {
    const char* name;
    Writes writes;
    Prg banks;
    int at_6000;  // -1: open bus
  };
  const Row rows[] = {
      {"power on: 32 KiB, the last banks", {}, {60, 61, 62, 63}, -1},
      {"32 KiB from r3", {{0x8003, 5}, {0xD000, 0x84}}, {20, 21, 22, 23}, 23},
      {"16 KiB, fixed last", {{0x8001, 3}, {0xD000, 0x81}}, {6, 7, 62, 63}, 1},
      {"16 KiB from r3", {{0x8001, 3}, {0x8003, 4}, {0xD000, 0x85}}, {6, 7, 8, 9}, 9},
      {"8 KiB, fixed last", {{0x8000, 1}, {0x8001, 2}, {0x8002, 0x43}, {0xD000, 2}}, {1, 2, 3, 63}, -1},
      {"8 KiB from r3", {{0x8000, 1}, {0x8003, 70}, {0xD000, 0x86}}, {1, 0, 0, 6}, 6},
      {"8 KiB reversed", {{0x8000, 2}, {0x8001, 0x40}, {0x8002, 0x7F}, {0x8003, 4}, {0xD000, 0x87}}, {32, 1, 63, 16}, 16},
      {"reversed: bit 0 is dropped", {{0x8000, 1}, {0xD000, 3}}, {0, 0, 0, 63}, -1},
      {"outer PRG bits", {{0x8000, 1}, {0xD003, 6}, {0xD000, 2}}, {193, 192, 192, 255}, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(35, 0, 2048);
    write(*b, r.writes);
    EXPECT_EQ(prg(*b), r.banks);
    EXPECT_EQ(cpu(*b, 0x6000), r.at_6000 < 0 ? -1 : (r.at_6000 & 0xFF));
  }
  // The last banks of a small PRG wrap modulo its size.
  BoardPtr small = make(35, 0, 128);
  EXPECT_EQ(prg(*small), (Prg{12, 13, 14, 15}));
}

TEST(JyCompany, Prg6000AndRam) {
  BoardPtr b = make(35, 0, 512, 512, 8192);
  write(*b, {{0x6010, 0x5A}});
  EXPECT_EQ(cpu(*b, 0x6010), 0x5A);
  // ROM at $6000 hides the RAM and takes no writes.
  write(*b, {{0x8003, 9}, {0xD000, 0x82}, {0x6010, 0x11}});
  EXPECT_EQ(cpu(*b, 0x6000), 9);
  write(*b, {{0xD000, 0x02}});
  EXPECT_EQ(cpu(*b, 0x6010), 0x5A);
}

TEST(JyCompany, ChrModesAndOuterBits) {
  struct Row {
    const char* name;
    Writes writes;
    Chr banks;
  };
  const Row rows[] = {
      {"8 KiB", {{0x9000, 3}}, {24, 25, 26, 27, 28, 29, 30, 31}},
      {"4 KiB", {{0xD000, 0x08}, {0x9000, 2}, {0x9004, 5}}, {8, 9, 10, 11, 20, 21, 22, 23}},
      {"2 KiB", {{0xD000, 0x10}, {0x9000, 1}, {0x9002, 2}, {0x9004, 3}, {0x9006, 4}}, {2, 3, 4, 5, 6, 7, 8, 9}},
      {"1 KiB",
       {{0xD000, 0x18}, {0x9000, 10}, {0x9001, 11}, {0x9002, 12}, {0x9003, 13}, {0x9004, 14}, {0x9005, 15},
        {0x9006, 16}, {0x9007, 17}},
       {10, 11, 12, 13, 14, 15, 16, 17}},
      {"narrow registers wrap at 256 KiB", {{0xD000, 0x18}, {0x9000, 1}, {0xA000, 1}}, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"wide registers", {{0xD000, 0x18}, {0x9000, 1}, {0xA000, 1}, {0xD003, 0x20}}, {257, 0, 0, 0, 0, 0, 0, 0}},
      {"256 KiB outer bit", {{0xD000, 0x18}, {0x9000, 1}, {0xD003, 0x01}}, {257, 256, 256, 256, 256, 256, 256, 256}},
      {"256 KiB bit unused when wide", {{0xD000, 0x18}, {0x9000, 1}, {0xD003, 0x21}}, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"512 KiB outer bits", {{0xD000, 0x18}, {0x9000, 1}, {0xD003, 0x08}}, {513, 512, 512, 512, 512, 512, 512, 512}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(209, 0, 128, 2048);
    write(*b, r.writes);
    EXPECT_EQ(chr(*b), r.banks);
  }
}

TEST(JyCompany, TileLatchSwitchesAfterTheFetch) {
  BoardPtr b = make(211, 0, 128, 256);
  write(*b, {{0xD000, 0x08}, {0x9000, 1}, {0x9002, 2}, {0x9004, 3}, {0x9006, 4}});
  Banked& core = chip(b).b;
  core.chr[1 * 4096 + 0xFE8] = 0xA1;
  core.chr[2 * 4096 + 0xFE8] = 0xB2;
  // Without outer bit 7 the fetch moves nothing.
  EXPECT_EQ(*b->ppu_read(0x0FE8, 0), 0xA1);
  EXPECT_EQ(chr(*b), (Chr{4, 5, 6, 7, 12, 13, 14, 15}));
  write(*b, {{0xD003, 0x80}});
  EXPECT_EQ(*b->ppu_read(0x0FE8, 0), 0xA1);  // the old mapping's byte
  EXPECT_EQ(*b->ppu_read(0x0FE8, 0), 0xB2);
  EXPECT_EQ(chr(*b), (Chr{8, 9, 10, 11, 12, 13, 14, 15}));
  b->ppu_read(0x1FEF, 0);
  EXPECT_EQ(chr(*b), (Chr{8, 9, 10, 11, 16, 17, 18, 19}));
  b->ppu_read(0x1FD8, 0);
  EXPECT_EQ(chr(*b), (Chr{8, 9, 10, 11, 12, 13, 14, 15}));
  b->ppu_read(0x0FDF, 0);
  EXPECT_EQ(chr(*b), (Chr{4, 5, 6, 7, 12, 13, 14, 15}));
  // $xFF0 is not a latch tile.
  b->ppu_read(0x0FF0, 0);
  EXPECT_EQ(chip(b).latches[0], 0);
}

TEST(JyCompany, NametablesAndMirroring) {
  const Writes nt = {{0xB000, 0x80}, {0xB001, 0x01}, {0xB002, 0x00}, {0xB003, 0x85}, {0xB004, 0x01}};
  struct Row {
    const char* name;
    std::uint16_t mapper;
    Writes writes;
    Pages pages;
  };
  const Row rows[] = {
      {"vertical at power on", 35, {}, {0, 1, 0, 1}},
      {"horizontal", 35, {{0xD001, 1}}, {0, 0, 1, 1}},
      {"one-screen 0", 35, {{0xD001, 2}}, {0, 0, 0, 0}},
      {"one-screen 1", 35, {{0xD001, 3}}, {1, 1, 1, 1}},
      {"ROM where bit 7 differs from the compare bit", 35, {{0xD000, 0x20}}, {-1, 1, 0, -1}},
      {"the compare bit set", 35, {{0xD000, 0x20}, {0xD002, 0x80}}, {0, -1, -1, 1}},
      {"all from ROM", 35, {{0xD000, 0x60}}, {-1, -1, -1, -1}},
      {"per-page selection", 35, {{0xD001, 0x08}}, {0, 1, 0, 1}},
      {"per-page selection, one-screen arrangement", 35, {{0xD001, 0x0B}}, {0, 1, 0, 1}},
      {"mapper 90 ignores ROM nametables", 90, {{0xD000, 0x60}}, {0, 1, 0, 1}},
      {"mapper 90 ignores per-page selection", 90, {{0xD001, 0x0A}}, {0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(r.mapper);
    write(*b, nt);
    write(*b, r.writes);
    EXPECT_EQ(pages(*b), r.pages);
  }
  // ROM nametables read CHR at the whole 16-bit register x 1 KiB.
  BoardPtr b = make(35, 0, 128, 512);
  write(*b, nt);
  write(*b, {{0xD000, 0x20}});
  EXPECT_EQ(*b->ppu_read(0x2000, 0), 0x80);  // 0x0180 x 1 KiB modulo 512 KiB
  EXPECT_EQ(*b->ppu_read(0x2001, 0), 0x01);
  EXPECT_EQ(*b->ppu_read(0x2C00, 0), 0x85);
  EXPECT_FALSE(b->ppu_read(0x2400, 0).has_value());
  BoardPtr m90 = make(90);
  write(*m90, nt);
  write(*m90, {{0xD000, 0x60}});
  EXPECT_FALSE(m90->ppu_read(0x2000, 0).has_value());
}

TEST(JyCompany, ChrRamWritesNeedTheEnableBit) {
  BoardPtr b = make(35, 0, 128, 0);
  b->ppu_write(0x0010, 0x42, 0);
  EXPECT_EQ(*b->ppu_read(0x0010, 0), 0);
  write(*b, {{0xD002, 0x40}});
  b->ppu_write(0x0010, 0x42, 0);
  EXPECT_EQ(*b->ppu_read(0x0010, 0), 0x42);
}

TEST(JyCompany, ArithmeticAndJumperReads) {
  BoardPtr b = make(35);
  EXPECT_EQ(*b->cpu_read(0x5000, 0), 0x3F00);
  EXPECT_EQ(*b->cpu_read(0x5400, 0), 0x3F00);
  EXPECT_EQ(*b->cpu_read(0x5C00, 0), 0x3F00);
  EXPECT_FALSE(b->cpu_read(0x5001, 0).has_value());
  EXPECT_FALSE(b->cpu_read(0x6000, 0).has_value());
  write(*b, {{0x5800, 0xFF}, {0x5801, 0xFF}});
  EXPECT_EQ(cpu(*b, 0x5800), 0x01);
  EXPECT_EQ(cpu(*b, 0x5801), 0xFE);
  EXPECT_EQ(cpu(*b, 0x5804), 0x01);
  write(*b, {{0x5802, 0xF0}, {0x5802, 0x20}});
  EXPECT_EQ(cpu(*b, 0x5802), 0x10);
  write(*b, {{0x5803, 0x77}});
  EXPECT_EQ(cpu(*b, 0x5802), 0);
  EXPECT_EQ(cpu(*b, 0x5803), 0x77);
}

TEST(JyCompany, IgnoredWritesDoNotPlaceBanks) {
  BoardPtr b = make(35);
  chip(b).b.mirroring = Mirroring::OneScreen1;
  write(*b, {{0x8800, 3}, {0xD800, 3}, {0xC007, 3}});
  EXPECT_EQ(chip(b).b.mirroring, Mirroring::OneScreen1);
  EXPECT_EQ(chip(b).prg_regs[0], 0);
  EXPECT_EQ(chip(b).mode, 0);
  write(*b, {{0xE000, 0}});
  EXPECT_EQ(chip(b).b.mirroring, Mirroring::Vertical);
  // $C800 is an IRQ register like $C000.
  write(*b, {{0xC806, 0x12}});
  EXPECT_EQ(chip(b).xor_value, 0x12);
}

TEST(JyCompany, IrqCounter) {
  // Up with the 3-bit prescaler from counter $FF: the eighth clock.
  BoardPtr b = make(35);
  write(*b, {{0xC001, 0x44}, {0xC005, 0xFF}, {0xC003, 0}});
  clock(*b, 7);
  EXPECT_FALSE(b->irq());
  clock(*b, 1);
  EXPECT_TRUE(b->irq());
  // It keeps counting while the line is pending; $C003 keeps it.
  clock(*b, 8);
  EXPECT_EQ(chip(b).counter, 1);
  write(*b, {{0xC003, 0}});
  EXPECT_TRUE(b->irq());
  write(*b, {{0xC000, 1}});
  EXPECT_TRUE(b->irq());
  write(*b, {{0xC000, 0}});
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(chip(b).prescaler, 0);

  // Down with the 8-bit prescaler from 0: the first clock.
  BoardPtr d = make(35);
  write(*d, {{0xC001, 0x80}, {0xC003, 0}});
  clock(*d, 1);
  EXPECT_TRUE(d->irq());
  EXPECT_EQ(chip(d).prescaler, 0xFF);
  EXPECT_EQ(chip(d).counter, 0xFF);
  write(*d, {{0xC002, 0}});
  EXPECT_FALSE(d->irq());
  EXPECT_FALSE(chip(d).irq_enabled);

  // Direction 00 or 11 stops everything; disabled counts nothing.
  for (std::uint8_t m : {0x00, 0xC0}) {
    BoardPtr s = make(35);
    write(*s, {{0xC001, m}, {0xC004, 3}, {0xC005, 4}, {0xC003, 0}});
    clock(*s, 300);
    EXPECT_EQ(chip(s).prescaler, 3);
    EXPECT_EQ(chip(s).counter, 4);
  }
  BoardPtr off = make(35);
  write(*off, {{0xC001, 0x40}});
  clock(*off, 300);
  EXPECT_EQ(chip(off).prescaler, 0);

  // The XOR applies to both loads.
  BoardPtr x = make(35);
  write(*x, {{0xC006, 0x55}, {0xC005, 0x55}, {0xC004, 0x50}});
  EXPECT_EQ(chip(x).counter, 0);
  EXPECT_EQ(chip(x).prescaler, 0x05);
}

TEST(JyCompany, IrqClockSources) {
  // Source 1: rises of A12 only.
  BoardPtr a = make(35);
  write(*a, {{0xC001, 0x45}, {0xC003, 0}});
  for (int i = 0; i < 3; ++i) {
    a->ppu_address(0x0000, 0);
    a->ppu_address(0x1000, 0);
    a->ppu_address(0x1008, 0);
  }
  clock(*a, 50);
  EXPECT_EQ(chip(a).prescaler, 3);
  // Source 2: every PPU address.
  BoardPtr p = make(35);
  write(*p, {{0xC001, 0x46}, {0xC003, 0}});
  for (int i = 0; i < 5; ++i) p->ppu_address(0x2000, 0);
  EXPECT_EQ(chip(p).prescaler, 5);
  EXPECT_EQ(chip(p).a12, 0);
  // Source 3: every CPU write, RAM writes and its own register writes
  // included (the write is counted before it is decoded).
  BoardPtr w = make(35);
  write(*w, {{0xC001, 0x47}, {0xC003, 0}, {0x0000, 1}, {0x2000, 1}, {0xC004, 0x10}});
  EXPECT_EQ(chip(w).prescaler, 0x10);
  write(*w, {{0x0000, 1}});
  EXPECT_EQ(chip(w).prescaler, 0x11);
  clock(*w, 10);
  EXPECT_EQ(chip(w).prescaler, 0x11);
}

TEST(Jy830623c, BanksAndRegisters) {
  BoardPtr b = make(91, 0, 1024, 1024);
  EXPECT_EQ(prg(*b), (Prg{0, 0, 14, 15}));
  EXPECT_EQ(chr(*b), (Chr{0, 1, 0, 1, 0, 1, 0, 1}));
  write(*b, {{0x8006, 0}, {0x7000, 0x12}, {0x7001, 3}, {0x6000, 1}, {0x6001, 2}, {0x6002, 3}, {0x6003, 4}});
  EXPECT_EQ(prg(*b), (Prg{50, 51, 62, 63}));
  EXPECT_EQ(chr(*b), (Chr{2, 3, 4, 5, 6, 7, 8, 9}));
  write(*b, {{0x9FF9, 0}});  // outer = 1: the upper 512 KiB of CHR
  EXPECT_EQ(prg(*b), (Prg{2, 3, 14, 15}));
  EXPECT_EQ(chr(*b), (Chr{514, 515, 516, 517, 518, 519, 520, 521}));
  // Mask $F003: $6004 is CHR register 0, $7004 PRG register 0.
  write(*b, {{0x6004, 7}, {0x7004, 5}});
  EXPECT_EQ(chr(*b)[0], 526);
  EXPECT_EQ(prg(*b)[0], 5);
  // The fixed banks are masked by the PRG size.
  BoardPtr s = make(91, 0, 256, 128);
  write(*s, {{0x8006, 0}});
  EXPECT_EQ(prg(*s), (Prg{48 % 32, 48 % 32, 30, 31}));
}

TEST(Jy830623c, Submapper1) {
  BoardPtr b = make(91, 1, 256, 256, 8192);
  const Mirroring header = as<Jy830623c>(b).b.mirroring;
  EXPECT_EQ(header, Mirroring::Horizontal);
  write(*b, {{0x6005, 0}});
  EXPECT_EQ(pages(*b), (Pages{0, 1, 0, 1}));
  write(*b, {{0x6004, 0}});
  EXPECT_EQ(pages(*b), (Pages{0, 0, 1, 1}));
  // No outer latch; $7004 and $7005 reach PRG-RAM.
  write(*b, {{0x8006, 0}, {0x7004, 0x3C}, {0x7005, 0x4D}});
  EXPECT_EQ(prg(*b), (Prg{0, 0, 14, 15}));
  EXPECT_EQ(cpu(*b, 0x7004), 0x3C);
  EXPECT_EQ(cpu(*b, 0x7005), 0x4D);
  // The cycle counter: 4 loses 5 on the fourth cycle.
  write(*b, {{0x6006, 4}, {0x6007, 0}, {0x7007, 0}});
  clock(*b, 3);
  EXPECT_FALSE(b->irq());
  clock(*b, 1);
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(as<Jy830623c>(b).counter, 0xFFFF);
  EXPECT_FALSE(as<Jy830623c>(b).counting);
  write(*b, {{0x7006, 0}});
  EXPECT_FALSE(b->irq());
  // $6006 / $6007 leave nothing above bit 15.
  write(*b, {{0x6006, 0x34}, {0x6007, 0x12}});
  EXPECT_EQ(as<Jy830623c>(b).counter, 0x1234);
  // A12 rises do not count here.
  write(*b, {{0x7003, 0}});
  b->ppu_address(0x0000, 0);
  b->ppu_address(0x1000, 0);
  EXPECT_EQ(as<Jy830623c>(b).counter, 0x1234);
}

TEST(Jy830623c, A12Counter) {
  BoardPtr b = make(91, 0);
  Jy830623c& j = as<Jy830623c>(b);
  auto rise = [&] {
    b->ppu_address(0x0000, 0);
    b->ppu_address(0x1000, 0);
    b->ppu_address(0x1FF0, 0);
  };
  rise();
  EXPECT_EQ(j.counter, 0);  // not counting yet
  j.counter = 50;
  write(*b, {{0x7003, 0}});
  EXPECT_EQ(j.counter, 0);
  for (int i = 0; i < 63; ++i) rise();
  EXPECT_FALSE(b->irq());
  rise();
  EXPECT_TRUE(b->irq());
  j.irq_line = false;
  rise();
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(j.counter, 65);
  clock(*b, 100);
  EXPECT_EQ(j.counter, 65);
  write(*b, {{0x7002, 0}});
  rise();
  EXPECT_EQ(j.counter, 65);
}

// The chip's counter in spans: up and down with either prescaler up to the
// wraps (the shortest counts, $10, $100, the longest of $10000), loads
// through the XOR, the line already up, the counter off, stopped or
// counting another source.
TEST(JyCompany, CounterSpansRunAsCyclesOneByOne) {
  constexpr std::uint64_t kNever = short_way_kit::kNever;
  short_way_kit::check_span_rows(
      {
          {"up, 3-bit prescaler, from $FF", 35, 0, {{0xC001, 0x44}, {0xC005, 0xFF}, {0xC003, 0}}, 0, 7},
          {"up, 3-bit prescaler at 5", 209, 0, {{0xC001, 0x44}, {0xC004, 0xFD}, {0xC005, 0xFF}, {0xC003, 0}}, 0, 2},
          {"up, 3-bit prescaler, from $FE", 35, 0, {{0xC001, 0x44}, {0xC005, 0xFE}, {0xC003, 0}}, 0, 0xF},
          {"up, 8-bit prescaler, from $FF", 35, 0, {{0xC001, 0x40}, {0xC005, 0xFF}, {0xC003, 0}}, 0, 0xFF},
          {"up, 8-bit prescaler, from 0: the longest", 35, 0, {{0xC001, 0x40}, {0xC003, 0}}, 0, 0xFFFF},
          {"up, 8-bit prescaler half way", 90, 0,
           {{0xC001, 0x40}, {0xC004, 0x80}, {0xC005, 0xFE}, {0xC003, 0}}, 0, 383},
          {"down, 8-bit prescaler, from 0", 35, 0, {{0xC001, 0x80}, {0xC003, 0}}, 0, 0},
          {"down, 3-bit prescaler at 3", 211, 0, {{0xC001, 0x84}, {0xC004, 0x13}, {0xC005, 5}, {0xC003, 0}}, 0, 43},
          {"down from $FF and $FF: the longest", 35, 0,
           {{0xC001, 0x80}, {0xC004, 0xFF}, {0xC005, 0xFF}, {0xC003, 0}}, 0, 0xFFFF},
          {"loads through the XOR", 35, 0,
           {{0xC006, 0xF0}, {0xC001, 0x44}, {0xC004, 0xF7}, {0xC005, 0x0F}, {0xC003, 0}}, 0, 0},
          {"the line up, counting on", 35, 0, {{0xC001, 0x44}, {0xC005, 0xFF}, {0xC003, 0}}, 8, kNever},
          {"disabled", 35, 0, {{0xC001, 0x44}, {0xC005, 0xFF}}, 0, kNever},
          {"direction 0", 35, 0, {{0xC001, 0x04}, {0xC005, 0xFF}, {0xC003, 0}}, 0, kNever},
          {"direction 3", 35, 0, {{0xC001, 0xC4}, {0xC005, 0xFF}, {0xC003, 0}}, 0, kNever},
          {"counting A12 rises", 35, 0, {{0xC001, 0x45}, {0xC005, 0xFF}, {0xC003, 0}}, 0, kNever},
          {"counting PPU reads", 35, 0, {{0xC001, 0x46}, {0xC005, 0xFF}, {0xC003, 0}}, 0, kNever},
          {"counting CPU writes", 35, 0, {{0xC001, 0x47}, {0xC005, 0xFF}, {0xC003, 0}}, 0, kNever},
      },
      [](std::uint16_t mapper, std::uint8_t sub) { return make(mapper, sub); });
}

// The 830623C's cycle counter in spans: 5 off each fourth cycle until it
// goes below 0, from each end and from a prescaler a cycle from its step;
// stopped, with the line up, counting A12 rises; and two states only a
// record holds (a prescaler past its two bits, a counter below 0).
TEST(Jy830623c, CounterSpansRunAsCyclesOneByOne) {
  constexpr std::uint64_t kNever = short_way_kit::kNever;
  short_way_kit::check_span_rows(
      {
          {"4: one step", 91, 1, {{0x6006, 4}, {0x6007, 0}, {0x7003, 0}}, 0, 3},
          {"5: two steps", 91, 1, {{0x6006, 5}, {0x6007, 0}, {0x7003, 0}}, 0, 7},
          {"0: one step", 91, 1, {{0x6006, 0}, {0x6007, 0}, {0x7003, 0}}, 0, 3},
          {"$13B: 64 steps", 91, 1, {{0x6006, 0x3B}, {0x6007, 0x01}, {0x7003, 0}}, 0, 0xFF},
          {"$FFFF: the longest", 91, 1, {{0x6006, 0xFF}, {0x6007, 0xFF}, {0x7003, 0}}, 0, 52431},
          {"the prescaler a cycle from its step", 91, 1, {{0x6006, 9}, {0x6007, 0}, {0x7003, 0}}, 3, 4},
          {"stopped", 91, 1, {{0x6006, 9}, {0x6007, 0}, {0x7003, 0}, {0x7002, 0}}, 0, kNever},
          {"the line up", 91, 1, {{0x6006, 0}, {0x6007, 0}, {0x7003, 0}}, 4, kNever},
          {"counting A12 rises", 91, 0, {{0x7003, 0}}, 0, kNever},
      },
      [](std::uint16_t mapper, std::uint8_t sub) { return make(mapper, sub); });
  struct Row {
    const char* name;
    void (*set)(Jy830623c&);
    std::uint64_t quiet;
  };
  const Row rows[] = {
      {"the line up, counting again", [](Jy830623c& j) { j.counting = j.irq_line = true; }, kNever},
      {"a prescaler past its two bits", [](Jy830623c& j) { j.prescaler = 6; j.counting = true; }, 1},
      {"a counter below 0", [](Jy830623c& j) { j.counter = -1; j.counting = true; }, 3},
  };
  for (const Row& r : rows) {
    short_way_kit::expect_spans_run_as_cycles(
        [&] {
          BoardPtr b = make(91, 1);
          write(*b, {{0x6006, 3}, {0x6007, 0}});
          r.set(as<Jy830623c>(b));
          return b;
        },
        r.quiet, r.name);
  }
}

// The short way reads $6000-$7FFF from the ROM bank there while it is
// switched in, from wherever prg_at wraps the bank into the PRG (an
// offset inside a bank on a PRG that is not a multiple of 8 KiB), and not
// at all where the wrapped 8 KiB run past the PRG's end; without the bank,
// from the PRG-RAM.
TEST(JyCompany, Prg6000Window) {
  struct Row {
    const char* name;
    std::uint64_t prg_kib;
    Writes banks;
    unsigned windows;  // bit k: $6000 + k * $2000
  };
  const Row rows[] = {
      {"bank 9", 512, {{0x8003, 9}}, 0b11111},
      {"bank 255 with the outer bits, wrapped", 512, {{0x8003, 0x3F}, {0xD003, 0x06}}, 0b11111},
      {"24 KiB, bank 4", 24, {{0x8003, 4}}, 0b11111},
      {"12 KiB, bank 0", 12, {{0x8003, 0}}, 0b11111},
      {"12 KiB, bank 2: 4 KiB in", 12, {{0x8003, 2}}, 0b11111},
      {"12 KiB, bank 1: past the end", 12, {{0x8003, 1}}, 0b11110},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = kit::make_hashed(35, r.prg_kib, 8192);
    write(*b, {{0x6000, 0x5A}});
    write(*b, r.banks);
    write(*b, {{0xD000, 0x82}});  // 8 KiB banks, ROM at $6000
    EXPECT_EQ(short_way_kit::offered_windows(*b), r.windows);
    write(*b, {{0xD000, 0x02}});
    EXPECT_EQ(short_way_kit::offered_windows(*b), 0b11111u);
    EXPECT_EQ(cpu(*b, 0x6000), 0x5A);
  }
}
