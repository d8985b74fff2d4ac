// The MMC3 core and the MMC3-family boards the factory builds itself.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/mmc3.hpp"

using namespace tessaron;
using kit::Chr;
using kit::chr;
using kit::cpu;
using kit::pages;
using kit::Prg;
using kit::prg;
using kit::Writes;

namespace {

// R0..R7 written through $8000/$8001, then bank_select left at `mode`.
Writes registers(std::array<std::uint8_t, 8> r, std::uint8_t mode) {
  Writes w;
  for (std::uint8_t i = 0; i < 8; ++i) {
    w.push_back({0x8000, static_cast<std::uint8_t>(mode | i)});
    w.push_back({0x8001, r[i]});
  }
  w.push_back({0x8000, mode});
  return w;
}

const std::array<std::uint8_t, 8> kRegs = {0x11, 0x23, 0x30, 0x31, 0x32, 0x33, 5, 9};

template <class T>
T& as(BoardPtr& b) {
  return dynamic_cast<T&>(*b);
}

}  // namespace

TEST(Mmc3, StandardLayoutOfEveryBankSelectMode) {
  struct Row {
    Writes writes;
    Prg prg;
    Chr chr;
  };
  const Row rows[] = {
      {{}, {0, 0, 62, 63}, {0, 1, 0, 1, 0, 0, 0, 0}},
      {registers(kRegs, 0x00), {5, 9, 62, 63}, {0x10, 0x11, 0x22, 0x23, 0x30, 0x31, 0x32, 0x33}},
      {registers(kRegs, 0x40), {62, 9, 5, 63}, {0x10, 0x11, 0x22, 0x23, 0x30, 0x31, 0x32, 0x33}},
      {registers(kRegs, 0x80), {5, 9, 62, 63}, {0x30, 0x31, 0x32, 0x33, 0x10, 0x11, 0x22, 0x23}},
      {registers(kRegs, 0xC0), {62, 9, 5, 63}, {0x30, 0x31, 0x32, 0x33, 0x10, 0x11, 0x22, 0x23}},
      // bank_select 8-255 address R(value AND 7); banks past the end wrap.
      {{{0x8000, 0x0E}, {0x8001, 0x45}, {0x8000, 0x3F}, {0x8001, 0xFF}}, {5, 63, 62, 63}, {0, 1, 0, 1, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    BoardPtr b = kit::make(4, 0, 512, 256);
    Time t = 0;
    kit::write(*b, row.writes, t);
    EXPECT_EQ(prg(*b), row.prg);
    EXPECT_EQ(chr(*b), row.chr);
    EXPECT_TRUE(b->wants_ppu_addresses());
  }
}

TEST(Mmc3, FixedBanksOfSmallPrgNeverGoNegative) {
  struct Row {
    std::uint64_t prg_bytes;
    Prg prg;
  };
  // 8 KiB: the second-last bank is -1, i.e. offset 0; 16 KiB: banks 0, 1.
  const Row rows[] = {{8192, {0, 0, 0, 0}}, {16384, {0, 0, 0, 1}}, {24576, {0, 0, 1, 2}}};
  for (const Row& row : rows) {
    Cartridge c = kit::cart(4, 0, row.prg_bytes / 1024, 8);
    BoardPtr b = kit::board(std::move(c));
    EXPECT_EQ(prg(*b), row.prg) << row.prg_bytes;
    Time t = 0;
    kit::write(*b, {{0x8000, 0x40}}, t);
    EXPECT_EQ(cpu(*b, 0x8000), row.prg[2]);
  }
  // An empty PRG maps nothing and reads open bus, without a fault.
  BoardPtr b = kit::make(4, 0, 0, 8);
  Time t = 0;
  kit::write(*b, registers(kRegs, 0x40), t);
  EXPECT_EQ(prg(*b), (Prg{-1, -1, -1, -1}));
}

TEST(Mmc3, MirroringAndPrgRamControl) {
  struct Row {
    std::uint8_t submapper;
    char mirroring;
    std::uint64_t prg_ram;
    Writes writes;
    std::array<int, 4> pages;
    int ram_read;  // $6000 after writing 0x5A there (-1 open bus)
  };
  const Row rows[] = {
      {0, 'H', 8192, {}, {0, 0, 1, 1}, 0x5A},
      {0, 'H', 8192, {{0xA000, 0}}, {0, 1, 0, 1}, 0x5A},
      {0, 'V', 8192, {{0xA000, 1}}, {0, 0, 1, 1}, 0x5A},
      {2, 'V', 8192, {{0xA000, 1}}, {0, 1, 0, 1}, 0x5A},  // hard-wired
      {0, '4', 8192, {{0xA000, 1}}, {-1, -1, -1, -1}, 0x5A},
      {0, 'H', 8192, {{0xA001, 0x00}}, {0, 0, 1, 1}, -1},
      {0, 'H', 8192, {{0xA001, 0xC0}}, {0, 0, 1, 1}, 0x00},  // readable, write-protected
      {0, 'H', 8192, {{0xA001, 0x80}}, {0, 0, 1, 1}, 0x5A},
      {0, 'H', 0, {{0xA001, 0x80}}, {0, 0, 1, 1}, -1},  // no RAM to enable
  };
  for (const Row& row : rows) {
    Cartridge c = kit::cart(4, row.submapper, 64, 8, row.prg_ram);
    c.info.mirroring = row.mirroring;
    BoardPtr b = kit::board(std::move(c));
    Time t = 0;
    kit::write(*b, row.writes, t);
    kit::write(*b, {{0x6000, 0x5A}}, t);
    EXPECT_EQ(pages(*b), row.pages);
    EXPECT_EQ(cpu(*b, 0x6000), row.ram_read);
  }
}

TEST(Mmc3, A12FilterCountsARiseFromTheThirdCycleAfterTheFall) {
  // A fall at time 100 (inside CPU cycle 8) makes rises count from cycle 11.
  const Time ready = 11 * 12;
  for (Time rise : {ready - 1, ready}) {
    BoardPtr b = kit::make(4, 0, 64, 8);
    Mmc3& m = as<Mmc3Board>(b).m;
    Time t = 0;
    kit::write(*b, {{0xC000, 5}, {0xC001, 0}}, t);
    b->ppu_address(0x1000, 10);  // the first rise after power-on counts
    EXPECT_EQ(m.counter, 5);
    b->ppu_address(0x0FF0, 100);
    b->ppu_address(0x0000, 110);  // a second low address moves nothing
    EXPECT_EQ(m.a12_ready, ready);
    b->ppu_address(0x1000, rise);
    b->ppu_address(0x1FF0, rise + 200);  // still high: no second clock
    EXPECT_EQ(m.counter, rise >= ready ? 4 : 5) << rise;
    EXPECT_EQ(m.a12, 1);
  }
}

TEST(Mmc3, IrqFlavours) {
  struct Row {
    std::uint8_t submapper;
    std::uint8_t latch;
    std::vector<bool> irq_after_clock;  // after each counted rise, IRQ acknowledged in between
  };
  const Row rows[] = {
      {0, 0, {true, true, true}},     // a zero latch raises on every clock
      {4, 0, {true, false, false}},   // the old flavour only after $C001
      {0, 2, {false, false, true}},   // 2, 1, 0
      {4, 2, {false, false, true}},
  };
  for (const Row& row : rows) {
    BoardPtr b = kit::make(4, row.submapper, 64, 8);
    Time t = 0;
    kit::write(*b, {{0xC000, row.latch}, {0xC001, 0}, {0xE001, 0}}, t);
    Time now = 0;
    for (std::size_t i = 0; i < row.irq_after_clock.size(); ++i) {
      b->ppu_address(0x1000, now);
      EXPECT_EQ(b->irq(), row.irq_after_clock[i]) << int(row.submapper) << " clock " << i;
      b->ppu_address(0x0000, now + 12);
      now += 1000;
      if (b->irq()) {
        kit::write(*b, {{0xE001, 0}}, t);
        EXPECT_TRUE(b->irq());  // $E001 alone keeps it
        kit::write(*b, {{0xE000, 0}, {0xE001, 0}}, t);
        EXPECT_FALSE(b->irq());
      }
    }
  }
  // $E000 leaves IRQs disabled: the counter keeps running, the line stays low.
  BoardPtr b = kit::make(4, 0, 64, 8);
  Time t = 0;
  kit::write(*b, {{0xC000, 0}, {0xC001, 0}, {0xE000, 0}}, t);
  b->ppu_address(0x1000, 0);
  EXPECT_FALSE(b->irq());
}

TEST(Mmc6, ProtectedHalvesOfTheInternalRam) {
  BoardPtr b = kit::make(4, 1, 64, 8);
  Time t = 0;
  EXPECT_EQ(cpu(*b, 0x7000), -1);
  // $A001 is ignored while bank_select bit 5 is clear.
  kit::write(*b, {{0xA001, 0xF0}}, t);
  EXPECT_EQ(as<Mmc6>(b).protect, 0);
  struct Row {
    std::uint8_t protect;
    int low, high;  // $7000 / $7200 after writing 0x11 / 0x22 there
  };
  const Row rows[] = {{0x20, 0, 0}, {0x30, 0x11, 0}, {0xA0, 0, 0}, {0xF0, 0x11, 0x22}, {0x80, 0, 0}, {0xC0, 0, 0x22}};
  for (const Row& row : rows) {
    kit::write(*b, {{0x8000, 0x20}, {0xA001, row.protect}, {0x7000, 0x11}, {0x7200, 0x22}}, t);
    EXPECT_EQ(cpu(*b, 0x7000), row.low) << int(row.protect);
    EXPECT_EQ(cpu(*b, 0x7200), row.high) << int(row.protect);
    EXPECT_EQ(cpu(*b, 0x7C00), cpu(*b, 0x7000));  // 1 KiB mirrored
    kit::write(*b, {{0xA001, 0x00}, {0x7000, 0}, {0x7200, 0}}, t);  // nothing writable
    kit::write(*b, {{0xA001, 0xF0}, {0x7000, 0}, {0x7200, 0}}, t);
  }
  kit::write(*b, {{0x6000, 0x33}}, t);
  EXPECT_EQ(cpu(*b, 0x6000), -1);
  // Clearing bank_select bit 5 clears the protection at once.
  kit::write(*b, {{0x8000, 0x00}}, t);
  EXPECT_EQ(as<Mmc6>(b).protect, 0);
  EXPECT_EQ(cpu(*b, 0x7000), -1);
  ASSERT_TRUE(b->banked());
  EXPECT_EQ(b->banked()->prg_ram.size(), 1024u);
}

TEST(McAcc, CountsEveryEighthFallWithoutAFilter) {
  BoardPtr b = kit::make(4, 3, 64, 8);
  Time t = 0;
  kit::write(*b, {{0xC000, 0}, {0xC001, 0}, {0xE001, 0}}, t);
  for (int fall = 1; fall <= 16; ++fall) {
    b->ppu_address(0x1000, fall);  // rises never clock, however close
    EXPECT_FALSE(b->irq()) << fall;
    b->ppu_address(0x0000, fall);
    EXPECT_EQ(b->irq(), fall == 8 || fall == 16) << fall;
    if (b->irq()) kit::write(*b, {{0xE000, 0}, {0xE001, 0}}, t);
  }
}

TEST(Mmc3Multicart, OuterBankOfMappers37And47) {
  struct Row {
    std::uint16_t mapper;
    std::uint8_t outer;
    Prg prg;  // with R6 = 1, R7 = 9 (mapper 37 sees bit 3 of R7 only in the upper half)
    int chr0;  // window 0 with R0 = 0xF2
  };
  const Row rows[] = {
      {37, 0, {1, 1, 6, 7}, 0x72},       {37, 2, {1, 1, 6, 7}, 0x72},      {37, 3, {9, 9, 14, 15}, 0x72},
      {37, 4, {17, 25, 30, 31}, 0xF2},   {37, 6, {17, 25, 30, 31}, 0xF2},  {37, 7, {25, 25, 30, 31}, 0xF2},
      {37, 0xFF, {25, 25, 30, 31}, 0xF2}, {47, 0, {1, 9, 14, 15}, 0x72},    {47, 1, {17, 25, 30, 31}, 0xF2},
  };
  for (const Row& row : rows) {
    BoardPtr b = kit::make(row.mapper, 0, 256, 256);
    Time t = 0;
    kit::write(*b, {{0x8000, 6}, {0x8001, 1}, {0x8000, 7}, {0x8001, 9}, {0x8000, 0}, {0x8001, 0xF2}}, t);
    kit::write(*b, {{0x6000, row.outer}}, t);
    EXPECT_EQ(prg(*b), row.prg) << row.mapper << " " << int(row.outer);
    EXPECT_EQ(chr(*b)[0], row.chr0);
    EXPECT_EQ(chr(*b)[1], row.chr0 | 1);
    EXPECT_EQ(cpu(*b, 0x6000), 0);  // the write never reached PRG-RAM
  }
  // A write-protecting $A001 locks the outer register; reset returns
  // mapper 37 to its first game and leaves mapper 47 alone.
  for (std::uint16_t mapper : {37, 47}) {
    BoardPtr b = kit::make(mapper, 0, 256, 256);
    Time t = 0;
    kit::write(*b, {{0x6000, 7}, {0xA001, 0xC0}, {0x6000, 0}}, t);
    const Prg before = prg(*b);
    EXPECT_EQ(before[3], 31);
    b->reset(t);
    EXPECT_EQ(prg(*b)[3], mapper == 37 ? 7 : 31);
  }
}

TEST(Kasheng, ModesAndProtectionRead) {
  struct Row {
    std::uint8_t mode, chr_outer;
    Prg prg;  // R6 = 0x25, R7 = 3
    int chr4;  // R2 = 7
  };
  const Row rows[] = {
      {0x00, 0, {5, 3, 30, 31}, 7},    {0x40, 1, {37, 35, 62, 63}, 7 + 256},
      {0x80, 0, {0, 1, 0, 1}, 7},      {0x83, 0, {6, 7, 6, 7}, 7},
      {0xA0, 0, {0, 1, 2, 3}, 7},      {0xA3, 0, {4, 5, 6, 7}, 7},
      {0xE3, 0, {36, 37, 38, 39}, 7},
  };
  for (const Row& row : rows) {
    Cartridge c = kit::cart(115, 0, 512, 512);
    for (auto& v : c.chr) v = 0;
    for (std::size_t i = 0; i < c.chr.size(); ++i) c.chr[i] = static_cast<std::uint8_t>((i / 1024) & 0xFF);
    BoardPtr b = kit::board(std::move(c));
    Time t = 0;
    kit::write(*b, {{0x8000, 6}, {0x8001, 0x25}, {0x8000, 7}, {0x8001, 3}, {0x8000, 2}, {0x8001, 7}}, t);
    kit::write(*b, {{0x6000, row.mode}, {0x6001, row.chr_outer}}, t);
    EXPECT_EQ(prg(*b), row.prg) << int(row.mode);
    EXPECT_EQ(b->banked()->chr_offsets[4] / 1024, static_cast<std::uint64_t>(row.chr4));
    auto r = b->cpu_read(0x6002, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0xF800);  // bits 0-2 low, bits 3-7 open bus
    EXPECT_EQ(cpu(*b, 0x6000), -1);
    EXPECT_FALSE(b->banked()->prg_ram_enabled);
  }
}

TEST(TxSrom, NametablesFollowChrBit7) {
  BoardPtr b = kit::make(118, 0, 128, 128);
  Time t = 0;
  EXPECT_EQ(pages(*b), (std::array<int, 4>{0, 0, 0, 0}));
  kit::write(*b, {{0xA000, 0}, {0x8000, 0}, {0x8001, 0x80}, {0x8000, 1}, {0x8001, 0x02}}, t);
  EXPECT_EQ(pages(*b), (std::array<int, 4>{1, 1, 0, 0}));
  kit::write(*b, {{0x8000, 2}, {0x8001, 0x80}, {0x8000, 3}, {0x8001, 0}, {0x8000, 4}, {0x8001, 0}, {0x8000, 5},
                     {0x8001, 0x81}, {0x8000, 0x80}},
                t);
  EXPECT_EQ(pages(*b), (std::array<int, 4>{1, 0, 0, 1}));
}

TEST(TqRom, Bit6SwitchesAWindowToChrRam) {
  BoardPtr b = kit::make(119, 0, 128, 64);
  Time t = 0;
  kit::write(*b, registers({0x43, 0x05, 0x47, 0x09, 0x40 | 0x15, 0x3F, 0, 1}, 0x00), t);
  const Banked& core = *b->banked();
  const std::uint64_t ram = 64 * 1024;
  EXPECT_EQ(core.chr.size(), ram + 8192);
  const std::array<std::uint64_t, 8> want = {ram + 2048, ram + 3072, 4096, 5120, ram + 7168, 9216, ram + 5120, 63 * 1024};
  for (unsigned w = 0; w < 8; ++w) EXPECT_EQ(core.chr_offsets[w], want[w]) << w;
  // Only RAM windows take writes, even though window 2 showed RAM before.
  for (unsigned w = 0; w < 8; ++w) b->ppu_write(static_cast<std::uint16_t>(w * 0x400 + 5), 0xAB, 0);
  for (unsigned w = 0; w < 8; ++w)
    EXPECT_EQ(kit::ppu(*b, static_cast<std::uint16_t>(w * 0x400 + 5)) == 0xAB, core.chr_offsets[w] >= ram) << w;
}

TEST(TqRom, WithoutChrRomTheRomWindowsStayInside) {
  for (std::uint16_t mapper : {119, 555}) {
    BoardPtr b = kit::make(mapper, 0, 128, 0);
    Time t = 0;
    kit::write(*b, registers({0x3E, 0x05, 0x47, 0x09, 0x15, 0x3F, 0, 1}, 0x80), t);
    for (std::uint64_t o : b->banked()->chr_offsets) EXPECT_LT(o, b->banked()->chr.size());
    EXPECT_EQ(b->banked()->chr.size(), 8192u);
  }
}

TEST(Aa6023, OuterRegisters) {
  struct Row {
    std::uint16_t mapper;
    std::uint8_t submapper;
    Writes outer;  // written after R6 = 0x25, R7 = 0x07, R0 = 0x12, R2 = 0x93
    Prg prg;
    int chr0, chr4;
  };
  const std::uint16_t b5 = 0x5000, b6 = 0x6000;
  const Row rows[] = {
      {224, 0, {}, {0x25, 7, 0x3E, 0x3F}, 0x12, 0x93},
      {268, 1, {{b5 + 0, 0x01}}, {0x25, 7, 0x3E, 0x3F}, 0x12, 0x93},        // base 16 under mask $3F
      {268, 0, {{b6 + 0, 0x41}}, {0x35, 0x17, 0x3E, 0x3F}, 0x12, 0x93},     // base 16, mask $2F
      {268, 0, {{b5 + 0, 0x41}}, {0x25, 7, 0x3E, 0x3F}, 0x12, 0x93},                        // wrong window
      {268, 1, {{b5 + 1, 0x80}}, {0x05, 7, 0x1E, 0x1F}, 0x12, 0x93},                        // mask $1F
      {268, 1, {{b5 + 0, 0x88}}, {0x25, 7, 0x3E, 0x3F}, 0x92, 0x93},                        // CHR outer 128
      // NROM modes replace the low bank bits: 16 KiB (0, 1, 0, 1), 32 KiB (4-7).
      {268, 1, {{b5 + 3, 0x10}, {b5 + 2, 0x03}}, {0x20, 0x01, 0x30, 0x31}, 0x18, 0x9C},
      {268, 1, {{b5 + 3, 0x14}, {b5 + 1, 0x02}}, {0x24, 0x05, 0x36, 0x37}, 0x00, 0x84},
      // Locked: only index 2 changes, only its low nibble once bit 7 is set.
      {268, 1, {{b5 + 2, 0x80}, {b5 + 3, 0x80}, {b5 + 0, 0x01}, {b5 + 2, 0x0F}}, {0x25, 7, 0x3E, 0x3F}, 0x12, 0x93},
  };
  for (const Row& row : rows) {
    BoardPtr b = kit::make(row.mapper, row.submapper, 512, 256);
    Aa6023& a = dynamic_cast<Aa6023&>(*b);
    EXPECT_TRUE(a.m.nec_irq);
    Time t = 0;
    kit::write(*b, {{0x8000, 6}, {0x8001, 0x25}, {0x8000, 7}, {0x8001, 7}, {0x8000, 0}, {0x8001, 0x12},
                       {0x8000, 2}, {0x8001, 0x93}},
                  t);
    kit::write(*b, row.outer, t);
    EXPECT_EQ(prg(*b), row.prg) << row.mapper << " " << int(row.submapper);
    EXPECT_EQ(chr(*b)[0], row.chr0);
    EXPECT_EQ(chr(*b)[4], row.chr4);
  }
  // Mapper 224 is stored as submapper 1; the lock keeps index 2 writable.
  BoardPtr b = kit::make(224, 0, 512, 256);
  EXPECT_EQ(b->banked()->cartridge.info.submapper, 1);
  Time t = 0;
  kit::write(*b, {{0x5002, 0x85}, {0x5003, 0x80}, {0x5002, 0x0A}, {0x5000, 7}}, t);
  const Aa6023& a = dynamic_cast<Aa6023&>(*b);
  EXPECT_EQ(a.outer[2], 0x8A);
  EXPECT_EQ(a.outer[0], 0);
  // An outer write inside $6000-$6FFF also lands in PRG-RAM.
  BoardPtr c = kit::make(268, 0, 512, 256);
  kit::write(*c, {{0xA001, 0x80}, {0x6001, 0x20}}, t);
  EXPECT_EQ(cpu(*c, 0x6001), 0x20);
  EXPECT_EQ(dynamic_cast<Aa6023&>(*c).outer[1], 0x20);
}

TEST(Event2, RegisterTimerAndRam) {
  BoardPtr b = kit::make(555, 0, 512, 128);
  Event2& e = dynamic_cast<Event2&>(*b);
  EXPECT_TRUE(b->wants_cpu_clock());
  EXPECT_EQ(b->banked()->prg_ram.size(), 16384u);
  Time t = 0;
  kit::write(*b, {{0x8000, 6}, {0x8001, 0x1D}, {0x8000, 0}, {0x8001, 0x53}}, t);
  EXPECT_EQ(prg(*b), (Prg{5, 0, 6, 7}));
  struct Row {
    std::uint8_t value;
    Prg prg;
    std::uint64_t chr0;  // offset of window 0 in KiB (128 KiB of ROM, then the RAM)
  };
  const Row rows[] = {
      {0x00, {5, 0, 6, 7}, 0x52},
      {0x01, {13, 0, 14, 15}, 0x52},
      {0x04, {37, 32, 38, 39}, 0x52},     // CHR base 128 wraps in 128 KiB
      {0x02, {21, 0, 22, 23}, 128 + 2},  // TQ mode: bit 6 maps RAM bank 2
  };
  for (const Row& row : rows) {
    kit::write(*b, {{0x5800, row.value}}, t);
    EXPECT_EQ(prg(*b), row.prg) << int(row.value);
    EXPECT_EQ(b->banked()->chr_offsets[0] / 1024, row.chr0);
  }
  // Work RAM: $6000-$7FFF the first 8 KiB, $5000-$57FF from 8 KiB on.
  kit::write(*b, {{0x6010, 1}, {0x5010, 2}, {0x57FF, 3}}, t);
  EXPECT_EQ(cpu(*b, 0x6010), 1);
  EXPECT_EQ(cpu(*b, 0x5010), 2);
  EXPECT_EQ(b->banked()->prg_ram[0x2000 + 0x7FF], 3);
  // The timer: $5800 reads $80 from cycle 671088640 of a running timer on.
  kit::write(*b, {{0x5800, 0x08}}, t);
  e.timer = 671088639;
  EXPECT_EQ(cpu(*b, 0x5800), 0x00);
  b->cpu_clock(0);
  EXPECT_EQ(cpu(*b, 0x5FFF), 0x80);
  kit::write(*b, {{0x5800, 0x00}}, t);
  EXPECT_EQ(cpu(*b, 0x5800), 0x00);
  b->cpu_clock(0);
  EXPECT_EQ(e.timer, 0u);
}
