// The Konami boards other than the plain VRC2/VRC4: VRC1, VRC3 and the
// bootleg boards built on the VRC2/VRC4 core; and which board the factory
// builds for each mapper.

#include <gtest/gtest.h>

#include <functional>
#include <typeindex>

#include "cartridge/connector.hpp"
#include "cartridge/konami.hpp"
#include "cartridge/vrc6.hpp"
#include "cartridge/vrc7.hpp"
#include "fixture.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using vrcfix::as;
using vrcfix::chr;
using vrcfix::cpu;
using vrcfix::pages;
using vrcfix::prg;
using vrcfix::Writes;
using kit::Chr;
using kit::Pages;
using kit::Prg;

namespace {

BoardPtr make(std::uint16_t mapper, std::uint8_t sub = 0) { return vrcfix::board(vrcfix::cart(mapper, sub)); }

// A PPU address sequence with `n` falls of A13.
void a13_falls(Board& b, int n) {
  for (int i = 0; i < n; ++i) {
    b.ppu_address(0x2000, 0);
    b.ppu_address(0x0000, 0);
  }
}

}  // namespace

TEST(KonamiFactory, BuildsEachBoardAndHandsTheRestOn) {
  struct Row {
    std::uint16_t mapper;
    std::uint8_t sub;
    std::optional<std::type_index> type;  // none: not built here yet
    std::uint16_t recorded;               // the mapper the board's record keeps
  };
  const Row rows[] = {
      {21, 0, typeid(Vrc24Board), 21}, {22, 0, typeid(Vrc24Board), 22},   {23, 3, typeid(Vrc24Board), 23},
      {25, 2, typeid(Vrc24Board), 25}, {73, 0, typeid(Vrc3), 73},          {75, 0, typeid(Vrc1), 75},
      {183, 0, typeid(ShuiGuan183), 23}, {222, 2, typeid(Ninja222), 23},   {266, 0, typeid(CityFighter266), 23},
      {272, 0, typeid(KidDracula272), 23}, {298, 0, typeid(Board298), 25}, {308, 0, typeid(Th2131), 23},
      {530, 0, typeid(Board530), 23},  {24, 0, typeid(Vrc6), 24},           {26, 0, typeid(Vrc6), 26},
      {85, 0, typeid(Vrc7), 85},        {529, 0, typeid(Vrc24Eeprom), 23},          {544, 0, typeid(Fs306), 23},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mapper);
    auto r = connector::make_board(vrcfix::cart(row.mapper, row.sub), 12);
    if (!row.type) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "mapper " + std::to_string(row.mapper) + " is not implemented yet");
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    Board& b = **r;
    EXPECT_EQ(std::type_index(typeid(b)), *row.type);
    EXPECT_EQ(b.banked()->cartridge.info.mapper, row.recorded);
  }
}

TEST(Vrc1, Registers) {
  struct Row {
    const char* name;
    char mirroring;
    Writes writes;
    Prg prg;
    Chr chr;
    Pages pages;
  };
  const Row rows[] = {
      {"power-on", 'H', {}, {0, 0, 0, 31}, {0, 1, 2, 3, 0, 1, 2, 3}, {0, 0, 1, 1}},
      {"prg banks take 8 bits", 'H', {{0x8000, 5}, {0xA000, 6}, {0xCFFF, 0xFF}}, {5, 6, 31, 31},
       {0, 1, 2, 3, 0, 1, 2, 3}, {0, 0, 1, 1}},
      {"$B000 and $D000 do nothing", 'H', {{0xB000, 5}, {0xD000, 6}}, {0, 0, 0, 31}, {0, 1, 2, 3, 0, 1, 2, 3},
       {0, 0, 1, 1}},
      {"chr low bits", 'H', {{0xE000, 3}, {0xF000, 0x12}}, {0, 0, 0, 31}, {12, 13, 14, 15, 8, 9, 10, 11},
       {0, 0, 1, 1}},
      {"$9000 value 6 sets bit 4 of both", 'H', {{0xE000, 3}, {0xF000, 2}, {0x9000, 6}}, {0, 0, 0, 31},
       {76, 77, 78, 79, 72, 73, 74, 75}, {0, 1, 0, 1}},
      {"$9000 bit 0 horizontal", 'V', {{0x9000, 1}}, {0, 0, 0, 31}, {0, 1, 2, 3, 0, 1, 2, 3}, {0, 0, 1, 1}},
      {"four-screen keeps its nametables", '4', {{0x9000, 6}}, {0, 0, 0, 31}, {64, 65, 66, 67, 64, 65, 66, 67},
       {-1, -1, -1, -1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cartridge c = vrcfix::cart(75, 0);
    c.info.mirroring = row.mirroring;
    BoardPtr b = vrcfix::board(std::move(c));
    vrcfix::write(*b, row.writes);
    EXPECT_EQ(prg(*b), row.prg);
    EXPECT_EQ(chr(*b), row.chr);
    EXPECT_EQ(pages(*b), row.pages);
    vrcfix::write(*b, {{0x6000, 0x5A}});
    EXPECT_EQ(cpu(*b, 0x6000), -1);  // no PRG-RAM
    EXPECT_FALSE(b->wants_cpu_clock());
  }
}

TEST(Vrc3, BanksAndRam) {
  BoardPtr b = make(73);
  EXPECT_EQ(prg(*b), (Prg{0, 0, 30, 31}));
  EXPECT_EQ(chr(*b), (Chr{0, 1, 2, 3, 4, 5, 6, 7}));
  vrcfix::write(*b, {{0xF000, 3}});
  EXPECT_EQ(prg(*b), (Prg{6, 7, 30, 31}));
  vrcfix::write(*b, {{0xF000, 0xFF}, {0xE000, 0}});
  EXPECT_EQ(prg(*b), (Prg{14, 15, 30, 31}));
  vrcfix::write(*b, {{0x6000, 0x5A}});
  EXPECT_EQ(cpu(*b, 0x6000), 0x5A);
  EXPECT_TRUE(b->wants_cpu_clock());
}

TEST(Vrc3, Counter) {
  BoardPtr b = make(73);
  Vrc3& v = as<Vrc3>(b);
  vrcfix::write(*b, {{0x8000, 0xFF}, {0x9000, 0x0F}, {0xA000, 0x02}, {0xB000, 0x31}});
  EXPECT_EQ(v.reload, 0x12FFu);
  // 8-bit mode: only the low byte counts and reloads.
  vrcfix::write(*b, {{0xC000, 0x06}});
  EXPECT_EQ(v.counter, 0x12FFu);
  v.counter = 0x3400;
  vrcfix::clock(*b, 255);
  EXPECT_EQ(v.counter, 0x34FFu);
  EXPECT_FALSE(b->irq());
  vrcfix::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(v.counter, 0x34FFu);
  // A $C000 write without bit 1 keeps the counter and clears the line.
  vrcfix::write(*b, {{0xC000, 0x01}});
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(v.counter, 0x34FFu);
  vrcfix::clock(*b, 10);
  EXPECT_EQ(v.counter, 0x34FFu);  // stopped
  // $D000 copies the enable-after-acknowledge bit into the enable bit.
  vrcfix::write(*b, {{0xD000, 0}});
  EXPECT_EQ(v.control, 0x03);
  // 16-bit mode: passing $FFFF reloads all 16 bits.
  vrcfix::write(*b, {{0x8000, 0x0E}, {0x9000, 0x0F}, {0xA000, 0x0F}, {0xB000, 0x0F}, {0xC000, 0x02}});
  EXPECT_EQ(v.counter, 0xFFFEu);
  vrcfix::clock(*b, 1);
  EXPECT_EQ(v.counter, 0xFFFFu);
  EXPECT_FALSE(b->irq());
  vrcfix::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(v.counter, 0xFFFEu);
  vrcfix::write(*b, {{0xD000, 0}});
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(v.control, 0x00);
}

TEST(ShuiGuan183, PrgBankAt6000FromTheAddress) {
  BoardPtr b = make(183);
  EXPECT_EQ(cpu(*b, 0x6000), 0);
  vrcfix::write(*b, {{0x6005, 0x77}});
  EXPECT_EQ(cpu(*b, 0x6000), 5);
  EXPECT_EQ(cpu(*b, 0x7FFF), 0xEE);  // inside bank 5, past its number
  vrcfix::write(*b, {{0x7FFF, 0}});
  EXPECT_EQ(cpu(*b, 0x6000), 15);
  EXPECT_EQ(cpu(*b, 0x5000), -1);
  // Past the end of an odd-sized PRG the address wraps modulo its size.
  Cartridge odd = vrcfix::cart(183, 0, 0, 8);
  odd.prg.assign(12288, 0);
  odd.prg[0x0FFF] = 0x42;
  BoardPtr o = vrcfix::board(std::move(odd));
  vrcfix::write(*o, {{0x6001, 0}});
  EXPECT_EQ(cpu(*o, 0x7FFF), 0x42);  // 8192 + $1FFF - 12288 = $0FFF
  // The core is wired to A2/A3.
  vrcfix::write(*b, {{0x8000, 4}, {0xB000, 3}, {0xB004, 1}, {0xB008, 2}});
  EXPECT_EQ(prg(*b), (Prg{4, 0, 30, 31}));
  EXPECT_EQ(chr(*b)[0], 0x13);
  EXPECT_EQ(chr(*b)[1], 2);
}

TEST(Ninja222, ChrWritesAndCounter) {
  // Submapper 2: one byte carries both nibbles; odd addresses do nothing.
  BoardPtr whole = make(222, 2);
  vrcfix::write(*whole, {{0xB000, 0xA5}, {0xB001, 0x33}});
  EXPECT_EQ(chr(*whole)[0], 0xA5);
  BoardPtr plain = make(222, 0);
  vrcfix::write(*plain, {{0xB000, 0x05}, {0xB001, 0x0A}, {0xE002, 0x07}});
  EXPECT_EQ(chr(*plain), (Chr{0xA5, 0, 0, 0, 0, 0, 0, 7}));
  EXPECT_TRUE(plain->wants_cpu_clock());

  // While loading the counter holds; $F001 loads the count.
  BoardPtr b = make(222, 0);
  Ninja222& n = as<Ninja222>(b);
  vrcfix::write(*b, {{0xF000, 0}, {0xF001, 0xEE}});
  vrcfix::clock(*b, 500);
  EXPECT_EQ(n.count, 0xEE);
  vrcfix::write(*b, {{0xF002, 0}});
  // The first step comes 64 cycles later: $EE -> $FF raises the line.
  vrcfix::clock(*b, 63);
  EXPECT_FALSE(b->irq());
  vrcfix::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(n.count, 0xFF);
  vrcfix::clock(*b, 300);
  EXPECT_EQ(n.divider, 0);  // held while the line is up
  // $F003 clears the line without loading (not loading now).
  vrcfix::write(*b, {{0xF003, 0x00}});
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(n.count, 0xFF);
  // A low nibble reaching 15 carries into the high nibble; steps every 128.
  vrcfix::write(*b, {{0xF000, 0}, {0xF001, 0x0D}, {0xF002, 0}});
  vrcfix::clock(*b, 64 + 128);
  EXPECT_EQ(n.count, 0x1F);
  EXPECT_FALSE(b->irq());
}

TEST(CityFighter266, ExchangedAddressesAndThe32KiBBank) {
  BoardPtr b = make(266);
  EXPECT_EQ(prg(*b), (Prg{0, 1, 2, 3}));
  // $A000 reaches the core's $C000 group: CHR register 2.
  vrcfix::write(*b, {{0xA000, 6}});
  EXPECT_EQ(chr(*b), (Chr{0, 0, 6, 0, 0, 0, 0, 0}));
  // $C000 is the core's R1, which does not move the PRG.
  vrcfix::write(*b, {{0xC000, 9}, {0x8000, 5}});
  EXPECT_EQ(prg(*b), (Prg{0, 1, 2, 3}));
  EXPECT_EQ(as<CityFighter266>(b).v.prg_registers, (std::array<std::uint8_t, 2>{0, 9}));
  vrcfix::write(*b, {{0x900C, 0x0C}});
  EXPECT_EQ(prg(*b), (Prg{12, 13, 14, 15}));
  vrcfix::write(*b, {{0x980C, 0x04}});  // A11 set: not the bank register
  EXPECT_EQ(prg(*b), (Prg{12, 13, 14, 15}));
  // $9000 reaches the core only with A2 and A3 clear.
  vrcfix::write(*b, {{0x9004, 0x02}});
  EXPECT_EQ(pages(*b), (Pages{0, 0, 1, 1}));
  vrcfix::write(*b, {{0x9000, 0x02}});
  EXPECT_EQ(pages(*b), (Pages{0, 0, 0, 0}));
  // $B000 and $D000 trade places too.
  vrcfix::write(*b, {{0xD000, 7}, {0xB000, 8}});
  EXPECT_EQ(chr(*b), (Chr{7, 0, 6, 0, 8, 0, 0, 0}));
}

TEST(KidDracula272, MirroringAndTheA13Counter) {
  BoardPtr b = make(272);
  EXPECT_FALSE(b->wants_cpu_clock());
  EXPECT_TRUE(b->wants_ppu_addresses());
  vrcfix::write(*b, {{0x9000, 1}});
  EXPECT_EQ(pages(*b), (Pages{0, 0, 1, 1}));
  vrcfix::write(*b, {{0x9000, 0}});
  EXPECT_EQ(pages(*b), (Pages{0, 1, 0, 1}));
  vrcfix::write(*b, {{0x8004, 3}});  // also R0
  EXPECT_EQ(pages(*b), (Pages{1, 1, 1, 1}));
  EXPECT_EQ(prg(*b)[0], 3);
  vrcfix::write(*b, {{0x8004, 2}});
  EXPECT_EQ(pages(*b), (Pages{0, 0, 0, 0}));
  vrcfix::write(*b, {{0x8004, 0}});
  EXPECT_EQ(pages(*b), (Pages{0, 1, 0, 1}));
  vrcfix::write(*b, {{0x800C, 0}});
  EXPECT_TRUE(b->irq());
  vrcfix::write(*b, {{0xC004, 0}});
  EXPECT_FALSE(b->irq());
  // The line rises on the 86th fall of A13 after $C00C and $C008.
  a13_falls(*b, 10);
  vrcfix::write(*b, {{0xC00C, 0}, {0xC008, 0}});
  a13_falls(*b, 85);
  EXPECT_FALSE(b->irq());
  a13_falls(*b, 1);
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(as<KidDracula272>(b).count, 0u);
  vrcfix::write(*b, {{0xC00C, 0}});
  EXPECT_FALSE(b->irq());
  a13_falls(*b, 200);
  EXPECT_FALSE(b->irq());  // stopped
}

TEST(Board298, AcknowledgeKeepsTheCounterRunning) {
  // Wired as 25/1: register 1 at A1, 2 at A0, 3 at both.
  for (std::uint16_t mapper : {298, 25}) {
    SCOPED_TRACE(mapper);
    BoardPtr b = make(mapper, 1);
    vrcfix::write(*b, {{0xF000, 0x0F}, {0xF002, 0x0F}, {0xF001, 0x06}});
    vrcfix::clock(*b, 1);
    EXPECT_TRUE(b->irq());
    vrcfix::write(*b, {{0xF003, 0}});
    EXPECT_FALSE(b->irq());
    vrcfix::clock(*b, 1);
    EXPECT_EQ(b->irq(), mapper == 298);
  }
}

TEST(Th2131, CounterRisesFallsAndRisesAgain) {
  BoardPtr b = make(308);
  EXPECT_TRUE(b->wants_cpu_clock());
  vrcfix::write(*b, {{0xF001, 0}});
  vrcfix::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  vrcfix::clock(*b, 0x800 - 2);
  EXPECT_TRUE(b->irq());
  vrcfix::clock(*b, 1);  // low reaches $800, high wraps to 15
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(as<Th2131>(b).high, 15);
  vrcfix::clock(*b, 63488 - 1);
  EXPECT_FALSE(b->irq());
  vrcfix::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  // $F000 stops and clears; $F003 sets the high counter; the core is VRC2.
  vrcfix::write(*b, {{0xF000, 0}, {0xF003, 0x35}});
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(as<Th2131>(b).high, 3);
  EXPECT_EQ(as<Th2131>(b).low, 0);
  vrcfix::clock(*b, 100);
  EXPECT_EQ(as<Th2131>(b).low, 0);
  vrcfix::write(*b, {{0x8000, 7}, {0xE003, 0x0F}});
  EXPECT_EQ(prg(*b)[0], 7);
  EXPECT_EQ(chr(*b)[7], 0xF0);
}

TEST(Board530, RemappedAddressesAndExchangedBankBits) {
  BoardPtr b = make(530);
  EXPECT_EQ(prg(*b), (Prg{0, 0, 30, 31}));
  // R0 = 2 (bit 1) shows bank 8 (bit 3), and back.
  vrcfix::write(*b, {{0x8000, 2}, {0xA000, 8}});
  EXPECT_EQ(prg(*b), (Prg{8, 2, 30, 31}));
  // CPU A3 is the chip's A12: $A008/$A009 are CHR register 0.
  vrcfix::write(*b, {{0xA008, 0}, {0xA009, 2}});
  EXPECT_EQ(chr(*b)[0], 0x40);  // bank $20 with bits 5 and 6 exchanged
  EXPECT_EQ(prg(*b)[1], 2);     // R1 untouched
  // $8008 reaches the chip's $9000; A4-A11 are dropped.
  vrcfix::write(*b, {{0x8FF8, 2}});
  EXPECT_EQ(pages(*b), (Pages{0, 0, 0, 0}));
  EXPECT_EQ(prg(*b)[0], 8);
  vrcfix::write(*b, {{0x8008, 0}});
  EXPECT_EQ(pages(*b), (Pages{0, 1, 0, 1}));
  // $E008 is the IRQ group.
  vrcfix::write(*b, {{0xE008, 0x0F}, {0xE009, 0x0F}, {0xE00A, 0x06}});
  vrcfix::clock(*b, 1);
  EXPECT_TRUE(b->irq());
}

TEST(Fs306, PrgNametablesAndRegisterIndexFromA10A11) {
  for (char mirroring : {'H', 'V'}) {
    Cartridge c = vrcfix::cart(544, 0, 256, 512, 0);
    c.info.mirroring = mirroring;
    BoardPtr b = vrcfix::board(std::move(c));
    EXPECT_EQ(pages(*b), mirroring == 'V' ? (Pages{0, 1, 0, 1}) : (Pages{0, 0, 1, 1}));
    EXPECT_EQ(prg(*b), (Prg{0, 0, 0, 31}));
    // PRG-RAM is there and on, whatever the cartridge declares.
    vrcfix::write(*b, {{0x7FFF, 0x5A}});
    EXPECT_EQ(cpu(*b, 0x7FFF), 0x5A);
  }
  BoardPtr b = make(544);
  vrcfix::write(*b, {{0x8000, 3}, {0xA000, 4}, {0x9C00, 0xE5}});
  EXPECT_EQ(prg(*b), (Prg{3, 4, 5, 31}));
  vrcfix::write(*b, {{0x9C05, 1}, {0x9C06, 0}, {0x9000, 2}, {0x9800, 2}, {0x9400, 2}});
  EXPECT_EQ(pages(*b), (Pages{0, 1, 0, 1}));
  EXPECT_EQ(prg(*b), (Prg{3, 4, 5, 31}));
  // The CHR register halves sit at A10 (high part) and A11 (odd register).
  vrcfix::write(*b, {{0xC000, 1}, {0xC400, 1}, {0xC800, 2}, {0xCC00, 0}});
  EXPECT_EQ(chr(*b), (Chr{0, 0, 0x11, 2, 0, 0, 0, 0}));
  // The IRQ registers too: $F800 is the control.
  vrcfix::write(*b, {{0xF000, 0x0F}, {0xF400, 0x0F}, {0xF800, 0x06}});
  vrcfix::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  vrcfix::write(*b, {{0xFC00, 0}});
  EXPECT_FALSE(b->irq());
}

TEST(Fs306, ChrRamRangeAndItsReconfiguration) {
  BoardPtr b = make(544);
  Fs306& f = as<Fs306>(b);
  // $128 has low byte 40: CHR-RAM page 0, although the ROM bank would be $128.
  vrcfix::write(*b, {{0xB000, 0x08}, {0xB400, 0x12}, {0xB800, 0x09}, {0xBC00, 0x02}});
  EXPECT_EQ(f.chr_banks[0], 0x128u);
  EXPECT_TRUE(f.chr_ram_window[0] && f.chr_ram_window[1]);
  b->ppu_write(0x0000, 0x77, 0);
  b->ppu_write(0x0401, 0x66, 0);
  EXPECT_EQ(*b->ppu_read(0x0000, 0), 0x77);
  EXPECT_EQ(*b->ppu_read(0x0401, 0), 0x66);
  EXPECT_EQ(*b->ppu_read(0x0001, 0), 0x00);
  // A write into a ROM window whose bank has bit 7 moves the range: $82
  // selects banks 0-3.
  vrcfix::write(*b, {{0xE800, 0x02}, {0xEC00, 0x08}});
  b->ppu_write(0x1C00, 0x12, 0);
  ASSERT_TRUE(f.ram_range);
  EXPECT_EQ(*f.ram_range, (std::pair<std::uint16_t, std::uint16_t>{0, 4}));
  // Windows 2-6 (bank 0) now show CHR-RAM page 0, with the byte written
  // through window 0; windows 0 and 1 show ROM.
  EXPECT_EQ(chr(*b), (Chr{0x128, 41, 0x77, 0x77, 0x77, 0x77, 0x77, 0x82}));
  b->ppu_write(0x0801, 0x55, 0);
  EXPECT_EQ(*b->ppu_read(0x0801, 0), 0x55);
  // A bank number with bit 4 set removes the range.
  vrcfix::write(*b, {{0xE800, 0x00}, {0xEC00, 0x09}});
  b->ppu_write(0x1C00, 0, 0);
  EXPECT_FALSE(f.ram_range);
  EXPECT_EQ(chr(*b), (Chr{0x128, 41, 0, 0, 0, 0, 0, 0x90}));
  // Writes into ROM windows store nothing.
  b->ppu_write(0x0802, 0x31, 0);
  EXPECT_EQ(*b->ppu_read(0x0802, 0), 0xEE);

  // Without CHR ROM the ROM windows show nothing; the RAM still works.
  BoardPtr none = vrcfix::board(vrcfix::cart(544, 0, 256, 0));
  EXPECT_EQ(chr(*none)[0], -1);
  vrcfix::write(*none, {{0xB000, 0x08}, {0xB400, 0x02}});
  none->ppu_write(0x0000, 0x44, 0);
  EXPECT_EQ(*none->ppu_read(0x0000, 0), 0x44);
}

namespace {

// One bit into the EEPROM pins at $8800: chip select high, clock low then
// high with the data bit (bit 2 chip select, bit 1 clock, bit 0 data).
void eeprom_bits(Board& b, std::uint32_t bits, int count) {
  for (int i = count - 1; i >= 0; --i) {
    const auto d = static_cast<std::uint8_t>((bits >> i) & 1);
    vrcfix::write(b, {{0x8800, static_cast<std::uint8_t>(4 | d)}, {0x8800, static_cast<std::uint8_t>(6 | d)}});
  }
}

Cartridge eeprom_cart() {
  Cartridge c = vrcfix::cart(529, 0);
  c.info.prg_nvram = 256;
  return c;
}

}  // namespace

TEST(Vrc24Eeprom, SixteenKiBLayoutWithoutPrgRam) {
  BoardPtr b = make(529);
  EXPECT_EQ(prg(*b), (Prg{0, 1, 30, 31}));
  vrcfix::write(*b, {{0xA000, 3}, {0x8000, 9}, {0x9008, 2}});
  // $8000-$8FFF is ignored and the swap bit is stored but moves nothing.
  EXPECT_EQ(prg(*b), (Prg{6, 7, 30, 31}));
  EXPECT_EQ(as<Vrc24Eeprom>(b).v.prg_registers[0], 0);
  EXPECT_TRUE(as<Vrc24Eeprom>(b).v.swap);
  vrcfix::write(*b, {{0xB000, 5}, {0xB004, 1}, {0xB008, 2}, {0x9008, 1}, {0x6000, 0x42}});
  EXPECT_EQ(chr(*b)[0], 0x15);
  EXPECT_EQ(chr(*b)[1], 2);
  // No PRG-RAM, and without declared PRG-NVRAM no EEPROM: $5000 and $6000
  // are open bus and there is no battery data.
  EXPECT_EQ(cpu(*b, 0x6000), -1);
  EXPECT_EQ(cpu(*b, 0x5000), -1);
  EXPECT_FALSE(b->battery_data());
  EXPECT_FALSE(b->load_battery({}));
  EXPECT_FALSE(as<Vrc24Eeprom>(b).eeprom);
}

TEST(Vrc24Eeprom, EepromWriteReadAndBattery) {
  BoardPtr b = vrcfix::board(eeprom_cart());
  auto& e = as<Vrc24Eeprom>(b);
  ASSERT_TRUE(e.eeprom);
  EXPECT_EQ(e.eeprom->memory, Bytes(256, 0xFF));
  EXPECT_EQ(cpu(*b, 0x5000) & 1, 1);
  eeprom_bits(*b, 0b1'00'11000000, 11);  // write enable
  vrcfix::write(*b, {{0x8800, 0}});
  eeprom_bits(*b, 0b1'01'00000101, 11);  // write word 5
  eeprom_bits(*b, 0xBEEF, 16);
  vrcfix::write(*b, {{0x8800, 0}});
  ASSERT_TRUE(b->battery_data());
  EXPECT_EQ((*b->battery_data())[10], 0xBE);
  EXPECT_EQ((*b->battery_data())[11], 0xEF);
  // The pins never reach the core: R0 and the PRG stay.
  EXPECT_EQ(prg(*b), (Prg{0, 1, 30, 31}));
  eeprom_bits(*b, 0b1'10'00000101, 11);  // read word 5
  EXPECT_EQ(cpu(*b, 0x5000) & 1, 0);    // the dummy zero
  std::uint32_t word = 0;
  for (int i = 0; i < 16; ++i) {
    vrcfix::write(*b, {{0x8800, 4}, {0x8800, 6}});
    word = (word << 1) | (cpu(*b, 0x5FFF) & 1);
  }
  EXPECT_EQ(word, 0xBEEFu);
  // Battery data of the chip's length replaces the memory; any other length
  // is refused.
  EXPECT_FALSE(b->load_battery(Bytes(255, 1)));
  EXPECT_TRUE(b->load_battery(Bytes(256, 7)));
  EXPECT_EQ(e.eeprom->memory, Bytes(256, 7));
  b->set_battery_ram(Bytes(10, 3));
  EXPECT_EQ(e.eeprom->memory, Bytes(256, 7));
  b->set_battery_ram(Bytes(256, 3));
  EXPECT_EQ(e.eeprom->memory, Bytes(256, 3));
}

// ---- spans and windows ----

// The counters of their own that VRC3, mapper 222 and mapper 308 clock on
// every CPU cycle, each from the edges of its count: spans of many lengths
// leave the board as its clocks one by one do, and the clocks each board
// promises leave its line alone while the next one moves it.
TEST(KonamiCounters, SpansRunAsCyclesOneByOne) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::function<void(Board&)> set;
  };
  const auto vrc3 = [](std::uint8_t control, std::uint32_t reload, std::uint32_t counter, bool raised = false) {
    return [=](Board& b) {
      auto& v = dynamic_cast<Vrc3&>(b);
      v.control = control;
      v.reload = reload;
      v.counter = counter;
      v.irq_line = raised;
    };
  };
  const auto ninja = [](bool loading, std::uint8_t count, std::uint16_t divider, bool raised = false) {
    return [=](Board& b) {
      auto& n = dynamic_cast<Ninja222&>(b);
      n.loading = loading;
      n.count = count;
      n.divider = divider;
      n.v.vrc_irq.irq = raised;
    };
  };
  const auto th2131 = [](bool counting, std::uint16_t low, std::uint8_t high, bool raised) {
    return [=](Board& b) {
      auto& t = dynamic_cast<Th2131&>(b);
      t.counting = counting;
      t.low = low;
      t.high = high;
      t.v.vrc_irq.irq = raised;
    };
  };
  const Row rows[] = {
      {"VRC3 16-bit, reload 0, one clock before the overflow", 73, vrc3(2, 0, 0xFFFE)},
      {"VRC3 16-bit, reload $FFFF: an overflow every clock", 73, vrc3(2, 0xFFFF, 0xFFF0)},
      {"VRC3 16-bit, raised", 73, vrc3(2, 0xFFFE, 0xFFFF, true)},
      {"VRC3 8-bit: the low byte only, reload $12FF", 73, vrc3(6, 0x12FF, 0x34F0)},
      {"VRC3 8-bit, reload $00", 73, vrc3(6, 0x1200, 0x00FE)},
      {"VRC3 stopped", 73, vrc3(4, 0, 0xFFFF)},
      {"VRC3 a stored count past 16 bits", 73, vrc3(2, 0x10, 0x12345)},
      {"VRC3 a stored reload past 16 bits", 73, vrc3(2, 0x1FFFF, 0xFFFD)},
      {"222 one step to the line", 222, ninja(false, 0xEE, 0)},
      {"222 a carry into the high nibble raises it", 222, ninja(false, 0xEF, 0x3F)},
      {"222 the longest way round", 222, ninja(false, 0xFF, 0x40)},
      {"222 a stored divider past 14 bits", 222, ninja(false, 0x0E, 0xC03F)},
      {"222 loading", 222, ninja(true, 0xEE, 0x3F)},
      {"222 raised: the divider rests", 222, ninja(false, 0xFF, 0x1234, true)},
      {"308 the first clock raises it", 308, th2131(true, 0, 0, false)},
      {"308 high until the count comes to $800", 308, th2131(true, 0x7FE, 0, true)},
      {"308 counted down to 0 at $800, high from the wrap", 308, th2131(true, 0x7FF, 1, false)},
      {"308 fifteen rounds", 308, th2131(true, 0xFFF, 15, false)},
      {"308 a stored high nibble past 15", 308, th2131(true, 0x100, 0x13, false)},
      {"308 stopped", 308, th2131(false, 0x7FF, 0, true)},
  };
  const std::vector<std::uint32_t> lengths = {0,     1,     2,      63,     64,     127,   128,
                                              129,   0x7FF, 0x800,  0x801,  0x1000, 5000,  0xFFFF,
                                              65536, 70000, 0x20001};
  for (const Row& r : rows) {
    const auto at_row = [&] {
      BoardPtr b = make(r.mapper);
      EXPECT_TRUE(b->clocks_in_spans()) << r.name;
      r.set(*b);
      return b;
    };
    short_way_kit::expect_spans_keep_the_promise(at_row, r.name, lengths);
  }
}

// Mapper 183's ROM bank at $6000 is a window where all 8 KiB of it are in
// the PRG; a bank that wraps past the end of an odd-sized PRG is not.
TEST(ShuiGuan183, RomAt6000IsAWindowWhereTheBankIsWhole) {
  struct Row {
    std::uint64_t prg_kib;
    std::uint16_t bank_write;  // the address of the $6000 bank write
    bool window;
  };
  const Row rows[] = {
      {256, 0x6005, true}, {256, 0x600F, true}, {24, 0x6002, true}, {24, 0x6003, true},
      {12, 0x6000, true},  {12, 0x6001, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.prg_kib) + " KiB, bank " + std::to_string(r.bank_write & 0xF));
    BoardPtr b = kit::make_hashed(183, r.prg_kib);
    vrcfix::write(*b, {{r.bank_write, 0}});
    EXPECT_EQ((short_way_kit::offered_windows(*b) & 1) != 0, r.window);
  }
}
