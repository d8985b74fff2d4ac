// The three-chip board of mappers 14 and 116: which chip decodes, chips
// keeping their own registers and memories, the MMC1 reset on entering its
// mode, the extra CHR bit and the MMC3's IRQ.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/chinese.hpp"

using namespace tessaron;
using namespace kit;
using Huang = chinese::Huang116;

namespace {

// Five serial writes of the 5-bit value `v` to the MMC1 register at `addr`.
Writes mmc1_load(std::uint16_t addr, std::uint8_t v) {
  Writes w;
  for (int i = 0; i < 5; ++i) w.push_back({addr, static_cast<std::uint8_t>((v >> i) & 1)});
  return w;
}

Writes operator+(Writes a, const Writes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(Huang116, ChipAtPowerOn) {
  BoardPtr m116 = make(116);
  EXPECT_EQ(as<Huang>(m116).active(), Huang::Chip::Mmc3);
  EXPECT_EQ(prg(*m116), (Prg{0, 0, 30, 31}));
  EXPECT_EQ(chr(*m116), (Chr{0, 1, 0, 1, 0, 0, 0, 0}));
  BoardPtr m14 = make(14);
  EXPECT_EQ(as<Huang>(m14).active(), Huang::Chip::Vrc2);
  EXPECT_EQ(prg(*m14), (Prg{0, 0, 30, 31}));
  EXPECT_EQ(chr(*m14), (Chr{127, 127, 127, 127, 127, 127, 127, 127}));
  EXPECT_EQ(m14->banked()->cartridge.info.mapper, 14);
  EXPECT_EQ(as<Huang>(m14).vrc2.b.cartridge.info.mapper, 23);
}

TEST(Huang116, SupervisorChoosesTheChip) {
  const std::pair<std::uint8_t, Huang::Chip> rows[] = {
      {0, Huang::Chip::Vrc2}, {1, Huang::Chip::Mmc3}, {2, Huang::Chip::Mmc1}, {0xFF, Huang::Chip::Mmc1}};
  for (auto [v, chip] : rows) {
    BoardPtr b = make(116);
    write(*b, {{0x5F00, v}});  // address & $E100 = $4100
    EXPECT_EQ(as<Huang>(b).active(), chip) << int{v};
  }
  BoardPtr b = make(116);
  write(*b, {{0x4000, 0}, {0x4200, 0}});  // not the register: the MMC3 ignores them
  EXPECT_EQ(as<Huang>(b).supervisor, 1);
}

TEST(Huang116, ChipsKeepTheirRegisters) {
  BoardPtr b = make(116);
  write(*b, {{0x8000, 6}, {0x8001, 9}});  // MMC3 R6
  EXPECT_EQ(prg(*b)[0], 9);
  write(*b, {{0x4100, 0}, {0x8000, 4}, {0xB000, 3}});  // VRC2 PRG 0 and CHR 0 low nibble
  EXPECT_EQ(prg(*b)[0], 4);
  EXPECT_EQ(chr(*b)[0], 0xF3 % 128);
  write(*b, {{0x4100, 1}});
  EXPECT_EQ(prg(*b)[0], 9);
  write(*b, {{0x4100, 0}});
  EXPECT_EQ(prg(*b)[0], 4);
}

TEST(Huang116, EnteringMmc1ModeResetsItsSerialPort) {
  struct Row {
    const char* name;
    std::uint8_t sub;
    Writes writes;
    int bank;  // the 8 KiB bank at $8000 afterwards
  };
  const Writes two_bits = {{0xE000, 1}, {0xE000, 0}};
  const Writes three_bits = {{0xE000, 1}, {0xE000, 0}, {0xE000, 0}};
  const Row rows[] = {
      {"full load", 0, Writes{{0x4100, 2}} + mmc1_load(0xE000, 5), 10},
      // 2 + 3 bits with a mode write between that keeps bit 1 set: loaded.
      {"staying in the mode", 0, Writes{{0x4100, 2}} + two_bits + Writes{{0x4100, 3}} + three_bits, 10},
      // Leaving and entering again resets: 3 bits are not a load.
      {"entering again", 0, Writes{{0x4100, 2}} + two_bits + Writes{{0x4100, 1}, {0x4100, 2}} + three_bits, 0},
      {"submapper 1 does not reset", 1,
       Writes{{0x4100, 2}} + two_bits + Writes{{0x4100, 1}, {0x4100, 2}} + three_bits, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BoardPtr b = make(116, row.sub);
    write(*b, row.writes);
    EXPECT_EQ(prg(*b)[0], row.bank);
  }
}

TEST(Huang116, Sl1632ModeWriteReachesTheNewChip) {
  // $A131 with bit 1 set selects the MMC3 and is its $A001 (RAM control):
  // bit 7 clear disables the PRG-RAM.
  BoardPtr b = make(14);
  write(*b, {{0xA131, 0x02}});
  EXPECT_EQ(as<Huang>(b).active(), Huang::Chip::Mmc3);
  EXPECT_EQ(cpu(*b, 0x6000), -1);
  write(*b, {{0xA131, 0x82}});
  EXPECT_EQ(cpu(*b, 0x6000), 0);
  // With bit 1 clear it selects the VRC2 and is its PRG register 1.
  write(*b, {{0xA131, 0x05}});
  EXPECT_EQ(as<Huang>(b).active(), Huang::Chip::Vrc2);
  EXPECT_EQ(prg(*b)[1], 5);
  // $4100 is nothing on this wiring.
  write(*b, {{0x4100, 0x02}});
  EXPECT_EQ(as<Huang>(b).active(), Huang::Chip::Vrc2);
}

TEST(Huang116, ChrRamIsPerChip) {
  BoardPtr b = make(116, 0, 256, 0);
  b->ppu_write(0x0000, 0x5A, 0);
  EXPECT_EQ(ppu(*b, 0x0000), 0x5A);
  write(*b, {{0x4100, 2}});
  EXPECT_EQ(ppu(*b, 0x0000), 0);
  write(*b, {{0x4100, 1}});
  EXPECT_EQ(ppu(*b, 0x0000), 0x5A);
}

TEST(Huang116, ExtraChrBit) {
  BoardPtr b = make(116, 0, 256, 512);
  write(*b, {{0x4100, 5}});
  EXPECT_EQ(chr(*b), (Chr{256, 257, 256, 257, 256, 256, 256, 256}));
  // Wrapping modulo a smaller CHR.
  BoardPtr s = make(116, 0, 256, 128);
  write(*s, {{0x4100, 5}});
  EXPECT_EQ(chr(*s), (Chr{0, 1, 0, 1, 0, 0, 0, 0}));
  // SL1632: bits 3, 5 and 7 for $0000-$0FFF, $1000-$17FF, $1800-$1FFF.
  BoardPtr w = make(14, 0, 256, 512);
  write(*w, {{0xA131, 0x02 | 0x20}});
  EXPECT_EQ(chr(*w), (Chr{0, 1, 0, 1, 256, 256, 0, 0}));
  write(*w, {{0xA131, 0x02 | 0x88}});
  EXPECT_EQ(chr(*w), (Chr{256, 257, 256, 257, 0, 0, 256, 256}));
}

TEST(Huang116, Mmc3IrqWhileTheMmc3Decodes) {
  BoardPtr b = make(116);
  write(*b, {{0xC000, 1}, {0xC001, 0}, {0xE001, 0}});
  Time t = 0;
  auto pulse = [&] {
    b->ppu_address(0x0000, t);
    t += 12 * 10;
    b->ppu_address(0x1000, t);
    t += 12 * 10;
  };
  pulse();
  EXPECT_FALSE(b->irq());
  pulse();
  EXPECT_TRUE(b->irq());
  write(*b, {{0xE000, 0}});
  EXPECT_FALSE(b->irq());
  // Under the VRC2 the A12 watcher does not run.
  write(*b, {{0x4100, 0}});
  write(*b, {{0x4100, 1}, {0xE001, 0}, {0x4100, 0}});
  pulse();
  pulse();
  EXPECT_FALSE(b->irq());
  EXPECT_FALSE(as<Huang>(b).mmc3.irq);
  // The line is the MMC3's flag, with no CPU cycle between.
  as<Huang>(b).mmc3.irq = true;
  EXPECT_TRUE(b->irq());
}

// What the game writes to its work RAM through the MMC3 is what the battery
// keeps, and a battery image loaded before power-on is what it reads back.
TEST(Huang116, BatteryCarriesTheMmc3WorkRam) {
  Cartridge c = kit::cart(116, 0, 256, 128, 8192);
  c.info.battery = true;
  BoardPtr b = kit::board(c);
  write(*b, {{0xA001, 0x80}, {0x6123, 0x5A}});  // RAM enabled, one byte written
  const auto data = b->battery_data();
  ASSERT_TRUE(data.has_value());
  ASSERT_EQ(data->size(), 8192u);
  EXPECT_EQ((*data)[0x123], 0x5A);

  BoardPtr fresh = kit::board(std::move(c));
  std::vector<std::uint8_t> saved(data->begin(), data->end());
  ASSERT_TRUE(fresh->load_battery(saved));
  write(*fresh, {{0xA001, 0x80}});
  EXPECT_EQ(cpu(*fresh, 0x6123), 0x5A);
}
