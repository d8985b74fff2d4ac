// The Kaiser boards without IRQ: ROM banks at $6000, RAM in odd places,
// registers decoded from address lines and per-quarter nametable pages.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "short_way_kit.hpp"
#include "cartridge/kaiser.hpp"

using namespace tessaron;
using namespace kit;

// Both answers are read at power-on, before a register is written. The mapper number is streamed
// into each check so that a failure inside the loop names its board.
TEST(KaiserPlain, NoneAsksForTheClock) {
  for (std::uint16_t m : {103, 120, 125, 302, 304, 305, 306, 307, 309, 312, 326, 346, 521, 522, 525}) {
    BoardPtr b = make(m);
    EXPECT_FALSE(b->wants_cpu_clock()) << m;
    EXPECT_FALSE(b->irq()) << m;
  }
}

TEST(DokiDoki103, RomModeHidesTheRamButKeepsWritingIt) {
  BoardPtr b = make(103);
  // The list holds what a read at $8000, $A000, $C000 and $E000 gives. The first byte of an 8 KiB
  // ROM bank is its number, so 12, 13 and 15 are banks, while the 0 is blank RAM and not bank 0.
  EXPECT_EQ(prg(*b), (Prg{12, 13, 0, 15}));  // $C000 is in the upper RAM
  // The four addresses are the first and last bytes of the two RAM ranges, $6000-$7FFF and
  // $B800-$D7FF. The second one starts inside the $A000 bank and ends inside the $C000 bank.
  write(*b, {{0x6000, 0x11}, {0x7FFF, 0x22}, {0xB800, 0x33}, {0xD7FF, 0x44}});
  EXPECT_EQ(cpu(*b, 0x6000), 0x11);
  EXPECT_EQ(cpu(*b, 0x7FFF), 0x22);
  EXPECT_EQ(cpu(*b, 0xB800), 0x33);
  EXPECT_EQ(cpu(*b, 0xD7FF), 0x44);
  EXPECT_EQ(cpu(*b, 0xB7FF), 0xEE);  // the window around the RAM
  EXPECT_EQ(cpu(*b, 0xD800), 0xEE);
  // The low nibble of $F3 gives bank 3, bit 3 of the $E000 value turns the pages horizontal, and
  // bit 4 of the $F000 value puts ROM in place of the RAM.
  write(*b, {{0x8000, 0xF3}, {0xE000, 0x08}, {0xF000, 0x10}});
  EXPECT_EQ(bank6000(*b), 3);
  EXPECT_EQ(pages(*b), kHorizontal);
  EXPECT_EQ(cpu(*b, 0xC000), 14);
  // In ROM mode these writes change nothing that can be read at once. The values turn up only
  // after $F000 is cleared below, which shows that they went into the hidden RAM.
  write(*b, {{0x6000, 0x55}, {0xC000, 0x66}});
  EXPECT_EQ(bank6000(*b), 3);
  write(*b, {{0xF000, 0x00}, {0xE000, 0x00}});
  EXPECT_EQ(cpu(*b, 0x6000), 0x55);
  EXPECT_EQ(cpu(*b, 0xC000), 0x66);
  EXPECT_EQ(pages(*b), kVertical);
}

TEST(Lh15, BankAt6000) {
  BoardPtr b = make(120);
  EXPECT_EQ(prg(*b), (Prg{8, 9, 10, 11}));
  EXPECT_EQ(bank6000(*b), 0);
  // Only the low three bits of the value count: $FD gives bank 5.
  write(*b, {{0x4100, 0xFD}});
  EXPECT_EQ(bank6000(*b), 5);
  write(*b, {{0x5E00 | 0x1FF, 2}});  // address & $E100 = $4100
  EXPECT_EQ(bank6000(*b), 2);
  // Masked with $E100 these come to $4000, $6100 and $8100, none of them $4100, so bank 2 stays.
  // Had one been decoded, the bank would be 1.
  write(*b, {{0x4000, 1}, {0x6100, 1}, {0x8100, 1}});
  EXPECT_EQ(bank6000(*b), 2);
  EXPECT_EQ(prg(*b), (Prg{8, 9, 10, 11}));
}

TEST(Whirlwind125, RamAtC000AndBankAt6000) {
  BoardPtr b = make(125);
  // The ROM windows are read one by one because $C000 holds RAM here and shows no bank number.
  EXPECT_EQ(cpu(*b, 0x8000), 12);
  EXPECT_EQ(cpu(*b, 0xA000), 13);
  EXPECT_EQ(cpu(*b, 0xE000), 15);
  // $6000 is both the bank register and the start of the window it moves: the write selects bank 7
  // from the low nibble of $F7 and stores nothing there. The other two writes land on the first
  // and last bytes of the 8 KiB RAM.
  write(*b, {{0x6000, 0xF7}, {0xC000, 0xAB}, {0xDFFF, 0xCD}});
  EXPECT_EQ(bank6000(*b), 7);
  EXPECT_EQ(cpu(*b, 0xC000), 0xAB);
  EXPECT_EQ(cpu(*b, 0xDFFF), 0xCD);
}

TEST(Ks7057, TwoKiBBanksByNibbles) {
  BoardPtr b = make_hashed(302);
  EXPECT_EQ(cpu(*b, 0x6000), hashed(0));
  EXPECT_EQ(cpu(*b, 0xA000), hashed(0x1A000));
  EXPECT_EQ(cpu(*b, 0xFFFF), hashed(0x1FFFF));
  // An even address sets the low nibble of a bank and the next odd one its high nibble, so $F3 and
  // then $01 make $13. $C000 belongs to entry 2, and $E002 and $E003 to entry 7.
  write(*b, {{0xB000, 0xF3}, {0xB001, 0x01}, {0xE002, 0x05}, {0xE003, 0x00}, {0xC000, 0x0A}});
  EXPECT_EQ(as<Ks7057>(b).small, (std::array<std::uint8_t, 8>{0x13, 0, 0x0A, 0, 0, 0, 0, 0x05}));
  EXPECT_EQ(cpu(*b, 0x8000), hashed(0x13 * 2048));
  EXPECT_EQ(cpu(*b, 0x87FF), hashed(0x13 * 2048 + 0x7FF));
  // Entries 0-3 fill $8000-$9FFF in 2 KiB steps, so $9000 shows entry 2. Entries 4-7 fill
  // $6000-$7FFF, so $7800 shows entry 7.
  EXPECT_EQ(cpu(*b, 0x9000), hashed(0x0A * 2048));
  EXPECT_EQ(cpu(*b, 0x7800), hashed(0x05 * 2048));
  write(*b, {{0x8000, 1}});
  EXPECT_EQ(pages(*b), kVertical);
  write(*b, {{0x9FFF, 0}});
  EXPECT_EQ(pages(*b), kHorizontal);
}

TEST(Board09034A, ProtectionRangeAndBankRegister) {
  BoardPtr b = make(304);
  EXPECT_EQ(prg(*b), (Prg{0, 1, 2, 3}));
  for (std::uint16_t a = 0x4042; a <= 0x4055; ++a) EXPECT_EQ(b->cpu_read(a, 0), std::optional<std::uint16_t>(0xFF));
  // A result of -1 means that the board drives nothing. The two addresses border the range on
  // either side.
  EXPECT_EQ(cpu(*b, 0x4041), -1);
  EXPECT_EQ(cpu(*b, 0x4056), -1);
  EXPECT_EQ(bank6000(*b), 4);
  write(*b, {{0x4027, 0x01}});
  EXPECT_EQ(bank6000(*b), 5);
  // Bit 0 alone picks between banks 4 and 5: $FE has the other seven bits set and still gives 4.
  write(*b, {{0x4027, 0xFE}});
  EXPECT_EQ(bank6000(*b), 4);
  write(*b, {{0x4026, 1}, {0x4028, 1}, {0xC027, 1}});
  EXPECT_EQ(bank6000(*b), 4);
}

TEST(Board305, ReversedPagesAndTwoKiBBanks) {
  BoardPtr b = make_hashed(305);
  // The sixteen 2 KiB pages from $8000 stand in reverse order, page n showing bank 15 - n. $8000
  // shows bank 15 at $7800, $8801 lies in page 1 and shows bank 14 at $7000 plus 1, and $F800
  // shows bank 0.
  EXPECT_EQ(cpu(*b, 0x8000), hashed(0x7800));
  EXPECT_EQ(cpu(*b, 0xF800), hashed(0));
  EXPECT_EQ(cpu(*b, 0x8801), hashed(0x7001));
  EXPECT_EQ(cpu(*b, 0x6000), hashed(0));
  // The address picks the window: $8800 sets the one at $6800 and $9800 the one at $7800.
  write(*b, {{0x8800, 3}, {0x9800, 0x80}});
  EXPECT_EQ(cpu(*b, 0x6800), hashed(3 * 2048));
  EXPECT_EQ(cpu(*b, 0x7FFF), hashed(0x7FF));  // bank 0x80 wraps to 0 in 256 KiB
  EXPECT_EQ(pages(*b), kVertical);
}

TEST(Kaiser306, BankFromAddressLines) {
  struct Row {
    std::uint16_t addr;
    int bank;
  };
  // With A6 clear, $D903 gives 8 and A3 adds 2 for $D90B. With A6 set, A5-A2 are the bank: $D953
  // gives 4 and $D96F gives 11. Where A4 and A5 are both set, as in $D97F and $FFFF, the bank is
  // 11 and not the 15 those lines spell.
  const Row rows[] = {{0xD903, 8}, {0xD90B, 10}, {0xD943, 0}, {0xD953, 4}, {0xD96F, 11}, {0xD97F, 11}, {0xFFFF, 11}};
  for (const Row& r : rows) {
    BoardPtr b = make(306);
    EXPECT_EQ(bank6000(*b), 8);
    write(*b, {{0xD902, 0}, {0x5903, 0}});  // not all of the bits of $D903
    EXPECT_EQ(bank6000(*b), 8);
    // The data byte is 0 in every row, so the bank can come only from the address.
    write(*b, {{r.addr, 0x00}});
    EXPECT_EQ(bank6000(*b), r.bank) << std::hex << r.addr;
  }
  BoardPtr b = make(306);
  EXPECT_EQ(prg(*b), (Prg{12, 13, 14, 15}));
  EXPECT_EQ(pages(*b), kVertical);
}

TEST(Kaiser307, RamRomPiecesBanksAndPages) {
  BoardPtr b = make_hashed(307);
  EXPECT_EQ(cpu(*b, 0x7000), hashed(0xF000));
  EXPECT_EQ(cpu(*b, 0xAFFF), hashed(0x1CFFF));
  EXPECT_EQ(cpu(*b, 0xE000), hashed(0x1E000));
  // Four different values at the ends of $6000-$6FFF and $B000-$BFFF show that the two 4 KiB
  // pieces do not share bytes.
  write(*b, {{0x6000, 1}, {0xB000, 2}, {0x6FFF, 3}, {0xBFFF, 4}});
  EXPECT_EQ(cpu(*b, 0x6000), 1);
  EXPECT_EQ(cpu(*b, 0xB000), 2);
  EXPECT_EQ(cpu(*b, 0x6FFF), 3);
  EXPECT_EQ(cpu(*b, 0xBFFF), 4);
  // Even addresses select and odd ones carry the data, up to $9FFF. Selection 6 moves the bank at
  // $8000 and selection 7 the one at $C000.
  write(*b, {{0x8000, 6}, {0x8001, 3}, {0x9FFE, 7}, {0x9FFF, 5}});
  EXPECT_EQ(cpu(*b, 0x8000), hashed(3 * 8192));
  EXPECT_EQ(cpu(*b, 0xC000), hashed(5 * 8192));
  EXPECT_EQ(pages(*b), (Pages{0, 0, 0, 0}));
  // Selections 2, 3, 4 and 5 set pages 0, 2, 1 and 3 in that order, so the middle two are crossed.
  // The data $FF gives page 1: only bit 0 is kept.
  const Pages after[] = {{1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 1}};
  for (std::uint8_t s = 2; s <= 5; ++s) {
    write(*b, {{0x8000, s}, {0x8001, 0xFF}});
    EXPECT_EQ(pages(*b), after[s - 2]);
  }
  // Selections 0 and 1 make odd writes do nothing.
  write(*b, {{0x8000, 0}, {0x8001, 0}, {0x8000, 1}, {0x8001, 0}});
  EXPECT_EQ(pages(*b), (Pages{1, 1, 1, 1}));
  EXPECT_EQ(cpu(*b, 0x8000), hashed(3 * 8192));
}

TEST(KaiserPlain, SmallRegisterBoards) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    // 256 KiB is 32 banks, so 30 and 31 in a row are the end of the PRG, while the 14 and 15 of
    // boards 309 and 312 are not.
    std::uint64_t prg_kib;
    Prg power_on;
    // Applied in order on a new board. Where one value moves $8000 and $A000 together it counts 16
    // KiB: on board 312, $F3 gives 3, hence banks 6 and 7. Some writes are there to be ignored,
    // such as $5030 on board 521, which has A4 set.
    Writes writes;
    Prg banks;
    Chr chr;
    Pages mirroring;
  };
  const Row rows[] = {
      {"309", 309, 256, {0, 13, 14, 15}, {{0x8000, 0xF5}, {0xA000, 2}, {0xE000, 8}}, {5, 13, 14, 15}, chr8(0),
       kHorizontal},
      {"312", 312, 256, {0, 1, 14, 15}, {{0x6000, 0xF3}, {0x8000, 1}}, {6, 7, 14, 15}, chr8(0), kHorizontal},
      {"312 vertical", 312, 256, {0, 1, 14, 15}, {{0x8000, 1}, {0xFFFF, 0}}, {0, 1, 14, 15}, chr8(0), kVertical},
      {"326",
       326,
       256,
       {0, 0, 0, 31},
       {{0x8013, 9}, {0x8018, 1}, {0x801B, 0}, {0x8000, 3}, {0xA000, 4}, {0xC005, 6}, {0xE000, 7}, {0x801C, 5}},
       {3, 4, 6, 31},
       {0, 0, 0, 9, 0, 0, 0, 0},
       {1, 0, 1, 0}},
      {"346", 346, 256, {4, 5, 6, 7}, {{0xE0A0, 0}, {0xEE37, 0}}, {0, 1, 2, 3}, chr8(0), kHorizontal},
      {"346 back", 346, 256, {4, 5, 6, 7}, {{0xE0A0, 0}, {0xEE36, 0}}, {4, 5, 6, 7}, chr8(0), kHorizontal},
      {"521", 521, 256, {0, 1, 30, 31}, {{0x5020, 0xF3}}, {6, 7, 30, 31}, chr8(0), kHorizontal},
      {"521 mirrored decode", 521, 256, {0, 1, 30, 31}, {{0x5FEF, 2}, {0x5030, 5}}, {4, 5, 30, 31}, chr8(0),
       kHorizontal},
      {"521 with 8 KiB", 521, 8, {0, 0, 0, 0}, {{0x5020, 1}}, {0, 0, 0, 0}, chr8(0), kHorizontal},
      {"525",
       525,
       256,
       {0, 0, 30, 31},
       {{0x8000, 6}, {0x9000, 1}, {0xB003, 0x21}, {0xB008, 0x22}},
       {6, 7, 30, 31},
       {0, 0, 0, 0x21, 0, 0, 0, 0},
       kHorizontal},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(r.mapper, 0, r.prg_kib);
    EXPECT_EQ(prg(*b), r.power_on);
    write(*b, r.writes);
    EXPECT_EQ(prg(*b), r.banks);
    EXPECT_EQ(chr(*b), r.chr);
    EXPECT_EQ(pages(*b), r.mirroring);
  }
}

TEST(KaiserPlain, PrgRamWhereTheCartridgeDeclaresIt) {
  // Boards 309, 326, 346, 521 and 525 keep the declared PRG-RAM; 312 and
  // the boards with a ROM bank at $6000 disable it.
  for (std::uint16_t m : {309, 326, 346, 521, 525}) {
    BoardPtr b = make(m);
    write(*b, {{0x6123, 0x5A}});
    EXPECT_EQ(cpu(*b, 0x6123), 0x5A) << m;
  }
  BoardPtr b = make(312);
  EXPECT_EQ(cpu(*b, 0x6000), -1);
}

TEST(Kaiser522, RamAtC000AndTwoBanks) {
  BoardPtr b = make(522);
  EXPECT_EQ(bank6000(*b), 30);
  EXPECT_EQ(prg(*b)[3], 31);
  // Selection 7 moves $A000 here, not $C000 as on board 307. With selection 0 the data write of 3
  // does nothing, so $8000 still shows bank 5.
  write(*b, {{0x8000, 6}, {0x8001, 5}, {0x9FFE, 7}, {0x9FFF, 9}, {0x8000, 0}, {0x8001, 3}, {0xC000, 0x77}});
  EXPECT_EQ(cpu(*b, 0x8000), 5);
  EXPECT_EQ(cpu(*b, 0xA000), 9);
  EXPECT_EQ(cpu(*b, 0xC000), 0x77);
  EXPECT_EQ(cpu(*b, 0xE000), 31);
  // With 8 KiB of PRG the second-last bank is -1: the PRG length brings it
  // back to the only bank.
  BoardPtr small = make(522, 0, 8);
  EXPECT_EQ(bank6000(*small), 0);
}

// The windows the short way reads from hold what cpu_read gives: the ROM
// banks at $6000, the RAM windows of mappers 103, 125 and 522, the signed
// fixed banks of mappers 521 and 522 and the copies of the windows built
// from 2 KiB banks or from RAM and ROM pieces, after writes that move the
// banks and fill the RAM and after a state load, on PRG lengths of a power
// of two and not.
TEST(KaiserPlain, DirectReadWindowsReadAsTheBoard) {
  // The writes at $BFFF and $C000 meet where the upper RAM crosses from one 8 KiB window into the
  // next, so both windows are part ROM and part RAM.
  const Writes doki = {{0x6000, 1}, {0x7FFF, 2}, {0xB800, 3}, {0xBFFF, 4}, {0xC000, 5}, {0xD7FF, 6}, {0x8000, 5}};
  // On the 20 KiB row the PRG has only ten 2 KiB banks, so banks $13 and $0A lie past its end.
  const Writes ks7057 = {{0xB000, 0xF3}, {0xB001, 1}, {0xB002, 7}, {0xE002, 5}, {0xE003, 2}, {0xC000, 0xA}};
  const Writes ks307 = {{0x6000, 1}, {0x6FFF, 2}, {0xB000, 3}, {0xBFFF, 4},
                        {0x8000, 6}, {0x8001, 9}, {0x8000, 7}, {0x8001, 10}};
  // The last column is the set of windows expected, one bit for each 8 KiB from $6000 up: $1F is
  // all five. Rows with std::nullopt name no set.
  short_way_kit::check_window_rows({
      {"103 in RAM mode", 103, 256, doki, 0x1F},
      {"103 in ROM mode", 103, 256, {{0xF000, 0x10}, {0x8000, 3}}, 0x1F},
      {"103 in ROM mode on 24 KiB", 103, 24, {{0xF000, 0x10}, {0x8000, 5}}, 0x1F},
      {"103 back in RAM mode", 103, 256, [&] {
         // The byte at $B900 is written while ROM hides the RAM, so a copy of the window kept from
         // before the switch would lack the 7.
         Writes w = doki;
         w.insert(w.end(), {{0xF000, 0x10}, {0xB900, 7}, {0xF000, 0}});
         return w;
       }(), 0x1F},
      {"120", 120, 256, {{0x4100, 5}}, 0x1F},
      {"120 on 24 KiB", 120, 24, {{0x4100, 7}}, 0x1F},
      {"125", 125, 256, {{0x6000, 9}, {0xC000, 1}, {0xDFFF, 2}}, 0x1F},
      {"302", 302, 256, ks7057, 0x1F},
      {"302 on 20 KiB", 302, 20, ks7057, std::nullopt},
      {"304", 304, 256, {{0x4027, 1}}, 0x1F},
      {"305", 305, 256, {{0x8000, 3}, {0x9800, 0x87}}, 0x1F},
      {"305 on 24 KiB", 305, 24, {{0x8800, 5}}, 0x1F},
      {"306", 306, 256, {{0xD957, 0}}, 0x1F},
      {"307", 307, 256, ks307, 0x1F},
      {"307 on 136 KiB", 307, 136, ks307, std::nullopt},
      {"521", 521, 256, {{0x5020, 3}}, 0x1F},
      {"521 on 24 KiB", 521, 24, {{0x5020, 1}}, 0x1F},
      {"521 on 8 KiB", 521, 8, {}, 0x1F},
      {"522", 522, 256, {{0xC000, 1}, {0xDFFF, 2}, {0x8000, 6}, {0x8001, 3}}, 0x1F},
      {"522 on 8 KiB", 522, 8, {{0xC000, 1}}, 0x1F},
  });
  // The half of a fixed bank that lies across the PRG's start (a record
  // may hold one) is no window; the other half is.
  BoardPtr b = make_hashed(521, 24);
  // The fixed 16 KiB now start 4 KiB before the PRG. $C000-$DFFF would cover offsets -4096 to
  // 4095, while $E000-$FFFF covers 4096 to 12287 and stays whole. Hence $17, which is $1F without
  // bit 3.
  as<Board521>(b).last = -4096;
  EXPECT_EQ(short_way_kit::offered_windows(*b), 0x17u);
}
