#include "cartridge/discrete.hpp"

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using kit::chr;
using kit::cpu;
using kit::ppu;
using kit::prg;

namespace {

// A bank-numbered board whose last byte in every 8 KiB bank is 0xFF, so a
// write to $9FFF/$BFFF/$DFFF/$FFFF passes a bus conflict unchanged.
BoardPtr make(std::uint16_t mapper, std::uint64_t prg_kib, std::uint64_t chr_kib, std::uint8_t sub = 0,
              std::uint64_t prg_ram = 0) {
  Cartridge c = kit::cart(mapper, sub, prg_kib, chr_kib, prg_ram, kit::kOwnNumber);
  for (std::size_t i = 0x1FFF; i < c.prg.size(); i += 0x2000) c.prg[i] = 0xFF;
  return kit::board(std::move(c));
}

using P = kit::Prg;
using C = kit::Chr;

}  // namespace

TEST(Discrete, UxRomFamily) {
  auto ux = make(2, 256, 0);
  EXPECT_EQ(prg(*ux), (P{0, 1, 30, 31}));  // last 16 KiB at $C000
  ux->cpu_write(0x8000, 3, 0);
  EXPECT_EQ(prg(*ux), (P{6, 7, 30, 31}));
  ux->cpu_write(0xFFFF, 17, 0);  // all 8 bits, wrapping modulo 16 banks
  EXPECT_EQ(prg(*ux), (P{2, 3, 30, 31}));
  EXPECT_EQ(prg(*make(517, 256, 0)), (P{0, 1, 30, 31}));

  // Bus conflicts for submapper 2: the ROM byte at $A000 is 0x03 with bank 1.
  auto conflict = make(2, 128, 0, 2);
  conflict->cpu_write(0xFFFF, 1, 0);
  EXPECT_EQ(cpu(*conflict, 0xA000), 3);
  conflict->cpu_write(0xA000, 0x07, 0);
  EXPECT_EQ(prg(*conflict), (P{6, 7, 14, 15}));

  // Less than 16 KiB of PRG: $C000 mirrors what there is.
  EXPECT_EQ(prg(*make(2, 8, 0)), (P{0, 0, 0, 0}));

  auto un1 = make(94, 128, 0);
  un1->cpu_write(0x9FFF, 0x0C, 0);  // bits 2-4 = 3
  EXPECT_EQ(prg(*un1), (P{6, 7, 14, 15}));
  un1->cpu_write(0x8000, 0x0C, 0);  // always conflicts: ROM byte 6
  EXPECT_EQ(prg(*un1), (P{2, 3, 14, 15}));

  auto u180 = make(180, 128, 0);
  EXPECT_EQ(prg(*u180), (P{0, 1, 0, 1}));
  u180->cpu_write(0x8000, 3, 0);
  EXPECT_EQ(prg(*u180), (P{0, 1, 6, 7}));
}

TEST(Discrete, ChrLatches) {
  auto cn = make(3, 32, 32);
  cn->cpu_write(0x8000, 5, 0);  // 5 mod 4 banks
  EXPECT_EQ(chr(*cn), (C{8, 9, 10, 11, 12, 13, 14, 15}));
  cn->cpu_write(0x6000, 2, 0);  // no PRG-RAM: nothing
  EXPECT_EQ(chr(*cn)[0], 8);

  auto j87 = make(87, 32, 32);
  j87->cpu_write(0x6000, 1, 0);  // bits swapped: bank 2
  EXPECT_EQ(chr(*j87)[0], 16);
  j87->cpu_write(0x7FFF, 2, 0);  // bank 1
  EXPECT_EQ(chr(*j87)[0], 8);
  j87->cpu_write(0x8000, 3, 0);  // ignored
  EXPECT_EQ(chr(*j87)[0], 8);

  auto cp = make(13, 32, 8);
  EXPECT_EQ(cp->banked()->chr.size(), 16384u);
  EXPECT_TRUE(cp->banked()->chr_writable);
  cp->ppu_write(0x1000, 0x11, 0);
  cp->cpu_write(0xFFFF, 2, 0);
  cp->ppu_write(0x1000, 0x22, 0);
  EXPECT_EQ(cp->banked()->chr[0x1000], 0x11);
  EXPECT_EQ(cp->banked()->chr[0x2000], 0x22);
  EXPECT_EQ(ppu(*cp, 0x1000), 0x22);
  cp->ppu_write(0x0000, 0x33, 0);
  EXPECT_EQ(cp->banked()->chr[0], 0x33);  // $0000 keeps the first 4 KiB
}

TEST(Discrete, ThirtyTwoKibLatches) {
  auto bn = make(34, 128, 8);
  bn->cpu_write(0xFFFF, 0xFF, 0);  // 0xFF & ROM 0xFF = 255 mod 4 = 3
  EXPECT_EQ(prg(*bn), (P{12, 13, 14, 15}));
  bn->cpu_write(0x8000, 0xFF, 0);  // ROM byte 12 there: bank 12 mod 4 = 0
  EXPECT_EQ(prg(*bn), (P{0, 1, 2, 3}));

  auto gx = make(66, 128, 32);
  gx->cpu_write(0xBFFF, 0x31, 0);
  EXPECT_EQ(prg(*gx), (P{12, 13, 14, 15}));
  EXPECT_EQ(chr(*gx), (C{8, 9, 10, 11, 12, 13, 14, 15}));

  auto nina = make(34, 64, 16, 1, 8192);
  nina->cpu_write(0x7FFD, 1, 0);
  nina->cpu_write(0x7FFE, 2, 0);
  nina->cpu_write(0x7FFF, 3, 0);
  EXPECT_EQ(prg(*nina), (P{4, 5, 6, 7}));
  EXPECT_EQ(chr(*nina), (C{8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(cpu(*nina, 0x7FFD), 1);  // the register write reached PRG-RAM too
  EXPECT_EQ(cpu(*nina, 0x7FFF), 3);
}

TEST(Discrete, AxRom) {
  auto ax = make(7, 512, 0);
  Banked& b = *ax->banked_mut();
  EXPECT_EQ(b.mirroring, Mirroring::OneScreen0);
  ax->cpu_write(0x8000, 0x10, 0);
  EXPECT_EQ(prg(*ax), (P{0, 1, 2, 3}));
  EXPECT_EQ(b.mirroring, Mirroring::OneScreen1);
  EXPECT_EQ(ax->nametable(0x2000), 1);
  ax->cpu_write(0x9FFF, 0x1F, 0);
  EXPECT_EQ(prg(*ax), (P{60, 61, 62, 63}));
  ax->cpu_write(0x5000, 3, 0);  // no outer bank on mapper 7
  ax->reset(0);
  EXPECT_EQ(prg(*ax), (P{60, 61, 62, 63}));
  EXPECT_EQ(dynamic_cast<AxRom&>(*ax).inner, 0u);

  auto outer = make(470, 1024, 0);
  auto& o = dynamic_cast<AxRom&>(*outer);
  ASSERT_TRUE(o.outer.has_value());
  outer->cpu_write(0x5000, 2, 0);
  outer->cpu_write(0x9FFF, 5, 0);
  EXPECT_EQ(prg(*outer), (P{84, 85, 86, 87}));  // 2 * 256 KiB + 5 * 32 KiB
  outer->cpu_write(0x5FFF, 1, 0);
  EXPECT_EQ(o.banked()->mirroring, Mirroring::OneScreen0);  // unchanged
  EXPECT_EQ(prg(*outer), (P{52, 53, 54, 55}));
  outer->reset(0);
  EXPECT_EQ(prg(*outer), (P{20, 21, 22, 23}));
  EXPECT_EQ(o.outer, 0u);
}

TEST(Discrete, ProtectedCnRom) {
  auto b = make(185, 32, 8, 5);
  auto& p = dynamic_cast<CnRomProtected&>(*b);
  EXPECT_EQ(p.enabling, 1);
  EXPECT_TRUE(p.chr_enabled);
  b->cpu_write(0x9FFF, 0x02, 0);
  EXPECT_FALSE(p.chr_enabled);
  EXPECT_EQ(ppu(*b, 0x0000), 0x01);
  EXPECT_EQ(ppu(*b, 0x1234), 0x35);
  b->cpu_write(0x9FFF, 0x05, 0);  // low bits 1
  EXPECT_EQ(ppu(*b, 0x0400), 1);
  b->cpu_write(0x8000, 0x01, 0);  // ANDed with ROM byte 0: low bits 0
  EXPECT_FALSE(p.chr_enabled);

  auto plain = make(185, 32, 8, 0);
  EXPECT_FALSE(dynamic_cast<CnRomProtected&>(*plain).enabling.has_value());
  plain->cpu_write(0x9FFF, 0x02, 0);
  EXPECT_EQ(ppu(*plain, 0x0400), 1);
}

TEST(Discrete, FujiyaLatch) {
  auto b = make(170, 32, 8, 0, 8192);
  b->cpu_write(0x6502, 0x40, 0);
  auto v = b->cpu_read(0x7001, 0);
  ASSERT_TRUE(v.has_value());
  const std::uint8_t open_bus = 0x12;
  EXPECT_EQ((*v & 0xFF) | (open_bus & (*v >> 8)), 0x92);
  EXPECT_EQ(*b->cpu_read(0x7777, 0), 0x7F80);
  EXPECT_EQ(cpu(*b, 0x6502), 0);  // the latch address never reached PRG-RAM
  b->cpu_write(0x7000, 0x80, 0);
  EXPECT_EQ(*b->cpu_read(0x7001, 0), 0x7F00);
  b->cpu_write(0x6000, 0x99, 0);
  EXPECT_EQ(cpu(*b, 0x6000), 0x99);
  // The short way reads the core's ROM windows, not the PRG-RAM under the
  // latch's read addresses.
  EXPECT_EQ(short_way_kit::offered_windows(*b), 0x1Eu);
}

TEST(Discrete, DefaultsOfTheBoardBase) {
  auto b = make(0, 32, 8);
  EXPECT_FALSE(b->snoops_reads());
  EXPECT_FALSE(b->wants_cpu_clock());
  EXPECT_FALSE(b->wants_read_values());
  EXPECT_FALSE(b->wants_ppu_addresses());
  EXPECT_FALSE(b->has_expansion_audio());
  EXPECT_EQ(b->fds(), nullptr);
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(b->audio_sample(), 0.0);
  EXPECT_NE(b->banked(), nullptr);
  EXPECT_EQ(b->banked(), b->banked_mut());
  b->cpu_write(0x8000, 3, 0);  // NROM ignores ROM writes
  EXPECT_EQ(prg(*b), (P{0, 1, 2, 3}));
  EXPECT_FALSE(b->cpu_read(0x4020, 0).has_value());
  EXPECT_FALSE(b->battery_data().has_value());
}
