// The MMC3-clone boards: the factory, the windows each board type maps after
// register writes (one table), and the registers the windows do not show.

#include <gtest/gtest.h>

#include <typeindex>

#include "board_kit.hpp"
#include "cartridge/mmc3_clones.hpp"

using namespace tessaron;
using kit::as;
using kit::Writes;

namespace {

// In a case's writes, address 0 stands for a press of the reset button.
constexpr std::uint16_t kReset = 0;

// The writes in order, each 8 CPU cycles after the previous one.
void apply(Board& b, const Writes& writes) {
  // Time only grows, also across a reset, so the first write happens at 96 and the second at 192.
  // A reset takes its place in the sequence like a write, and its value is ignored.
  Time t = 0;
  for (auto [addr, value] : writes) {
    t += 8 * 12;
    if (addr == kReset)
      b.reset(t);
    else
      b.cpu_write(addr, value, t);
  }
}

struct Built {
  std::uint16_t mapper;
  std::type_index type;
};

}  // namespace

// Calls the clone factory directly instead of going through the kit, because the result's variant
// is what matters here: a board when the mapper belongs to it, the Cartridge itself when it does
// not.
TEST(Mmc3ClonesFactory, BuildsItsBoardsAndHandsTheRestBack) {
  const Built built[] = {
      {45, typeid(Ga23c)},          {52, typeid(Outer52)},        {126, typeid(Ing003c)},
      {134, typeid(Board134)},      {189, typeid(Prg32Override)}, {196, typeid(Prg32Override)},
      {197, typeid(Rewired197)},    {205, typeid(Jc016)},         {245, typeid(Board245)},
      {250, typeid(Board250)},      {260, typeid(Hpxx260)},       {263, typeid(Board263)},
      {313, typeid(ResetTxRom)},    {334, typeid(Multicart334)},  {412, typeid(Henggedianzi412)},
      {422, typeid(Ing003c)},       {513, typeid(Board513)},      {516, typeid(Cocoma516)},
      {534, typeid(Ing003c)},       {594, typeid(Rinco594)},      {12, typeid(Sl5020b)},
      {114, typeid(SuperGame)},     {121, typeid(A9711)},         {123, typeid(SuperGame)},
      {165, typeid(Latched165)},    {182, typeid(SuperGame)},     {187, typeid(SuperGame)},
      {208, typeid(Gouder208)},     {215, typeid(SuperGame)},     {219, typeid(A9461)},
      {238, typeid(ContraFighter238)}, {254, typeid(XorRam254)},  {262, typeid(SachenShero)},
      {292, typeid(Bmw8544)},       {399, typeid(Batmap399)},     {512, typeid(Zhongguo512)},
      {406, typeid(Haradius406)},   {451, typeid(Haratyler451)},
  };
  // One class can serve several mappers (SuperGame for 114, 123, 182, 187 and 215, for example),
  // so the type alone does not prove the right variant was built. The mapper number in the record
  // is checked as well.
  for (const Built& row : built) {
    SCOPED_TRACE(row.mapper);
    FactoryResult r = mmc3_clones::make_board(row.mapper, kit::cart(row.mapper, 0, 256, 256), 12);
    ASSERT_TRUE(std::holds_alternative<BoardPtr>(r));
    Board& b = *std::get<BoardPtr>(r);
    // typeid on a reference to a polymorphic object gives its dynamic type, so this compares the
    // concrete board class and not Board.
    EXPECT_EQ(std::type_index(typeid(b)), row.type);
    EXPECT_TRUE(b.wants_ppu_addresses());
    EXPECT_FALSE(b.wants_cpu_clock());
    EXPECT_EQ(b.banked()->cartridge.info.mapper, row.mapper);
  }
  // Mapper 258 is the mapper-215 board: its record says so.
  FactoryResult r258 = mmc3_clones::make_board(258, kit::cart(258, 0, 256, 256), 12);
  ASSERT_TRUE(std::holds_alternative<BoardPtr>(r258));
  EXPECT_EQ(std::get<BoardPtr>(r258)->banked()->cartridge.info.mapper, 215);
  // Mapper 4 is not this factory's; the record comes back untouched.
  const Cartridge c = kit::cart(4, 0, 32, 8);
  // The factory takes the record over, so it gets a clone and `c` stays behind for the comparison.
  FactoryResult back = mmc3_clones::make_board(4, c.clone(), 12);
  ASSERT_TRUE(std::holds_alternative<Cartridge>(back));
  EXPECT_EQ(std::get<Cartridge>(back), c);
}

namespace {

// One board, the writes it gets from power-on, and the banks its windows must then show: prg in 8
// KiB banks for $8000, $A000, $C000 and $E000, chr in 1 KiB banks for PPU $0000-$1FFF. A chr_kib
// of 0 makes a cartridge without CHR-ROM.
struct Case {
  const char* name;
  std::uint16_t mapper;
  std::uint8_t submapper;
  std::uint64_t prg_kib, chr_kib;
  Writes writes;
  std::array<int, 4> prg;
  std::array<int, 8> chr;  // all -2: not checked
};

// -2 is used because the kit already reports an unmapped PRG window as -1, and a marker must not
// look like a result.
constexpr std::array<int, 8> kAny = {-2, -2, -2, -2, -2, -2, -2, -2};
// R0 and R1 each map a 2 KiB pair, which gives 0, 1 twice, while R2 to R5 each map a single 1 KiB
// bank.
constexpr std::array<int, 8> kStd = {0, 1, 0, 1, 0, 0, 0, 0};  // the frame with every register 0

// Eight banks in a row, as when a board switches CHR in one 8 KiB piece: CNROM bank 3 is run(24).
std::array<int, 8> run(int first) { return {first, first + 1, first + 2, first + 3, first + 4, first + 5, first + 6, first + 7}; }
// The frame of kStd moved up by an outer CHR base, with every register still 0. pairs(0) equals
// kStd.
std::array<int, 8> pairs(int base) { return {base, base + 1, base, base + 1, base, base, base, base}; }

// Some rows worked through. 245: bit 1 of R0 adds 64 to each PRG bank, so R6 = 5 gives 69 and the
// fixed 62 becomes 126. 250: the low address byte is the data and A10 stands in for A0, so $8006
// selects R6 and $8405 stores 5 in it; the values 0x33 and 0x77 are ignored. 189: the nibbles of
// 0x21 are ORed, 2 | 1 = 3, and 32 KiB bank 3 is 12 to 15.
const std::vector<Case>& cases() {
  // Outer banks show in the two fixed windows even when no bank register was written. For mapper
  // 313, game 0 ends at bank 31 and so covers 32 banks, while games 1 to 3 start at 32, 48 and 64
  // and end 15 banks later. When adding a row, derive the last two PRG numbers from the block size
  // first: they reveal a wrong mask that the zero registers hide.
  static const std::vector<Case> rows = {
      // ---- plain variants ----
      {"245 R0 bit 1 adds bank 64", 245, 0, 1024, 8, {{0x8000, 0}, {0x8001, 2}, {0x8000, 6}, {0x8001, 5}},
       {69, 64, 126, 127}, run(0)},
      {"245 exchanged halves take R2", 245, 0, 1024, 8, {{0x8000, 0}, {0x8001, 2}, {0x8000, 0x86}, {0x8001, 5}},
       {5, 0, 62, 63}, {4, 5, 6, 7, 0, 1, 2, 3}},
      {"250 data from the address", 250, 0, 512, 256, {{0x80FF, 0}, {0x8006, 0x33}, {0x8405, 0x77}},
       {5, 0, 62, 63}, kStd},
      {"263 bits permuted, A12 selects", 263, 0, 512, 256, {{0x8000, 0x21}, {0x9000, 0x03}}, {5, 0, 62, 63}, kStd},
      {"263 R4 through $9000", 263, 0, 512, 256, {{0x8000, 0x01}, {0x9000, 0x03}}, {0, 0, 62, 63},
       {0, 1, 0, 1, 0, 0, 5, 0}},
      {"513 outer 0xC0 counts as 0x80", 513, 0, 2048, 0, {{0x8000, 0}, {0x8001, 0xC5}, {0x8000, 6}, {0x8001, 3}},
       {131, 128, 62, 63}, kAny},
      {"513 high register values go to 62/63", 513, 0, 512, 0, {{0x8000, 0}, {0x8001, 0xC5}, {0x8000, 6}, {0x8001, 63}},
       {63, 0, 62, 63}, kAny},
      // ---- outer registers at $6000-$7FFF ----
      {"52 power-on", 52, 0, 1024, 1024, {}, {0, 0, 30, 31}, kStd},
      {"52 outer 0x08: 128 KiB block", 52, 0, 1024, 1024, {{0x6000, 0x08}}, {0, 0, 14, 15}, kStd},
      {"52 outer 0x3D", 52, 0, 1024, 1024, {{0x6000, 0x3D}}, {80, 80, 94, 95}, pairs(768)},
      {"52 protected RAM ignores the outer write", 52, 0, 1024, 1024, {{0xA001, 0xC0}, {0x6000, 0x3D}},
       {0, 0, 30, 31}, kStd},
      {"52 lock bit", 52, 0, 1024, 1024, {{0x6000, 0x88}, {0x6000, 0x3D}}, {0, 0, 14, 15}, kStd},
      {"52 reset clears the outer register", 52, 0, 1024, 1024, {{0x6000, 0x88}, {kReset, 0}}, {0, 0, 30, 31}, kStd},
      {"412 NROM-256", 412, 0, 1024, 1024, {{0x6002, 0x26}}, {8, 9, 10, 11}, run(0)},
      {"412 CNROM bank", 412, 0, 1024, 1024, {{0x6002, 0x26}, {0x6000, 0x0C}}, {8, 9, 10, 11}, run(24)},
      {"412 NROM-128", 412, 0, 1024, 1024, {{0x6002, 0x1A}}, {6, 7, 6, 7}, run(0)},
      {"412 second register protects itself", 412, 0, 1024, 1024, {{0x6001, 0x01}, {0x6001, 0x7E}}, {0, 0, 126, 127},
       kStd},
      {"412 outer PRG and CHR bits", 412, 0, 1024, 1024, {{0x6001, 0x7E}}, {48, 48, 62, 63}, pairs(256)},
      {"412 $6003 and disabled RAM change nothing", 412, 0, 1024, 1024,
       {{0x6003, 0x26}, {0xA001, 0x00}, {0x6002, 0x26}}, {0, 0, 126, 127}, kStd},
      {"412 reset", 412, 0, 1024, 1024, {{0x6002, 0x26}, {kReset, 0}}, {0, 0, 126, 127}, kStd},
      {"134 NROM-256 from R6", 134, 0, 1024, 1024, {{0x8000, 6}, {0x8001, 5}, {0x6001, 0x84}}, {4, 5, 6, 7}, kStd},
      {"134 NROM-128 from R6", 134, 0, 1024, 1024, {{0x8000, 6}, {0x8001, 5}, {0x6001, 0x8C}}, {4, 5, 4, 5}, kStd},
      {"134 CNROM mode", 134, 0, 1024, 1024, {{0x6002, 3}, {0x6001, 0x40}, {0x6000, 0x08}}, {0, 0, 30, 31}, run(24)},
      {"134 PRG muted", 134, 0, 1024, 1024, {{0x6000, 0x40}}, {0, 0, 0, 0}, kStd},
      {"134 locked file takes only E bits 0-1", 134, 0, 1024, 1024, {{0x6000, 0x88}, {0x6001, 0x40}, {0x6002, 0xFE}},
       {0, 0, 30, 31}, run(16)},
      {"126 power-on", 126, 0, 4096, 1024, {}, {256, 256, 286, 287}, kStd},
      {"126 32 KiB mode", 126, 0, 4096, 1024, {{0x8000, 6}, {0x8001, 3}, {0x6003, 0x0B}}, {268, 269, 270, 271}, kStd},
      {"126 16 KiB + fixed mode", 126, 0, 4096, 1024, {{0x8000, 6}, {0x8001, 3}, {0x6003, 0x09}},
       {262, 263, 286, 287}, kStd},
      {"126 outer PRG bits", 126, 0, 4096, 1024, {{0x6000, 0x02}}, {288, 288, 318, 319}, kStd},
      {"126 CNROM mode", 126, 0, 4096, 1024, {{0x6002, 3}, {0x6003, 0x10}}, {256, 256, 286, 287}, run(24)},
      {"126 file ignored with RAM disabled", 126, 0, 4096, 1024, {{0xA001, 0}, {0x6000, 0x02}}, {256, 256, 286, 287},
       kStd},
      {"126 reset", 126, 0, 4096, 1024, {{0x6000, 0x02}, {kReset, 0}}, {256, 256, 286, 287}, kStd},
      {"45 power-on", 45, 0, 1024, 1024, {}, {0, 0, 62, 63}, run(0)},
      {"45 four outer writes", 45, 0, 4096, 2048, {{0x6000, 0x10}, {0x6000, 0x20}, {0x6000, 0x48}, {0x6000, 0x70}},
       {288, 288, 302, 303}, {1040, 1041, 1040, 1041, 1040, 1041, 1040, 1041}},
      {"45 locked file", 45, 0, 4096, 2048,
       {{0x6000, 0x10}, {0x6000, 0x20}, {0x6000, 0x48}, {0x6000, 0x70}, {0x6000, 0x99}},
       {288, 288, 302, 303}, {1040, 1041, 1040, 1041, 1040, 1041, 1040, 1041}},
      {"45 CHR mask 0 below 8", 45, 0, 1024, 1024, {{0x6000, 0x10}, {0x6000, 0}, {0x6000, 0x07}}, {0, 0, 62, 63},
       {16, 16, 16, 16, 16, 16, 16, 16}},
      {"45 odd write restarts the file", 45, 0, 1024, 1024, {{0x6000, 0x10}, {0x6001, 0}, {0x6000, 0x20}},
       {0, 0, 62, 63}, run(32)},
      {"45 CHR-RAM keeps the frame", 45, 0, 1024, 0, {{0x6000, 0x10}, {0x6000, 0}, {0x6000, 0x07}}, {0, 0, 62, 63},
       kAny},
      {"45 reset", 45, 0, 1024, 1024, {{0x6000, 0x10}, {kReset, 0}}, {0, 0, 62, 63}, run(0)},
      {"205 block 1", 205, 0, 512, 512, {{0x8000, 6}, {0x8001, 5}, {0x6000, 1}}, {21, 16, 30, 31}, pairs(128)},
      {"205 block 3", 205, 0, 512, 512, {{0x8000, 6}, {0x8001, 5}, {0x6000, 0xFF}}, {53, 48, 62, 63}, pairs(384)},
      {"334 closed register", 334, 0, 512, 256, {{0x6000, 4}}, {0, 1, 2, 3}, kStd},
      {"334 opened by $A001", 334, 0, 512, 256, {{0xA001, 0x80}, {0x6000, 4}}, {8, 9, 10, 11}, kStd},
      {"334 $A001 0xC0 keeps it closed", 334, 0, 512, 256, {{0xA001, 0xC0}, {0x6000, 4}}, {0, 1, 2, 3}, kStd},
      // ---- other outer-bank selection ----
      {"260 NROM-128 and CNROM", 260, 0, 1024, 1024, {{0x5001, 3}, {0x5002, 2}, {0x5000, 4}}, {6, 7, 6, 7}, run(16)},
      {"260 mode 7 CNROM latch", 260, 0, 1024, 1024, {{0x5001, 3}, {0x5002, 5}, {0x5000, 7}, {0x8000, 2}},
       {4, 5, 6, 7}, run(48)},
      {"260 MMC3 mode with outer banks", 260, 0, 1024, 1024, {{0x5001, 0x10}, {0x5002, 0x40}}, {32, 32, 62, 63},
       pairs(512)},
      {"260 lock", 260, 0, 1024, 1024, {{0x5000, 0x80}, {0x5001, 0x10}}, {0, 0, 30, 31}, kStd},
      {"516 outer from the address", 516, 0, 1024, 1024, {{0x8013, 0xFF}}, {48, 48, 62, 63}, kStd},
      {"516 CHR block", 516, 0, 1024, 1024, {{0x801C, 0}}, {0, 0, 14, 15}, pairs(384)},
      {"516 $8003 reaches $8001", 516, 0, 1024, 1024, {{0x8003, 6}}, {0, 0, 14, 15}, {6, 7, 0, 1, 0, 0, 0, 0}},
      {"313 game 0", 313, 4, 640, 512, {}, {0, 0, 30, 31}, kStd},
      {"313 game 1", 313, 4, 640, 512, {{kReset, 0}}, {32, 32, 46, 47}, pairs(128)},
      {"313 game 2", 313, 4, 640, 512, {{kReset, 0}, {kReset, 0}}, {48, 48, 62, 63}, pairs(256)},
      {"313 game 3", 313, 4, 640, 512, {{kReset, 0}, {kReset, 0}, {kReset, 0}}, {64, 64, 78, 79}, pairs(384)},
      {"313 fourth reset returns", 313, 4, 640, 512, {{kReset, 0}, {kReset, 0}, {kReset, 0}, {kReset, 0}},
       {0, 0, 30, 31}, kStd},
      {"197 row 0", 197, 0, 512, 512,
       {{0x8000, 0}, {0x8001, 0x10}, {0x8000, 1}, {0x8001, 0x20}, {0x8000, 2}, {0x8001, 3}, {0x8000, 3}, {0x8001, 4},
        {0x8000, 4}, {0x8001, 5}, {0x8000, 5}, {0x8001, 6}},
       {0, 0, 62, 63}, {32, 33, 34, 35, 6, 7, 8, 9}},
      {"197 row 1", 197, 1, 512, 512,
       {{0x8000, 0}, {0x8001, 0x10}, {0x8000, 1}, {0x8001, 0x20}, {0x8000, 2}, {0x8001, 3}, {0x8000, 3}, {0x8001, 4},
        {0x8000, 4}, {0x8001, 5}, {0x8000, 5}, {0x8001, 6}},
       {0, 0, 62, 63}, {64, 65, 66, 67, 10, 11, 12, 13}},
      {"197 row 2", 197, 2, 512, 512,
       {{0x8000, 0}, {0x8001, 0x10}, {0x8000, 1}, {0x8001, 0x20}, {0x8000, 2}, {0x8001, 3}, {0x8000, 3}, {0x8001, 4},
        {0x8000, 4}, {0x8001, 5}, {0x8000, 5}, {0x8001, 6}},
       {0, 0, 62, 63}, {32, 33, 66, 67, 6, 7, 12, 13}},
      {"197 outer 128 KiB block", 197, 0, 512, 512, {{0x6000, 0x09}}, {16, 16, 30, 31}, {0, 1, 2, 3, 0, 1, 0, 1}},
      {"197 row 1 writes RAM instead", 197, 1, 512, 512, {{0x6000, 0x09}}, {0, 0, 62, 63}, {0, 1, 2, 3, 0, 1, 0, 1}},
      {"189 power-on 32 KiB", 189, 0, 512, 256, {}, {0, 1, 2, 3}, kStd},
      {"189 nibbles ORed", 189, 0, 512, 256, {{0x4120, 0x21}}, {12, 13, 14, 15}, kStd},
      {"196 standard frame", 196, 0, 512, 256, {{0x8003, 6}, {0x8002, 5}}, {5, 0, 62, 63}, kStd},
      {"196 then 32 KiB", 196, 0, 512, 256, {{0x6000, 0x11}}, {4, 5, 6, 7}, kStd},
      {"196 submapper 3 starts in 32 KiB", 196, 3, 512, 256, {}, {0, 1, 2, 3}, kStd},
      {"196 submapper 1 takes A1", 196, 1, 512, 256, {{0x8000, 6}, {0x8002, 5}, {0x6000, 0x11}}, {5, 0, 62, 63}, kStd},
      // ---- the SuperGame family ----
      {"114 scrambled addresses and bank select", 114, 0, 512, 512, {{0xA000, 0x46}, {0xC000, 5}}, {62, 0, 0, 63},
       {0, 1, 0, 1, 5, 0, 0, 0}},
      {"114 NROM-256 and CHR outer", 114, 0, 512, 512, {{0x6000, 0xA4}, {0x6001, 1}}, {8, 9, 10, 11}, pairs(256)},
      {"182 is 114", 182, 0, 512, 512, {{0x6000, 0xA4}}, {8, 9, 10, 11}, kStd},
      {"187 NROM-256 and big CHR", 187, 0, 512, 512, {{0x5000, 0xA4}}, {4, 5, 6, 7}, {0, 1, 0, 1, 256, 256, 256, 256}},
      {"123 NROM-128", 123, 0, 512, 256, {{0x5800, 0x40}}, {0, 1, 0, 1}, kStd},
      {"215 power-on outer", 215, 0, 1024, 1024, {}, {96, 96, 126, 127}, pairs(768)},
      {"215 reset restores the outer register", 215, 0, 1024, 1024, {{0x5001, 0}, {kReset, 0}}, {96, 96, 126, 127},
       pairs(768)},
      {"215 outer 0", 215, 0, 1024, 1024, {{0x5001, 0}}, {0, 0, 30, 31}, kStd},
      {"258 is 215", 258, 0, 1024, 1024, {}, {96, 96, 126, 127}, pairs(768)},
      // ---- CHR extensions ----
      {"12 high CHR for the upper half", 12, 0, 512, 512, {{0x4100, 0x10}}, {0, 0, 62, 63},
       {0, 1, 0, 1, 256, 256, 256, 256}},
      {"12 exchanged halves", 12, 0, 512, 512, {{0x4100, 0x10}, {0x8000, 0x80}}, {0, 0, 62, 63},
       {0, 0, 0, 0, 256, 257, 256, 257}},
      {"262 high bit per 2 KiB", 262, 0, 512, 512, {{0x4100, 0x08}}, {0, 0, 62, 63}, {256, 257, 0, 1, 0, 0, 0, 0}},
      {"262 CHR-RAM mode", 262, 0, 512, 512, {{0x4100, 0x48}}, {0, 0, 62, 63}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"165 4 KiB ROM halves", 165, 0, 512, 256, {{0x8000, 0}, {0x8001, 8}, {0x8000, 2}, {0x8001, 0x0C}},
       {0, 0, 62, 63}, run(8)},
      {"399 own registers", 399, 0, 512, 512, {{0x8001, 0x85}, {0x8000, 0x83}, {0x9001, 0x07}}, {0, 7, 5, 63},
       {0, 1, 2, 3, 12, 13, 14, 15}},
      {"399 power-on", 399, 0, 512, 512, {}, {0, 0, 0, 63}, {0, 1, 2, 3, 0, 1, 2, 3}},
      // ---- protection and extended registers ----
      {"208 power-on 32 KiB bank 3", 208, 0, 512, 256, {}, {12, 13, 14, 15}, kStd},
      {"208 $4800 register", 208, 0, 512, 256, {{0x4800, 0x20}}, {0, 1, 2, 3}, kStd},
      {"208 $A000 ignored, $6800 is the register", 208, 0, 512, 256, {{0xA000, 1}, {0x6800, 0x01}}, {4, 5, 6, 7},
       kStd},
      {"208 submapper 1 from R6", 208, 1, 512, 256, {{0x8000, 6}, {0x8001, 8}}, {8, 9, 10, 11}, kStd},
      {"121 protection override at $A000", 121, 0, 512, 256, {{0x8003, 0x2A}, {0x8001, 0x02}}, {0, 16, 30, 31},
       {0, 1, 0, 1, 2, 0, 0, 0}},
      {"121 command 0x10 clears the overrides", 121, 0, 512, 256, {{0x8003, 0x2A}, {0x8001, 0x02}, {0x8003, 0x10}},
       {0, 0, 30, 31}, {0, 1, 0, 1, 2, 0, 0, 0}},
      {"121 outer bit on a big PRG", 121, 0, 512, 256, {{0x5180, 0x80}}, {32, 32, 62, 63}, kStd},
      {"219 power-on block 3", 219, 0, 512, 512, {}, {48, 48, 62, 63}, pairs(384)},
      {"219 extended PRG register", 219, 0, 512, 512, {{0x8002, 0x24}, {0x8001, 0x04}}, {48, 48, 56, 63}, pairs(384)},
      {"219 outer block 0", 219, 0, 512, 512, {{0x5002, 0}, {0x5003, 0}}, {0, 0, 14, 15}, kStd},
      // ---- flash PRG-ROM ----
      {"451 power-on", 451, 0, 512, 256, {}, {0, 16, 32, 48}, run(0)},
      {"451 $E003", 451, 0, 512, 256, {{0xE003, 0x77}}, {0, 25, 41, 48}, run(8)},
      {"406 A1 replaces A0", 406, 0, 512, 256, {{0x8000, 6}, {0x8002, 5}}, {5, 0, 62, 63}, kStd},
      {"406 submapper 1 swaps $8000 and $E000", 406, 1, 512, 256, {{0xE000, 6}, {0xE001, 5}}, {5, 0, 62, 63}, kStd},
      {"594 mode 0", 594, 0, 4096, 1024, {}, {0, 0, 62, 63}, {0, 1, 0, 1, 256, 256, 256, 256}},
      {"594 mode 1", 594, 0, 4096, 1024, {{0xB000, 0x40}}, {192, 192, 254, 255}, pairs(512)},
      {"594 mode 2", 594, 0, 4096, 1024, {{0xB000, 0xC0}}, {256, 256, 318, 319}, pairs(768)},
      {"594 $9001 ignored", 594, 0, 4096, 1024, {{0x8000, 6}, {0x9001, 5}}, {0, 0, 62, 63},
       {0, 1, 0, 1, 256, 256, 256, 256}},
      {"594 $8001 reaches the core", 594, 0, 4096, 1024, {{0x8000, 6}, {0x8001, 5}}, {5, 0, 62, 63},
       {0, 1, 0, 1, 256, 256, 256, 256}},
  };
  return rows;
}

}  // namespace

// Each case gets a fresh board, so rows do not depend on their order and a row with no writes
// checks the power-on state.
TEST(Mmc3ClonesBoards, WindowsAfterWrites) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    BoardPtr b = kit::make(c.mapper, c.submapper, c.prg_kib, c.chr_kib);
    apply(*b, c.writes);
    EXPECT_EQ(kit::prg(*b), c.prg);
    // The whole array has to equal kAny for the check to be skipped. A -2 in a single place would
    // be compared like any other number and fail.
    if (c.chr != kAny) {
      EXPECT_EQ(kit::chr(*b), c.chr);
    }
  }
}

// With 8 KiB of PRG there is one bank, so whatever number a board works out, from a register, an
// outer base or the fixed second-last bank (-1 here), has to wrap to 0. A board that adds its base
// after wrapping would map past the end.
TEST(Mmc3ClonesBoards, SmallPrgMapsEveryWindowToItsOneBank) {
  for (std::uint16_t mapper : mmc3_clones::kMappers) {
    Cartridge c = kit::cart(mapper, 0, 8, 8);
    FactoryResult r = mmc3_clones::make_board(mapper, std::move(c), 12);
    if (!std::holds_alternative<BoardPtr>(r)) continue;
    SCOPED_TRACE(mapper);
    Board& b = *std::get<BoardPtr>(r);
    // 0x46 selects R6 with the PRG exchange bit set, then R6 and R7 get numbers far beyond one
    // bank. The $6000 write gives boards with an outer register there a large base too.
    kit::write(b, {{0x8000, 0x46}, {0x8001, 0xFF}, {0x8000, 7}, {0x8001, 0x81}, {0x6000, 0x3F}});
    EXPECT_EQ(kit::prg(b), (std::array<int, 4>{0, 0, 0, 0}));
  }
}

// The windows the short way reads from, in the states the every-board
// test's random writes do not reach (a muted PRG, a flash chip's
// identification mode, PRG-RAM scrambled before the first $8000 write, a
// ROM at $6000 on a PRG that is not a power of two):
// the windows named are there and read as cpu_read, the others are left
// to it.
TEST(Mmc3ClonesBoards, DirectReadWindowsReadAsTheBoard) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint64_t prg_kib;
    Writes writes;
    std::array<bool, 4> prg_windows;  // $8000, $A000, $C000, $E000
    std::optional<bool> window6000 = std::nullopt;  // the PRG-RAM's follows the core
  };
  // The flash chip's unlock sequence: 0xAA and 0x55 at two fixed addresses, then the command 0x90
  // for the identification mode. Writing 0xF0 leaves it again. The second list sends the same
  // commands through $8000-$9FFF, where mapper 451 takes them.
  const Writes id_mode = {{0xC555, 0xAA}, {0xC2AA, 0x55}, {0xC555, 0x90}};
  const Writes id_mode_at_8000 = {{0x8555, 0xAA}, {0x82AA, 0x55}, {0x8555, 0x90}};
  // Which windows vanish follows from the banks at power-on. Mapper 406 has bank 0 at both $8000
  // and $A000, so both are left out while the chip shows its identification there; mapper 451
  // starts with banks 0, 16, 32 and 48, so only $8000 is. For mapper 594, 24 KiB is three banks, a
  // size at which masking the bank number instead of taking a remainder would go wrong: bank 5 has
  // to become bank 2.
  const Row rows[] = {
      {"134 muted", 134, 256, {{0x6000, 0x40}}, {false, false, false, false}},
      {"134 heard again", 134, 256, {{0x6000, 0x40}, {0x6000, 0x00}}, {true, true, true, true}},
      {"406 in the identification mode: banks at offset 0 are left out", 406, 256, id_mode,
       {false, false, true, true}},
      {"406 back from it", 406, 256, {id_mode[0], id_mode[1], id_mode[2], {0xC000, 0xF0}}, {true, true, true, true}},
      {"451 in the identification mode", 451, 512, id_mode_at_8000, {false, true, true, true}},
      {"254 scrambling its PRG-RAM", 254, 256, {{0xA001, 0x80}}, {true, true, true, true}, false},
      {"254 after the first $8000 write", 254, 256, {{0xA001, 0x80}, {0x8000, 0}}, {true, true, true, true}, true},
      {"594 on 24 KiB, $6000 bank 1", 594, 24, {{0x9000, 0x01}}, {true, true, true, true}, true},
      {"594 on 24 KiB, $6000 bank 5 wraps", 594, 24, {{0x9000, 0x05}}, {true, true, true, true}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = kit::make_hashed(r.mapper, r.prg_kib);
    apply(*b, r.writes);
    // Entry 0 is the window at $6000 and entries 1 to 4 are the PRG windows from $8000 up. The
    // array starts out cleared, so a window the board does not fill in keeps a null pointer and
    // counts as left out.
    std::array<CpuReadWindow, 5> w{};
    b->direct_read_windows(w);
    // A row without a value here makes no demand on $6000. If the board offers that window anyway,
    // its contents are still compared below.
    if (r.window6000) {
      EXPECT_EQ(w[0].bytes != nullptr, *r.window6000);
    }
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(w[1 + k].bytes != nullptr, r.prg_windows[k]) << "window " << k;
    for (unsigned k = 0; k < 5; ++k) {
      if (!w[k].bytes) continue;
      // The offsets take in both ends of the window, the first bytes, where a flash chip answers
      // in its identification mode, and the command address 0x555. The highest address, for k = 4
      // and a = 0x1FFF, is 0xFFFF and still fits 16 bits.
      for (const std::uint32_t a : {0x0000u, 0x0001u, 0x0002u, 0x0555u, 0x1000u, 0x1FFFu}) {
        const auto addr = static_cast<std::uint16_t>(0x6000 + 0x2000 * k + a);
        // The mask lets a window repeat memory smaller than 8 KiB. cpu_read carries undriven bits
        // in its high byte, so equality with a plain byte also proves that the board drives all
        // eight bits at this address; an open-bus result, nullopt, would fail too.
        EXPECT_EQ(std::optional<std::uint16_t>(w[k].bytes[a & w[k].mask]), b->cpu_read(addr, 0)) << std::hex << addr;
      }
    }
  }
}

// Each block builds its own board and checks one kind of decoding. Reads through cpu_read give the
// driven value in the low byte and a mask of undriven bits in the high byte: 0xFE00 means that bit
// 0 is driven low and bits 1 to 7 are open bus, and nullopt means that nothing is driven.
TEST(Mmc3ClonesBoards, RegisterDecoding) {
  {  // mapper 250: any value to $8400 stores the address's low byte, 0
    BoardPtr b = kit::make(250, 0, 256, 256);
    // $80FF sets bank_select to 0xFF, $8000 then sets it to 0x00 and not to the written 6, and
    // $8400 stores 0x00 in R0 and not 0x55.
    kit::write(*b, {{0x80FF, 0x12}, {0x8000, 6}, {0x8400, 0x55}});
    EXPECT_EQ(as<Board250>(b).m.bank_select, 0x00);
    EXPECT_EQ(as<Board250>(b).m.registers[0], 0x00);
    // Without this second write the zeros above would also pass on a board that ignored the writes
    // altogether.
    kit::write(*b, {{0x80FF, 0x12}});
    EXPECT_EQ(as<Board250>(b).m.bank_select, 0xFF);
  }
  {  // mapper 263: 0x01 to $8000 stores 0x04
    BoardPtr b = kit::make(263, 0, 256, 256);
    // Data bit 0 moves to bit 2 and bit 5 to bit 1, so 0x01 becomes 0x04 and 0x20 becomes 0x02.
    // The same wiring applies to bank select and IRQ latch.
    kit::write(*b, {{0x8000, 0x01}, {0xC000, 0x20}});
    EXPECT_EQ(as<Board263>(b).m.bank_select, 0x04);
    EXPECT_EQ(as<Board263>(b).m.latch, 0x02);
  }
  {  // mapper 534 inverts the IRQ latch; M = 0x0D sends everything to $8001
    BoardPtr b = kit::make(534, 0, 256, 256);
    // Inverted, 0x0F becomes 0xF0.
    kit::write(*b, {{0xC000, 0x0F}});
    EXPECT_EQ(as<Ing003c>(b).m.latch, 0xF0);
    const Mirroring before = b->banked()->mirroring;
    // Both later writes land on $8001 with bank_select still 0, so R0 takes 5 and then 7. The
    // mirroring has to stay, since $A000 no longer reaches its register.
    kit::write(*b, {{0x6003, 0x0D}, {0xA000, 0x05}, {0xE000, 0x07}});
    EXPECT_EQ(as<Ing003c>(b).m.registers[0], 0x07);
    EXPECT_EQ(b->banked()->mirroring, before);
  }
  {  // mapper 126: the board's own two-bit mirroring, and the one-screen mode
    BoardPtr b = kit::make(126, 0, 256, 256);
    kit::write(*b, {{0x6001, 0x02}, {0xA000, 0x03}});
    EXPECT_EQ(b->banked()->mirroring, Mirroring::OneScreen1);
    kit::write(*b, {{0xA000, 0x02}});
    EXPECT_EQ(b->banked()->mirroring, Mirroring::OneScreen0);
    // The mirroring is OneScreen0 at this point, so the change to OneScreen1 can only come from
    // these writes: the one-screen mode is switched on and R6 gets 0x10.
    kit::write(*b, {{0x6001, 0}, {0x6003, 0x20}, {0x8000, 6}, {0x8001, 0x10}});
    EXPECT_EQ(b->banked()->mirroring, Mirroring::OneScreen1);
  }
  {  // mapper 134: PRG reads 0 while muted, PRG-RAM still reads
    BoardPtr b = kit::make(134, 0, 256, 256);
    kit::write(*b, {{0xA001, 0x80}});
    // The value is taken before the muting and compared with $6004 afterwards, an address the
    // register write to $6000 did not touch. This relies on both RAM bytes being equal at
    // power-on.
    const int ram = kit::cpu(*b, 0x6000);
    kit::write(*b, {{0x6000, 0x40}});
    // An optional holding 0 is a driven zero. Muted PRG must not turn into open bus, which would
    // be nullopt.
    EXPECT_EQ(b->cpu_read(0x9000, 0), std::optional<std::uint16_t>(0));
    EXPECT_EQ(kit::cpu(*b, 0x6004), ram);
  }
  {  // mapper 334: the $6002 jumper read drives bit 0 low while open
    BoardPtr b = kit::make(334, 0, 256, 256);
    // The register is closed at power-on, and the write of 0x80 to $A001 opens it. $7FFE answers
    // like $6002, as the jumper appears at more than one address of the range.
    EXPECT_NE(b->cpu_read(0x6002, 0), std::optional<std::uint16_t>(0xFE00));
    kit::write(*b, {{0xA001, 0x80}});
    EXPECT_EQ(b->cpu_read(0x6002, 0), std::optional<std::uint16_t>(0xFE00));
    EXPECT_EQ(b->cpu_read(0x7FFE, 0), std::optional<std::uint16_t>(0xFE00));
  }
  {  // mapper 260: $5000 drives bits 0-1 low; mirroring from $8000 writes in CNROM modes
    BoardPtr b = kit::make(260, 0, 256, 256);
    EXPECT_EQ(b->cpu_read(0x5000, 0), std::optional<std::uint16_t>(0xFC00));
    EXPECT_EQ(b->cpu_read(0x5001, 0), std::nullopt);
    // In this mode a $8000 write does two things: bit 2 of the value picks the mirroring, and the
    // value still reaches the core's bank_select. Moving one of them must not lose the other.
    kit::write(*b, {{0x5000, 0x04}, {0x8000, 0x04}});
    EXPECT_EQ(b->banked()->mirroring, Mirroring::Horizontal);
    EXPECT_EQ(as<Hpxx260>(b).m.bank_select, 0x04);
    kit::write(*b, {{0x8000, 0x00}});
    EXPECT_EQ(b->banked()->mirroring, Mirroring::Vertical);
  }
  {  // mapper 516: a write with A4 set never reaches the core
    BoardPtr b = kit::make(516, 0, 256, 256);
    // The bank is in the address, not in the data: the low two bits of $8013 are 3, which becomes
    // `outer`, and the data 0x47 goes nowhere. Had it reached the core, bank_select would be 0x47.
    kit::write(*b, {{0x8013, 0x47}});
    EXPECT_EQ(as<Cocoma516>(b).outer, 3);
    EXPECT_EQ(as<Cocoma516>(b).m.bank_select, 0);
  }
  {  // mapper 594: PRG ROM at $6000 from `extra`; $5001 drives bit 6 low
    BoardPtr b = kit::make(594, 0, 4096, 1024);
    // 0x40 in $B000 selects mode 1, whose PRG block starts at bank 192, and 0x45 adds bank 5
    // within it, so $6000 reads bank 197. The read-back 0xBF00 leaves every bit but 6 undriven.
    kit::write(*b, {{0xB000, 0x40}, {0x9000, 0x45}});
    EXPECT_EQ(kit::cpu(*b, 0x6000), 197);
    EXPECT_EQ(b->cpu_read(0x5001, 0), std::optional<std::uint16_t>(0xBF00));
    EXPECT_EQ(b->cpu_read(0x5000, 0), std::nullopt);
  }
  {  // mapper 513: 32 KiB of CHR-RAM, battery-backed only with a battery
    Cartridge c = kit::cart(513, 0, 512, 0);
    c.info.battery = true;
    BoardPtr b = kit::board(std::move(c));
    ASSERT_EQ(b->banked()->chr.size(), 32u * 1024);
    // R2 maps the 1 KiB at PPU $1000, and bank 0x13 is 19, inside the 32 banks of the RAM. The
    // byte must therefore turn up at offset 19 * 1024; an 8 KiB RAM would have wrapped it to bank
    // 3.
    kit::write(*b, {{0x8000, 2}, {0x8001, 0x13}});
    b->ppu_write(0x1000, 0xAB, 0);
    EXPECT_EQ(b->banked()->chr[0x13 * 1024], 0xAB);
    ASSERT_TRUE(b->battery_data().has_value());
    EXPECT_EQ(b->battery_data()->size(), 32u * 1024);
    // Battery data of another size is refused, and without a battery even the right size is.
    EXPECT_FALSE(b->load_battery(Bytes(100, 1)));
    EXPECT_TRUE(b->load_battery(Bytes(32 * 1024, 7)));
    EXPECT_EQ(b->banked()->chr[5], 7);
    BoardPtr plain = kit::make(513, 0, 512, 0);
    EXPECT_FALSE(plain->battery_data().has_value());
    EXPECT_FALSE(plain->load_battery(Bytes(32 * 1024, 7)));
  }
  {  // mappers 12, 114, 182: the old-style IRQ whatever the submapper
    for (std::uint16_t mapper : {12, 114, 182}) {
      BoardPtr b = kit::make(mapper, 0, 256, 256);
      EXPECT_TRUE(b->banked() && dynamic_cast<Board&>(*b).banked()) << mapper;
    }
    // The record says submapper 0, which on mapper 4 gives the other IRQ flavour, so the board has
    // to set this flag itself.
    BoardPtr b12 = kit::make(12, 0, 256, 256);
    EXPECT_TRUE(as<Sl5020b>(b12).m.nec_irq);
    BoardPtr b114 = kit::make(114, 0, 256, 256);
    EXPECT_TRUE(as<SuperGame>(b114).m.nec_irq);
    EXPECT_EQ(b12->cpu_read(0x4100, 0), std::optional<std::uint16_t>(0xFE00));
  }
  {  // mapper 114: bits 3-5 of a value landing on $8000 are cleared
    BoardPtr b = kit::make(114, 0, 256, 256);
    // Both address and value are rewired: $A000 acts as $8000, and the register index 5 becomes 7
    // while bit 6 is kept, giving 0x47. In the table above, index 6 becomes R2 in the same way.
    kit::write(*b, {{0xA000, 0x45}});
    EXPECT_EQ(as<SuperGame>(b).m.bank_select, 0x47);
    kit::write(*b, {{0x8000, 0x06}});
    EXPECT_EQ(as<SuperGame>(b).m.bank_select, 0x47);  // reached $A001 instead
    // 0x38 consists of bits 3 to 5 only, so clearing them leaves index 0.
    kit::write(*b, {{0xA000, 0x38}});
    EXPECT_EQ(as<SuperGame>(b).m.bank_select, 0x00);
  }
  {  // mapper 258: the protection rows; 187: bit 7 read
    BoardPtr b = kit::make(258, 0, 256, 256);
    // Only the low four bits are driven. At power-on the row gives 0xF at this address, and the 3
    // written to $5002 picks a row that gives 5. On mapper 187 it is bit 7 alone, and it reads
    // high.
    EXPECT_EQ(b->cpu_read(0x5006, 0), std::optional<std::uint16_t>(0xF00F));
    kit::write(*b, {{0x5002, 0x03}});
    EXPECT_EQ(b->cpu_read(0x5006, 0), std::optional<std::uint16_t>(0xF005));
    BoardPtr k187 = kit::make(187, 0, 256, 256);
    EXPECT_EQ(k187->cpu_read(0x5000, 0), std::optional<std::uint16_t>(0x7F80));
  }
  {  // mapper 165: tile latches
    BoardPtr b = kit::make(165, 0, 256, 256);
    // R0 and R1 are the two choices for the left half, banks 8 and 16. A fetch at $0FE8 switches
    // it to R1 and one at $0FD0 back to R0. The switch needs no register write, so a pass here
    // depends on ppu_address being called for each fetch.
    kit::write(*b, {{0x8000, 0}, {0x8001, 8}, {0x8000, 1}, {0x8001, 0x10}, {0x8000, 2}, {0x8001, 8}});
    EXPECT_EQ(kit::chr(*b)[0], 8);
    b->ppu_address(0x0FE8, 0);
    EXPECT_EQ(kit::chr(*b)[0], 16);
    b->ppu_address(0x0FD8, 0);  // tile $FD's high plane: no change
    EXPECT_EQ(kit::chr(*b)[0], 16);
    b->ppu_address(0x0FD0, 0);
    EXPECT_EQ(kit::chr(*b)[0], 8);
    // R0 below 4: the left half is the 4 KiB CHR-RAM, which takes writes.
    kit::write(*b, {{0x8000, 0}, {0x8001, 3}});
    // With R0 = 3 the left half is RAM, but the right half still follows R2 = 8 and is ROM.
    // Writability is decided for each half separately.
    b->ppu_write(0x0123, 0x5A, 0);
    EXPECT_EQ(b->ppu_read(0x0123, 0), std::optional<std::uint8_t>(0x5A));
    b->ppu_write(0x1123, 0x5A, 0);  // the right half is ROM
    EXPECT_NE(b->ppu_read(0x1123, 0), std::optional<std::uint8_t>(0x5A));
  }
  {  // mapper 292: a $6000 read strobes the data latch into a CHR register
    BoardPtr b = kit::make(292, 0, 256, 256);
    // The board picks up the 5 from a write to $0001, an address outside its own registers.
    // Nothing changes until the read.
    kit::write(*b, {{0x6000, 0x20}, {0x0001, 0x05}});
    // This read has a side effect: it moves the latched 5 into extra[1], though nothing is driven
    // on the bus. The order matters, since the CHR check below needs it: 5 selects 4 KiB bank 5,
    // which is 1 KiB banks 20 to 23.
    EXPECT_EQ(b->cpu_read(0x6000, 0), std::nullopt);
    EXPECT_EQ(as<Bmw8544>(b).extra[1], 5);
    EXPECT_EQ(kit::chr(*b), (std::array<int, 8>{0, 1, 0, 1, 20, 21, 22, 23}));
  }
  {  // mapper 512: the mode register and the board's own mirroring
    BoardPtr b = kit::make(512, 0, 256, 256);
    // In mode 1 the board serves the nametables from its own memory, so nametable() names no page
    // of the console's and a byte written at $2C05 reads back from the board.
    kit::write(*b, {{0x4100, 1}});
    EXPECT_EQ(b->nametable(0x2400), std::nullopt);
    b->ppu_write(0x2C05, 0x77, 0);
    EXPECT_EQ(b->ppu_read(0x2C05, 0), std::optional<std::uint8_t>(0x77));
    kit::write(*b, {{0xA000, 1}, {0x4100, 0}});
    EXPECT_EQ(b->nametable(0x2800), std::optional<std::uint8_t>(1));
    // Mode 2 puts writable memory under the pattern tables. Going back to mode 0 shows the ROM's
    // 0xEE again, which proves that the 0x99 went to the RAM and did not overwrite the ROM.
    kit::write(*b, {{0x4100, 2}});
    b->ppu_write(0x0010, 0x99, 0);
    EXPECT_EQ(b->ppu_read(0x0010, 0), std::optional<std::uint8_t>(0x99));
    kit::write(*b, {{0x4100, 0}});
    EXPECT_EQ(b->ppu_read(0x0010, 0), std::optional<std::uint8_t>(0xEE));
  }
  {  // mapper 208: the protection file with its XOR table
    BoardPtr b = kit::make(208, 0, 256, 256);
    // The file stores the written value XORed with a table entry that $5000 selects. With 0
    // written, the read shows the entry itself: 0x59 for selector 0x00 and 0x00 for selector 0x40.
    kit::write(*b, {{0x5000, 0x00}, {0x5802, 0x00}});
    EXPECT_EQ(b->cpu_read(0x5802, 0), std::optional<std::uint16_t>(0x59));
    kit::write(*b, {{0x5000, 0x40}, {0x5802, 0x00}});
    EXPECT_EQ(b->cpu_read(0x5802, 0), std::optional<std::uint16_t>(0x00));
    kit::write(*b, {{0x4800, 0x20}});
    EXPECT_EQ(b->banked()->mirroring, Mirroring::Horizontal);
  }
  {  // mapper 238: the protection read, no PRG-RAM
    BoardPtr b = kit::make(238, 0, 256, 256);
    // $A001 would enable PRG-RAM on a plain MMC3. The read still gives the protection value, with
    // only bits 0 and 1 driven.
    kit::write(*b, {{0xA001, 0x80}, {0x4020, 0x03}});
    EXPECT_EQ(b->cpu_read(0x6000, 0), std::optional<std::uint16_t>(0xFC03));
  }
  {  // mapper 254: PRG-RAM reads XOR-ed until $8000 is written, again after reset
    BoardPtr b = kit::make(254, 0, 256, 256);
    // The stored byte stays 0x12 and only the read differs, by 0x80. That is why the plain value
    // appears after the $8000 write, and why the reset brings 0x92 back without another RAM write.
    kit::write(*b, {{0xA001, 0x80}, {0x6000, 0x12}});
    EXPECT_EQ(kit::cpu(*b, 0x6000), 0x92);
    kit::write(*b, {{0x8000, 0}});
    EXPECT_EQ(kit::cpu(*b, 0x6000), 0x12);
    b->reset(0);
    EXPECT_EQ(kit::cpu(*b, 0x6000), 0x92);
  }
  {  // mapper 121: the protection constants at $5000
    BoardPtr b = kit::make(121, 0, 256, 256);
    kit::write(*b, {{0x5000, 0x02}});
    EXPECT_EQ(b->cpu_read(0x5000, 0), std::optional<std::uint16_t>(0x42));
    // The low six bits are stored in reverse order, so 0x01 becomes 0x20 and, in the table above,
    // 0x02 becomes bank 16. 0x2A directs the value to override 1, the $A000 window.
    kit::write(*b, {{0x8003, 0x2A}, {0x8001, 0x01}});
    EXPECT_EQ(as<A9711>(b).protection_value, 0x20);
    EXPECT_EQ(as<A9711>(b).overrides[1], std::optional<std::uint64_t>(0x20));
  }
  {  // mapper 219: $8000 never sets the extended mode
    BoardPtr b = kit::make(219, 0, 256, 256);
    // Bit 5 sets the mode only when it is written through $8002. The first check would miss a
    // board that treats both addresses as the same register.
    kit::write(*b, {{0x8000, 0x20}});
    EXPECT_FALSE(as<A9461>(b).extended);
    kit::write(*b, {{0x8002, 0x20}});
    EXPECT_TRUE(as<A9461>(b).extended);
  }
  {  // mapper 451: the IRQ latch from the address
    BoardPtr b = kit::make(451, 0, 512, 256);
    // The latch is the low address byte minus one: 0x10 gives 0x0F. 0xFF is the special case that
    // turns the IRQ off, though the latch still becomes 0xFE. The data byte 0x00 plays no part.
    kit::write(*b, {{0xC010, 0x00}});
    EXPECT_EQ(as<Haratyler451>(b).m.latch, 0x0F);
    EXPECT_TRUE(as<Haratyler451>(b).m.irq_enabled);
    kit::write(*b, {{0xC0FF, 0x00}});
    EXPECT_EQ(as<Haratyler451>(b).m.latch, 0xFE);
    EXPECT_FALSE(as<Haratyler451>(b).m.irq_enabled);
    // The mirroring is in the address as well: the data is 0, yet $A001 selects horizontal.
    kit::write(*b, {{0xA001, 0}});
    EXPECT_EQ(b->banked()->mirroring, Mirroring::Horizontal);
  }
  {  // mapper 406: the flash chip's ID mode, programming, and the PRG image as battery data
    BoardPtr b = kit::make(406, 0, 512, 256);
    // In the identification mode offset 0 gives the maker's code and offset 1 the device's.
    // Submapper 1, at the end of this block, has a chip with another maker's code.
    kit::write(*b, {{0xD555, 0xAA}, {0xAAAA, 0x55}, {0xD555, 0x90}});
    EXPECT_EQ(kit::cpu(*b, 0x8000), 0xC2);
    EXPECT_EQ(kit::cpu(*b, 0x8001), 0xA4);
    kit::write(*b, {{0xD555, 0xF0}});
    EXPECT_EQ(kit::cpu(*b, 0x8000), 0);
    // Program a byte: unlock, $A0, then the byte (bits can only clear).
    kit::write(*b, {{0xD555, 0xAA}, {0xAAAA, 0x55}, {0xD555, 0xA0}, {0x8010, 0x0F}});
    // Programming can turn a 1 into a 0 but not the reverse, so the result is the AND of old and
    // new: 0xEE & 0x0F = 0x0E, not the 0x0F that was written.
    EXPECT_EQ(kit::cpu(*b, 0x8010), 0xEE & 0x0F);
    ASSERT_TRUE(b->battery_data().has_value());
    EXPECT_EQ(b->battery_data()->size(), 512u * 1024);
    // A refused load has to leave the programmed byte alone, hence the second look at $8010. An
    // accepted one replaces the whole PRG image, which shows even in the fixed bank at $E000.
    EXPECT_FALSE(b->load_battery(Bytes(100, 0)));
    EXPECT_EQ(kit::cpu(*b, 0x8010), 0x0E);
    EXPECT_TRUE(b->load_battery(Bytes(512 * 1024, 0x33)));
    EXPECT_EQ(kit::cpu(*b, 0xE000), 0x33);
    BoardPtr other = kit::make(406, 1, 512, 256);
    kit::write(*other, {{0xD555, 0xAA}, {0xAAAA, 0x55}, {0xD555, 0x90}});
    EXPECT_EQ(kit::cpu(*other, 0x8000), 0x01);
  }
}
