// The VRC5 board: PRG and PRG-RAM banking, the IRQ counter, the JIS
// converter, the QT RAM choosing each background tile's source, and its
// state record.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/vrc5.hpp"
#include "short_way_kit.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using kit::as;
using kit::Prg;

namespace {

BoardPtr make(std::uint64_t chr_kib = 128) { return kit::make(547, 0, 512, chr_kib, 0); }

// A nametable fetch of a cell and the attribute fetch after it, as the PPU
// makes them before a background tile's pattern fetches.
void fetch_cell(Board& b, std::uint16_t cell) {
  b.nametable(cell);
  b.nametable(static_cast<std::uint16_t>((cell & 0x2C00) | 0x3C0));
}

}  // namespace

TEST(QTa, PrgBanksAndRamPages) {
  BoardPtr b = make();
  EXPECT_EQ(kit::prg(*b), (Prg{0, 0, 0, 63}));
  struct Row {
    std::uint16_t addr;
    std::uint8_t value;
    Prg banks;
  };
  const Row rows[] = {
      {0xD200, 0x45, {21, 0, 0, 63}},  // bit 6: bits 0-5 plus 16
      {0xD200, 0x35, {5, 0, 0, 63}},   // else bits 0-3
      {0xD300, 0x0F, {5, 15, 0, 63}},
      {0xD400, 0x7F, {5, 15, 15, 63}},  // 79 wraps to 15 in 64 banks
  };
  for (const Row& r : rows) {
    kit::write(*b, {{r.addr, r.value}});
    EXPECT_EQ(kit::prg(*b), r.banks) << std::hex << r.addr;
  }
  // Page $09 is RAM offset 12 KiB, $01 offset 4 KiB, for either half.
  auto& q = as<QTa>(b);
  kit::write(*b, {{0xD000, 0x09}, {0x6005, 0xAB}, {0xD100, 0x01}, {0x7005, 0xCD}});
  EXPECT_EQ(q.b.prg_ram[12288 + 5], 0xAB);
  EXPECT_EQ(q.b.prg_ram[4096 + 5], 0xCD);
  kit::write(*b, {{0xD100, 0x09}});
  EXPECT_EQ(kit::cpu(*b, 0x7005), 0xAB);
  EXPECT_EQ(kit::cpu(*b, 0x5000), -1);
}

TEST(QTa, IrqCounter) {
  BoardPtr b = make();
  kit::write(*b, {{0xD600, 0xFF}, {0xD700, 0xFF}, {0xD900, 0x02}});
  EXPECT_FALSE(b->irq());
  kit::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(as<QTa>(b).counter, 0xFFFFu);
  // The acknowledge copies bit 0 of the control value (0) into the enable.
  kit::write(*b, {{0xD800, 0}});
  EXPECT_FALSE(b->irq());
  kit::clock(*b, 5);
  EXPECT_FALSE(b->irq());
  // From $FFF0 with the enable kept: 16 cycles to the first rise.
  kit::write(*b, {{0xD600, 0xF0}, {0xD900, 0x03}});
  kit::clock(*b, 15);
  EXPECT_FALSE(b->irq());
  kit::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  kit::write(*b, {{0xD800, 0}});
  EXPECT_FALSE(b->irq());
  kit::clock(*b, 16);
  EXPECT_TRUE(b->irq());
}

TEST(QTa, JisConverter) {
  struct Row {
    std::uint8_t column, row, attribute;
    int low, high;
  };
  const Row rows[] = {
      {1, 0, 3, 0x83, 0x43},
      {33, 0, 3, 0x83, -1},  // the column counts modulo 32 in the low byte
      {1, 0, 7, 0x83, 0xC3},
      {1, 1, 0, 0x00, -1},  // an odd row clears bit 7
  };
  for (const Row& r : rows) {
    BoardPtr b = make();
    kit::write(*b, {{0xDC00, r.column}, {0xDD00, r.row}, {0xDB00, r.attribute}});
    EXPECT_EQ(kit::cpu(*b, 0xDC42), r.low) << int(r.column);
    if (r.high >= 0) {
      EXPECT_EQ(kit::cpu(*b, 0xDDFF), r.high);
    }
  }
}

TEST(QTa, QtRamPicksTheBackgroundSource) {
  BoardPtr b = make();
  auto& q = as<QTa>(b);
  // With the QT RAM switched in, nametable writes land there.
  kit::write(*b, {{0xDA00, 0x01}});
  EXPECT_FALSE(b->nametable(0x2000));
  b->ppu_write(0x2000, 0xC3, 0);
  b->ppu_write(0x2001, 0x03, 0);
  EXPECT_EQ(q.qtram[0], 0xC3);
  EXPECT_EQ(q.qtram[1], 0x03);
  kit::write(*b, {{0xDA00, 0x00}});
  EXPECT_EQ(b->nametable(0x2400), 1);  // vertical
  // CHR-RAM half 1 through $1000, half 0 through $0000 with sprite bank 0.
  b->ppu_write(0x1000, 0x5A, 0);
  b->ppu_write(0x0000, 0x11, 0);
  // $C3: a kanji glyph from block 3, upper plane solid.
  fetch_cell(*b, 0x2000);
  EXPECT_EQ(kit::ppu(*b, 0x0008), 0xFF);
  EXPECT_EQ(kit::ppu(*b, 0x0000), 3 * 2);  // ROM byte 6 KiB: 1 KiB bank 6
  EXPECT_EQ(kit::ppu(*b, 0x0010), 0);      // byte 1: the high byte of the bank number
  // $03: CHR-RAM half 1.
  fetch_cell(*b, 0x2001);
  EXPECT_EQ(kit::ppu(*b, 0x0000), 0x5A);
  // Outside background fetches: $0000 shows the sprite half.
  b->nametable(0x2001);
  EXPECT_EQ(kit::ppu(*b, 0x0000), 0x11);
  kit::write(*b, {{0xD500, 1}});
  EXPECT_EQ(kit::ppu(*b, 0x0000), 0x5A);
  // Without a glyph ROM a kanji tile reads nothing, and nothing fails.
  BoardPtr bare = make(0);
  as<QTa>(bare).qtram[0] = 0x40;
  fetch_cell(*bare, 0x2000);
  EXPECT_EQ(kit::ppu(*bare, 0x0000), -1);
}

TEST(QTa, Record) {
  for (std::uint64_t chr_kib : {16, 0}) {
    kit::check_record({"vrc5", [chr_kib] { return make(chr_kib); }, 51 + chr_kib * 1024 + 8192 + 2048});
  }
  BoardPtr a = make(16);
  LoadContextScope scope(LoadContext{a->banked()->cartridge.clone()});
  Bytes saved = a->save_state();
  const Bytes before = a->save_state();
  // The QT RAM count (8 bytes before its 2 KiB and the 27 bytes after it)
  // says 1 KiB: the record then ends early or the check refuses it.
  const std::size_t count = saved.size() - 27 - 2048 - 8;
  saved[count + 1] = 0x04;
  saved.erase(saved.begin() + static_cast<std::ptrdiff_t>(count + 8),
              saved.begin() + static_cast<std::ptrdiff_t>(count + 8 + 1024));
  Status s = a->load_state(saved);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "a state whose QT RAM is not 2 KiB");
  EXPECT_EQ(a->save_state(), before);
}

// ---- spans and windows ----

// The counter from the edges of its count and latch: spans of many lengths
// leave the board as its clocks one by one do, and the clocks it promises
// leave its line alone while the next one moves it.
TEST(QTa, CounterSpansRunAsCyclesOneByOne) {
  struct Row {
    const char* name;
    bool enabled;
    std::uint32_t latch, counter;
    bool raised;
  };
  const Row rows[] = {
      {"latch 0, from 0", true, 0, 0, false},
      {"latch $FFFF: a wrap every clock", true, 0xFFFF, 0xFFF0, false},
      {"latch $FFF0, one clock before the wrap", true, 0xFFF0, 0xFFFF, false},
      {"raised", true, 0x8000, 0xFFFE, true},
      {"stopped", false, 0, 0xFFFF, false},
      {"a stored count past 16 bits", true, 0x10, 0x1FFFE, false},
      {"a stored latch past 16 bits", true, 0x1FFF0, 0xFFFE, false},
  };
  for (const Row& r : rows) {
    const auto at_row = [&] {
      BoardPtr b = make();
      auto& q = as<QTa>(b);
      q.irq_enable = r.enabled;
      q.latch = r.latch;
      q.counter = r.counter;
      q.irq_line = r.raised;
      return b;
    };
    short_way_kit::expect_spans_keep_the_promise(at_row, r.name);
  }
}

// The PRG-RAM pages at $6000 and $7000 are one window where they follow
// each other or are one page, and $C000-$DFFF reads through a copy of its
// bank that holds the converter's bytes, also after a load.
TEST(QTa, DirectReadWindowsReadAsTheBoard) {
  struct Row {
    const char* name;
    std::uint64_t prg_kib;
    kit::Writes writes;
    bool ram_window, c000_window;
  };
  const Row rows[] = {
      {"pages 0 and 1 in order", 512, {{0xD000, 0x00}, {0xD100, 0x01}}, true, true},
      {"one page at both", 512, {{0xD000, 0x09}, {0xD100, 0x09}}, true, true},
      {"page 1 before page 0", 512, {{0xD000, 0x01}, {0xD100, 0x00}}, false, true},
      {"pages across the two RAM chips", 512, {{0xD000, 0x01}, {0xD100, 0x08}}, true, true},
      {"the converter's column", 512, {{0xD400, 0x05}, {0xDD00, 1}, {0xDB00, 7}, {0xDC00, 33}}, true, true},
      {"the converter's row", 512, {{0xD400, 0x05}, {0xDB00, 7}, {0xDC00, 33}, {0xDD00, 1}}, true, true},
      {"the converter's attribute", 512, {{0xD400, 0x05}, {0xDC00, 33}, {0xDD00, 1}, {0xDB00, 7}}, true, true},
      {"the converter's bytes over a new bank", 512, {{0xDC00, 1}, {0xDB00, 3}, {0xD400, 0x46}}, true, true},
      {"a bank past the end of the PRG", 12, {{0xD400, 0x01}}, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = kit::make_hashed(547, r.prg_kib, 0);
    Bytes& ram = as<QTa>(b).b.prg_ram;
    for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<std::uint8_t>(kit::hashed(i + 7));
    kit::write(*b, r.writes);
    const unsigned offered = short_way_kit::offered_windows(*b);
    EXPECT_EQ((offered & 1) != 0, r.ram_window);
    EXPECT_EQ((offered >> 3 & 1) != 0, r.c000_window);
    BoardPtr loaded = kit::make_hashed(547, r.prg_kib, 0);
    ASSERT_TRUE(loaded->load_state(b->save_state()));
    EXPECT_EQ(short_way_kit::offered_windows(*loaded), offered) << "after a state load";
  }
}
