// The MMC5 board on its own: PRG and CHR layouts, PRG-RAM protection,
// ExRAM modes, line recognition and the scanline IRQ, the split, the fill
// nametable and the multiplier, on bank-numbered fixtures.

#include <gtest/gtest.h>

#include "fixture.hpp"

using namespace tessaron;
using namespace mmc5fix;

namespace {

// What a CPU window shows: a ROM bank number, RAM bank n (R(n)), or open bus.
constexpr int R(int n) { return 1000 + n; }
constexpr int kOpen = -1;

// Reads a window: ROM shows its bank number; for RAM the test stores the
// bank number in the first byte of each 8 KiB RAM bank beforehand.
int window(Mmc5& b, std::uint16_t addr) {
  const auto& w = b.prg_windows[(addr >> 13) - 3];
  if (!w) return kOpen;
  if (w->first) return cpu(b, addr) | (cpu(b, addr + 1) << 8);
  return R(cpu(b, addr));
}

void number_ram(Mmc5& b) {
  for (std::size_t i = 0; i < b.b.prg_ram.size(); i += 0x2000) b.b.prg_ram[i] = static_cast<std::uint8_t>(i / 0x2000);
}

TEST(Mmc5Board, PowerOn) {
  auto b = board();
  ASSERT_TRUE(b);
  number_ram(*b);
  EXPECT_EQ(window(*b, 0xE000), 127);  // the last bank of 1 MiB
  for (std::uint16_t a : {0x6000, 0x8000, 0xA000, 0xC000}) EXPECT_EQ(window(*b, a), R(0)) << a;
  EXPECT_EQ(cpu(*b, 0x5205), 0x01);
  EXPECT_EQ(cpu(*b, 0x5206), 0xFE);
  EXPECT_TRUE(b->wants_cpu_clock());
  EXPECT_TRUE(b->has_expansion_audio());
  EXPECT_FALSE(b->irq());
}

TEST(Mmc5Board, PrgModes) {
  struct Row {
    std::uint8_t mode;
    std::array<std::uint8_t, 5> regs;  // $5113-$5117
    std::array<int, 5> shown;          // $6000 $8000 $A000 $C000 $E000
  };
  const Row rows[] = {
      {0, {1, 0, 0, 0, 0x87}, {R(1), 4, 5, 6, 7}},
      {0, {0, 0, 0, 0, 0x7F}, {R(0), 124, 125, 126, 127}},
      {1, {2, 0, 0x89, 0, 0x13}, {R(2), 8, 9, 18, 19}},
      {1, {2, 0, 0x05, 0, 0x13}, {R(2), R(4), R(5), 18, 19}},
      {2, {3, 0, 0x8A, 0x95, 0x21}, {R(3), 10, 11, 21, 33}},
      {2, {3, 0, 0x0A, 0x06, 0x21}, {R(3), R(2), R(3), R(6), 33}},
      {3, {7, 0x81, 0x82, 0x83, 0x84}, {R(7), 1, 2, 3, 4}},
      {3, {7, 0x01, 0x02, 0x03, 0x04}, {R(7), R(1), R(2), R(3), 4}},
      {3, {0, 0xC1, 0xFF, 0x85, 0x80}, {R(0), 65, 127, 5, 0}},  // ROM banks wrap modulo 1 MiB
  };
  for (const Row& r : rows) {
    auto b = board();
    number_ram(*b);
    write(*b, {{0x5100, r.mode}});
    for (int i = 0; i < 5; ++i) b->cpu_write(static_cast<std::uint16_t>(0x5113 + i), r.regs[i], 0);
    std::array<int, 5> shown{};
    for (int i = 0; i < 5; ++i) shown[i] = window(*b, static_cast<std::uint16_t>(0x6000 + i * 0x2000));
    EXPECT_EQ(shown, r.shown) << "mode " << int(r.mode);
  }
}

TEST(Mmc5Board, PrgRamSizes) {
  struct Row {
    std::uint64_t ram;
    std::uint8_t bank;
    int shown;  // RAM bank, or kOpen
  };
  const Row rows[] = {
      {65536, 5, R(5)}, {65536, 0x0F, R(7)}, {16384, 3, R(0)}, {16384, 4, R(1)}, {16384, 7, R(1)},
      {32768, 3, R(3)}, {32768, 4, kOpen},   {8192, 1, R(0)},  {8192, 4, kOpen}, {0, 0, kOpen},
  };
  for (const Row& r : rows) {
    auto b = board(cart(1024, 1024, r.ram));
    number_ram(*b);
    write(*b, {{0x5113, r.bank}});
    EXPECT_EQ(window(*b, 0x6000), r.shown) << r.ram << " bank " << int(r.bank);
  }
}

TEST(Mmc5Board, PrgRamProtect) {
  auto b = board();
  write(*b, {{0x6000, 0x42}});
  EXPECT_EQ(cpu(*b, 0x6000), 0);  // power-on protect (1, 2) refuses
  write(*b, {{0x5102, 2}, {0x6000, 0x42}});
  EXPECT_EQ(cpu(*b, 0x6000), 0);
  write(*b, {{0x5103, 1}, {0x6000, 0x42}, {0x8123, 0x43}});
  EXPECT_EQ(cpu(*b, 0x6000), 0x42);
  EXPECT_EQ(b->b.prg_ram[0x123], 0x43);  // $8000 shows RAM bank 0 too
  write(*b, {{0x5103, 0x05}, {0x6000, 0x99}});  // AND 3 keeps 1
  EXPECT_EQ(cpu(*b, 0x6000), 0x99);
  write(*b, {{0xE000, 0x77}});  // ROM ignores writes
  EXPECT_EQ(cpu(*b, 0xE000), 127);
}

TEST(Mmc5Board, ChrModes) {
  struct Row {
    std::uint8_t mode;
    std::uint8_t high;  // $5130 before the register writes
    std::array<int, 8> a, b;
  };
  // Registers $5120-$512B are written with 16 + index.
  const Row rows[] = {
      {0, 0, {184, 185, 186, 187, 188, 189, 190, 191}, {216, 217, 218, 219, 220, 221, 222, 223}},
      {1, 0, {76, 77, 78, 79, 92, 93, 94, 95}, {108, 109, 110, 111, 108, 109, 110, 111}},
      {2, 0, {34, 35, 38, 39, 42, 43, 46, 47}, {50, 51, 54, 55, 50, 51, 54, 55}},
      {2, 1, {546, 547, 550, 551, 554, 555, 558, 559}, {562, 563, 566, 567, 562, 563, 566, 567}},
      {3, 0, {16, 17, 18, 19, 20, 21, 22, 23}, {24, 25, 26, 27, 24, 25, 26, 27}},
      {3, 3, {784, 785, 786, 787, 788, 789, 790, 791}, {792, 793, 794, 795, 792, 793, 794, 795}},
  };
  for (const Row& r : rows) {
    auto b = board(cart(128, 1024));
    write(*b, {{0x5101, r.mode}, {0x5130, r.high}});
    for (int i = 0; i < 12; ++i) b->cpu_write(static_cast<std::uint16_t>(0x5120 + i), static_cast<std::uint8_t>(16 + i), 0);
    std::array<int, 8> a{}, bb{};
    for (int j = 0; j < 8; ++j) {
      a[j] = static_cast<int>(b->chr_a[j] / 1024);
      bb[j] = static_cast<int>(b->chr_b[j] / 1024);
    }
    EXPECT_EQ(a, r.a) << "mode " << int(r.mode) << " high " << int(r.high);
    EXPECT_EQ(bb, r.b) << "mode " << int(r.mode) << " high " << int(r.high);
  }
}

TEST(Mmc5Board, ChrHighIsTakenAtTheWrite) {
  auto b = board(cart(128, 1024));
  write(*b, {{0x5101, 2}, {0x5130, 1}, {0x5121, 3}});
  EXPECT_EQ(b->chr_a[0] / 1024, 512u + 6);
  write(*b, {{0x5130, 0}, {0x5101, 2}});
  EXPECT_EQ(b->chr_a[0] / 1024, 512u + 6);
}

TEST(Mmc5Board, ChrSetsForSprites8x16) {
  auto b = board(cart(128, 256));
  write(*b, {{0x5101, 3}});
  for (int i = 0; i < 12; ++i) b->cpu_write(static_cast<std::uint16_t>(0x5120 + i), static_cast<std::uint8_t>(i), 0);
  // Outside the frame: set B only with 8x16 sprites and a set B register last.
  EXPECT_EQ(chr_bank(*b, 0x0400), 1);
  write(*b, {{0x5127, 7}});
  EXPECT_EQ(chr_bank(*b, 0x0400), 1);
  write(*b, {{0x2000, 0x20}});
  EXPECT_EQ(chr_bank(*b, 0x0400), 1);
  write(*b, {{0x512B, 11}});
  EXPECT_EQ(chr_bank(*b, 0x0400), 9);
  // In frame with rendering on: the background uses set B, sprites set A.
  write(*b, {{0x5127, 7}, {0x2001, 0x18}});
  line(*b);
  ASSERT_TRUE(b->in_frame);
  b->fetch = 10;
  EXPECT_EQ(b->ppu_read(0x0400, 0), 9);
  b->fetch = 130;
  EXPECT_EQ(b->ppu_read(0x0400, 0), 1);
}

TEST(Mmc5Board, ExramModes) {
  struct Row {
    std::uint8_t mode;
    bool in_frame;
    int stored;    // ExRAM byte after writing $5C00 = $5A (from 0x11)
    int readback;  // $5C00 read
  };
  const Row rows[] = {
      {0, false, 0x00, kOpen}, {0, true, 0x5A, kOpen}, {1, false, 0x00, kOpen}, {1, true, 0x5A, kOpen},
      {2, false, 0x5A, 0x5A},  {2, true, 0x5A, 0x5A},  {3, false, 0x11, 0x11},  {3, true, 0x11, 0x11},
  };
  for (const Row& r : rows) {
    auto b = board();
    b->exram[0] = 0x11;
    write(*b, {{0x5104, r.mode}});
    b->in_frame = r.in_frame;
    write(*b, {{0x5C00, 0x5A}});
    EXPECT_EQ(b->exram[0], r.stored) << int(r.mode) << r.in_frame;
    EXPECT_EQ(cpu(*b, 0x5C00), r.readback) << int(r.mode) << r.in_frame;
  }
}

TEST(Mmc5Board, NametableSources) {
  auto b = board();
  write(*b, {{0x5104, 0}, {0x5105, 0b11'10'01'00}, {0x5106, 0x33}, {0x5107, 2}});
  EXPECT_EQ(b->nametable(0x2005), 0);
  EXPECT_EQ(b->nametable(0x2405), 1);
  EXPECT_EQ(b->nametable(0x2805), std::nullopt);
  EXPECT_EQ(b->nametable(0x2C05), std::nullopt);
  b->ppu_write(0x2805, 0x66, 0);
  EXPECT_EQ(b->exram[5], 0x66);
  EXPECT_EQ(b->ppu_read(0x2805, 0), 0x66);
  EXPECT_EQ(b->ppu_read(0x2C05, 0), 0x33);
  EXPECT_EQ(b->ppu_read(0x2FC5, 0), 0xAA);
  write(*b, {{0x5104, 2}});
  b->ppu_write(0x2806, 0x77, 0);  // ExRAM as RAM: the PPU no longer writes it
  EXPECT_EQ(b->exram[6], 0);
  EXPECT_EQ(b->ppu_read(0x2805, 0), 0);
}

TEST(Mmc5Board, ExtendedAttributes) {
  auto b = board(cart(128, 1024));
  write(*b, {{0x5104, 1}, {0x5130, 1}, {0x2001, 0x18}});
  b->exram[0x45] = 0xC7;  // palette 3, 4 KiB bank 7
  line(*b);
  ASSERT_TRUE(b->in_frame);
  b->fetch = 3;
  b->last_read = -1;
  EXPECT_EQ(b->nametable(0x2045), 0);  // the tile byte still comes from CIRAM
  EXPECT_EQ(b->ext_tile, 0xC7);
  EXPECT_EQ(b->nametable(0x23C1), std::nullopt);
  EXPECT_EQ(b->ppu_read(0x23C1, 0), 0xFF);
  // Pattern: chr_high x 256 KiB + 7 x 4 KiB + (a AND $FFF).
  EXPECT_EQ(b->ppu_read(0x1400, 0), static_cast<std::uint8_t>(256 + 28 + 1));
}

TEST(Mmc5Board, LinesAndIrq) {
  auto b = board();
  write(*b, {{0x5203, 2}, {0x5204, 0x80}});
  line(*b);
  EXPECT_TRUE(b->in_frame);
  EXPECT_EQ(b->scanline, 0u);
  line(*b);
  EXPECT_EQ(b->scanline, 1u);
  EXPECT_FALSE(b->irq());
  line(*b);
  EXPECT_EQ(b->scanline, 2u);
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(cpu(*b, 0x5204), 0xC0);
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(cpu(*b, 0x5204), 0x40);
  // Two repeats are not enough to start a line.
  (void)b->nametable(0x2100);
  (void)b->nametable(0x2100);
  (void)b->nametable(0x2101);
  EXPECT_EQ(b->scanline, 2u);
}

TEST(Mmc5Board, TargetZeroNeverInterrupts) {
  auto b = board();
  write(*b, {{0x5204, 0x80}});
  for (int i = 0; i < 300; ++i) line(*b);
  EXPECT_FALSE(b->irq_pending);
}

TEST(Mmc5Board, PcmIrqHoldsTheLine) {
  auto b = board();
  write(*b, {{0x5203, 1}, {0x5204, 0x80}, {0x5010, 0x80}, {0x5011, 0}});
  EXPECT_TRUE(b->irq());
  line(*b);
  line(*b);
  (void)cpu(*b, 0x5204);
  EXPECT_TRUE(b->irq());  // the PCM interrupt still holds it
  EXPECT_EQ(cpu(*b, 0x5010), 0x80);
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(cpu(*b, 0x5010), 0x00);
}

TEST(Mmc5Board, LeavingTheFrame) {
  struct Row {
    const char* what;
    int idle_cycles;
    Writes writes;
    std::uint16_t read;  // 0: none
    bool in_frame;
  };
  const Row rows[] = {
      {"two idle cycles", 2, {}, 0, true},
      {"three idle cycles", 3, {}, 0, false},
      {"rendering off", 0, {{0x2001, 0x00}}, 0, false},
      {"rendering on", 0, {{0x2001, 0x08}}, 0, true},
      {"$2001 mirror", 0, {{0x2009, 0x00}}, 0, true},
      {"OAM DMA", 0, {{0x4014, 0x02}}, 0, false},
      {"NMI vector", 0, {}, 0xFFFA, false},
      {"IRQ vector", 0, {}, 0xFFFE, true},
  };
  for (const Row& r : rows) {
    auto b = board();
    write(*b, {{0x2001, 0x18}});
    line(*b);
    b->cpu_clock(0);  // consumes the reads
    for (int i = 0; i < r.idle_cycles; ++i) b->cpu_clock(0);
    write(*b, r.writes);
    if (r.read) (void)cpu(*b, r.read);
    EXPECT_EQ(b->in_frame, r.in_frame) << r.what;
    if (!r.in_frame) {
      EXPECT_EQ(b->last_read, -1) << r.what;
    }
  }
}

TEST(Mmc5Board, NmiVectorClearsThePendingIrq) {
  auto b = board();
  write(*b, {{0x5203, 1}, {0x5204, 0x80}});
  line(*b);
  line(*b);
  ASSERT_TRUE(b->irq());
  (void)cpu(*b, 0xFFFB);
  EXPECT_FALSE(b->irq());
  EXPECT_FALSE(b->in_frame);
}

// The tile column the split logic assigns to each fetch group, and whether
// it is inside the split for two controls.
TEST(Mmc5Board, SplitColumns) {
  for (std::uint8_t control : {0xC5, 0x85}) {
    auto b = board();
    write(*b, {{0x5104, 0}, {0x5200, control}, {0x5201, 0}, {0x2001, 0x18}});
    line(*b);
    for (std::uint64_t t = 0; t < 43; ++t) {
      if (t >= 32 && t < 40) continue;  // sprite fetches
      const std::uint64_t c = t < 32 ? t + 2 : t - 40;
      b->fetch = 4 * t - 1 + (t == 0 ? 1 : 0);
      b->last_read = 0x2FFF;
      b->matches = 0;
      if (t == 0) {
        b->fetch = 0xFFFFFFFFFFFFFFFFull;  // the next read makes it 0
      }
      (void)b->nametable(0x2001);
      const bool expect = control == 0xC5 ? c >= 5 : c < 5;
      EXPECT_EQ(b->in_split, expect) << std::hex << int(control) << std::dec << " t " << t;
    }
  }
}

TEST(Mmc5Board, SplitFetches) {
  auto b = board(cart(128, 256));
  write(*b, {{0x5104, 0}, {0x5200, 0x88}, {0x5201, 16}, {0x5202, 3}, {0x2001, 0x18}});
  line(*b);
  for (int i = 0; i < 5; ++i) line(*b);  // scanline 5
  b->exram[2 + 32 * 2] = 0x9C;                   // y = 5 + 16 = 21: row 2, column 2
  b->exram[960] = 0b11'00'00'00;  // rows 2-3, columns 2-3 of the first attribute byte: bits 6-7
  b->fetch = 0xFFFFFFFFFFFFFFFFull;
  b->last_read = 0x2FFF;
  b->matches = 0;
  EXPECT_EQ(b->nametable(0x2000), std::nullopt);
  ASSERT_TRUE(b->in_split);
  EXPECT_EQ(b->split_tile, 2u + 64);
  EXPECT_EQ(b->ppu_read(0x2000, 0), 0x9C);
  EXPECT_EQ(b->ppu_read(0x23C0, 0), 0xFF);
  // Pattern bytes from the split bank (4 KiB bank 3 = 1 KiB bank 12).
  EXPECT_EQ(b->ppu_read(0x1000, 0), 12);
}

TEST(Mmc5Board, ChrRamWritesGoThroughSetA) {
  auto b = board(cart(128, 0));
  ASSERT_TRUE(b->b.chr_writable);
  b->ppu_write(0x0010, 0x5E, 0);
  EXPECT_EQ(b->ppu_read(0x0010, 0), 0x5E);
}

}  // namespace
