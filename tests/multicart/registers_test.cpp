// The value-register multicarts beyond their bank layouts: registers loaded
// through bus conflicts and CPU reads, self-locking outer banks, register
// masks, CHR-RAM protection, console resets and fixed read answers.

#include <gtest/gtest.h>

#include "cartridge/multicart_registers.hpp"
#include "fixture.hpp"

using namespace tessaron;
using namespace tessaron::multicart;
using namespace mcfix;
using kit::as;
using kit::chr;
using kit::cpu;
using kit::pages;
using kit::prg;
using kit::write;

TEST(Maxi15, RegistersFromReadsAndWrites) {
  BoardPtr b = make(234, 0, 1024, 1024);
  ASSERT_TRUE(b->wants_read_values());
  b->observe_read(0xFF80, 0x45, 0);
  EXPECT_EQ(prg(*b), prg32(4));
  EXPECT_EQ(chr(*b), chr8(16));
  b->observe_read(0xFFE8, 0x31, 0);
  EXPECT_EQ(prg(*b), prg32(5));
  EXPECT_EQ(chr(*b), chr8(19));
  // The outer register now holds bits 0-5 and ignores $FF80-$FF9F.
  b->observe_read(0xFF9F, 0x02, 0);
  b->cpu_write(0xFF80, 0x00, 0);
  EXPECT_EQ(prg(*b), prg32(5));
  b->observe_read(0xFFF7, 0x20, 0);
  EXPECT_EQ(chr(*b), chr8(18));
  b->observe_read(0xFFF8, 0x00, 0);  // past the inner range
  EXPECT_EQ(chr(*b), chr8(18));
  EXPECT_EQ(pages(*b), kVertical);
  // A console reset clears and unlocks both.
  b->reset(0);
  EXPECT_EQ(prg(*b), prg32(0));
  b->observe_read(0xFF90, 0x81, 0);
  EXPECT_EQ(prg(*b), prg32(1));
  EXPECT_EQ(pages(*b), kHorizontal);

  // Outer bits 4 and 5 together leave $8000-$FFFF undriven.
  BoardPtr off = make(234, 0, 1024, 1024);
  off->observe_read(0xFF80, 0x30, 0);
  EXPECT_EQ(prg(*off), (Prg{-1, -1, -1, -1}));
  EXPECT_EQ(chr(*off), chr8(64));

  // A read of 0x30 at $FFE8 sets the same CHR bank as a write of 0x30 over a
  // ROM byte of 0xFF; over the filler 0xEE the conflict drops bit 4.
  BoardPtr read = make(234, 0, 1024, 1024);
  read->observe_read(0xFFE8, 0x30, 0);
  Cartridge c = kit::cart(234, 0, 1024, 1024);
  c.prg[0x7FE8] = 0xFF;
  BoardPtr wrote = kit::board(std::move(c));
  wrote->cpu_write(0xFFE8, 0x30, 0);
  EXPECT_EQ(chr(*read), chr8(3));
  EXPECT_EQ(chr(*wrote), chr(*read));
  BoardPtr conflict = make(234, 0, 1024, 1024);
  conflict->cpu_write(0xFFE9, 0x30, 0);
  EXPECT_EQ(chr(*conflict), chr8(2));
}

TEST(ValueRegisters, ChrRamProtection) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    kit::Writes writes;
    bool writable;
  };
  const Row rows[] = {
      {"15 power-on", 15, {}, false},
      {"15 mode 0", 15, {{0x8000, 0}}, false},
      {"15 mode 1", 15, {{0x8001, 0}}, true},
      {"15 mode 2", 15, {{0x8002, 0}}, true},
      {"15 mode 3", 15, {{0x8003, 0}}, false},
      {"226 open", 226, {{0x8001, 0xFD}}, true},
      {"226 r1 bit 1", 226, {{0x8001, 0x02}}, false},
      {"289 open", 289, {{0x6000, 0xFB}}, true},
      {"289 mode bit 2", 289, {{0x6000, 0x04}}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr ram = make(r.mapper, 0, 256, 0);
    write(*ram, r.writes);
    EXPECT_EQ(chr_takes_writes(*ram), r.writable);
    BoardPtr rom = make(r.mapper);
    write(*rom, r.writes);
    EXPECT_FALSE(chr_takes_writes(*rom));
  }
}

TEST(ValueRegisters, ConsoleResets) {
  // 15: back to 32 KiB bank 0, vertical, CHR-RAM protected.
  BoardPtr b15 = make(15, 0, 256, 0);
  write(*b15, {{0x8001, 0x49}});
  ASSERT_TRUE(chr_takes_writes(*b15));
  b15->reset(0);
  EXPECT_EQ(prg(*b15), prg32(0));
  EXPECT_EQ(pages(*b15), kVertical);
  EXPECT_FALSE(chr_takes_writes(*b15));
  // 226: registers 0, horizontal, CHR-RAM writable again.
  BoardPtr b226 = make(226, 0, 256, 0);
  write(*b226, {{0x8000, 0x65}, {0x8001, 0x02}});
  b226->reset(0);
  EXPECT_EQ(prg(*b226), prg32(0));
  EXPECT_EQ(pages(*b226), kHorizontal);
  EXPECT_TRUE(chr_takes_writes(*b226));
  // The others keep their registers.
  for (std::uint16_t m : {57, 285, 299, 314, 332, 396, 400, 493}) {
    SCOPED_TRACE(m);
    BoardPtr b = make(m);
    write(*b, {{0x6000, 0x13}, {0x7800, 0x13}, {0xA000, 0x13}, {0xC001, 0x5A}, {0x5001, 0x85}});
    const auto before = prg(*b);
    const auto chr_before = chr(*b);
    b->reset(0);
    EXPECT_EQ(prg(*b), before);
    EXPECT_EQ(chr(*b), chr_before);
  }
}

TEST(ValueRegisters, RegisterFilesAndFixedReads) {
  // 314: the register a $5000-$5FFF write reaches depends on the CHR kind.
  BoardPtr ram314 = make(314, 0, 256, 0);
  write(*ram314, {{0x5002, 0x85}});
  EXPECT_EQ(as<NoRepeat314>(ram314).regs, (std::array<std::uint8_t, 4>{0x85, 0x43, 0, 0}));
  BoardPtr rom314 = make(314);
  write(*rom314, {{0x5002, 0x85}});
  EXPECT_EQ(as<NoRepeat314>(rom314).regs, (std::array<std::uint8_t, 4>{0x80, 0x43, 0x85, 0}));
  // 289: no RAM at $6000-$7FFF, which reads 0 in bits 0-1.
  BoardPtr b289 = make(289);
  write(*b289, {{0x7001, 0x5A}});
  EXPECT_EQ(raw(*b289, 0x7001), 0xFC00);
  EXPECT_EQ(as<Champion289>(b289).outer, 0x5A);
  // 319: bit 6 of exactly $5FF0 reads 0; no PRG-RAM.
  BoardPtr b319 = make(319);
  EXPECT_EQ(raw(*b319, 0x5FF0), 0xBF00);
  EXPECT_EQ(raw(*b319, 0x5FF1), -1);
  write(*b319, {{0x6000, 0x10}});
  EXPECT_EQ(raw(*b319, 0x6000), -1);
  // 493: the inner register sees the ROM byte ANDed in; $6000 writes set the
  // outer bank, not RAM.
  Cartridge c = kit::cart(493, 0, 256, 256);
  c.prg[2 * 32768 + 0x100] = 0xF1;  // in the 32 KiB bank the outer write selects
  BoardPtr b493 = kit::board(std::move(c));
  write(*b493, {{0x6000, 0x01}, {0x8100, 0x3F}});
  EXPECT_EQ(prg(*b493), prg32(3));
  EXPECT_EQ(chr(*b493), chr8(11));
  EXPECT_EQ(cpu(*b493, 0x6000), 0);
}
