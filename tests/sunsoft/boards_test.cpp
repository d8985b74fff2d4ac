// The Sunsoft boards on bank-numbered images: register tables, the IRQ
// counters, the $6000 window of the FME-7, ROM nametables and the second
// PRG ROM of the Sunsoft-4, bus conflicts of the Sunsoft-2; the windows and
// spans of the machine's short way.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/sunsoft.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using kit::chr;
using kit::clock;
using kit::cpu;
using kit::pages;
using kit::prg;
using kit::write;

namespace {

BoardPtr make(std::uint16_t mapper, std::uint8_t sub = 0, std::uint64_t prg_kib = 256, std::uint64_t chr_kib = 256,
              std::uint64_t ram = 8192) {
  return kit::make(mapper, sub, prg_kib, chr_kib, ram);
}

using A4 = std::array<int, 4>;
using A8 = std::array<int, 8>;

}  // namespace

TEST(SunsoftFactory, BuildsEachBoard) {
  EXPECT_NE(dynamic_cast<Sunsoft3*>(make(67).get()), nullptr);
  EXPECT_NE(dynamic_cast<Sunsoft4*>(make(68).get()), nullptr);
  EXPECT_NE(dynamic_cast<Fme7*>(make(69).get()), nullptr);
  EXPECT_NE(dynamic_cast<Sunsoft2*>(make(89).get()), nullptr);
  EXPECT_NE(dynamic_cast<Sunsoft2*>(make(93).get()), nullptr);
  EXPECT_NE(dynamic_cast<Sunsoft184*>(make(184).get()), nullptr);
  EXPECT_TRUE(std::holds_alternative<Cartridge>(sunsoft::make_board(4, kit::cart(4, 0, 256, 256), 12)));
}

TEST(Fme7, PowerOnAndRegisters) {
  BoardPtr b = make(69);
  EXPECT_FALSE(b->has_expansion_audio());
  EXPECT_TRUE(b->wants_cpu_clock());
  EXPECT_EQ(prg(*b), (A4{0, 0, 0, 31}));
  EXPECT_EQ(chr(*b), (A8{0, 0, 0, 0, 0, 0, 0, 0}));
  for (int c = 0; c < 8; ++c) write(*b, {{0x8000, static_cast<std::uint8_t>(c)}, {0xA000, static_cast<std::uint8_t>(10 + c)}});
  EXPECT_EQ(chr(*b), (A8{10, 11, 12, 13, 14, 15, 16, 17}));
  // Command bits above 3 are not decoded; PRG banks take six bits.
  write(*b, {{0x9FFF, 0xF9}, {0xA000, 0xC5}, {0x8000, 10}, {0xBFFF, 6}, {0x8000, 11}, {0xA000, 40}});
  EXPECT_EQ(prg(*b), (A4{5, 6, 8, 31}));
  struct Row {
    std::uint8_t value;
    A4 pages;
  };
  for (const Row& r : {Row{0, {0, 1, 0, 1}}, Row{1, {0, 0, 1, 1}}, Row{2, {0, 0, 0, 0}}, Row{3, {1, 1, 1, 1}}}) {
    write(*b, {{0x8000, 12}, {0xA000, r.value}});
    EXPECT_EQ(pages(*b), r.pages) << int(r.value);
  }
  // The sound chip's ports change nothing.
  write(*b, {{0xC000, 0x07}, {0xE000, 0x3F}});
  EXPECT_EQ(prg(*b), (A4{5, 6, 8, 31}));
  EXPECT_EQ(b->audio_sample(), 0.0);
}

TEST(Fme7, WindowAt6000) {
  BoardPtr b = make(69);
  auto at6000 = [&] { return cpu(*b, 0x6000); };
  write(*b, {{0x8000, 8}, {0xA000, 0x47 & 0x3F}});  // ROM bank 7
  EXPECT_EQ(at6000(), 7);
  b->cpu_write(0x6000, 0x55, 0);
  EXPECT_EQ(at6000(), 7);
  write(*b, {{0xA000, 0x40}});  // RAM selected, not enabled: open bus, writes ignored
  EXPECT_EQ(at6000(), -1);
  b->cpu_write(0x6000, 0x55, 0);
  write(*b, {{0xA000, 0xC0}});
  EXPECT_EQ(at6000(), 0);
  b->cpu_write(0x6000, 0x55, 0);
  EXPECT_EQ(at6000(), 0x55);
  write(*b, {{0xA000, 0x40}});
  EXPECT_EQ(at6000(), -1);
  write(*b, {{0xA000, 0xC0}});
  EXPECT_EQ(at6000(), 0x55);
  EXPECT_EQ(cpu(*b, 0x5000), -1);
  // Without PRG-RAM the RAM window is open bus.
  BoardPtr n = make(69, 0, 256, 256, 0);
  write(*n, {{0x8000, 8}, {0xA000, 0xC0}});
  EXPECT_EQ(cpu(*n, 0x6000), -1);
}

TEST(Fme7, IrqCounter) {
  BoardPtr b = make(69);
  auto& f = dynamic_cast<Fme7&>(*b);
  write(*b, {{0x8000, 14}, {0xA000, 2}, {0x8000, 15}, {0xA000, 0}, {0x8000, 13}, {0xA000, 0x81}});
  clock(*b, 2);
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(f.counter, 0);
  clock(*b, 1);  // the decrement from 0 raises the line and wraps
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(f.counter, 0xFFFF);
  clock(*b, 5);
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(f.counter, 0xFFFA);
  write(*b, {{0xA000, 0x80}});  // acknowledge; counting without the IRQ
  EXPECT_FALSE(b->irq());
  clock(*b, 0x10000);
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(f.counter, 0xFFFA);
  write(*b, {{0xA000, 0x01}});  // enabled, not counting
  clock(*b, 100);
  EXPECT_EQ(f.counter, 0xFFFA);
}

TEST(Sunsoft3, RegistersAndCounter) {
  BoardPtr b = make(67);
  auto& s = dynamic_cast<Sunsoft3&>(*b);
  EXPECT_EQ(prg(*b), (A4{0, 0, 30, 31}));
  write(*b, {{0x8800, 3}, {0x9FFF, 4}, {0xA800, 5}, {0xB800, 6}, {0xF800, 0x12}});
  EXPECT_EQ(chr(*b), (A8{6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(prg(*b), (A4{4, 5, 30, 31}));
  write(*b, {{0xE800, 1}});
  EXPECT_EQ(pages(*b), (A4{0, 0, 1, 1}));
  write(*b, {{0xE800, 3}});
  EXPECT_EQ(pages(*b), (A4{1, 1, 1, 1}));
  // High byte first; $D800 resets the order.
  write(*b, {{0xC800, 0x12}, {0xD800, 0}, {0xC800, 0x00}, {0xC800, 0x03}});
  EXPECT_EQ(s.counter, 0x0003);
  write(*b, {{0xD800, 0x10}});
  clock(*b, 3);
  EXPECT_FALSE(b->irq());
  clock(*b, 1);
  EXPECT_TRUE(b->irq());
  EXPECT_FALSE(s.counting);
  EXPECT_EQ(s.counter, 0xFFFF);
  clock(*b, 100);
  EXPECT_EQ(s.counter, 0xFFFF);
  // A write with A11 clear acknowledges and changes nothing else.
  write(*b, {{0x8000, 0x3F}});
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(chr(*b), (A8{6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(prg(*b), (A4{4, 5, 30, 31}));
}

TEST(Sunsoft4, BanksRamAndRomNametables) {
  BoardPtr b = make(68, 0, 256, 128);
  EXPECT_FALSE(b->wants_cpu_clock());
  EXPECT_EQ(prg(*b), (A4{0, 0, 30, 31}));
  EXPECT_EQ(cpu(*b, 0x6000), -1);  // PRG-RAM starts disabled
  write(*b, {{0x8000, 1}, {0x9000, 2}, {0xA000, 3}, {0xBFFF, 4}, {0xF000, 0x13}});
  EXPECT_EQ(chr(*b), (A8{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(prg(*b), (A4{6, 7, 30, 31}));
  b->cpu_write(0x6000, 0x42, 0);
  EXPECT_EQ(cpu(*b, 0x6000), 0x42);
  write(*b, {{0xF000, 0x03}});
  EXPECT_EQ(cpu(*b, 0x6000), -1);
  // $C000 = $05 selects CHR bank $85, modulo the 128 KiB of CHR: bank 5.
  write(*b, {{0xC000, 0x05}, {0xD000, 0x07}, {0xE000, 0x10}});
  EXPECT_EQ(dynamic_cast<Sunsoft4&>(*b).nametable_banks[0], 0x85u);
  EXPECT_EQ(pages(*b), (A4{-1, -1, -1, -1}));
  EXPECT_EQ(*b->ppu_read(0x2000, 0), 5);  // vertical: A10 picks the page
  EXPECT_EQ(*b->ppu_read(0x2400, 0), 7);
  EXPECT_EQ(*b->ppu_read(0x2800, 0), 5);
  write(*b, {{0xE000, 0x13}});
  EXPECT_EQ(*b->ppu_read(0x2000, 0), 7);
  b->ppu_write(0x2000, 0x99, 0);
  EXPECT_EQ(*b->ppu_read(0x2000, 0), 7);
  write(*b, {{0xE000, 0x01}});
  EXPECT_EQ(pages(*b), (A4{0, 0, 1, 1}));
}

TEST(Sunsoft4, SecondRomAnswersForAWhileAfterA6000Write) {
  BoardPtr b = make(68, 1, 256, 128);
  auto& s = dynamic_cast<Sunsoft4&>(*b);
  ASSERT_TRUE(s.dual);
  EXPECT_TRUE(b->wants_cpu_clock());
  EXPECT_EQ(s.dual->internal_banks, 8u);
  EXPECT_EQ(s.dual->external_banks, 8u);
  EXPECT_EQ(prg(*b), (A4{0, 0, 14, 15}));  // the last 16 KiB of the internal ROM
  write(*b, {{0xF000, 0x0A}});            // internal bank 2
  EXPECT_EQ(prg(*b), (A4{4, 5, 14, 15}));
  write(*b, {{0xF000, 0x02}});  // external bank 2: silent until a $6000 write
  EXPECT_EQ(prg(*b), (A4{-1, -1, 14, 15}));
  b->cpu_write(0x6000, 0x11, 0);
  EXPECT_EQ(s.dual->timer, Sunsoft4::kExternalWindow);
  EXPECT_EQ(prg(*b), (A4{20, 21, 14, 15}));
  clock(*b, Sunsoft4::kExternalWindow - 1);
  EXPECT_EQ(cpu(*b, 0x8000), 20);
  clock(*b, 1);
  EXPECT_EQ(cpu(*b, 0x8000), -1);
  clock(*b, 5);
  EXPECT_EQ(s.dual->timer, 0u);
  // With PRG-RAM enabled a $6000 write stores and leaves the timer alone.
  write(*b, {{0xF000, 0x1A}});
  b->cpu_write(0x6000, 0x33, 0);
  EXPECT_EQ(cpu(*b, 0x6000), 0x33);
  EXPECT_EQ(s.dual->timer, 0u);
}

// The counters and the external ROM's timer in spans at their edges: a
// count at 0 (the FME-7's and the Sunsoft-3's next clock raises the line),
// the FME-7 counting without its IRQ, the Sunsoft-3 stopping at its IRQ,
// the timer running out.
TEST(SunsoftBoards, SpansRunAsCyclesOneByOne) {
  constexpr std::uint64_t kNever = short_way_kit::kNever;
  // The FME-7 counter loaded with $hhll, then the IRQ control.
  const auto fme7 = [](std::uint8_t hi, std::uint8_t lo, std::uint8_t control) {
    return kit::Writes{{0x8000, 14}, {0xA000, lo}, {0x8000, 15}, {0xA000, hi}, {0x8000, 13}, {0xA000, control}};
  };
  const int window = static_cast<int>(Sunsoft4::kExternalWindow);
  short_way_kit::check_span_rows(
      {
          {"fme7 stopped", 69, 0, fme7(0, 5, 0x01), 0, kNever},
          {"fme7 counting without its IRQ", 69, 0, fme7(0, 5, 0x80), 0, kNever},
          {"fme7 at 0", 69, 0, fme7(0, 0, 0x81), 0, 0},
          {"fme7 at $100", 69, 0, fme7(1, 0, 0x81), 0, 0x100},
          {"fme7 at $FFFF", 69, 0, fme7(0xFF, 0xFF, 0x81), 0, 0xFFFF},
          {"fme7 raised, running on", 69, 0, fme7(0, 0, 0x81), 1, kNever},
          {"sunsoft3 stopped", 67, 0, {{0xC800, 0}, {0xC800, 5}}, 0, kNever},
          {"sunsoft3 at 0", 67, 0, {{0xD800, 0x10}}, 0, 0},
          {"sunsoft3 at $1001", 67, 0, {{0xC800, 0x10}, {0xC800, 0x01}, {0xD800, 0x10}}, 0, 0x1001},
          {"sunsoft3 at $FFFF", 67, 0, {{0xC800, 0xFF}, {0xC800, 0xFF}, {0xD800, 0x10}}, 0, 0xFFFF},
          {"sunsoft3 raised, stopped", 67, 0, {{0xD800, 0x10}}, 1, kNever},
          {"sunsoft4 timer started", 68, 1, {{0x6000, 0}}, 0, kNever},
          {"sunsoft4 timer at 1", 68, 1, {{0x6000, 0}}, window - 1, kNever},
          {"sunsoft4 timer run out", 68, 1, {{0x6000, 0}}, window, kNever},
      },
      [](std::uint16_t mapper, std::uint8_t sub) { return make(mapper, sub); });
}

// The windows the short way may read straight from memory: the FME-7's
// $6000 bank while it is ROM or enabled RAM, the Sunsoft-4's PRG-RAM while
// enabled and its banks but the external ROM's, which answers only while
// the timer runs.
TEST(SunsoftBoards, DirectReadWindows) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub;
    std::uint64_t prg_kib;
    std::uint64_t prg_ram;
    kit::Writes writes;
    unsigned windows;  // bit k: $6000 + k * $2000
  };
  const Row rows[] = {
      {"fme7 ROM at $6000", 69, 0, 256, 8192, {{0x8000, 8}, {0xA000, 0x07}}, 0b11111},
      {"fme7 ROM at $6000, PRG of 24 KiB", 69, 0, 24, 8192, {{0x8000, 8}, {0xA000, 0x02}}, 0b11111},
      {"fme7 RAM selected, not enabled", 69, 0, 256, 8192, {{0x8000, 8}, {0xA000, 0x40}}, 0b11110},
      {"fme7 RAM enabled", 69, 0, 256, 8192, {{0x8000, 8}, {0xA000, 0xC0}, {0x6010, 0x99}}, 0b11111},
      {"fme7 RAM enabled, none there", 69, 0, 256, 0, {{0x8000, 8}, {0xA000, 0xC0}}, 0b11110},
      {"sunsoft4", 68, 0, 256, 8192, {{0xF000, 0x03}}, 0b11110},
      {"sunsoft4 PRG-RAM enabled", 68, 0, 256, 8192, {{0xF000, 0x13}, {0x6010, 0x99}}, 0b11111},
      {"sunsoft4 internal ROM", 68, 1, 256, 8192, {{0xF000, 0x0A}}, 0b11110},
      {"sunsoft4 external ROM", 68, 1, 256, 8192, {{0xF000, 0x02}, {0x6000, 0}}, 0b11000},
  };
  for (const Row& r : rows) {
    BoardPtr b = make(r.mapper, r.sub, r.prg_kib, 256, r.prg_ram);
    write(*b, r.writes);
    EXPECT_EQ(short_way_kit::offered_windows(*b), r.windows) << r.name;
  }
}

TEST(Sunsoft2, Mapper89LatchWithBusConflicts) {
  BoardPtr b = make(89, 0, 128, 128);
  EXPECT_EQ(prg(*b), (A4{0, 1, 14, 15}));
  EXPECT_EQ(pages(*b), (A4{0, 0, 0, 0}));
  // $8002 holds $EE: $88 survives, CHR bank 8, page 1.
  write(*b, {{0x8002, 0x88}});
  EXPECT_EQ(chr(*b), (A8{64, 65, 66, 67, 68, 69, 70, 71}));
  EXPECT_EQ(pages(*b), (A4{1, 1, 1, 1}));
  write(*b, {{0x8002, 0x26}});
  EXPECT_EQ(prg(*b), (A4{4, 5, 14, 15}));
  EXPECT_EQ(chr(*b), (A8{48, 49, 50, 51, 52, 53, 54, 55}));
  EXPECT_EQ(pages(*b), (A4{0, 0, 0, 0}));
  // At $C000 the ROM byte is 14 ($0E): $FF becomes $0E.
  write(*b, {{0xC000, 0xFF}});
  EXPECT_EQ(prg(*b), (A4{0, 1, 14, 15}));
  EXPECT_EQ(chr(*b), (A8{48, 49, 50, 51, 52, 53, 54, 55}));
  EXPECT_EQ(pages(*b), (A4{1, 1, 1, 1}));
}

TEST(Sunsoft2, Mapper93ChrEnable) {
  BoardPtr b = kit::board([] {
    Cartridge c = kit::cart(93, 0, 128, 0);
    c.chr.clear();
    c.info.mirroring = 'V';
    return c;
  }());
  EXPECT_EQ(pages(*b), (A4{0, 1, 0, 1}));
  b->ppu_write(0x0010, 0x5A, 0);
  EXPECT_EQ(*b->ppu_read(0x0010, 0), 0x5A);
  write(*b, {{0x8002, 0x20}});
  EXPECT_EQ(prg(*b), (A4{4, 5, 14, 15}));
  EXPECT_FALSE(b->ppu_read(0x0010, 0));
  b->ppu_write(0x0010, 0x11, 0);
  EXPECT_EQ(pages(*b), (A4{0, 1, 0, 1}));
  // $A000 holds bank number 5: $25 becomes $05, PRG bank 0 with CHR on.
  write(*b, {{0xA000, 0x25}});
  EXPECT_EQ(prg(*b), (A4{0, 1, 14, 15}));
  EXPECT_EQ(*b->ppu_read(0x0010, 0), 0x5A);
}

TEST(Sunsoft184, ChrBanksFrom6000) {
  BoardPtr b = make(184, 0, 32, 32);
  EXPECT_EQ(prg(*b), (A4{0, 1, 2, 3}));
  EXPECT_EQ(chr(*b), (A8{0, 1, 2, 3, 16, 17, 18, 19}));
  write(*b, {{0x6000, 0x35}});
  EXPECT_EQ(chr(*b), (A8{20, 21, 22, 23, 28, 29, 30, 31}));
  write(*b, {{0x8000, 0x00}, {0x5FFF, 0x00}});
  EXPECT_EQ(chr(*b), (A8{20, 21, 22, 23, 28, 29, 30, 31}));
  EXPECT_EQ(cpu(*b, 0x6000), -1);
}

TEST(SunsoftBoards, EmptyPrgDoesNotStop) {
  for (std::uint16_t m : sunsoft::kMappers) {
    BoardPtr b = make(m, m == 68 ? 1 : 0, 0, 8);
    kit::Traffic(1, {.as_the_console = false}).run(*b, 300);
  }
}
