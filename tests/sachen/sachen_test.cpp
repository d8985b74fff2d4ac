// The Sachen boards: the latches, the register-file chips with their CHR
// layouts and mirroring codes, the read-back latch, the fixed protection
// reads and the state records.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "short_way_kit.hpp"
#include "cartridge/sachen.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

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
using kit::prg32;
using kit::Prg;
using kit::prg;
using kit::write;

namespace {

BoardPtr make(std::uint16_t mapper, std::uint64_t prg_kib = 128, std::uint64_t chr_kib = 128) {
  return kit::make(mapper, 0, prg_kib, chr_kib);
}

// A board whose PRG holds `byte` at offset 0x100 ($8100 in bank 0).
BoardPtr with_rom_byte(std::uint16_t mapper, std::uint8_t byte) {
  Cartridge c = kit::cart(mapper, 0, 128, 128);
  c.prg[0x100] = byte;
  return kit::board(std::move(c));
}

// Register writes through the index and data ports.
kit::Writes regs(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> values) {
  kit::Writes w;
  for (auto [r, v] : values) {
    w.push_back({0x4100, r});
    w.push_back({0x4101, v});
  }
  return w;
}

}  // namespace

TEST(SachenLatch, Writes) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t rom;  // the byte at $8100
    std::uint16_t addr;
    std::uint8_t value;
    int prg_bank, chr_bank;
  };
  const Row rows[] = {
      {"133 at $4100", 133, 0xEE, 0x4100, 0x07, 1, 3},
      {"133 at $5FFF", 133, 0xEE, 0x5FFF, 0x06, 1, 2},
      {"133 needs A8", 133, 0xEE, 0x4200, 0x07, 0, 0},
      {"133 not at $8000", 133, 0xEE, 0x8100, 0x07, 0, 0},
      {"145 at $4100", 145, 0xEE, 0x4100, 0x80, 0, 1},
      {"145 low bits", 145, 0xEE, 0x4100, 0x7F, 0, 0},
      {"148 over $0F", 148, 0x0F, 0x8100, 0xFF, 1, 7},
      {"148 over $F3", 148, 0xF3, 0x8100, 0xFE, 0, 2},
      {"148 not at $4100", 148, 0xEE, 0x4100, 0xFF, 0, 0},
      {"149 bit 7", 149, 0xFF, 0x8100, 0x80, 0, 1},
      {"149 conflict", 149, 0x7F, 0x8100, 0xFF, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = with_rom_byte(r.mapper, r.rom);
    EXPECT_EQ(prg(*b), prg32(0));
    EXPECT_EQ(chr(*b), chr8(0));
    write(*b, {{r.addr, r.value}});
    EXPECT_EQ(prg(*b), prg32(r.prg_bank));
    EXPECT_EQ(chr(*b), chr8(r.chr_bank));
  }
  // Other writes keep the PRG-RAM.
  BoardPtr b = make(133);
  write(*b, {{0x6100, 0x5A}});
  EXPECT_EQ(cpu(*b, 0x6100), 0x5A);
}

TEST(SachenRegisterFile, Sachen8259ChrLayouts) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    kit::Writes writes;
    Chr chr;
  };
  const Row rows[] = {
      {"138: R0 = 5, R4 = 1", 138, regs({{0, 5}, {4, 1}}), {26, 27, 16, 17, 16, 17, 16, 17}},
      {"138: four registers", 138, regs({{0, 1}, {1, 2}, {2, 3}, {3, 4}}), {2, 3, 4, 5, 6, 7, 8, 9}},
      {"138: simple mode", 138, regs({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {7, 1}}), {2, 3, 2, 3, 2, 3, 2, 3}},
      {"141", 141, regs({{0, 1}, {1, 2}, {2, 3}, {3, 4}}), {4, 5, 10, 11, 12, 13, 18, 19}},
      {"139", 139, regs({{0, 1}, {1, 2}, {2, 3}, {3, 4}}), {8, 9, 18, 19, 28, 29, 38, 39}},
      {"139: simple mode, R4", 139, regs({{0, 1}, {4, 1}, {7, 1}}), {72, 73, 74, 75, 76, 77, 78, 79}},
      {"data before any index goes to R0", 138, {{0x4101, 3}}, {6, 7, 0, 1, 0, 1, 0, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(r.mapper, 128, 512);
    write(*b, r.writes);
    EXPECT_EQ(chr(*b), r.chr);
  }
  // The 32 KiB bank follows R5; without CHR ROM the CHR registers do nothing.
  BoardPtr b = make(138, 128, 0);
  write(*b, regs({{0, 5}, {1, 3}, {4, 1}, {5, 3}}));
  EXPECT_EQ(prg(*b), prg32(3));
  for (unsigned w = 0; w < 8; ++w) EXPECT_EQ(b->banked()->chr_offsets[w], w * 1024u);
}

TEST(SachenRegisterFile, Sachen8259DChrLayout) {
  BoardPtr b = make(137, 128, 64);
  EXPECT_EQ(chr(*b), (Chr{0, 0, 0, 0, 60, 61, 62, 63}));
  write(*b, regs({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 7}, {6, 1}, {5, 2}}));
  EXPECT_EQ(chr(*b), (Chr{1, 18, 19, 28, 60, 61, 62, 63}));
  EXPECT_EQ(prg(*b), prg32(2));
  write(*b, regs({{7, 1}}));  // simple mode: R0 stands for R1-R3
  EXPECT_EQ(chr(*b), (Chr{1, 17, 17, 25, 60, 61, 62, 63}));
  // A CHR of 6 KiB ends its upper half at its last whole 4 KiB.
  BoardPtr odd = make(137, 128, 6);
  EXPECT_EQ(chr(*odd), (Chr{0, 0, 0, 0, 0, 1, 2, 3}));
}

TEST(SachenRegisterFile, Sachen74LS374NLayouts) {
  struct Row {
    std::uint16_t mapper;
    kit::Writes writes;
    int prg_bank, chr_bank;
  };
  const Row rows[] = {
      {150, regs({{5, 7}}), 3, 0},
      {150, regs({{6, 3}, {4, 1}, {2, 1}}), 0, 7},
      {150, regs({{6, 2}}), 0, 2},
      {243, regs({{6, 3}, {4, 1}, {2, 1}}), 0, 15},
      {243, regs({{2, 1}}), 0, 1},
      {243, regs({{4, 1}}), 0, 2},
  };
  for (const Row& r : rows) {
    BoardPtr b = make(r.mapper, 128, 128);
    write(*b, r.writes);
    EXPECT_EQ(prg(*b), prg32(r.prg_bank)) << r.mapper;
    EXPECT_EQ(chr(*b), chr8(r.chr_bank)) << r.mapper;
  }
}

TEST(SachenRegisterFile, MirroringCodes) {
  const Pages l8259{0, 1, 1, 1}, l374{0, 0, 0, 1};
  struct Row {
    std::uint16_t mapper;
    std::array<Pages, 4> codes;  // R7 = code << 1
    Pages simple;                // R7 = 1
  };
  const Row rows[] = {
      {138, {kVertical, kHorizontal, l8259, kOne0}, kVertical},
      {137, {kHorizontal, kVertical, l8259, kOne0}, kHorizontal},
      {150, {l374, kHorizontal, kVertical, kOne1}, l374},
      {243, {l374, kHorizontal, kVertical, kOne1}, l374},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mapper);
    BoardPtr b = make(r.mapper);
    EXPECT_EQ(pages(*b), r.codes[0]);
    for (std::uint8_t c = 0; c < 4; ++c) {
      write(*b, regs({{7, static_cast<std::uint8_t>(c << 1)}}));
      EXPECT_EQ(pages(*b), r.codes[c]) << int(c);
    }
    write(*b, regs({{7, 1}}));
    EXPECT_EQ(pages(*b), r.simple);
  }
  // L-shaped leaves the stored mirroring as it was.
  BoardPtr b = make(138);
  write(*b, regs({{7, 2}, {7, 4}}));
  EXPECT_EQ(b->banked()->mirroring, Mirroring::Horizontal);
  EXPECT_TRUE(as<SachenRegisterFile>(b).l_shaped);
}

TEST(SachenRegisterFile, PortsAndReadBack) {
  BoardPtr b = make(150);
  write(*b, {{0x4100, 0xFA}, {0x7FFF, 0xFD}});  // index 2 at $4100, data at $7FFF
  EXPECT_EQ(as<SachenRegisterFile>(b).regs[2], 5);
  // Only the odd ports answer, bits 3-7 from open bus.
  EXPECT_EQ(b->cpu_read(0x4101, 0), std::optional<std::uint16_t>(0xF805));
  EXPECT_EQ(b->cpu_read(0x5F01, 0), std::optional<std::uint16_t>(0xF805));
  EXPECT_EQ(cpu(*b, 0x4100), -1);
  EXPECT_EQ(cpu(*b, 0x4001), -1);
  // A8 clear reaches nothing; the PRG-RAM is off.
  write(*b, {{0x4001, 3}, {0x6000, 0x11}});
  EXPECT_EQ(as<SachenRegisterFile>(b).regs[2], 5);
  EXPECT_EQ(cpu(*b, 0x6000), -1);
  // The 8259 kinds do not read back.
  BoardPtr c = make(138);
  write(*c, regs({{0, 5}}));
  EXPECT_EQ(cpu(*c, 0x4101), -1);
}

TEST(Sachen3014, LatchShowsInReads) {
  BoardPtr b = with_rom_byte(533, 0xDF);
  EXPECT_EQ(cpu(*b, 0xE000), 0);  // bank 3's number 3 under latch 0
  write(*b, {{0x8100, 0xFF}});
  EXPECT_EQ(as<Sachen3014>(b).latch, 0x0D);
  EXPECT_EQ(chr(*b), chr8(1));
  EXPECT_EQ(b->banked()->prg_offsets, (std::array<std::uint64_t, 4>{0, 0x2000, 0x4000, 0x6000}));
  EXPECT_EQ(b->cpu_read(0xE000, 0), std::optional<std::uint16_t>(0x0D));
  EXPECT_EQ(cpu(*b, 0xEFFF), 0xED);
  EXPECT_EQ(cpu(*b, 0xF000), 0xEE);
  EXPECT_EQ(cpu(*b, 0xC000), 2);
  // Writes below $8000 are ignored.
  write(*b, {{0x6000, 0x55}, {0x4100, 0x00}});
  EXPECT_EQ(cpu(*b, 0x6000), 0);
  EXPECT_EQ(as<Sachen3014>(b).latch, 0x0D);
}

TEST(SachenProtection, FixedReads) {
  struct Row {
    std::uint16_t mapper, addr;
    std::optional<std::uint16_t> value;
  };
  const Row rows[] = {
      {143, 0x4100, 0xC03F}, {143, 0x4155, 0xC02A}, {143, 0x5FFF, 0xC000}, {143, 0x4000, std::nullopt},
      {143, 0x8000, 0x0000}, {553, 0x8000, 0x003A}, {553, 0x8001, 0x003A}, {553, 0xBFFF, 0x003A},
      {553, 0xC000, 0x0002}, {553, 0xE001, 0x0000}, {553, 0x4100, std::nullopt},
  };
  for (const Row& r : rows) {
    BoardPtr b = make(r.mapper);
    write(*b, {{0x4100, 0xFF}, {0x8000, 0xFF}});
    EXPECT_EQ(b->cpu_read(r.addr, 0), r.value) << r.mapper << " " << std::hex << r.addr;
  }
}

// The windows the short way reads from hold what cpu_read gives: the
// core's banks, $E000-$FFFF of mapper 533 with its latch in the low nibble
// of $E000-$EFFF, mapper 553's one answer over $8000-$BFFF; the 74LS374N
// boards leave out $6000-$7FFF, where their register answers.
TEST(SachenBoards, DirectReadWindowsReadAsTheBoard) {
  const kit::Writes banks = regs({{5, 3}, {7, 2}, {0, 1}, {4, 1}});
  short_way_kit::check_window_rows({
      {"137", 137, 256, banks, 0x1E},
      {"139", 139, 256, banks, 0x1E},
      {"150", 150, 256, banks, 0x1E},
      {"243 on 48 KiB", 243, 48, banks, 0x1E},
      {"533", 533, 128, {{0x8100, 0xFF}}, 0x1F},
      {"533 on 24 KiB", 533, 24, {{0x8100, 0x7F}}, 0x1F},
      {"143", 143, 128, {}, 0x1F},
      {"553", 553, 128, {}, 0x1F},
  });
  // A record may hold the PRG-RAM on: the 8259 boards then show it at
  // $6000, the 74LS374N boards still answer their register there.
  for (const std::uint16_t m : {138, 150}) {
    SCOPED_TRACE(m);
    BoardPtr b = make(m);
    as<SachenRegisterFile>(b).b.prg_ram_enabled = true;
    write(*b, regs({{2, 5}}));
    EXPECT_EQ(short_way_kit::offered_windows(*b), m == 138 ? 0x1Fu : 0x1Eu);
  }
}

TEST(SachenState, Records) {
  const kit::Kind kinds[] = {
      {"133", [] { return make(133); }, 2},          {"145", [] { return make(145); }, 2},
      {"148", [] { return make(148); }, 2},          {"149", [] { return make(149); }, 2},
      {"137", [] { return make(137); }, 18},         {"138", [] { return make(138); }, 23},
      {"139 CHR-RAM", [] { return make(139, 128, 0); }, 23}, {"141", [] { return make(141); }, 23},
      {"150", [] { return make(150); }, 19},         {"243", [] { return make(243); }, 19},
      {"143", [] { return make(143); }, 0},          {"533", [] { return make(533); }, 1},
      {"553", [] { return make(553); }, 0},
  };
  for (const auto& k : kinds) kit::check_record(k);
}

TEST(SachenState, DamagedRecordsAreRefused) {
  // Register file tail: [variant payload] index, regs[8], l_pages[4], l_shaped.
  kit::check_patches(
      {
          {"latch kind", 133, 2, {134}, nullptr, kit::Patch::End},
          {"index 8", 138, 14, {8}, nullptr, kit::Patch::End},
          {"register 8", 138, 10, {8}, nullptr, kit::Patch::End},
          {"CIRAM page 2", 150, 3, {2}, nullptr, kit::Patch::End},
          {"chr shift 3", 141, 19, {3}, nullptr, kit::Patch::End},
          {"variant 3", 137, 18, {3}, nullptr, kit::Patch::End},
          {"l_shaped 2", 150, 1, {2}, nullptr, kit::Patch::End},
          {"3014 latch 16", 533, 1, {16}, nullptr, kit::Patch::End},
      },
      [](std::uint16_t m) { return make(m); }, {{0x4100, 5}, {0x4101, 3}, {0x8000, 0x55}});
}
