// The Waixing boards: the FK23C's PRG and CHR modes and register file, the
// MMC3 boards mixing CHR ROM with CHR-RAM, the remapped MMC3 boards and the
// VRC4 clone with 2 KiB of CHR-RAM; and their state records.

#include <gtest/gtest.h>

#include <functional>

#include "board_kit.hpp"
#include "cartridge/waixing.hpp"
#include "short_way_kit.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using namespace tessaron::waixing;
using kit::as;
using kit::Chr;
using kit::chr;
using kit::cpu;
using kit::pages;
using kit::ppu;
using kit::Prg;
using kit::prg;
using kit::write;

namespace {

BoardPtr make(std::uint16_t mapper, std::uint8_t sub = 0, std::uint64_t prg_kib = 512, std::uint64_t chr_kib = 256,
              std::uint64_t prg_ram = 8192) {
  return kit::make(mapper, sub, prg_kib, chr_kib, prg_ram);
}

Chr run(int first) {
  Chr c{};
  for (int i = 0; i < 8; ++i) c[i] = first + i;
  return c;
}

// The MMC3 core's fields after its Banked.
constexpr std::uint64_t kMmc3 = 25;

}  // namespace

// ---- FK23C ----

TEST(Fk23c, PowerOnLayout) {
  EXPECT_EQ(prg(*make(176, 0, 1024)), (Prg{0, 1, 62, 63}));
  EXPECT_EQ(prg(*make(176, 1, 2048)), (Prg{0, 1, 254, 255}));
  EXPECT_EQ(prg(*make(176, 3, 256)), (Prg{0, 1, 30, 31}));
  EXPECT_EQ(chr(*make(176)), run(0));
}

TEST(Fk23c, PrgModes) {
  struct Row {
    const char* name;
    std::uint8_t sub;
    kit::Writes writes;
    Prg want;
  };
  const Row rows[] = {
      {"16 KiB twice", 0, {{0x5011, 5}, {0x5010, 3}}, {10, 11, 10, 11}},
      {"32 KiB", 0, {{0x5011, 5}, {0x5010, 4}}, {8, 9, 10, 11}},
      {"latch", 0, {{0x5011, 9}, {0x5010, 5}, {0x8002, 3}}, {22, 23, 30, 31}},
      {"latch waits after an IRQ register", 0, {{0x5011, 9}, {0x5010, 6}, {0x8002, 3}, {0xC000, 5}}, {22, 23, 30, 31}},
      {"latch at the next recomputation", 0, {{0x5011, 9}, {0x5010, 7}, {0xC000, 5}, {0x5011, 9}},
       {26, 27, 30, 31}},
      {"256 KiB MMC3 block", 0, {{0x5011, 0x10}, {0x5010, 1}}, {32, 33, 62, 63}},
      {"128 KiB MMC3 block", 0, {{0x5011, 0x10}, {0x5010, 2}}, {32, 33, 46, 47}},
      {"MMC3 registers", 0, {{0x8000, 0x46}, {0x8001, 5}, {0x8000, 0x47}, {0x8001, 9}}, {62, 9, 5, 63}},
      {"wide registers ignore the outer bank", 1, {{0x5011, 0x10}, {0x8000, 6}, {0x8001, 0x70}}, {0x70, 1, 126, 127}},
      {"submapper 3 high bits", 3, {{0x5015, 1}}, {256, 257, 510, 511}},
      {"submapper 2 outer bit from the mode", 2, {{0x5010, 0x08}}, {256, 257, 318, 319}},
      {"submapper 4 outer bit from the CHR base", 4, {{0x5012, 0x80}}, {256, 257, 318, 319}},
      {"submapper 5 high bits at $4800", 5, {{0x4800, 2}, {0x5011, 0x21}, {0x5010, 3}}, {130, 131, 130, 131}},
      {"extended registers", 1,
       {{0x5013, 2}, {0x8000, 8}, {0x8001, 20}, {0x8000, 9}, {0x8001, 21}, {0x8000, 0x46}, {0x8001, 3}},
       {20, 1, 3, 21}},
      {"extended ignored on submapper 0", 0, {{0x5013, 2}, {0x8000, 8}, {0x8001, 20}}, {0, 1, 62, 63}},
      {"address bit 4 clear is ignored", 0, {{0x5000, 4}, {0x5001, 5}}, {0, 1, 62, 63}},
      {"$5014 is register 0 below submapper 3", 0, {{0x5015, 5}, {0x5014, 3}}, {10, 11, 10, 11}},
      {"$5014 stores nothing on submapper 3", 3, {{0x5011, 5}, {0x5014, 3}}, {0, 1, 254, 255}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(176, r.sub, r.sub >= 2 ? 4096 : 1024);
    write(*b, r.writes);
    Prg want = r.want;
    if (r.sub == 1) {
      for (int& x : want) x %= 128;
    }
    EXPECT_EQ(prg(*b), want);
  }
}

TEST(Fk23c, ChrModes) {
  struct Row {
    const char* name;
    std::uint8_t sub;
    kit::Writes writes;
    Chr want;
  };
  const Row rows[] = {
      {"discrete 8 KiB", 0, {{0x5012, 3}, {0x5010, 0x40}}, run(24)},
      {"discrete latch on submapper 1", 1, {{0x5012, 4}, {0x5010, 0x40}, {0x8002, 2}}, run(48)},
      {"discrete latch one bit wide", 1, {{0x5012, 4}, {0x5010, 0x50}, {0x8002, 3}}, run(40)},
      {"outer CHR bank", 0, {{0x5012, 0x20}}, run(256)},
      {"128-bank inner mask", 0, {{0x5012, 0x10}, {0x5010, 0x10}, {0x8000, 2}, {0x8001, 0x85}},
       {128, 129, 130, 131, 133, 133, 134, 135}},
      {"swapped halves", 0, {{0x8000, 0x80}}, {4, 5, 6, 7, 0, 1, 2, 3}},
      {"extended registers", 2,
       {{0x5013, 2}, {0x8000, 10}, {0x8001, 9}, {0x8000, 11}, {0x8001, 12}, {0x8000, 0}, {0x8001, 0x11}},
       {0x11, 9, 2, 12, 4, 5, 6, 7}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(176, r.sub, 512, 1024);
    write(*b, r.writes);
    EXPECT_EQ(chr(*b), r.want);
  }
}

TEST(Fk23c, ChrRamSelect) {
  // Mode bit 5 shows the CHR-RAM in every MMC3-mode window.
  BoardPtr b = make(176);
  b->ppu_write(0x0400, 0x55, 0);
  EXPECT_EQ(ppu(*b, 0x0400), 1);
  write(*b, {{0x5010, 0x20}});
  b->ppu_write(0x0400, 0x55, 0);
  EXPECT_EQ(ppu(*b, 0x0400), 0x55);
  EXPECT_EQ(ppu(*b, 0x1C00), 0);
  // In discrete mode the bit has no effect.
  write(*b, {{0x5010, 0x60}});
  EXPECT_EQ(chr(*b), run(0));
  // A cartridge without CHR ROM always uses the RAM.
  BoardPtr r = make(176, 0, 512, 0);
  write(*r, {{0x5010, 0x40}});
  r->ppu_write(0x1FFF, 0x77, 0);
  EXPECT_EQ(ppu(*r, 0x1FFF), 0x77);
}

TEST(Fk23c, ChrBaseClearsTheLatch) {
  BoardPtr b = make(176);
  write(*b, {{0x9000, 0x33}});
  EXPECT_EQ(as<Fk23c>(b).discrete_latch, 0x33);
  write(*b, {{0x5012, 1}});
  EXPECT_EQ(as<Fk23c>(b).discrete_latch, 0);
}

TEST(Fk23c, MirroringAndPrgRam) {
  BoardPtr b = make(176);
  write(*b, {{0xA000, 0}});
  EXPECT_EQ(pages(*b), (std::array<int, 4>{0, 1, 0, 1}));
  write(*b, {{0xA000, 3}});
  EXPECT_EQ(pages(*b), (std::array<int, 4>{0, 0, 1, 1}));
  // PRG-RAM starts disabled; write protection does not hide it.
  EXPECT_EQ(cpu(*b, 0x6000), -1);
  write(*b, {{0xA001, 0x80}, {0x6000, 0x12}, {0xA001, 0xC0}, {0x6000, 0x34}});
  EXPECT_EQ(cpu(*b, 0x6000), 0x12);
}

TEST(Fk23c, RamConfigurationMode) {
  BoardPtr b = make(176, 2, 512, 256, 32768);
  write(*b, {{0xA000, 2}});
  EXPECT_EQ(pages(*b), (std::array<int, 4>{0, 1, 0, 1}));
  // Bit 5 of an $A001 write enters the mode: four-way mirroring, $5000-$5FFF
  // RAM (offset $5000 upwards) and the 8 KiB bank at $6000 without enables.
  write(*b, {{0xA001, 0x21}, {0xA000, 2}});
  EXPECT_EQ(pages(*b), (std::array<int, 4>{0, 0, 0, 0}));
  write(*b, {{0x5123, 0x42}});
  EXPECT_EQ(cpu(*b, 0x5123), 0x42);
  EXPECT_EQ(cpu(*b, 0x7123), 0);
  write(*b, {{0xA001, 0x22}});
  EXPECT_EQ(cpu(*b, 0x7123), 0x42);
  EXPECT_EQ(cpu(*b, 0x4FFF), -1);
  // The register file is unreachable until bit 6 is set; $5000-$5FFF then reads open bus.
  write(*b, {{0x5011, 5}, {0x5010, 3}});
  EXPECT_EQ(prg(*b)[0], 0);
  write(*b, {{0xA001, 0x60}, {0x5011, 5}, {0x5010, 3}});
  EXPECT_EQ(prg(*b), (Prg{10, 11, 10, 11}));
  EXPECT_EQ(cpu(*b, 0x5123), -1);
  // Bits 2 and 5: CHR banks below 8 show the RAM.
  write(*b, {{0x5010, 0}, {0xA001, 0x24}, {0x8000, 2}, {0x8001, 8}});
  EXPECT_EQ(chr(*b), (Chr{0, 0, 0, 0, 8, 0, 0, 0}));
}

TEST(Fk23c, Mapper523) {
  BoardPtr b = make(523, 0, 512, 256);
  auto& f = as<Fk23c>(b);
  EXPECT_TRUE(f.jncota);
  EXPECT_EQ(f.submapper, 2);
  // 2 KiB-spaced CHR: each register value picks a 2 KiB bank, A', B', C', D'
  // unused.
  EXPECT_EQ(chr(*b), (Chr{0, 1, 4, 5, 8, 9, 12, 13}));
  write(*b, {{0x8000, 0}, {0x8001, 7}, {0xA000, 0}, {0xA000, 2}});
  EXPECT_EQ(chr(*b), (Chr{12, 13, 4, 5, 8, 9, 12, 13}));
  EXPECT_EQ(pages(*b), (std::array<int, 4>{0, 0, 1, 1}));
  write(*b, {{0x5012, 1}, {0x5010, 0x40}});
  EXPECT_EQ(chr(*b), (Chr{16, 17, 20, 21, 24, 25, 28, 29}));
}

TEST(Fk23c, IrqFromTheMmc3Counter) {
  BoardPtr b = make(176);
  write(*b, {{0xC000, 1}, {0xC001, 0}, {0xE001, 0}});
  Time t = 0;
  for (int line = 0; line < 2; ++line) {
    b->ppu_address(0x0000, t);
    t += 12 * 20;
    b->ppu_address(0x1000, t);
    t += 12 * 20;
  }
  EXPECT_TRUE(b->irq());
  write(*b, {{0xE000, 0}});
  EXPECT_FALSE(b->irq());
}

// ---- mixed CHR ROM and CHR-RAM ----

TEST(MixedChr, RamBanks) {
  struct Row {
    std::uint16_t mapper;
    std::uint8_t ram_bank;  // the first bank number showing RAM
    int ram_count;
  };
  for (const Row& r : {Row{74, 8, 2}, Row{192, 8, 4}, Row{194, 0, 2}, Row{195, 40, 4}}) {
    SCOPED_TRACE(r.mapper);
    BoardPtr b = make(r.mapper);
    for (int i = 0; i <= r.ram_count; ++i) {
      write(*b, {{0x8000, 2}, {0x8001, static_cast<std::uint8_t>(r.ram_bank + i)}});
      b->ppu_write(0x1000, static_cast<std::uint8_t>(0xA0 + i), 0);
      if (i < r.ram_count) {
        EXPECT_EQ(ppu(*b, 0x1000), 0xA0 + i) << i;
      } else {
        EXPECT_EQ(ppu(*b, 0x1000), r.ram_bank + i) << i;
      }
    }
    // Each RAM bank is its own 1 KiB of the RAM.
    write(*b, {{0x8000, 2}, {0x8001, r.ram_bank}});
    EXPECT_EQ(ppu(*b, 0x1000), 0xA0);
  }
}

TEST(MixedChr, Mapper191) {
  BoardPtr b = make(191, 0, 512, 128);
  write(*b, {{0x8000, 2}, {0x8001, 0x81}, {0x8000, 3}, {0x8001, 0x83}});
  b->ppu_write(0x1000, 0x11, 0);
  EXPECT_EQ(ppu(*b, 0x1400), 0x11);  // bank & 1: both odd banks share page 1
  EXPECT_EQ(ppu(*b, 0x1000), 0x11);
  // Dushen boards: outer 0-2 force bit 7 on in ROM; outer 3 restores RAM.
  BoardPtr d = make(191, 1, 512, 256);
  EXPECT_TRUE(as<MixedChr>(d).dushen_outer);
  write(*d, {{0x8000, 2}, {0x8001, 0x05}});
  EXPECT_EQ(ppu(*d, 0x1000), 0x85);
  EXPECT_EQ(prg(*d), (Prg{0, 0, 24, 25}));
  write(*d, {{0x90AA, 3}});
  EXPECT_EQ(prg(*d), (Prg{0, 0, 30, 31}));
  write(*d, {{0x8000, 2}, {0x8001, 0x81}});
  d->ppu_write(0x1000, 0x22, 0);
  EXPECT_EQ(ppu(*d, 0x1000), 0x22);
  BoardPtr large = make(191, 0, 512, 256);
  EXPECT_TRUE(as<MixedChr>(large).dushen_outer);
  EXPECT_FALSE(as<MixedChr>(b).dushen_outer);
}

TEST(MixedChr, Mapper195MovesTheRam) {
  BoardPtr b = make(195);
  // A ROM window holding 0x88, written to, selects banks 76-79 as RAM.
  write(*b, {{0x8000, 2}, {0x8001, 0x88}});
  b->ppu_write(0x1000, 0, 0);
  ASSERT_TRUE(as<MixedChr>(b).window.has_value());
  EXPECT_EQ(*as<MixedChr>(b).window, (std::pair<std::uint64_t, std::uint64_t>{76, 4}));
  write(*b, {{0x8000, 2}, {0x8001, 76}});
  b->ppu_write(0x1000, 0x5A, 0);
  EXPECT_EQ(ppu(*b, 0x1000), 0x5A);
  // A bank with bits 7 and 4 set switches the RAM off.
  write(*b, {{0x8000, 3}, {0x8001, 0x90}});
  b->ppu_write(0x1400, 0, 0);
  EXPECT_FALSE(as<MixedChr>(b).window.has_value());
  EXPECT_EQ(ppu(*b, 0x1000), 76);
  // 4 KiB of declared PRG-RAM adds RAM at $5000-$5FFF.
  BoardPtr l = make(195, 0, 512, 256, 4096);
  write(*l, {{0x5ABC, 0x99}});
  EXPECT_EQ(cpu(*l, 0x5ABC), 0x99);
  EXPECT_EQ(cpu(*make(195), 0x5ABC), -1);
}

// ---- remapped MMC3 boards ----

TEST(Xiangfeng198, EightyBankSpace) {
  BoardPtr b = make(198, 0, 640);
  write(*b, {{0x8000, 6}, {0x8001, 77}, {0x8000, 7}, {0x8001, 78}});
  EXPECT_EQ(prg(*b), (Prg{77, 78, 78, 79}));
  BoardPtr s = make(198, 0, 512);
  EXPECT_EQ(prg(*s), (Prg{0, 0, 14, 15}));
  write(*s, {{0x8000, 6}, {0x8001, 62}, {0x8000, 0x46}});
  EXPECT_EQ(prg(*s), (Prg{14, 0, 14, 15}));
  write(*s, {{0x5FFF, 0x31}});
  EXPECT_EQ(cpu(*s, 0x5FFF), 0x31);
}

TEST(Board199, LinearChrAndLowRam) {
  BoardPtr b = make(199, 0, 256, 0, 0);
  write(*b, {{0x8000, 0x80}, {0x8001, 6}});
  b->ppu_write(0x0C00, 0x44, 0);
  EXPECT_EQ(ppu(*b, 0x0C00), 0x44);
  write(*b, {{0x5000, 0x12}, {0x7FFF, 0x34}});
  EXPECT_EQ(cpu(*b, 0x5000), 0x12);
  EXPECT_EQ(cpu(*b, 0x7FFF), 0x34);
  EXPECT_EQ(b->banked()->prg_ram[0x2FFF], 0x34);
  EXPECT_EQ(b->banked()->prg_ram.size(), 32768u);
  EXPECT_EQ(cpu(*b, 0x4FFF), -1);
  EXPECT_EQ(prg(*b), (Prg{0, 0, 30, 31}));
}

TEST(T9552, AddressLinePermutations) {
  BoardPtr b = make(249, 0, 512, 256);
  write(*b, {{0x8000, 6}, {0x8001, 2}, {0x8000, 2}, {0x8001, 4}});
  EXPECT_EQ(prg(*b), (Prg{2, 0, 62, 63}));
  EXPECT_EQ(chr(*b)[4], 4);
  write(*b, {{0x5000, 1}});
  // PRG A14 <- A15 and back, A16 <- A17 and back; CHR A12 <- A15, A15 <- A14, A17 <- A12.
  EXPECT_EQ(prg(*b), (Prg{4, 0, 62, 63}));
  EXPECT_EQ(chr(*b)[4], 128);
  write(*b, {{0x5000, 0}});
  EXPECT_EQ(prg(*b), (Prg{2, 0, 62, 63}));
}

// ---- VRC4 with CHR-RAM ----

TEST(WaixingVrc4, RamPages) {
  BoardPtr b = make(253, 0, 256, 256);
  EXPECT_EQ(prg(*b), (Prg{0, 0, 30, 31}));
  // The register index comes from A2 and A3.
  write(*b, {{0xB000, 4}, {0xB008, 5}, {0xC000, 6}});
  b->ppu_write(0x0000, 0x11, 0);
  b->ppu_write(0x0400, 0x22, 0);
  EXPECT_EQ(ppu(*b, 0x0000), 0x11);
  EXPECT_EQ(ppu(*b, 0x0400), 0x22);
  EXPECT_EQ(ppu(*b, 0x0800), 6);
  // A pattern write through a window holding 0x88 moves the RAM to 0x4C-0x4F
  // from the next CHR register write on.
  write(*b, {{0xC000, 8}, {0xC004, 8}});
  b->ppu_write(0x0800, 0, 0);
  EXPECT_EQ(ppu(*b, 0x0000), 0x11);
  write(*b, {{0xD000, 0x0F}, {0xD004, 4}});
  EXPECT_EQ(ppu(*b, 0x0000), 4);
  EXPECT_EQ(ppu(*b, 0x0400), 5);
  EXPECT_EQ(ppu(*b, 0x1000), 0x22);
  // Mapper 252 matches 6 and 7.
  BoardPtr m = make(252, 0, 256, 256);
  write(*m, {{0xB000, 4}, {0xB008, 7}});
  m->ppu_write(0x0400, 0x33, 0);
  EXPECT_EQ(ppu(*m, 0x0000), 4);
  EXPECT_EQ(ppu(*m, 0x0400), 0x33);
  EXPECT_TRUE(m->wants_cpu_clock());
  EXPECT_FALSE(m->wants_ppu_addresses());
}

// ---- direct reads ----

// The boards whose reads of their own lie below $6000 or in their PRG-RAM
// at $6000 offer the windows that read as they do: the FK23C's RAM, enabled
// or in its configuration mode (where the bank must lie inside the RAM),
// mapper 199's RAM from 4 KiB on, and the core's windows on the others.
TEST(WaixingBoards, DirectReadWindowsReadAsTheBoard) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub;
    std::uint64_t prg_ram;
    kit::Writes writes;
    bool ram_window;
  };
  const Row rows[] = {
      {"FK23C, PRG-RAM off", 176, 0, 8192, {}, false},
      {"FK23C, PRG-RAM on", 176, 0, 8192, {{0xA001, 0x80}}, true},
      {"FK23C configuration mode, bank 1", 176, 2, 32768, {{0xA001, 0x21}}, true},
      {"FK23C configuration mode, bank 3", 176, 2, 32768, {{0xA001, 0x23}}, true},
      {"FK23C configuration mode, a bank past the RAM", 176, 2, 8192, {{0xA001, 0x23}}, false},
      {"FK23C configuration mode, a bank past the end of 12 KiB", 176, 2, 12288, {{0xA001, 0x21}}, false},
      {"mapper 523 configuration mode", 523, 0, 32768, {{0xA001, 0x22}}, true},
      {"mapper 199", 199, 0, 0, {}, true},
      {"mapper 198", 198, 0, 8192, {{0xA001, 0x80}}, true},
      {"mapper 195 with low RAM", 195, 0, 4096, {{0x5000, 0x12}}, true},
      {"mapper 74", 74, 0, 8192, {{0xA001, 0x80}}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Cartridge c = kit::cart(r.mapper, r.sub, 512, 256, r.prg_ram);
    for (std::size_t i = 0; i < c.prg.size(); ++i) c.prg[i] = static_cast<std::uint8_t>(kit::hashed(i));
    BoardPtr b = kit::board(std::move(c));
    Bytes& ram = b->banked_mut()->prg_ram;
    for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<std::uint8_t>(kit::hashed(i + 7));
    write(*b, r.writes);
    EXPECT_EQ(short_way_kit::offered_windows(*b), r.ram_window ? 0x1Fu : 0x1Eu);
  }
}

// ---- records ----

TEST(WaixingRecords, EveryBoardType) {
  // The VRC4 core's own fields after its Banked, with one wiring line per
  // index bit.
  constexpr std::uint64_t kVrc4 = 57;
  auto kind = [](std::string name, std::uint16_t mapper, std::uint8_t sub, std::uint64_t chr_kib,
                 std::uint64_t prg_ram, std::uint64_t extra) {
    return kit::Kind{name, [=] { return make(mapper, sub, 512, chr_kib, prg_ram); }, extra};
  };
  const kit::Kind kinds[] = {
      kind("FK23C", 176, 0, 256, 8192, kMmc3 + 40 + 8192),
      kind("FK23C submapper 2", 176, 2, 256, 8192, kMmc3 + 40 + 8192),
      kind("FK23C CHR-RAM", 176, 1, 0, 8192, kMmc3 + 40 + 8192),
      kind("JNCOTA", 523, 0, 256, 32768, kMmc3 + 40 + 8192),
      kind("mixed 74", 74, 0, 256, 8192, kMmc3 + 86 + 16 + 8192),
      kind("mixed 191", 191, 1, 256, 8192, kMmc3 + 86 + 16 + 8192),
      kind("Xiangfeng 198", 198, 0, 256, 8192, kMmc3 + 8 + 4096),
      kind("199", 199, 0, 0, 8192, kMmc3),
      kind("T9552", 249, 0, 256, 8192, kMmc3 + 1),
      kind("VRC4 252", 252, 0, 256, 8192, kVrc4 + 96 + 2048),
      kind("VRC4 253", 253, 0, 256, 0, kVrc4 + 96 + 2048),
  };
  for (const auto& k : kinds) kit::check_record(k);
  // Mapper 195's RAM range comes and goes with the traffic.
  for (std::uint64_t prg_ram : {8192, 4096}) {
    kit::Kind k = kind("mixed 195", 195, 0, 256, prg_ram, 0);
    k.extra_of = [](const Board& b) {
      const auto& mixed = dynamic_cast<const MixedChr&>(b);
      return kMmc3 + 86 + (mixed.window ? 16 : 0) + (mixed.low_ram ? 8 + mixed.low_ram->size() : 0) + 8192;
    };
    kit::check_record(k);
  }
}

TEST(WaixingRecords, FieldLayout) {
  LoadContextScope scope(LoadContext{});
  // Mapper 74: `window` as 1, 8, 2; `low_ram` absent as one 0 byte.
  BoardPtr b = make(74);
  const Bytes r = b->save_state();
  const std::size_t core = r.size() - (86 + 16 + 8192);
  EXPECT_EQ(r[core], 74);
  EXPECT_EQ(r[core + 2], 1);
  EXPECT_EQ(r[core + 3], 8);
  EXPECT_EQ(r[core + 11], 2);
  EXPECT_EQ(r.back(), 0);
  // FK23C: twelve register bytes close the record.
  BoardPtr f = make(176);
  const Bytes fr = f->save_state();
  const Bytes tail(fr.end() - 12, fr.end());
  EXPECT_EQ(tail, (Bytes{0, 2, 4, 5, 6, 7, 0, 1, 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(WaixingRecords, DamagedValuesRefused) {
  LoadContextScope scope(LoadContext{});
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::function<void(Board&)> damage;
  };
  const Row rows[] = {
      {"FK23C RAM window past the CHR-RAM", 176,
       [](Board& b) {
         auto& f = dynamic_cast<Fk23c&>(b);
         f.chr_ram_window[3] = true;
         f.m.b.chr_offsets[3] = 8192;
       }},
      {"mixed CHR low RAM of 3 bytes", 195, [](Board& b) { dynamic_cast<MixedChr&>(b).low_ram = Bytes(3, 0); }},
      {"Xiangfeng low RAM of 5 bytes", 198, [](Board& b) { dynamic_cast<Xiangfeng198&>(b).low_ram = Bytes(5, 0); }},
      {"199 PRG-RAM of 8 KiB", 199, [](Board& b) { dynamic_cast<Board199&>(b).m.b.prg_ram.assign(8192, 0); }},
      {"VRC4 RAM window past 2 KiB", 252,
       [](Board& b) {
         auto& v = dynamic_cast<WaixingVrc4&>(b);
         v.chr_ram_window[0] = true;
         v.v.b.chr_offsets[0] = 2048;
       }},
      {"VRC4 CPU cycle of 2^62 ticks", 252,
       [](Board& b) { dynamic_cast<WaixingVrc4&>(b).v.b.cpu_cycle_ticks = std::uint64_t{1} << 62; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr good = make(r.mapper);
    BoardPtr bad = make(r.mapper);
    r.damage(*bad);
    const Bytes before = good->save_state();
    EXPECT_FALSE(good->load_state(bad->save_state()));
    EXPECT_EQ(good->save_state(), before);
  }
}
