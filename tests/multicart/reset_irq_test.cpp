// The multicarts that change game on a console reset, and those that raise
// interrupts: the SB-5013 ASIC's counter in both sources, its outer banks
// and ROM at $6000, and the A12-fall interrupt of mapper 471.

#include <gtest/gtest.h>

#include "cartridge/mmc1.hpp"
#include "cartridge/multicart_irq.hpp"
#include "cartridge/multicart_reset.hpp"
#include "fixture.hpp"

using namespace tessaron;
using namespace tessaron::multicart;
using namespace mcfix;
using kit::as;
using kit::chr;
using kit::clock;
using kit::cpu;
using kit::pages;
using kit::prg;
using kit::write;

namespace {

// The five serial writes that load one MMC1 register.
kit::Writes mmc1_load(std::uint16_t addr, std::uint8_t value) {
  kit::Writes w;
  for (int i = 0; i < 5; ++i) w.push_back({addr, static_cast<std::uint8_t>((value >> i) & 1)});
  return w;
}

// A fall and a rise of PPU A12, the rise at `t`.
void a12_rise(Board& b, Time t) {
  b.ppu_address(0x0000, t - 120);
  b.ppu_address(0x1000, t);
}

}  // namespace

TEST(ResetMulticart, Mapper60CyclesThroughFourGames) {
  BoardPtr b = make(60, 0, 64, 32);
  for (int game : {1, 2, 3, 0, 1}) {
    b->reset(0);
    EXPECT_EQ(prg(*b), prg16m(game));
    EXPECT_EQ(chr(*b), chr8(game));
  }
  EXPECT_EQ(as<ResetMulticart60>(b).game, 1u);
  write(*b, {{0x8000, 3}, {0x6000, 0x5A}});
  EXPECT_EQ(prg(*b), prg16m(1));
  EXPECT_EQ(cpu(*b, 0x6000), 0x5A);  // PRG-RAM as usual
}

TEST(ResetMulticart, Mapper374KeepsEachGameInItsSlice) {
  // 128 KiB: one game only.
  BoardPtr small = make(374, 0, 128, 128);
  const auto first = prg(*small);
  for (int i = 0; i < 3; ++i) small->reset(0);
  EXPECT_EQ(prg(*small), first);
  EXPECT_FALSE(small->wants_cpu_clock());

  // 512 KiB: four games, the fourth reset back at the first.
  BoardPtr b = make(374, 0, 512, 512);
  b->reset(0);
  b->reset(0);
  write(*b, mmc1_load(0xE000, 9));  // PRG bank 9 in 16 KiB mode
  EXPECT_EQ(prg(*b)[0], 2 * 16 + 2);  // game 2, 16 KiB bank 9 mod 8
  EXPECT_EQ(prg(*b)[1], 2 * 16 + 3);
  write(*b, mmc1_load(0xA000, 5));  // 8 KiB mode: CHR bank 5 >> 1 inside game 2
  EXPECT_EQ(chr(*b)[0], 2 * 128 + 4 * 4);
  b->reset(0);
  b->reset(0);
  EXPECT_EQ(prg(*b)[0], 2);
  EXPECT_FALSE(b->irq());
}

TEST(Sb5013, CpuCycleCounter) {
  BoardPtr b = make(359, 0, 512, 256);
  Sb5013& s = as<Sb5013>(b);
  ASSERT_TRUE(b->wants_cpu_clock());
  write(*b, {{0xC002, 0x01}, {0xC000, 0x01}, {0xC001, 0x00}});
  EXPECT_EQ(s.counter, 1u);
  clock(*b, 1);
  EXPECT_TRUE(b->irq());
  clock(*b, 10);
  EXPECT_EQ(s.counter, 0u);  // no reload
  EXPECT_TRUE(b->irq());
  write(*b, {{0xC003, 0x00}});
  EXPECT_FALSE(b->irq());
  // The two bytes load a 16-bit count; a disabled counter holds.
  write(*b, {{0xC000, 0x34}, {0xC001, 0x12}});
  EXPECT_EQ(s.counter, 0x1234u);
  clock(*b, 5);
  EXPECT_EQ(s.counter, 0x1234u);
  write(*b, {{0xC003, 0x01}});
  clock(*b, 0x1233);
  EXPECT_FALSE(b->irq());
  clock(*b, 1);
  EXPECT_TRUE(b->irq());

  // Automatic mode: the low byte disables and acknowledges, the high byte
  // enables, and $C003 does nothing.
  BoardPtr a = make(359, 0, 512, 256);
  write(*a, {{0xC002, 0x05}, {0xC000, 0x02}});
  EXPECT_FALSE(as<Sb5013>(a).m.irq_enabled);
  write(*a, {{0xC001, 0x00}});
  EXPECT_TRUE(as<Sb5013>(a).m.irq_enabled);
  clock(*a, 2);
  EXPECT_TRUE(a->irq());
  write(*a, {{0xC003, 0x00}});
  EXPECT_TRUE(a->irq());
  write(*a, {{0xC000, 0x00}});
  EXPECT_FALSE(a->irq());
}

TEST(Sb5013, A12Counter) {
  BoardPtr b = make(359, 0, 512, 256);
  write(*b, {{0xC002, 0x03}, {0xC001, 0x02}, {0xC000, 0x00}});
  clock(*b, 100);  // CPU cycles do not count in this mode
  EXPECT_EQ(as<Sb5013>(b).counter, 0u);
  Time t = 10000;
  a12_rise(*b, t);  // reload to 2
  a12_rise(*b, t += 1200);
  EXPECT_FALSE(b->irq());
  // A rise too soon after the fall is filtered out.
  b->ppu_address(0x0000, t += 1200);
  b->ppu_address(0x1000, t + 12);
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(as<Sb5013>(b).counter, 1u);
  a12_rise(*b, t += 1200);
  EXPECT_TRUE(b->irq());
  write(*b, {{0xC002, 0x02}});
  EXPECT_FALSE(b->irq());

  // With the CPU source the PPU is not watched.
  BoardPtr cpu_mode = make(359, 0, 512, 256);
  write(*cpu_mode, {{0xC002, 0x01}, {0xC001, 0x02}});
  for (int i = 0; i < 4; ++i) a12_rise(*cpu_mode, 10000 + 1200 * i);
  EXPECT_EQ(as<Sb5013>(cpu_mode).counter, 0x200u);
}

TEST(Sb5013, BanksAndRom6000) {
  BoardPtr b = make(359, 0, 512, 256);
  EXPECT_EQ(prg(*b), (Prg{0, 0, 0, 63 % 64}));
  // Mask 0x2F: bit 4 from the outer bank, bit 5 from the register.
  write(*b, {{0x9000, 0x08}, {0x9001, 0x02}, {0x8000, 0x25}});
  EXPECT_EQ(prg(*b)[0], 0x35);
  EXPECT_EQ(prg(*b)[3], 0x3F);
  write(*b, {{0x9000, 0x10}});
  EXPECT_EQ(prg(*b)[0], 0x25);
  EXPECT_EQ(prg(*b)[3], 0x2F);
  // $6000-$7FFF is ROM: register 3 chooses it, writes change nothing.
  write(*b, {{0x9001, 0x00}, {0x8003, 0x05}, {0x6000, 0x77}});
  EXPECT_EQ(cpu(*b, 0x6000), 5);
  EXPECT_EQ(cpu(*b, 0x5000), -1);
  // 1 KiB CHR windows inside a 128 KiB outer bank, or 256 KiB wide.
  write(*b, {{0xA000, 0x85}, {0xB003, 0x07}, {0x9003, 0x01}});
  EXPECT_EQ(chr(*b)[0], 128 + 5);
  EXPECT_EQ(chr(*b)[7], 128 + 7);
  write(*b, {{0x9001, 0x40}, {0x9003, 0x00}});
  EXPECT_EQ(chr(*b)[0], 0x85);
  // Mirroring by value.
  const std::pair<std::uint8_t, Pages> mirrors[] = {{0, kVertical}, {1, kHorizontal}, {2, kOne0}, {3, kOne1}};
  for (const auto& [v, p] : mirrors) {
    write(*b, {{0x9002, v}});
    EXPECT_EQ(pages(*b), p);
  }

  // Mapper 540: four 2 KiB windows from registers 0, 1, 6 and 7.
  BoardPtr w = make(540, 0, 512, 256);
  write(*w, {{0xA000, 3}, {0xA001, 4}, {0xB002, 5}, {0xB003, 6}});
  EXPECT_EQ(chr(*w), (Chr{6, 7, 8, 9, 10, 11, 12, 13}));
  // CHR-RAM stays on its one 8 KiB bank.
  BoardPtr ram = make(359, 0, 512, 0);
  write(*ram, {{0xA000, 3}});
  EXPECT_EQ(ram->banked()->chr_offsets[0], 0u);
  EXPECT_EQ(ram->banked()->chr_offsets[7], 7u * 1024);
}

TEST(ImpactSoft471, EveryA12FallInterrupts) {
  BoardPtr b = make(471, 0, 64, 16);
  ASSERT_TRUE(b->wants_ppu_addresses());
  b->ppu_address(0x1000, 0);
  EXPECT_FALSE(b->irq());
  b->ppu_address(0x0FFF, 1);  // however short the high time
  EXPECT_TRUE(b->irq());
  b->ppu_address(0x0000, 2);
  EXPECT_TRUE(b->irq());
  write(*b, {{0x6000, 1}});
  EXPECT_TRUE(b->irq());  // below $8000 nothing happens
  write(*b, {{0x8001, 0}});
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(prg(*b), prg32(1));
  b->ppu_address(0x1000, 3);
  b->ppu_address(0x2000, 4);
  EXPECT_TRUE(b->irq());
}
