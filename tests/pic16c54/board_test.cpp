// The mapper-355 board: its fixed banks, the address lines it puts on the
// microcontroller's pins, the four-cycle clock, the IRQ line, and extra ROMs
// of every length.

#include <gtest/gtest.h>

#include <random>

#include "cartridge/pic16c54.hpp"
#include "fixture.hpp"

using namespace tessaron;
using namespace picasm;
using kit::as;

TEST(Block355, FactoryAndCapabilities) {
  BoardPtr b = fix355::board(rom(fix355::watcher()));
  Block355& m = as<Block355>(b);
  EXPECT_TRUE(b->snoops_reads());
  EXPECT_TRUE(b->wants_cpu_clock());
  EXPECT_FALSE(b->wants_read_values());
  EXPECT_FALSE(b->wants_ppu_addresses());
  EXPECT_FALSE(b->has_expansion_audio());
  EXPECT_EQ(b->audio_sample(), 0.0);
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(m.pic.program, fix355::watcher());
  EXPECT_EQ(b->banked(), &m.b);

  // Any other mapper goes back along the chain unchanged.
  Cartridge other = fix355::cart({1, 2, 3});
  other.info.mapper = 4;
  FactoryResult back = pic16c54::make_board(4, other.clone(), 12);
  ASSERT_TRUE(std::holds_alternative<Cartridge>(back));
  EXPECT_EQ(std::get<Cartridge>(back), other);
}

TEST(Block355, FixedBanksThatNothingChanges) {
  struct Case {
    std::uint64_t prg_kib, chr_kib;
    std::array<int, 4> prg;
    std::array<int, 8> chr;
  };
  const Case rows[] = {
      {32, 8, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {16, 4, {0, 1, 0, 1}, {0, 1, 2, 3, 0, 1, 2, 3}},
      {64, 16, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  std::mt19937 rng(5);
  for (const Case& c : rows) {
    SCOPED_TRACE(c.prg_kib);
    BoardPtr b = fix355::board(rom(fix355::random_program(1)), c.prg_kib, c.chr_kib);
    const int ram = kit::cpu(*b, 0x6000);
    for (int i = 0; i < 2000; ++i) {
      b->cpu_write(static_cast<std::uint16_t>(rng()), static_cast<std::uint8_t>(rng()), 0);
      kit::clock(*b, 3);
    }
    b->cpu_write(0x6000, 0x5A, 0);
    EXPECT_EQ(kit::prg(*b), c.prg);
    EXPECT_EQ(kit::chr(*b), c.chr);
    EXPECT_EQ(kit::cpu(*b, 0x6000), ram);  // no PRG-RAM write
    EXPECT_EQ(kit::pages(*b), (std::array<int, 4>{0, 0, 1, 1}));
  }
}

TEST(Block355, AddressLinesOnThePins) {
  struct Pins {
    unsigned bit;
    std::uint32_t a, b;
  };
  const Pins rows[] = {
      {0, 1, 0},     {1, 1, 0},     {2, 1, 0},     {3, 1, 0},     {4, 9, 0},     {5, 5, 0},
      {6, 3, 0},     {7, 1, 0x02},  {8, 1, 0x20},  {9, 1, 0x10},  {10, 1, 0x04}, {11, 1, 0x08},
      {12, 1, 0x01}, {13, 1, 0x40}, {14, 1, 0x80}, {15, 1, 0},
  };
  BoardPtr b = fix355::board({});
  Block355& m = as<Block355>(b);
  for (const Pins& p : rows) {
    SCOPED_TRACE(p.bit);
    const auto addr = static_cast<std::uint16_t>(1u << p.bit);
    // Reads below $4020 and writes latch the address as well.
    if (p.bit % 2) {
      (void)b->cpu_read(addr, 0);
    } else {
      b->cpu_write(addr, 0, 0);
    }
    EXPECT_EQ(m.address, addr);
    kit::clock(*b, 4);
    EXPECT_EQ(m.pic.input_a, p.a);
    EXPECT_EQ(m.pic.input_b, p.b);
  }
  // The pins follow the last access before the instruction cycle.
  (void)b->cpu_read(0x7FFF, 0);
  kit::clock(*b, 3);
  b->cpu_write(0x0000, 0, 0);
  kit::clock(*b, 1);
  EXPECT_EQ(m.pic.input_a, 1u);
  EXPECT_EQ(m.pic.input_b, 0u);
}

TEST(Block355, OneInstructionCycleEveryFourthCpuCycle) {
  // The IRQ pin as an output driven low, high, low, then an input.
  BoardPtr b = fix355::board(
      rom(program({{0, {movlw(0x0E), tris(5), bsf(PORTA, 0), bcf(PORTA, 0), movlw(0x0F), tris(5), sleep()}}})));
  Block355& m = as<Block355>(b);
  std::vector<int> asserted;
  for (int cycle = 1; cycle <= 48; ++cycle) {
    b->cpu_clock(0);
    // Nothing runs before the fourth cycle, which runs the reset vector's GOTO.
    if (cycle <= 4) {
      EXPECT_EQ(m.pic.pc, cycle < 4 ? 0x1FFu : 0u);
    }
    if (b->irq()) asserted.push_back(cycle);
  }
  // Cycles 4 and 8: the GOTO; 12 MOVLW; 16 TRIS (asserted); 20 BSF
  // (released); 24 BCF (asserted); 28 MOVLW; 32 TRIS (released).
  std::vector<int> expected;
  for (int c = 16; c < 20; ++c) expected.push_back(c);
  for (int c = 24; c < 32; ++c) expected.push_back(c);
  EXPECT_EQ(asserted, expected);
}

TEST(Block355, WatchesTheBusAndRaisesTheIrq) {
  BoardPtr b = fix355::board(rom(fix355::watcher()));
  auto cycles = [&](std::uint16_t addr, int n) {
    int high = 0;
    for (int i = 0; i < n; ++i) {
      (void)b->cpu_read(addr, 0);
      b->cpu_clock(0);
      high += b->irq();
    }
    return high;
  };
  EXPECT_EQ(cycles(0x3FFF, 400), 0);  // A14 low: the program waits
  EXPECT_GT(cycles(0xC000, 40), 0);
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(cycles(0xC000, 400), 400);  // held while A14 stays high
  cycles(0x0002, 40);
  EXPECT_FALSE(b->irq());
  // A console reset changes nothing: the program goes on where it was.
  const Bytes before = b->save_state();
  b->reset(0);
  EXPECT_EQ(b->save_state(), before);
  EXPECT_GT(cycles(0x4000, 40), 0);
}

TEST(Block355, ExtraRomsOfAnyLength) {
  std::mt19937 rng(9);
  for (std::size_t n : {0u, 1u, 3u, 511u, 1023u, 1024u, 1025u, 4096u}) {
    SCOPED_TRACE(n);
    Bytes extra(n);
    for (auto& x : extra) x = static_cast<std::uint8_t>(rng());
    BoardPtr b = fix355::board(extra);
    Block355& m = as<Block355>(b);
    EXPECT_EQ(m.pic.program.size(), (std::min<std::size_t>(n, 1024) + 1) / 2);
    EXPECT_EQ(m.pic.program, Pic16c54::load_program(extra));
    for (int i = 0; i < 20000; ++i) {
      (void)b->cpu_read(static_cast<std::uint16_t>(rng()), 0);
      b->cpu_clock(0);
      EXPECT_LE(m.pic.pc, 0x1FFu);
    }
    EXPECT_TRUE(m.validate());
  }
  // Without a program the fetches read blank words, which never touch the
  // port directions: the IRQ stays released.
  BoardPtr b = fix355::board({});
  for (int i = 0; i < 4000; ++i) b->cpu_clock(0);
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(as<Block355>(b).pic.tris_a, 0x0Fu);
}
