// The unlicensed boards on the bus: latches, outer and inner banks, the
// Action 52 chip decoding and the mapper-168 counter and CHR protection.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/unlicensed.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using kit::as;
using kit::chr8;
using kit::Chr;
using kit::chr;
using kit::cpu;
using kit::kHorizontal;
using kit::kOne0;
using kit::kOne1;
using kit::kVertical;
using kit::Pages;
using kit::pages;
using kit::ppu;
using kit::prg16;
using kit::prg32;
using kit::Prg;
using kit::prg;
using kit::write;

namespace {

// The defaults give 8 PRG banks of 32 KiB (16 of 16 KiB) and 16 CHR banks of 8 KiB. Expected banks
// below depend on these sizes: a last 16 KiB bank is 15, and larger numbers wrap.
BoardPtr make(std::uint16_t mapper, std::uint8_t sub = 0, std::uint64_t prg_kib = 256, std::uint64_t chr_kib = 128) {
  return kit::make(mapper, sub, prg_kib, chr_kib);
}

// A board whose PRG holds `byte` at offset 0x100 ($8100 in bank 0).
BoardPtr with_rom_byte(std::uint16_t mapper, std::uint8_t sub, std::uint8_t byte) {
  Cartridge c = kit::cart(mapper, sub);
  c.prg[0x100] = byte;
  return kit::board(std::move(c));
}

}  // namespace

TEST(SingleLatch, Board11AndBoard144) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub, rom, value;
    int prg_bank, chr_bank;
  };
  // With conflicts the value is ANDed with the ROM byte: 0xF3 AND 0x0F is 0x03, so PRG 3 and CHR
  // 0; without them the high nibble gives CHR 15. On 144 submapper 2, 0x52 AND 0xF3 is 0x52, then
  // bit 0 comes from the ROM: 0x53, so PRG 3 and CHR 5.
  const Row rows[] = {
      {"11 with conflicts", 11, 2, 0x0F, 0xF3, 3, 0},
      {"11 without", 11, 0, 0x0F, 0xF3, 3, 15},
      {"11 submapper 1", 11, 1, 0x00, 0x21, 1, 2},
      {"144: bit 0 from the ROM alone", 144, 0, 0x01, 0x00, 1, 0},
      {"144: the CPU cannot set bit 0", 144, 0, 0xFE, 0xFF, 2, 15},
      {"144: both drive the others", 144, 2, 0xF3, 0x52, 3, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = with_rom_byte(r.mapper, r.sub, r.rom);
    // Bank 0 must be in place before the write, or $8100 would not show the planted ROM byte that
    // the conflict rows need.
    EXPECT_EQ(prg(*b), prg32(0));
    write(*b, {{0x8100, r.value}});
    EXPECT_EQ(prg(*b), prg32(r.prg_bank));
    EXPECT_EQ(chr(*b), chr8(r.chr_bank));
  }
}

TEST(SingleLatch, Board38) {
  BoardPtr b = make(38);
  EXPECT_EQ(cpu(*b, 0x6000), -1);  // no PRG-RAM
  // None of these addresses reach the latch; $6FFF is the last one below its $7000-$7FFF range.
  write(*b, {{0x8000, 0x0F}, {0xFFFF, 0x0F}, {0x6000, 0x0F}, {0x6FFF, 0x0F}});
  EXPECT_EQ(prg(*b), prg32(0));
  EXPECT_EQ(chr(*b), chr8(0));
  // PRG is bits 0-1 and CHR bits 2-3: 0x09 is 10 01 in binary, so CHR 2 and PRG 1.
  write(*b, {{0x7000, 0x09}});
  EXPECT_EQ(prg(*b), prg32(1));
  EXPECT_EQ(chr(*b), chr8(2));
  write(*b, {{0x7FFF, 0x0F}});
  EXPECT_EQ(prg(*b), prg32(3));
  EXPECT_EQ(chr(*b), chr8(3));
}

TEST(SingleLatch, Board79And113) {
  BoardPtr b79 = make(79);
  write(*b79, {{0x4000, 0x09}, {0x4200, 0x09}, {0x8000, 0x09}});  // A8 clear or outside $4100-$5FFF
  EXPECT_EQ(prg(*b79), prg32(0));
  // Bit 3 is the PRG bank and bits 0-2 the CHR bank, so 0xF9 gives 1 and 1, and 0x86 below gives 0
  // and 6.
  write(*b79, {{0x4100, 0xF9}});  // bits 4-7 ignored
  EXPECT_EQ(prg(*b79), prg32(1));
  EXPECT_EQ(chr(*b79), chr8(1));
  EXPECT_EQ(pages(*b79), kHorizontal);
  write(*b79, {{0x5F00, 0x86}});
  EXPECT_EQ(prg(*b79), prg32(0));
  EXPECT_EQ(chr(*b79), chr8(6));
  EXPECT_EQ(pages(*b79), kHorizontal);

  BoardPtr b113 = make(113);
  // Mapper 113 uses the whole byte. 0xEB has 5 in bits 3-5 for PRG, 3 in bits 0-2 plus 8 from bit
  // 6 for CHR 11, and bit 7 set for vertical mirroring.
  write(*b113, {{0x4100, 0xEB}});
  EXPECT_EQ(prg(*b113), prg32(5));
  EXPECT_EQ(chr(*b113), chr8(11));
  EXPECT_EQ(pages(*b113), kVertical);
  write(*b113, {{0x4300, 0x00}});
  EXPECT_EQ(pages(*b113), kHorizontal);
  EXPECT_TRUE(as<Board79>(b113).mapper113);
  // $6000 is PRG-RAM.
  write(*b113, {{0x6000, 0x5A}});
  EXPECT_EQ(cpu(*b113, 0x6000), 0x5A);
}

TEST(SingleLatch, Board216) {
  BoardPtr b = make(216);
  // The bank numbers come from the address, not the data: A0 is PRG and A1-A3 are CHR. $8003 gives
  // 1 and 1, and $FFFE gives 0 and 7.
  write(*b, {{0x8003, 0xFF}});
  EXPECT_EQ(prg(*b), prg32(1));
  EXPECT_EQ(chr(*b), chr8(1));
  write(*b, {{0xFFFE, 0x00}});
  EXPECT_EQ(prg(*b), prg32(0));
  EXPECT_EQ(chr(*b), chr8(7));
  EXPECT_EQ(b->cpu_read(0x5000, 0), 0x7E80);
  // The $55 must not come back: nothing is stored at $6000.
  write(*b, {{0x6000, 0x55}});
  EXPECT_EQ(b->cpu_read(0x6000, 0), 0x0000);
  EXPECT_EQ(b->cpu_read(0x7FFF, 0), 0x0000);
  EXPECT_EQ(b->cpu_read(0x4020, 0), std::nullopt);
}

TEST(Caltron41, OuterFromTheAddressInnerOnlyWhenAllowed) {
  BoardPtr b = make(41);
  EXPECT_EQ(pages(*b), kVertical);
  EXPECT_EQ(cpu(*b, 0x6000), -1);  // PRG-RAM disabled
  // The outer register is still 0 here, so its bit 2 is clear and the inner write is dropped.
  write(*b, {{0x8002, 0x03}});
  EXPECT_EQ(chr(*b), chr8(0));
  write(*b, {{0x6800, 0xFF}});  // outside $6000-$67FF
  EXPECT_EQ(as<Caltron41>(b).outer, 0);
  // The low address bits 0x2C are 1 01 100 in binary: bits 0-2 give PRG 4, whose bit 2 also opens
  // the inner register, bits 3-4 give CHR block 1 (banks 4-7), and bit 5 gives horizontal
  // mirroring.
  write(*b, {{0x602C, 0x00}});
  EXPECT_EQ(prg(*b), prg32(4));
  EXPECT_EQ(chr(*b), chr8(4));
  EXPECT_EQ(pages(*b), kHorizontal);
  write(*b, {{0x8002, 0x03}});  // 0x03 AND the ROM byte 0xEE
  EXPECT_EQ(as<Caltron41>(b).inner, 0x02);
  EXPECT_EQ(chr(*b), chr8(6));
  EXPECT_EQ(prg(*b), prg32(4));
  // The inner value 2 outlives the outer write: with CHR block 0 the bank is 0 + 2. Had the $C002
  // write counted, the inner value could have changed.
  write(*b, {{0x6003, 0x00}, {0xC002, 0x03}});  // bit 2 clear again: ignored
  EXPECT_EQ(chr(*b), chr8(2));
  EXPECT_EQ(pages(*b), kVertical);
  b->reset(0);
  EXPECT_EQ(prg(*b), prg32(0));
  EXPECT_EQ(chr(*b), chr8(0));
  EXPECT_EQ(pages(*b), kVertical);
}

TEST(RumbleStation46, TwoRegistersAndReset) {
  BoardPtr b = make(46);
  EXPECT_EQ(cpu(*b, 0x6000), -1);
  // The $6000 register holds the outer banks, PRG in the low nibble and CHR in the high one; $8000
  // gives PRG bit 0 and CHR bits 4-6. PRG is 2 * 2 + 1 = 5 and CHR is 1 * 8 + 3 = 11.
  write(*b, {{0x6000, 0x12}, {0x8000, 0x31}});
  EXPECT_EQ(prg(*b), prg32(5));
  EXPECT_EQ(chr(*b), chr8(11));
  // This replaces the outer half alone: the inner CHR 3 stays, now in block 0.
  write(*b, {{0x7FFF, 0x02}});
  EXPECT_EQ(prg(*b), prg32(5));
  EXPECT_EQ(chr(*b), chr8(3));
  b->reset(0);
  EXPECT_EQ(prg(*b), prg32(0));
  EXPECT_EQ(chr(*b), chr8(0));
  EXPECT_EQ(pages(*b), kHorizontal);
}

TEST(Camerica, Mapper71) {
  BoardPtr b = make(71);
  EXPECT_EQ(prg(*b), prg16(0, 15));
  EXPECT_EQ(pages(*b), kHorizontal);
  // With 16 banks, 0x25 comes out as bank 5 while the upper half stays on the last bank.
  write(*b, {{0xC000, 0x25}});
  EXPECT_EQ(prg(*b), prg16(5, 15));
  write(*b, {{0x9000, 0x10}});
  EXPECT_EQ(pages(*b), kOne1);
  write(*b, {{0x9FFF, 0x00}});
  EXPECT_EQ(pages(*b), kOne0);
  // Mirroring answers at $9000-$9FFF alone, so the addresses on either side must change neither
  // the page nor the PRG bank.
  write(*b, {{0x8000, 0x10}, {0xA000, 0x10}});
  EXPECT_EQ(pages(*b), kOne0);
  EXPECT_EQ(prg(*b), prg16(5, 15));
  // Submapper 1 starts on a single page, while submapper 0 above keeps the header's mirroring
  // until the first mirroring write.
  BoardPtr sub1 = make(71, 1);
  EXPECT_EQ(pages(*sub1), kOne0);
}

TEST(Camerica, Mapper232Blocks) {
  struct Row {
    std::uint8_t sub, outer_value;
    int low, high;
  };
  // The block is bits 3-4, with the two bits swapped on submapper 1: 0x10 is block 2 there on
  // submapper 0 but block 1 on submapper 1. The inner 0x05 keeps bits 0-1, so block 2 shows bank 2
  // * 4 + 1 = 9 at $8000 and its last bank, 11, at $C000.
  const Row rows[] = {{0, 0x10, 9, 11}, {0, 0x18, 13, 15}, {1, 0x10, 5, 7}, {1, 0x08, 9, 11}};
  for (const Row& r : rows) {
    BoardPtr b = make(232, r.sub);
    EXPECT_EQ(prg(*b), prg16(0, 3));
    write(*b, {{0x8000, r.outer_value}, {0xC000, 0x05}});
    EXPECT_EQ(prg(*b), prg16(r.low, r.high)) << int(r.sub) << " " << int(r.outer_value);
    EXPECT_EQ(as<Camerica>(b).aladdin, r.sub == 1);
  }
}

TEST(Pegasus104, OuterBankLocksItself) {
  // 1 MiB makes 64 banks of 16 KiB in four blocks of 16. Block 1 with inner bank 3 is 16 + 3 = 19,
  // and the upper half holds the block's last bank, 31.
  BoardPtr b = make(104, 0, 1024);
  EXPECT_EQ(prg(*b), prg16(0, 15));
  write(*b, {{0x8000, 0x01}, {0xC000, 0x03}});
  EXPECT_EQ(prg(*b), prg16(19, 31));
  write(*b, {{0xBFFF, 0x02}});
  EXPECT_EQ(prg(*b), prg16(35, 47));
  write(*b, {{0x8000, 0x0B}});  // bit 3: block 3, locked
  EXPECT_EQ(prg(*b), prg16(51, 63));
  // The lock covers the outer register alone: block 3 stays, but the inner bank still moves from 3
  // to 0.
  write(*b, {{0x8000, 0x01}, {0xC000, 0x00}});
  EXPECT_EQ(prg(*b), prg16(48, 63));
}

TEST(Board167, Modes) {
  struct Row {
    const char* name;
    std::uint8_t r0, r1, r2;
    int low, high;
  };
  // Bits 2-3 of the second register pick the mode. Mode 0 fixes bank 32 in the upper half, mode 1
  // fixes bank 31 in the lower half, and modes 2 and 3 show a pair of banks with the odd one
  // first.
  const Row rows[] = {
      {"mode 0", 0, 0x00, 5, 5, 32},
      {"mode 1", 0, 0x04, 5, 31, 5},
      {"mode 2: odd half at $8000", 0, 0x08, 6, 7, 6},
      {"mode 3", 0, 0x0C, 6, 7, 6},
      {"bit 5 from the XOR of bit 4", 0x10, 0x00, 6, 38, 32},
      {"bit 4 set in both", 0x10, 0x10, 6, 6, 32},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(167, 0, 1024);
    EXPECT_EQ(prg(*b), prg16(0, 32));
    EXPECT_EQ(pages(*b), kVertical);
    write(*b, {{0x8000, r.r0}, {0xA000, r.r1}, {0xC000, r.r2}, {0xE000, 0}});
    EXPECT_EQ(prg(*b), prg16(r.low, r.high));
  }
  BoardPtr b = make(167, 0, 1024);
  write(*b, {{0x9FFF, 1}});
  EXPECT_EQ(pages(*b), kHorizontal);
  // The two registers are XORed into 16 KiB bank 2, which starts at 8 KiB page 4, the unit prg()
  // counts in.
  write(*b, {{0xE000, 3}, {0xC000, 1}});  // 3 XOR 1
  EXPECT_EQ(prg(*b)[0], 4);
}

TEST(Racermate, BanksCounterAndProtection) {
  BoardPtr b = make(168, 0, 256, 0);
  ASSERT_TRUE(b->wants_cpu_clock());
  EXPECT_EQ(b->banked()->chr.size(), 65536u);
  EXPECT_EQ(prg(*b), prg16(0, 15));
  using Offsets = std::array<std::uint64_t, 8>;
  EXPECT_EQ(b->banked()->chr_offsets, (Offsets{0, 0x400, 0x800, 0xC00, 0, 0x400, 0x800, 0xC00}));
  // 0xC5 splits into PRG bank 3 (bits 6-7) and 4 KiB CHR bank 5. That bank appears at $1000, so
  // the next write lands at offset 0x5000, while $0000-$0FFF stays on bank 0.
  write(*b, {{0x8000, 0xC5}});
  EXPECT_EQ(prg(*b), prg16(3, 15));
  b->ppu_write(0x1000, 0x11, 0);
  EXPECT_EQ(ppu(*b, 0x1000), 0x11);
  EXPECT_EQ(b->banked()->chr[0x5000], 0x11);
  // The upper 32 KiB is cut off while protected.
  write(*b, {{0xBFFF, 0x0A}});
  b->ppu_write(0x1000, 0x22, 0);
  EXPECT_EQ(ppu(*b, 0x1000), -1);
  EXPECT_EQ(b->banked()->chr[0xA000], 0);
  EXPECT_EQ(ppu(*b, 0x0000), 0);  // the lower windows still answer
  // Writing 4 leaves the protection on; the write of 0 after it lifts it. CHR bank 10 is still
  // selected, so the next write reaches offset 0xA000 without a new bank write.
  write(*b, {{0xC000, 0x04}});
  EXPECT_TRUE(as<Racermate>(b).chr_protected);
  write(*b, {{0xC000, 0x00}});
  EXPECT_FALSE(as<Racermate>(b).chr_protected);
  b->ppu_write(0x1000, 0x22, 0);
  EXPECT_EQ(ppu(*b, 0x1000), 0x22);
}

TEST(Racermate, CounterLineAndHold) {
  BoardPtr b = make(168, 0, 256, 0);
  kit::clock(*b, 1023);
  EXPECT_FALSE(b->irq());
  kit::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  kit::clock(*b, 1023);
  EXPECT_TRUE(b->irq());
  kit::clock(*b, 1);
  EXPECT_FALSE(b->irq());  // high for 1024 of every 2048 cycles
  // The count is now 2048 + 1500; 1500 lies in the high half of the period, 1024 to 2047.
  kit::clock(*b, 1500);
  EXPECT_TRUE(b->irq());
  write(*b, {{0xE000, 0x04}});  // hold: cleared and stopped
  EXPECT_FALSE(b->irq());
  kit::clock(*b, 5000);
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(as<Racermate>(b).counter, 0);
  // The hold left the counter at 0, so after release the line needs the full 1024 clocks again.
  write(*b, {{0xE000, 0x00}});
  kit::clock(*b, 1024);
  EXPECT_TRUE(b->irq());
}

// The counter's edges in spans: the clocks before bit 10 turns either way,
// held, a line that disagrees with bit 10 (the next clock sets it), and a
// record's counter beyond 11 bits; each row with the quiet clocks the
// board promises.
TEST(Racermate, SpansRunAsCyclesOneByOne) {
  struct Row {
    const char* name;
    bool held, raised;
    std::uint16_t counter;
    std::uint64_t quiet;
  };
  // The quiet count leaves out the clock that moves the line: from 0x3F0 the 16th clock reaches
  // 0x400, so 15 are quiet. 0x1234 counts as 0x234 in 11 bits, and 0x400 - 0x234 - 1 is 0x1CB.
  const Row rows[] = {
      {"from 0", false, false, 0x000, 0x3FF},
      {"16 clocks before bit 10 rises", false, false, 0x3F0, 15},
      {"16 clocks before bit 10 falls", false, true, 0x7F0, 15},
      {"at the rise", false, false, 0x3FF, 0},
      {"a line that disagrees with bit 10", false, true, 0x100, 0},
      {"held", true, false, 0x3FF, short_way_kit::kNever},
      {"a record's counter beyond 11 bits", false, false, 0x1234, 0x1CB},
  };
  for (const Row& r : rows) {
    short_way_kit::expect_spans_run_as_cycles(
        [&r] {
          BoardPtr b = make(168, 0, 256, 0);
          // The fields are set directly, because counting up from 0 would not give states such as
          // a raised line at 0x100.
          Racermate& m = as<Racermate>(b);
          m.held = r.held;
          m.irq_line = r.raised;
          m.counter = r.counter;
          return b;
        },
        r.quiet, r.name);
  }
}

TEST(Racermate, BatteryIsTheUpperChrRam) {
  Cartridge c = kit::cart(168, 0, 256, 0);
  c.info.battery = false;
  c.info.prg_nvram = 8192;  // whatever the header says
  BoardPtr b = kit::board(std::move(c));
  auto data = b->battery_data();
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->size(), 32768u);
  Bytes saved(32768, 0x42);
  // 8192 is the size the header names, yet it is refused: the image has to be the full 32 KiB.
  EXPECT_FALSE(b->load_battery(ByteView(saved.data(), 8192)));
  EXPECT_TRUE(b->load_battery(saved));
  EXPECT_EQ(b->banked()->chr[0x8000], 0x42);
  // The last byte of the lower half stays 0, which shows that the image starts at 0x8000 and does
  // not spill below it.
  EXPECT_EQ(b->banked()->chr[0x7FFF], 0);
  saved[0] = 0x43;
  b->set_battery_ram(saved);
  EXPECT_EQ(b->banked()->chr[0x8000], 0x43);
}

TEST(Action52, ChipsBanksAndOpenBus) {
  struct Row {
    const char* name;
    std::uint64_t prg_kib;
    std::uint16_t addr;
    std::uint8_t value;
    Prg banks;  // {-1...}: open bus
    int chr_bank;
    Pages mirroring;
    unsigned windows;  // the short way's (bit k: $6000 + k * $2000), none over open bus
  };
  // The address carries most of the choice: bits 11-12 the chip, 6-10 the 16 KiB page, bit 5 the
  // 16 KiB mode, bit 13 horizontal mirroring, and bits 0-3 the upper CHR bits above the value's
  // two. $88C0 is chip 1, page 3, so 32 KiB bank 16 + 1 = 17. $A0E5 with value 2 is page 3 twice
  // and CHR 5 * 4 + 2 = 22.
  const Row rows[] = {
      {"32 KiB mode, chip 1", 2048, 0x88C0, 0, prg32(17), 0, kVertical, 0x1F},
      {"16 KiB mode, chip 0", 2048, 0xA0E5, 2, prg16(3, 3), 22, kHorizontal, 0x1F},
      {"chip 3 of four", 2048, 0x9820, 1, prg16(96, 96), 1, kVertical, 0x1F},
      {"chip 3 of three maps at 1 MiB", 1536, 0x9820, 1, prg16(64, 64), 1, kVertical, 0x1F},
      {"chip 2 of three is missing", 1536, 0x9000, 0, {-1, -1, -1, -1}, 0, kVertical, 0x01},
      {"chip 2 of four", 2048, 0x9000, 0, prg32(32), 0, kVertical, 0x1F},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(228, 0, r.prg_kib, 512);
    EXPECT_EQ(prg(*b), prg32(0));
    EXPECT_EQ(as<Action52>(b).three_chips, r.prg_kib == 1536);
    write(*b, {{r.addr, r.value}});
    EXPECT_EQ(prg(*b), r.banks);
    EXPECT_EQ(chr(*b), chr8(r.chr_bank));
    EXPECT_EQ(pages(*b), r.mirroring);
    EXPECT_EQ(short_way_kit::offered_windows(*b), r.windows);
  }
  // Selecting another chip brings the bus back.
  BoardPtr b = make(228, 0, 1536, 512);
  write(*b, {{0x9000, 0}, {0x8000, 0}});
  EXPECT_EQ(prg(*b), prg32(0));
}

TEST(Nina08, InnerRegisterMoves) {
  BoardPtr b = make(487);
  EXPECT_EQ(pages(*b), kVertical);
  // The inner register takes PRG 1 from bit 3 and CHR 5 from bits 0-2, but with bit 6 of the outer
  // register clear the PRG bit is unused and CHR keeps bits 0-1, so 1.
  write(*b, {{0x4100, 0x0D}});
  EXPECT_EQ(prg(*b), prg32(0));
  EXPECT_EQ(chr(*b), chr8(1));
  // Outer 3 with the inner bits gives PRG 2 + 1 = 3 and CHR 8 + 5 = 13.
  write(*b, {{0x4180, 0x43}});  // bit 6: the inner PRG bit and CHR bit 2 count
  EXPECT_EQ(prg(*b), prg32(3));
  EXPECT_EQ(chr(*b), chr8(13));
  write(*b, {{0x8000, 0x70}});  // ignored while bit 5 is clear
  EXPECT_EQ(chr(*b), chr8(13));
  // The base is now 17: PRG 17 wraps to 1 in 8 banks, and CHR 17 * 4 + 1 = 69 wraps to 5 in 16.
  write(*b, {{0x5F80, 0xA1}});  // bit 5: base + 16; bit 7 horizontal
  EXPECT_EQ(prg(*b), prg32(1));
  EXPECT_EQ(chr(*b), chr8(5));
  EXPECT_EQ(pages(*b), kHorizontal);
  write(*b, {{0x4100, 0x00}});  // ignored while bit 5 is set
  EXPECT_EQ(as<Nina08>(b).inner_chr, 5);
  // The $8000-$FFFF form has its own layout, PRG in bit 0 and CHR in bits 4-6: 0x21 is PRG 1 and
  // CHR 2, so CHR 17 * 4 + 2 = 70 wraps to 6.
  write(*b, {{0xC000, 0x21}});
  EXPECT_EQ(as<Nina08>(b).inner_prg, 1);
  EXPECT_EQ(chr(*b), chr8(6));
  EXPECT_EQ(prg(*b), prg32(1));
}

TEST(UnlicensedFactory, BuildsItsMappersOnly) {
  for (std::uint16_t m : unlicensed::kMappers) {
    auto r = unlicensed::make_board(m, kit::cart(m), 12);
    ASSERT_TRUE(std::holds_alternative<BoardPtr>(r)) << m;
    EXPECT_EQ(std::get<BoardPtr>(r)->banked()->cartridge.info.mapper, m);
  }
  Cartridge other = kit::cart(12);
  // A mapper outside the list gets its cartridge handed back unchanged instead of a board. The
  // factory is given a clone so that `other` remains for the comparison.
  auto r = unlicensed::make_board(12, other.clone(), 12);
  ASSERT_TRUE(std::holds_alternative<Cartridge>(r));
  EXPECT_EQ(std::get<Cartridge>(r), other);
}
