// The homebrew boards on the bus: banking, mirroring, the flash chip, the
// nametable tricks and the two IRQ counters.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "short_way_kit.hpp"
#include "cartridge/homebrew.hpp"

using namespace tessaron;
using kit::as;
using kit::Chr;
using kit::chr;
using kit::cpu;
using kit::kHorizontal;
using kit::kOne0;
using kit::kOne1;
using kit::kVertical;
using kit::Pages;
using kit::pages;
using kit::ppu;
using kit::Prg;
using kit::prg;
using kit::write;

namespace {

BoardPtr make(std::uint16_t mapper, std::uint64_t prg_kib = 256, std::uint64_t chr_kib = 32) {
  return kit::make(mapper, 0, prg_kib, chr_kib);
}

}  // namespace

TEST(Action53, PowerOnShowsTheLast32KiBWithVerticalMirroring) {
  BoardPtr b = make(28, 256, 0);
  EXPECT_EQ(prg(*b), (Prg{28, 29, 30, 31}));
  EXPECT_EQ(pages(*b), kVertical);
  EXPECT_EQ(b->banked()->chr.size(), 32768u);  // CHR-RAM grown to 32 KiB
  EXPECT_TRUE(b->banked()->chr_writable);
}

TEST(Action53, PrgModes) {
  struct Row {
    const char* name;
    std::uint8_t mode, outer, inner;
    Prg banks;
  };
  const Row rows[] = {
      {"32 KiB, size 0: the inner register is ignored", 0x00, 2, 3, {8, 9, 10, 11}},
      {"32 KiB, size 2: inner bits 0-1", 0x20, 5, 2, {24, 25, 26, 27}},
      {"16 KiB mode 2: $8000 fixed on the first half", 0x08, 1, 3, {4, 5, 6, 7}},
      {"16 KiB mode 2, size 1", 0x18, 1, 0, {4, 5, 0, 1}},
      {"16 KiB mode 3: $C000 fixed on the second half", 0x1C, 1, 1, {2, 3, 6, 7}},
      {"16 KiB mode 3, size 0", 0x0C, 2, 0, {8, 9, 10, 11}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(28);
    write(*b, {{0x5000, 0x80}, {0x8000, r.mode}, {0x5000, 0x81}, {0x8000, r.outer}, {0x5000, 0x01}, {0x8000, r.inner}});
    EXPECT_EQ(prg(*b), r.banks);
  }
}

TEST(Action53, MirroringAndChr) {
  BoardPtr b = make(28);
  const Pages modes[] = {kOne0, kOne1, kVertical, kHorizontal};
  for (std::uint8_t m = 0; m < 4; ++m) {
    write(*b, {{0x5FFF, 0xFE}, {0x8000, m}});  // select takes bits 0 and 7 only: $80
    EXPECT_EQ(pages(*b), modes[m]) << int(m);
  }
  // While one-screen, the CHR and inner PRG ports also pick the page.
  write(*b, {{0x5000, 0x80}, {0x8000, 0x00}, {0x5000, 0x00}, {0xC000, 0x13}});
  EXPECT_EQ(pages(*b), kOne1);
  EXPECT_EQ(chr(*b), (Chr{24, 25, 26, 27, 28, 29, 30, 31}));
  write(*b, {{0x5000, 0x01}, {0x8000, 0x00}});
  EXPECT_EQ(pages(*b), kOne0);
  // In vertical mirroring they do not.
  write(*b, {{0x5000, 0x80}, {0x8000, 0x02}, {0x5000, 0x00}, {0x8000, 0x11}});
  EXPECT_EQ(pages(*b), kVertical);
  EXPECT_EQ(chr(*b)[0], 8);
}

TEST(Board29, LatchSelectsPrgAndChrRam) {
  BoardPtr b = make(29, 64, 8);
  EXPECT_EQ(prg(*b), (Prg{0, 1, 6, 7}));
  EXPECT_EQ(b->banked()->chr.size(), 32768u);
  write(*b, {{0x8000, 0x0B}});
  EXPECT_EQ(prg(*b), (Prg{4, 5, 6, 7}));
  b->ppu_write(0x0000, 0x5A, 0);
  write(*b, {{0xFFFF, 0x08}});
  EXPECT_EQ(ppu(*b, 0x0000), 0);
  write(*b, {{0x8000, 0x03}});
  EXPECT_EQ(ppu(*b, 0x0000), 0x5A);
  EXPECT_EQ(b->banked()->chr[3 * 8192], 0x5A);
  // $6000 is PRG-RAM.
  write(*b, {{0x6001, 0x77}});
  EXPECT_EQ(cpu(*b, 0x6001), 0x77);
}

TEST(Board31, EightFourKiBWindows) {
  Cartridge c = kit::cart(31, 0, 128, 8);
  for (std::size_t i = 0; i < c.prg.size(); i += 4096) c.prg[i] = static_cast<std::uint8_t>(i / 4096);
  BoardPtr b = kit::board(std::move(c));
  for (unsigned w = 0; w < 7; ++w) EXPECT_EQ(cpu(*b, static_cast<std::uint16_t>(0x8000 + w * 0x1000)), 0);
  EXPECT_EQ(cpu(*b, 0xF000), 31);  // the last 4 KiB
  write(*b, {{0x5003, 5}, {0x5FF9, 0x22}});  // 34 wraps to 2 in 32 banks
  EXPECT_EQ(cpu(*b, 0xB000), 5);
  EXPECT_EQ(cpu(*b, 0x9000), 2);
  EXPECT_EQ(as<Board31>(b).prg_windows[3], 20480u);
  EXPECT_EQ(chr(*b), (Chr{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Gtrom, RegisterLoadedByWritesAndByReads) {
  BoardPtr b = make(111, 512, 0);
  EXPECT_EQ(prg(*b), (Prg{0, 1, 2, 3}));
  EXPECT_TRUE(b->wants_read_values());
  write(*b, {{0x5000, 3}});
  EXPECT_EQ(prg(*b), (Prg{12, 13, 14, 15}));
  write(*b, {{0x7FFF, 0x0F}});
  EXPECT_EQ(prg(*b), (Prg{60, 61, 62, 63}));
  write(*b, {{0x6000, 1}, {0x4FFF, 1}});  // not the register
  EXPECT_EQ(prg(*b), (Prg{60, 61, 62, 63}));
  // A read takes the byte that ended on the bus.
  b->observe_read(0x5000, 0x02, 0);
  EXPECT_EQ(prg(*b), (Prg{8, 9, 10, 11}));
  b->observe_read(0x7123, 0x01, 0);
  EXPECT_EQ(prg(*b), (Prg{4, 5, 6, 7}));
  b->observe_read(0xD000, 0x05, 0);
  b->observe_read(0x6000, 0x05, 0);
  EXPECT_EQ(prg(*b), (Prg{4, 5, 6, 7}));
}

TEST(Gtrom, PatternTablesAndNametablesInChrRam) {
  BoardPtr b = make(111, 64, 0);
  EXPECT_EQ(pages(*b), (Pages{-1, -1, -1, -1}));
  const Bytes& chr_ram = b->banked()->chr;
  EXPECT_EQ(chr_ram.size(), 32768u);
  b->ppu_write(0x2001, 0xAB, 0);
  b->ppu_write(0x0001, 0x11, 0);
  EXPECT_EQ(chr_ram[0x4001], 0xAB);
  EXPECT_EQ(chr_ram[0x0001], 0x11);
  write(*b, {{0x5000, 0x30}});  // CHR half 1, nametable page 1
  EXPECT_EQ(as<Gtrom>(b).nametables, 0x6000u);
  EXPECT_EQ(ppu(*b, 0x2001), 0);
  EXPECT_EQ(ppu(*b, 0x0001), 0);
  b->ppu_write(0x3C01, 0xCD, 0);  // $3C01 reaches $1C01 of the nametable area
  b->ppu_write(0x0001, 0x22, 0);
  EXPECT_EQ(chr_ram[0x6000 + 0x1C01], 0xCD);
  EXPECT_EQ(chr_ram[0x2001], 0x22);
  write(*b, {{0x5000, 0x00}});
  EXPECT_EQ(ppu(*b, 0x2001), 0xAB);
  EXPECT_EQ(ppu(*b, 0x0001), 0x11);
}

TEST(Gtrom, FlashCommands) {
  BoardPtr b = make(111, 512, 0);
  Gtrom& g = as<Gtrom>(b);
  // Identification: the IDs only at flash offsets 0 and 1.
  write(*b, {{0xD555, 0xAA}, {0xAAAA, 0x55}, {0xD555, 0x90}});
  EXPECT_TRUE(g.flash.id_mode);
  EXPECT_EQ(cpu(*b, 0x8000), 0xBF);
  EXPECT_EQ(cpu(*b, 0x8001), 0xB7);
  EXPECT_EQ(cpu(*b, 0x8002), 0xEE);
  EXPECT_EQ(cpu(*b, 0xA000), 1);
  write(*b, {{0x5000, 1}});
  EXPECT_EQ(cpu(*b, 0x8000), 4);  // offset 32 KiB
  write(*b, {{0x5000, 0}, {0x8000, 0xF0}});
  EXPECT_FALSE(g.flash.id_mode);
  EXPECT_EQ(cpu(*b, 0x8000), 0);
  // Programming clears bits at the offset of the register's bank.
  write(*b, {{0x5000, 2}, {0xD555, 0xAA}, {0xAAAA, 0x55}, {0xD555, 0xA0}, {0x8005, 0x0F}});
  EXPECT_EQ(b->banked()->prg[0x10005], 0x0E);
  EXPECT_EQ(cpu(*b, 0x8005), 0x0E);
  // Sector erase.
  write(*b, {{0xD555, 0xAA}, {0xAAAA, 0x55}, {0xD555, 0x80}, {0xD555, 0xAA}, {0xAAAA, 0x55}, {0xA000, 0x30}});
  EXPECT_EQ(b->banked()->prg[0x12000], 0xFF);
  EXPECT_EQ(b->banked()->prg[0x12FFF], 0xFF);
  EXPECT_EQ(b->banked()->prg[0x13000], 0xEE);
  EXPECT_EQ(b->banked()->prg[0x10005], 0x0E);
  EXPECT_TRUE(g.flash.dirty);
}

TEST(Gtrom, BatteryIsTheFlash) {
  BoardPtr b = make(111, 64, 0);
  auto data = b->battery_data();
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->size(), 65536u);
  Bytes image(65536, 0x42);
  EXPECT_FALSE(b->load_battery(ByteView(image.data(), 1000)));
  EXPECT_EQ(cpu(*b, 0x8000), 0);
  EXPECT_TRUE(b->load_battery(image));
  EXPECT_EQ(cpu(*b, 0x8000), 0x42);
  image[0] = 0x43;
  b->set_battery_ram(image);
  EXPECT_EQ(cpu(*b, 0x8000), 0x43);
  b->set_battery_ram(ByteView(image.data(), 10));
  EXPECT_EQ(cpu(*b, 0x8000), 0x43);
}

TEST(MagicFloor, AddressLineFromTheHeader) {
  struct Row {
    bool header;
    std::uint8_t flags6;
    char mirroring;
    std::uint32_t line;
  };
  const Row rows[] = {{true, 0x00, 'H', 11}, {true, 0x01, 'V', 10}, {true, 0x08, 'H', 12},
                      {true, 0x09, 'V', 13}, {false, 0, 'V', 10},   {false, 0, '4', 11}};
  for (const Row& r : rows) {
    Cartridge c = kit::cart(218, 0, 32, 0);
    if (r.header) c.header.assign(16, 0), c.header[6] = r.flags6;
    c.info.mirroring = r.mirroring;
    BoardPtr b = kit::board(std::move(c));
    EXPECT_EQ(as<MagicFloor>(b).a10_line, r.line) << int(r.flags6) << r.mirroring;
    EXPECT_FALSE(b->banked()->four_screen);
  }
}

TEST(MagicFloor, NametableRamServesEveryPpuAddress) {
  Cartridge c = kit::cart(218, 0, 16, 0);
  c.header.assign(16, 0);
  c.header[6] = 0x08;  // A12
  BoardPtr b = kit::board(std::move(c));
  EXPECT_EQ(prg(*b), (Prg{0, 1, 0, 1}));  // 16 KiB repeated
  EXPECT_EQ(pages(*b), (Pages{-1, -1, -1, -1}));
  b->ppu_write(0x0005, 1, 0);
  b->ppu_write(0x1005, 2, 0);
  for (std::uint16_t a : {0x0005, 0x0405, 0x0805, 0x0C05, 0x2005, 0x2C05}) EXPECT_EQ(ppu(*b, a), 1) << a;
  for (std::uint16_t a : {0x1005, 0x1405, 0x1C05, 0x3005, 0x3805}) EXPECT_EQ(ppu(*b, a), 2) << a;
  EXPECT_EQ(as<MagicFloor>(b).ciram[1024 + 5], 2);
  // Larger PRG is not repeated.
  BoardPtr big = kit::make(218, 0, 64, 0);
  EXPECT_EQ(prg(*big), (Prg{0, 1, 2, 3}));
}

TEST(DripGame, RegistersAndReads) {
  BoardPtr b = make(284, 256, 32);
  EXPECT_EQ(prg(*b), (Prg{0, 0, 30, 31}));
  EXPECT_EQ(b->cpu_read(0x4800, 0), 0x0064);
  EXPECT_EQ(b->cpu_read(0x4FFF, 0), 0x0064);
  EXPECT_EQ(b->cpu_read(0x5000, 0), 0x3F40);
  write(*b, {{0x800B, 0x13}, {0x800C, 1}, {0x800D, 2}, {0x800E, 3}, {0x801F, 0x14}});
  EXPECT_EQ(prg(*b), (Prg{6, 7, 30, 31}));
  EXPECT_EQ(chr(*b), (Chr{2, 3, 4, 5, 6, 7, 8, 9}));
  const Pages modes[] = {kVertical, kHorizontal, kOne0, kOne1};
  for (std::uint8_t m = 0; m < 4; ++m) {
    write(*b, {{0x800A, m}});
    EXPECT_EQ(pages(*b), modes[m]);
  }
  // PRG-RAM takes writes only while control bit 3 is set.
  write(*b, {{0x6000, 0x42}});
  EXPECT_EQ(cpu(*b, 0x6000), 0);
  write(*b, {{0xBFFA, 0x08}, {0x6000, 0x42}});
  EXPECT_EQ(cpu(*b, 0x6000), 0x42);
  write(*b, {{0x8000, 0x00}, {0x8007, 0xFF}});  // registers 0-7 do nothing
  EXPECT_EQ(as<DripGame>(b).control, 0x08);
}

TEST(DripGame, IrqCounter) {
  struct Row {
    std::uint8_t low, high;
    int cycles;  // until the line rises; 0 never
  };
  const Row rows[] = {{0, 0x80, 1}, {5, 0x80, 6}, {0x34, 0x81, 0x134 + 1}, {5, 0x00, 0}};
  for (const Row& r : rows) {
    BoardPtr b = make(284);
    ASSERT_TRUE(b->wants_cpu_clock());
    write(*b, {{0x8008, r.low}, {0x8009, r.high}});
    int n = 0;
    while (!b->irq() && n < 1000) {
      b->cpu_clock(0);
      ++n;
    }
    EXPECT_EQ(n, r.cycles ? r.cycles : 1000) << int(r.low);
    if (r.cycles) {
      kit::clock(*b, 50);
      EXPECT_TRUE(b->irq());  // stays until register 9 is written
      write(*b, {{0x8009, 0x00}});
      EXPECT_FALSE(b->irq());
      kit::clock(*b, 2000);
      EXPECT_FALSE(b->irq());
    }
  }
}

// The counter from the states at its edges (at 0, one above, the longest
// reload, below 0 from a record, already raised, stopped): spans of many
// lengths leave the board as its clocks one by one do, and it promises
// exactly the clocks that leave its line alone.
TEST(DripGame, SpansRunAsCyclesOneByOne) {
  using short_way_kit::kNever;
  struct Row {
    const char* name;
    std::int64_t counter;
    bool counting, line;
    std::uint64_t quiet;
  };
  const Row rows[] = {
      {"at 0", 0, true, false, 0},
      {"at 1", 1, true, false, 1},
      {"the longest", 0x7FFF, true, false, 0x7FFF},
      {"below 0", -5, true, false, 0},
      {"raised", 100, true, true, kNever},
      {"stopped", 100, false, false, kNever},
  };
  for (const Row& r : rows) {
    const auto at_row = [&] {
      BoardPtr b = make(284);
      EXPECT_TRUE(b->clocks_in_spans());
      DripGame& d = as<DripGame>(b);
      d.counter = r.counter, d.counting = r.counting, d.irq_line = r.line;
      return b;
    };
    short_way_kit::expect_spans_run_as_cycles(at_row, r.quiet, r.name);
  }
}

TEST(DripGame, AttributesPerTile) {
  BoardPtr b = make(284);
  write(*b, {{0x800A, 0x04}, {0xC005, 2}, {0xC405, 0xFF}});  // vertical, attributes from ext
  EXPECT_EQ(b->nametable(0x2005), 0);
  EXPECT_EQ(b->nametable(0x23C1), std::nullopt);
  EXPECT_EQ(ppu(*b, 0x23C1), 0xAA);
  EXPECT_EQ(b->nametable(0x2405), 1);
  EXPECT_EQ(ppu(*b, 0x27C1), 0xFF);
  const std::uint8_t expect[] = {0x00, 0x55, 0xAA, 0xFF};
  for (std::uint8_t v = 0; v < 4; ++v) {
    write(*b, {{0xC010, v}});
    b->nametable(0x2010);
    EXPECT_EQ(ppu(*b, 0x23C0), expect[v]);
  }
  // Off again: attribute bytes come from CIRAM.
  write(*b, {{0x800A, 0x00}});
  EXPECT_EQ(b->nametable(0x23C1), 0);
  EXPECT_EQ(ppu(*b, 0x23C1), -1);
}

TEST(BatmapSrr, SpeechRomAndPrgReads) {
  Cartridge c = kit::cart(413, 0, 256, 256, 0);
  for (int i = 0; i < 16; ++i) c.misc.push_back(static_cast<std::uint8_t>(0x30 + i));
  c.prg[0x1000] = 0x5A;
  BoardPtr b = kit::board(std::move(c));
  // $C000-$CFFF is the speech ROM, so the windows are checked directly.
  using Offsets = std::array<std::uint64_t, 4>;
  EXPECT_EQ(b->banked()->prg_offsets, (Offsets{0, 0, 0x6000, 0x8000}));
  EXPECT_EQ(cpu(*b, 0xE000), 4);
  EXPECT_EQ(chr(*b), (Chr{0, 1, 2, 3, 244, 245, 246, 247}));
  // Each read advances the pointer, which wraps at the ROM size.
  for (int i = 0; i < 18; ++i)
    EXPECT_EQ(cpu(*b, static_cast<std::uint16_t>(i % 2 ? 0xC000 + i : 0x4800 + i)), 0x30 + i % 16) << i;
  // The pointer is now 2; three writes shift in 1, 0, 1.
  write(*b, {{0xC000, 0x80}, {0xC000, 0x00}, {0xC000, 0x80}});
  EXPECT_EQ(as<BatmapSrr>(b).pointer, (2u << 3) | 5);
  EXPECT_EQ(cpu(*b, 0xCFFF), 0x35);
  EXPECT_EQ(cpu(*b, 0x5000), 0x5A);
  // Banks at $6000, $8000, $A000 and CHR $0000.
  write(*b, {{0xE000, 0x05}, {0xF000, 0x43}, {0xE000, 0x84}, {0xE000, 0xC2}});
  EXPECT_EQ(cpu(*b, 0x6000), 5);
  EXPECT_EQ(b->banked()->prg_offsets, (Offsets{0x6000, 0x8000, 0x6000, 0x8000}));
  EXPECT_EQ(cpu(*b, 0x8000), 3);
  EXPECT_EQ(cpu(*b, 0xA000), 4);
  EXPECT_EQ(chr(*b), (Chr{8, 9, 10, 11, 244, 245, 246, 247}));
  // Without a speech ROM nothing drives the bus.
  BoardPtr none = kit::make(413);
  EXPECT_EQ(cpu(*none, 0xC000), -1);
}

TEST(BatmapSrr, A12Counter) {
  BoardPtr b = make(413);
  ASSERT_TRUE(b->wants_ppu_addresses());
  write(*b, {{0x8000, 2}, {0xB000, 0}});
  Time t = 1000 * 12;
  auto rise = [&] { b->ppu_address(0x1000, t); };
  auto fall = [&] { b->ppu_address(0x0000, t); };
  rise();  // 0 -> latch 2
  EXPECT_EQ(as<BatmapSrr>(b).counter, 2);
  fall();
  t += 3 * 12;
  rise();  // 1
  fall();
  t += 2 * 12;
  rise();  // too soon after the fall
  EXPECT_EQ(as<BatmapSrr>(b).counter, 1);
  EXPECT_FALSE(b->irq());
  fall();
  t = (t / 12 + 3) * 12 - 1;
  rise();  // one tick before the third boundary
  EXPECT_EQ(as<BatmapSrr>(b).counter, 1);
  fall();
  t = (t / 12 + 3) * 12;
  rise();  // 0: the line rises
  EXPECT_TRUE(b->irq());
  write(*b, {{0xA000, 0}});
  EXPECT_FALSE(b->irq());
  write(*b, {{0x9000, 0}});
  EXPECT_EQ(as<BatmapSrr>(b).counter, 0);
}

// The windows the short way reads from hold what cpu_read gives: mapper
// 31's copies of its 4 KiB windows as the banks move, on PRG lengths that
// hold them whole and not (a window that reaches past the PRG is none);
// mapper 413's ROM bank at $6000 and its core's banks but $C000-$DFFF,
// where reads step the speech ROM; mapper 284's core.
TEST(HomebrewBoards, DirectReadWindowsReadAsTheBoard) {
  const kit::Writes banks31 = {{0x5000, 3}, {0x5001, 9}, {0x5002, 9}, {0x5005, 0x41}, {0x5007, 0xFF}};
  short_way_kit::check_window_rows({
      {"31 at power-on", 31, 256, {}, 0x1F},
      {"31", 31, 256, banks31, 0x1F},
      {"31 on 20 KiB", 31, 20, banks31, 0x1F},
      {"31 on 6 KiB", 31, 6, banks31, 0x1F},
      {"31 on 6 KiB with a window past its end", 31, 6, {{0x5003, 1}}, 0x1B},
      {"413", 413, 256, {{0xF000, 0x05}, {0xF000, 0x47}, {0xF000, 0x89}}, 0x17},
      {"284", 284, 256, {{0x800B, 3}, {0x800A, 8}, {0x6000, 1}}, 0x1F},
      // The flash through the register's 32 KiB bank; in the ID mode the chip
      // answers at the bank's first bytes, a read at $5000 or $7000 loads
      // the register and the 6000 window is never the flash.
      {"111", 111, 512, {{0x5000, 0x03}}, 0x1E},
      {"111 showing its IDs", 111, 512, {{0xD555, 0xAA}, {0xAAAA, 0x55}, {0xD555, 0x90}}, 0x1C},
      {"111 showing its IDs in bank 3", 111, 512, {{0xD555, 0xAA}, {0xAAAA, 0x55}, {0xD555, 0x90}, {0x7000, 3}}, 0x1E},
  });
}

TEST(HomebrewFactory, BuildsItsMappersOnly) {
  for (std::uint16_t m : homebrew::kMappers) {
    auto r = homebrew::make_board(m, kit::cart(m), 12);
    ASSERT_TRUE(std::holds_alternative<BoardPtr>(r)) << m;
    EXPECT_EQ(std::get<BoardPtr>(r)->banked()->cartridge.info.mapper, m);
  }
  Cartridge other = kit::cart(30);
  auto r = homebrew::make_board(30, other.clone(), 12);
  ASSERT_TRUE(std::holds_alternative<Cartridge>(r));
  EXPECT_EQ(std::get<Cartridge>(r), other);
}
