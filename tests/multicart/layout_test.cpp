// Every multicart board's bank layout: the power-on mapping and the layout
// that register writes select, one table row per case; and which board the
// factory builds for each mapper; and which boards let writes below $8000
// reach PRG-RAM.

#include <gtest/gtest.h>

#include <typeindex>

#include "cartridge/connector.hpp"
#include "cartridge/mmc1.hpp"
#include "cartridge/multicart.hpp"
#include "cartridge/multicart_irq.hpp"
#include "cartridge/multicart_latch.hpp"
#include "cartridge/multicart_registers.hpp"
#include "cartridge/multicart_reset.hpp"
#include "fixture.hpp"

using namespace tessaron;
using namespace tessaron::multicart;
using namespace mcfix;
using kit::Writes;

// Each listed mapper is built from the kit's default cartridge and the exact class of the result
// is compared, so a mapper sent to the wrong board fails even where both boards would map the same
// banks at power-on. Several mappers share one class: 58 and 213, 225 and 255, 359 and 540, and
// 227, 242 and 301.
TEST(MulticartFactory, BuildsEveryMapperOfItsList) {
  struct Row {
    std::uint16_t mapper;
    // A type_info cannot be copied into a table; type_index wraps it as a value that can be stored
    // and compared.
    std::type_index type;
  };
  const Row rows[] = {
      {15, typeid(Board15)},           {57, typeid(Board57)},          {58, typeid(Board58)},
      {59, typeid(AddressLatch59)},    {60, typeid(ResetMulticart60)}, {61, typeid(Latch61)},
      {62, typeid(Board62)},           {63, typeid(Powerful63)},       {81, typeid(Board81)},
      {122, typeid(Board122)},         {212, typeid(Board212)},        {213, typeid(Board58)},
      {221, typeid(N625092)},          {225, typeid(Board225)},        {226, typeid(Board226)},
      {227, typeid(AddressLatch242)},  {229, typeid(Board229)},        {234, typeid(Maxi15)},
      {235, typeid(Board235)},         {242, typeid(AddressLatch242)}, {255, typeid(Board225)},
      {285, typeid(Board285)},         {286, typeid(Board286)},        {289, typeid(Champion289)},
      {290, typeid(Board290)},         {299, typeid(Board299)},        {301, typeid(AddressLatch242)},
      {314, typeid(NoRepeat314)},      {319, typeid(Board319)},        {332, typeid(Ws332)},
      {359, typeid(Sb5013)},           {374, typeid(Mmc1)},            {380, typeid(Latch380)},
      {389, typeid(Caltron389)},       {396, typeid(Yy850437c)},       {400, typeid(RetroUsb400)},
      {409, typeid(Board409)},         {471, typeid(ImpactSoft471)},   {493, typeid(Maxivision493)},
      {519, typeid(Latch519)},         {540, typeid(Sb5013)},          {541, typeid(Board541)},
  };
  // Equal sizes here and the claims check on each row together make the table and kMappers hold
  // the same mappers, so an entry added to one alone fails. This relies on no mapper standing
  // twice in the table: a repeated row would make up the count for one left out.
  ASSERT_EQ(std::size(rows), std::size(kMappers));
  for (const Row& row : rows) {
    // All rows run through the same checks, so the mapper number is what tells a failing row
    // apart.
    SCOPED_TRACE(row.mapper);
    EXPECT_TRUE(claims(kMappers, row.mapper));
    // The board is made through the connector, the way in for any cartridge, so the hand-over to
    // the multicart factory is tested too. The last part of the test calls make_board directly.
    auto r = connector::make_board(kit::cart(row.mapper), 12);
    // This has to stop the test on failure, because the next line takes the board out of the
    // result. The error text goes into the message.
    ASSERT_TRUE(r.ok()) << r.error();
    // The first star opens the result, the second the pointer in it. The board belongs to r, so
    // the reference is good only until the end of this pass.
    Board& b = **r;
    // typeid on a reference to a polymorphic class gives the type of the object itself. The match
    // is exact: a class derived from the expected one fails here, where a dynamic_cast would let
    // it through.
    EXPECT_EQ(std::type_index(typeid(b)), row.type);
    // The board must carry its own mapper number, which is all that separates, for example, 213
    // from 58 once both are a Board58.
    EXPECT_EQ(b.banked()->cartridge.info.mapper, row.mapper);
  }
  // Another mapper comes back as the same record, untouched.
  const Cartridge c = kit::cart(4);
  // The factory is given a clone, so that c stays here to be compared with what comes back.
  FactoryResult back = make_board(4, c.clone(), 12);
  // std::get throws when the variant holds the other alternative, so the test must end here if a
  // board was built.
  ASSERT_TRUE(std::holds_alternative<Cartridge>(back));
  EXPECT_EQ(std::get<Cartridge>(back), c);
}

// Each row builds its own board, performs its writes in order and compares the mapping that
// results. Only the state after the last write is checked; a row without writes states the
// power-on mapping.
TEST(MulticartLayout, WritesSelectBanks) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub;
    // The sizes shape the expected numbers. With 256 KiB the last 16 KiB bank is 15, with 512 KiB
    // it is 31. The 336 KiB row of mapper 63 has 8 KiB banks 0 to 41, so the pair 20 and 21 gives
    // 40 and 41 and then two absent banks. A chr_kib of 0 means a board without CHR ROM.
    std::uint64_t prg_kib, chr_kib;
    // Address and value of each write. Address latches take their setting from the address, so
    // most of their rows write 0. For mapper 58, $80DD has 5 in bits 0-2 (PRG bank), 3 in bits 3-5
    // (CHR bank), bit 6 set for 16 KiB and bit 7 set for horizontal mirroring.
    Writes writes;
    // The 8 KiB banks at $8000, $A000, $C000 and $E000, with -1 where the selected bank lies past
    // the ROM. prg16m(5) is {10, 11, 10, 11} and prg32(2) is {8, 9, 10, 11}.
    Prg prg;
    // The 1 KiB banks of the eight pattern-table slots: chr8(3) is 24 to 31. It stays empty in
    // rows without CHR ROM.
    Chr chr;
    // The nametable mapping, in which the two one-screen layouts differ: mapper 235 expects kOne0,
    // 285 expects kOne1.
    Pages pages;
  };
  // Rows often combine registers. In "226 32 KiB", $C4 gives 4 from its low five bits and 32 from
  // bit 7, and bit 0 of the register at $8001 adds 64. That makes 16 KiB bank 100, which is 32 KiB
  // bank 50.
  const Row rows[] = {
      // Address latches.
      {"58 power-on", 58, 0, 256, 128, {}, prg32(0), chr8(0), kVertical},
      {"58 16 KiB", 58, 0, 256, 128, {{0x80DD, 0}}, prg16m(5), chr8(3), kHorizontal},
      {"58 32 KiB", 58, 0, 256, 128, {{0x8034, 0}}, prg32(2), chr8(6), kVertical},
      {"213 is 58", 213, 0, 256, 128, {{0x80DD, 0}}, prg16m(5), chr8(3), kHorizontal},
      {"59 16 KiB", 59, 0, 256, 128, {{0x80F5, 0}}, prg16m(7), chr8(5), kVertical},
      {"59 32 KiB", 59, 0, 256, 128, {{0x8068, 0}}, prg32(3), chr8(0), kHorizontal},
      {"61 16 KiB", 61, 0, 256, 128, {{0x83B5, 0}}, prg16m(11), chr8(3), kHorizontal},
      {"61 wide CHR", 61, 1, 256, 128, {{0x83F5, 0}}, prg16m(11), chr8(7), kHorizontal},
      {"61 32 KiB", 61, 0, 256, 128, {{0x8007, 0}}, prg32(7), chr8(0), kVertical},
      {"62 16 KiB with V", 62, 0, 2048, 1024, {{0x95E3, 2}}, prg16m(85), chr8(14), kHorizontal},
      {"62 32 KiB", 62, 0, 2048, 1024, {{0x8B00, 1}}, prg32(5), chr8(1), kVertical},
      {"63 pair", 63, 0, 256, 128, {{0x802F, 0}}, prg16(10, 11), chr8(0), kHorizontal},
      {"63 one bank", 63, 0, 256, 128, {{0x8014, 0}}, prg16m(5), chr8(0), kVertical},
      {"63 past the ROM", 63, 0, 256, 128, {{0x804E, 0}}, {-1, -1, -1, -1}, chr8(0), kVertical},
      {"63 half past the ROM", 63, 0, 336, 128, {{0x8056, 0}}, {40, 41, -1, -1}, chr8(0), kVertical},
      {"63 narrow drops bit 7", 63, 1, 256, 128, {{0x8204, 0}}, prg16m(1), chr8(0), kVertical},
      {"81 power-on", 81, 0, 256, 128, {}, prg16(0, 15), chr8(0), kHorizontal},
      {"81", 81, 0, 256, 128, {{0x800E, 0}}, prg16(3, 15), chr8(2), kHorizontal},
      {"212 power-on", 212, 0, 256, 128, {}, prg16m(0), chr8(0), kVertical},
      {"212 16 KiB", 212, 0, 256, 128, {{0x800D, 0}}, prg16m(5), chr8(5), kHorizontal},
      {"212 32 KiB", 212, 0, 256, 128, {{0xC006, 0}}, prg32(3), chr8(6), kVertical},
      {"221 power-on", 221, 0, 2048, 128, {}, prg16m(0), chr8(0), kVertical},
      {"221 UNROM", 221, 0, 2048, 128, {{0x810E, 0}, {0xC005, 0}}, prg16(29, 31), chr8(0), kVertical},
      {"221 32 KiB with A6 and A9", 221, 0, 2048, 128, {{0x8242, 0}, {0xC005, 0}}, prg32(42), chr8(0), kVertical},
      {"221 mirrored", 221, 0, 2048, 128, {{0x8001, 0}, {0xC005, 0}}, prg16m(5), chr8(0), kHorizontal},
      {"225 16 KiB high", 225, 0, 2048, 1024, {{0xF143, 0}}, prg16m(69), chr8(67), kHorizontal},
      {"225 32 KiB", 225, 0, 2048, 1024, {{0x8182, 0}}, prg32(3), chr8(2), kVertical},
      {"229 16 KiB", 229, 0, 256, 128, {{0x8025, 0}}, prg16m(5), chr8(5), kHorizontal},
      {"229 bank 0 is 32 KiB", 229, 0, 256, 128, {{0x8025, 0}, {0x8000, 0}}, prg32(0), chr8(0), kVertical},
      {"235 power-on", 235, 0, 256, 128, {}, prg32(0), chr8(0), kHorizontal},
      {"235 16 KiB", 235, 0, 256, 128, {{0xB803, 0}}, prg16m(7), chr8(0), kVertical},
      {"235 one-screen", 235, 0, 256, 128, {{0x8402, 0}}, prg32(2), chr8(0), kOne0},
      {"235 past the ROM", 235, 0, 256, 128, {{0x8100, 0}}, {-1, -1, -1, -1}, chr8(0), kHorizontal},
      {"286 power-on", 286, 0, 256, 128, {}, {15, 15, 15, 15}, {62, 63, 62, 63, 62, 63, 62, 63}, kVertical},
      {"286 windows", 286, 0, 256, 128, {{0x8C05, 0}, {0xA813, 0}, {0xA403, 0}, {0xC000, 0}}, {15, 15, 3, 15},
       {62, 63, 62, 63, 62, 63, 10, 11}, kVertical},
      {"290 16 KiB", 290, 0, 256, 256, {{0xAEC3, 0}}, prg16m(11), chr8(19), kHorizontal},
      {"290 32 KiB", 290, 0, 256, 256, {{0x9800, 0}}, prg32(3), chr8(0), kVertical},
      {"380 16 KiB", 380, 0, 512, 0, {{0x8215, 0}}, prg16m(5), {}, kVertical},
      {"380 pair", 380, 0, 512, 0, {{0x8214, 0}}, prg16(4, 5), {}, kVertical},
      {"380 UNROM", 380, 0, 512, 0, {{0x8026, 0}}, prg16(9, 15), {}, kHorizontal},
      {"380 submapper 1 wide fixed bank", 380, 1, 512, 0, {{0x8144, 0}}, prg16(17, 31), {}, kVertical},
      {"389 32 KiB", 389, 0, 256, 128, {{0x8029, 0}}, prg32(5), chr8(0), kHorizontal},
      {"389 UNROM", 389, 0, 256, 128, {{0x8029, 0}, {0x901A, 0}}, prg16(8, 11), chr8(12), kHorizontal},
      {"389 inner", 389, 0, 256, 128, {{0x8029, 0}, {0x901A, 0}, {0xA00D, 0}}, prg16(11, 11), chr8(13), kHorizontal},
      {"409 power-on", 409, 0, 256, 128, {}, prg16(0, 15), chr8(0), kHorizontal},
      {"409 only $C000-$CFFF", 409, 0, 256, 128, {{0xC005, 0}, {0x8003, 0}, {0xD003, 0}}, prg16(5, 15), chr8(0),
       kHorizontal},
      {"519 16 KiB", 519, 0, 256, 128, {{0x8085, 0x83}}, prg16m(5), chr8(3), kHorizontal},
      {"519 locked keeps two value bits", 519, 0, 256, 128, {{0x8106, 0x05}, {0x8085, 0xFE}}, prg32(3), chr8(6),
       kVertical},
      {"541 ignores $8000", 541, 0, 256, 128, {{0x8016, 0}}, prg32(0), chr8(0), kHorizontal},
      {"541 16 KiB", 541, 0, 256, 128, {{0xC016, 0}}, prg16m(5), chr8(0), kHorizontal},
      {"541 32 KiB", 541, 0, 256, 128, {{0xC019, 0}}, prg32(3), chr8(0), kVertical},
      // Value registers and data latches.
      {"15 power-on", 15, 0, 256, 0, {}, prg32(0), {}, kVertical},
      {"15 mode 0", 15, 0, 256, 0, {{0x8000, 0x45}}, prg32(2), {}, kHorizontal},
      {"15 mode 1", 15, 0, 256, 0, {{0x8001, 0x09}}, prg16(9, 15), {}, kVertical},
      {"15 mode 2", 15, 0, 256, 0, {{0x8002, 0x81}}, {3, 3, 3, 3}, {}, kVertical},
      {"15 mode 3", 15, 0, 256, 0, {{0x8003, 0x06}}, prg16m(6), {}, kVertical},
      {"57 32 KiB", 57, 0, 256, 128, {{0x8800, 0x50}}, prg32(1), chr8(0), kVertical},
      {"57 CHR from r1", 57, 0, 256, 128, {{0x8800, 0x50}, {0x8000, 0xC1}}, prg32(1), chr8(8), kVertical},
      {"57 16 KiB", 57, 0, 256, 128, {{0x8800, 0x50}, {0x8000, 0xC1}, {0x8800, 0x2E}}, prg16m(1), chr8(14),
       kHorizontal},
      {"122 power-on: both halves on bank 0", 122, 0, 256, 128, {}, prg32(0), {0, 1, 2, 3, 0, 1, 2, 3}, kHorizontal},
      {"122 lower half only", 122, 0, 256, 128, {{0x8000, 2}}, prg32(0), {8, 9, 10, 11, 0, 1, 2, 3}, kHorizontal},
      {"122", 122, 0, 256, 128, {{0x8000, 3}, {0x8001, 0x0D}}, prg32(0), {12, 13, 14, 15, 20, 21, 22, 23},
       kHorizontal},
      {"226 16 KiB", 226, 0, 2048, 128, {{0x8000, 0x25}}, prg16m(5), chr8(0), kHorizontal},
      {"226 r1 bit 0", 226, 0, 2048, 128, {{0x8000, 0x25}, {0x8001, 1}}, prg16m(69), chr8(0), kHorizontal},
      {"226 32 KiB", 226, 0, 2048, 128, {{0x8001, 1}, {0x8000, 0xC4}}, prg32(50), chr8(0), kVertical},
      {"285 power-on", 285, 0, 512, 128, {}, prg16(0, 7), chr8(0), kVertical},
      {"285 UNROM", 285, 0, 512, 128, {{0x8000, 0x1B}}, prg16(27, 31), chr8(0), kVertical},
      {"285 32 KiB, one-screen", 285, 0, 512, 128, {{0x8000, 0xE2}}, prg32(1), chr8(0), kOne1},
      {"285 wide", 285, 1, 512, 128, {{0x8000, 0x3A}}, prg16(26, 31), chr8(0), kHorizontal},
      {"289 mode 0", 289, 0, 256, 128, {{0x6001, 5}}, prg16m(5), chr8(0), kVertical},
      {"289 mode 1", 289, 0, 256, 128, {{0x6000, 1}, {0x6001, 5}}, prg32(2), chr8(0), kVertical},
      {"289 mode 2", 289, 0, 256, 128, {{0x6000, 2}, {0x6001, 0x0B}, {0x8000, 3}}, prg16(11, 15), chr8(0),
       kVertical},
      {"289 mode 3", 289, 0, 256, 128, {{0x6000, 0x0B}, {0x6001, 0x0B}, {0x8000, 3}}, prg16(15, 15), chr8(0),
       kHorizontal},
      {"299", 299, 0, 256, 128, {{0x8000, 0x96}}, prg32(1), chr8(6), kVertical},
      {"299 power-on", 299, 0, 256, 128, {}, prg32(0), chr8(0), kHorizontal},
      {"314 power-on", 314, 0, 256, 128, {}, prg16m(7), chr8(0), kVertical},
      {"314 32 KiB", 314, 0, 256, 128, {{0x5001, 0x85}}, prg32(5), chr8(0), kVertical},
      {"314 UNROM", 314, 0, 256, 128, {{0x5001, 0x85}, {0x5000, 0x20}, {0x8000, 3}, {0x5002, 3}}, prg16(11, 15),
       chr8(12), kHorizontal},
      {"319 power-on", 319, 0, 256, 128, {}, prg16m(0), chr8(0), kHorizontal},
      {"319 32 KiB", 319, 0, 256, 128, {{0xE004, 0x58}, {0xA004, 0x10}}, prg32(3), chr8(0), kHorizontal},
      {"319 CHR and 16 KiB", 319, 0, 256, 128, {{0x6000, 0x50}, {0x6004, 0x98}}, prg16m(6), chr8(5), kVertical},
      {"332 16 KiB", 332, 0, 256, 128, {{0x6000, 0x4B}}, prg16m(11), chr8(8), kVertical},
      {"332 CHR mode 2", 332, 0, 256, 128, {{0x6000, 0x12}, {0x6001, 0x25}, {0x8000, 1}}, prg32(1), chr8(5),
       kHorizontal},
      {"332 CHR mode 3", 332, 0, 256, 128, {{0x6000, 0x12}, {0x6001, 0x37}, {0x8000, 1}}, prg32(1), chr8(7),
       kHorizontal},
      {"396 outer", 396, 0, 1024, 128, {{0xA000, 0x23}}, prg16(24, 31), chr8(0), kHorizontal},
      {"396 inner", 396, 0, 1024, 128, {{0xA000, 0x23}, {0x8000, 5}, {0xC000, 0x0D}}, prg16(29, 31), chr8(0),
       kHorizontal},
      {"396 submapper 1 looks at V6", 396, 1, 1024, 128, {{0xA000, 0x21}}, prg16(8, 15), chr8(0), kVertical},
      {"396 submapper 3 power-on", 396, 3, 1024, 128, {}, prg16(56, 63), chr8(0), kHorizontal},
      {"396 submapper 3 at $8000", 396, 3, 1024, 128, {{0x8000, 0x42}}, prg16(16, 23), chr8(0), kVertical},
      {"400 power-on", 400, 0, 512, 128, {}, prg16(0, 31), chr8(0), kHorizontal},
      {"400 registers", 400, 0, 512, 128, {{0x7800, 0x28}, {0x7000, 0x10}, {0x7001, 0x08}, {0xC000, 0x63}},
       prg16(19, 15), chr8(3), kHorizontal},
      {"400 vertical", 400, 0, 512, 128, {{0x7FFF, 0x08}}, prg16(0, 15), chr8(0), kVertical},
      {"493 outer", 493, 0, 256, 256, {{0x6000, 0x13}}, prg32(6), chr8(24), kVertical},
      // Reset-switched and interrupting boards at power-on.
      {"60 power-on", 60, 0, 64, 32, {{0x8000, 0xFF}}, prg16m(0), chr8(0), kHorizontal},
      {"471", 471, 0, 64, 16, {{0x8001, 0}}, prg32(1), chr8(1), kHorizontal},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new board for each row keeps locks and latched registers of one row from reaching the
    // next.
    BoardPtr b = make(row.mapper, row.sub, row.prg_kib, row.chr_kib);
    // The order counts. In the locked row of 519 the first write selects 32 KiB bank 3 and CHR
    // bank 5; the second leaves the PRG alone and replaces just the two low CHR bits, with 2 from
    // $FE, which gives 4 + 2 = 6.
    kit::write(*b, row.writes);
    // These checks do not stop the test, so a wrong row reports PRG, CHR and nametables together
    // and the rows after it still run.
    EXPECT_EQ(kit::prg(*b), row.prg);
    // Without CHR ROM the row's chr is only a placeholder, and comparing it would test nothing the
    // row states.
    if (row.chr_kib) {
      EXPECT_EQ(kit::chr(*b), row.chr);
    }
    EXPECT_EQ(kit::pages(*b), row.pages);
  }
}

// A byte written to $6010 and read back shows whether PRG-RAM took it. Rows that expect it to
// stick also show that the kit's default cartridge has PRG-RAM, so a false row is down to the
// board.
TEST(MulticartRam, WhichBoardsWritePrgRam) {
  struct Row {
    std::uint16_t mapper;
    // False also covers boards that use the range for something else: on 493 a write to $6000
    // selects the outer bank, as the layout table shows.
    bool stores;
  };
  const Row rows[] = {
      {58, true},  {59, true},  {61, true},  {62, true},   {63, true},   {81, false},  {212, false},
      {221, true}, {225, true}, {227, true}, {229, true},  {235, true},  {286, true},  {290, true},
      {380, false}, {389, false}, {409, false}, {519, true}, {541, false}, {15, true},  {57, true},
      {122, false}, {226, true},  {234, true},  {285, true},  {299, true},  {314, true},  {396, false},
      {400, false}, {493, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mapper);
    BoardPtr b = make(r.mapper);
    // $5A differs from what mapper 212 answers here by itself, since bits 0-3 of its reads in this
    // range are low.
    kit::write(*b, {{0x6010, 0x5A}});
    // A board that does not store needs only to answer with some other byte; which one is left
    // open. The gtest macros are written to work in an if and else without braces.
    if (r.stores)
      EXPECT_EQ(kit::cpu(*b, 0x6010), 0x5A);
    else
      EXPECT_NE(kit::cpu(*b, 0x6010), 0x5A);
  }
}
