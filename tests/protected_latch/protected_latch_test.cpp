// The protection-latch boards: the TXC and JV001 chips on the $4100 ports,
// each mapper's wiring of data and output bits, the read-back values and
// the state record.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/protected_latch.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using kit::as;
using kit::chr8;
using kit::Chr;
using kit::chr;
using kit::cpu;
using kit::Pages;
using kit::pages;
using kit::prg32;
using kit::Prg;
using kit::prg;
using kit::write;

namespace {

BoardPtr make(std::uint16_t mapper) { return kit::make(mapper, 0, 128, 128); }

}  // namespace

TEST(ProtectedLatch, TxcIncrementAndInvert) {
  BoardPtr b = make(132);
  auto& c = as<ProtectedLatch>(b).chip.txc;
  write(*b, {{0x4102, 6}, {0x4100, 0}});
  EXPECT_EQ(c.r, 6);
  write(*b, {{0x4103, 1}});
  for (int want : {7, 0, 1, 2, 3}) {
    write(*b, {{0x4100, 0}});
    EXPECT_EQ(c.r, want);
  }
  write(*b, {{0x4103, 0}, {0x4101, 1}, {0x4102, 0x0D}, {0x4100, 0}});
  EXPECT_EQ(c.r, 2);
  EXPECT_EQ(c.s, 1);
  EXPECT_TRUE(c.invert);
}

TEST(ProtectedLatch, Jv001IncrementKeepsTheHighBits) {
  BoardPtr b = make(136);
  auto& c = as<ProtectedLatch>(b).chip.jv;
  write(*b, {{0x4102, 0x2F}, {0x4100, 0}});
  EXPECT_EQ(c.register_, 0x2F);
  write(*b, {{0x4103, 1}, {0x4100, 0}});
  EXPECT_EQ(c.register_, 0x20);
  write(*b, {{0x4103, 0}, {0x4101, 1}, {0x4102, 0x35}, {0x4100, 0}});
  EXPECT_EQ(c.register_, 0x3A);
}

TEST(ProtectedLatch, DataWiring) {
  // Mapper 172 reverses the six data bits, but ports 1 and 3 take bit 5.
  BoardPtr b = make(172);
  auto& c = as<ProtectedLatch>(b).chip.jv;
  EXPECT_TRUE(c.invert);
  write(*b, {{0x4102, 0x01}});
  EXPECT_EQ(c.input, 0x20);
  write(*b, {{0x4101, 0x1F}});
  EXPECT_FALSE(c.invert);
  write(*b, {{0x4101, 0x20}, {0x4103, 0x20}});
  EXPECT_TRUE(c.invert);
  EXPECT_TRUE(c.mode);
  // Mapper 147 shifts them down by two and reads back shifted up.
  BoardPtr d = make(147);
  write(*d, {{0x4102, 0x3C}});
  EXPECT_EQ(as<ProtectedLatch>(d).chip.jv.input, 0x0F);
  write(*d, {{0x4100, 0}});
  EXPECT_EQ(d->cpu_read(0x4100, 0), std::optional<std::uint16_t>(0x033C));
  // Mapper 36 takes bits 4-5.
  BoardPtr e = make(36);
  write(*e, {{0x4102, 0x3F}});
  EXPECT_EQ(as<ProtectedLatch>(e).chip.txc.p, 3);
}

TEST(ProtectedLatch, BanksFromTheOutput) {
  struct Row {
    std::uint16_t mapper;
    kit::Writes ports;  // loads the register
    int prg_bank, chr_bank;
  };
  const Row rows[] = {
      {132, {{0x4102, 5}, {0x4100, 0}}, 1, 1},
      {136, {{0x4102, 0x15}, {0x4100, 0}}, 1, 5},
      {147, {{0x4102, 0x8C}, {0x4100, 0}}, 3, 1},
      {172, {{0x4101, 0}, {0x4102, 0x10}, {0x4100, 0}}, 0, 2},
      {36, {{0x4102, 0x30}, {0x4100, 0}}, 3, 0},
      {173, {{0x4102, 3}, {0x4100, 0}}, 0, 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mapper);
    BoardPtr b = make(r.mapper);
    const int power_on_chr = r.mapper == 173 ? 2 : 0;
    write(*b, r.ports);
    // Only the $8000-$FFFF write moves the banks.
    EXPECT_EQ(prg(*b), prg32(0));
    EXPECT_EQ(chr(*b), chr8(power_on_chr));
    write(*b, {{0xC123, 0}});
    EXPECT_EQ(prg(*b), prg32(r.prg_bank));
    EXPECT_EQ(chr(*b), chr8(r.chr_bank));
  }
  // Mapper 173's CHR follows the invert flag at once.
  BoardPtr b = make(173);
  write(*b, {{0x4102, 3}, {0x4100, 0}, {0x8000, 0}, {0x4101, 1}});
  EXPECT_EQ(chr(*b), chr8(5));
  // Mapper 36's CHR latch sits at A9 = 1 ($4200-$43FF, $5200-...).
  BoardPtr l = make(36);
  write(*l, {{0x4200, 0xFA}});
  EXPECT_EQ(chr(*l), chr8(10));
  write(*l, {{0x4300, 0x03}});
  EXPECT_EQ(chr(*l), chr8(3));
  EXPECT_EQ(as<ProtectedLatch>(l).chip.txc.p, 0);
}

TEST(ProtectedLatch, Mapper172MirroringFollowsInvert) {
  const Pages vertical{0, 1, 0, 1}, horizontal{0, 0, 1, 1};
  BoardPtr b = make(172);
  EXPECT_EQ(pages(*b), horizontal);
  write(*b, {{0x8000, 0}});
  EXPECT_EQ(pages(*b), vertical);
  write(*b, {{0x4101, 0}, {0xFFFF, 0}});
  EXPECT_EQ(pages(*b), horizontal);
}

TEST(ProtectedLatch, PortReads) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    kit::Writes writes;
    std::uint16_t value;
  };
  const Row rows[] = {
      {"36: r = 2", 36, {{0x4102, 0x20}, {0x4100, 0}}, 0xCF20},
      {"132: r + s", 132, {{0x4102, 0x0D}, {0x4100, 0}}, 0xF00D},
      {"132: s XOR invert", 132, {{0x4102, 0x0D}, {0x4100, 0}, {0x4101, 1}}, 0xF005},
      {"173", 173, {{0x4102, 0x06}, {0x4100, 0}, {0x4101, 1}}, 0xF00E},
      {"136: invert flips bits 4-5", 136, {{0x4102, 0x15}, {0x4100, 0}, {0x4101, 1}}, 0xC025},
      {"147", 147, {{0x4102, 0xFC}, {0x4100, 0}}, 0x03FC},
      {"172: reversed", 172, {{0x4102, 0x01}, {0x4100, 0}}, 0xC03E},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(r.mapper);
    write(*b, r.writes);
    for (std::uint16_t a : {0x4100, 0x4101, 0x5FFF, 0x4303})
      EXPECT_EQ(b->cpu_read(a, 0), std::optional<std::uint16_t>(r.value)) << std::hex << a;
    EXPECT_EQ(cpu(*b, 0x4000), -1);
    EXPECT_EQ(cpu(*b, 0x6100), -1);
    EXPECT_EQ(cpu(*b, 0x8000), 0);
  }
}

TEST(ProtectedLatch, NoWorkRam) {
  BoardPtr b = make(136);
  write(*b, {{0x6000, 0x12}, {0x6100, 0x12}});
  EXPECT_EQ(cpu(*b, 0x6000), -1);
  for (std::uint8_t v : b->banked()->prg_ram) EXPECT_EQ(v, 0);
}

TEST(ProtectedLatchState, Records) {
  const kit::Kind kinds[] = {
      {"36", [] { return make(36); }, 13},   {"132", [] { return make(132); }, 13},
      {"173", [] { return make(173); }, 13}, {"136", [] { return make(136); }, 12},
      {"147", [] { return make(147); }, 12}, {"172", [] { return make(172); }, 12},
  };
  for (const auto& k : kinds) kit::check_record(k);
}

TEST(ProtectedLatchState, DamagedRecordsAreRefused) {
  // Tail: board (2), chip kind (4), chip fields (6 TXC / 5 JV001), chr_latch.
  kit::check_patches(
      {
          {"chr latch 16", 36, 1, {16}, nullptr, kit::Patch::End},
          {"unknown board", 132, 13, {99}, nullptr, kit::Patch::End},
          {"chip of the other kind", 132, 11, {1}, nullptr, kit::Patch::End},
          {"chip kind 2", 136, 10, {2}, nullptr, kit::Patch::End},
      },
      [](std::uint16_t m) { return make(m); }, {{0x4102, 0x15}, {0x4100, 0}, {0x8000, 0}});
}

TEST(ProtectedLatchState, ChipBytesLoadAsTheyAre) {
  // Every field of either chip is a byte that takes any value: the record
  // loads and saves back unchanged, the chip uses only the bits it has, the
  // read-back keeps to the lines the chip drives, and the board runs on.
  struct Wiring {
    std::uint16_t mapper;
    std::size_t chip_bytes;
    std::uint16_t undriven;  // the open-bus mask of a $4100 read
  };
  const Wiring boards[] = {{36, 6, 0xCF00}, {132, 6, 0xF000}, {173, 6, 0xF000},
                          {136, 5, 0xC000}, {147, 5, 0x0300}, {172, 5, 0xC000}};
  for (const Wiring& k : boards) {
    SCOPED_TRACE(k.mapper);
    BoardPtr a = make(k.mapper);
    LoadContextScope scope(LoadContext{a->banked()->cartridge.clone()});
    const Bytes saved = a->save_state();
    for (std::uint8_t v : {2, 7, 0x40, 0x80, 0xFE, 0xFF}) {
      SCOPED_TRACE(static_cast<int>(v));
      Bytes crafted = saved;
      const std::size_t at = crafted.size() - 1 - k.chip_bytes;
      for (std::size_t i = 0; i < k.chip_bytes; ++i) crafted[at + i] = static_cast<std::uint8_t>(v ^ (i << 4));
      BoardPtr b = make(k.mapper);
      ASSERT_TRUE(b->load_state(crafted));
      EXPECT_EQ(b->save_state(), crafted);
      for (int n = 0; n < 4; ++n) {
        const auto r = b->cpu_read(0x4100, 0);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r & 0xFF00, k.undriven);
        EXPECT_EQ(*r & (k.undriven >> 8), 0);
        write(*b, {{0x4100, 0}, {0x8000, 0}});
      }
      kit::Traffic(17).run(*b, 2000);
      EXPECT_TRUE(b->load_state(b->save_state()));
    }
  }

  // An increment byte of 2 stays 2 and is a clear flag: the register loads
  // from p instead of stepping.
  BoardPtr b = make(132);
  LoadContextScope scope(LoadContext{b->banked()->cartridge.clone()});
  write(*b, {{0x4102, 5}});
  Bytes crafted = b->save_state();
  crafted[crafted.size() - 3] = 2;  // increment, before invert and chr_latch
  ASSERT_TRUE(b->load_state(crafted));
  const TxcChip& c = as<ProtectedLatch>(b).chip.txc;
  EXPECT_EQ(c.increment, 2);
  write(*b, {{0x4100, 0}});
  EXPECT_EQ(c.r, 5);
  EXPECT_EQ(c.increment, 2);
}
