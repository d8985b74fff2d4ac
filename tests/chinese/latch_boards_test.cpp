// The Chinese latch and register-file boards: bank registers, fixed banks,
// protection reads and the odd extras (solder pads, vector bank, board RAM).

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/chinese_latch.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using namespace kit;

// Builds small cartridges through the board kit, drives the boards with CPU writes and compares
// what the CPU and PPU then see with hand-worked bank numbers. PRG is compared as four 8 KiB banks
// from $8000 and CHR as eight 1 KiB banks, so a larger bank shows up as a run of consecutive
// numbers. Most tests follow the same path: make a board, apply the writes in order, read the
// windows back. Some also look at a board's own registers, because wrapping or forced bits can
// hide part of a register from a read.
TEST(ChineseLatch, NoneAsksForClockOrPpuAddresses) {
  for (std::uint16_t m : {27, 107, 108, 112, 156, 178, 190, 193, 240, 244, 246, 328, 515, 551}) {
    BoardPtr b = make(m);
    EXPECT_FALSE(b->wants_cpu_clock()) << m;
    EXPECT_FALSE(b->wants_ppu_addresses()) << m;
    kit::Traffic(3).run(*b, 500);
    EXPECT_FALSE(b->irq()) << m;
  }
}

// The writes of a row are applied in order to a new board, so a later write can override an
// earlier one and rows do not affect each other. Writes that must have no effect are mixed in with
// the working ones.
TEST(ChineseLatch, BankRegisterTables) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    Writes writes;
    Prg prg;
    Chr chr;
    Pages pages;
  };
  // Some rows traced: mapper 193 takes 0x15 as PRG bank 5, and 0x0F as the 4 KiB CHR group 12-15,
  // since the low two bits drop out. For mapper 178, 3 at $4801 and 1 at $4802 make 16 KiB bank 3
  // + 8 = 11, which is 8 KiB banks 22 and 23; in mode 0 the same 11 gives 32 KiB bank 5. Mapper
  // 112 turns selection 0xFD into register 5.
  const Row rows[] = {
      {"27 power-on", 27, {}, prg32(0), {0, 1, 2, 3, 0, 1, 2, 3}, kOne0},
      {"27 value bit at $8000", 27, {{0x8000, 1}}, prg32(0), {4, 5, 6, 7, 4, 5, 6, 7}, kOne1},
      {"27 address bit elsewhere", 27, {{0x8000, 1}, {0x9002, 1}}, prg32(0), {0, 1, 2, 3, 0, 1, 2, 3}, kOne0},
      {"27 odd address", 27, {{0xC001, 0}}, prg32(0), {4, 5, 6, 7, 4, 5, 6, 7}, kOne1},
      {"107", 107, {{0x8000, 0x05}}, prg32(2), chr8(5), kHorizontal},
      {"190 power-on", 190, {}, {0, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, kHorizontal},
      {"190 banks", 190, {{0x9000, 0x0B}, {0xA001, 5}, {0xA003, 2}}, {6, 7, 0, 1}, {0, 0, 10, 11, 0, 0, 4, 5},
       kHorizontal},
      {"190 upper bank", 190, {{0xC000, 2}, {0xE000, 7}}, {20, 21, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, kHorizontal},
      {"193 power-on", 193, {}, {0, 29, 30, 31}, {0, 0, 0, 0, 0, 0, 0, 0}, kHorizontal},
      {"193 registers",
       193,
       {{0x6003, 0x15}, {0x6000, 0x0F}, {0x6001, 0x07}, {0x7FFA, 0x0A}, {0x6004, 0}},
       {5, 29, 30, 31},
       {12, 13, 14, 15, 6, 7, 10, 11},
       kVertical},
      {"240", 240, {{0x4100, 0x23}}, prg32(2), chr8(3), kHorizontal},
      {"240 $4800 range", 240, {{0x5FFF, 0x23}, {0x4800, 0x14}}, prg32(1), chr8(4), kHorizontal},
      {"240 not its range", 240, {{0x4000, 0x23}, {0x8000, 0x23}}, prg32(0), chr8(0), kHorizontal},
      {"244 PRG", 244, {{0x8065, 9}, {0x8066, 9}}, prg32(1), chr8(0), kHorizontal},
      {"244 CHR", 244, {{0x80A5, 9}, {0x80A7, 9}, {0x80E5, 9}, {0x8064, 9}}, prg32(0), chr8(2), kHorizontal},
      {"112 power-on", 112, {}, {0, 0, 30, 31}, {0, 0, 0, 0, 0, 0, 0, 0}, kVertical},
      {"112 registers",
       112,
       {{0x8000, 0},
        {0xA000, 5},
        {0x8000, 1},
        {0xA000, 7},
        {0x8000, 2},
        {0xA000, 0x0B},
        {0x8000, 3},
        {0xA000, 0x20},
        {0x8000, 0xFD},
        {0xA000, 0x33},
        {0xE000, 1}},
       {5, 7, 30, 31},
       {10, 11, 32, 33, 0, 0x33, 0, 0},
       kHorizontal},
      {"112 other addresses", 112, {{0x8000, 0}, {0xA001, 5}, {0xC000, 5}}, {0, 0, 30, 31}, {0, 0, 0, 0, 0, 0, 0, 0},
       kVertical},
      {"156 power-on", 156, {}, {0, 1, 30, 31}, {0, 0, 0, 0, 0, 0, 0, 0}, kOne0},
      {"156 registers",
       156,
       {{0xC010, 0x13}, {0xC001, 5}, {0xC00B, 9}, {0xC00F, 0}, {0xC014, 1}},
       {6, 7, 30, 31},
       {0, 5, 0, 0, 0, 0, 0, 9},
       kHorizontal},
      {"156 mirroring", 156, {{0xC014, 0}}, {0, 1, 30, 31}, {0, 0, 0, 0, 0, 0, 0, 0}, kVertical},
      {"156 single screen", 156, {{0xC014, 0}, {0xC014, 3}}, {0, 1, 30, 31}, {0, 0, 0, 0, 0, 0, 0, 0}, kOne0},
      {"178 power-on", 178, {}, prg32(0), chr8(0), kVertical},
      {"178 mode 1", 178, {{0x4800, 3}, {0x4801, 3}, {0x4802, 1}}, {22, 23, 30, 31}, chr8(0), kHorizontal},
      {"178 mode 0", 178, {{0x4801, 3}, {0x4802, 1}}, prg32(5), chr8(0), kVertical},
      {"178 mode 2", 178, {{0x4800, 4}, {0x4801, 3}}, {6, 7, 6, 7}, chr8(0), kVertical},
      {"178 mode 3", 178, {{0x4800, 6}, {0x4801, 5}, {0x4FFE, 1}}, {26, 27, 30, 31}, chr8(0), kVertical},
      {"551 keeps mirroring, CHR from R3", 551, {{0x4800, 1}, {0x4803, 2}}, prg32(0), chr8(2), kHorizontal},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // 256 KiB of PRG is 32 banks of 8 KiB, hence the fixed 30 and 31 in many rows. It also wraps
    // mapper 156's 16 KiB bank 0x13 (19) to 3, seen as banks 6 and 7.
    BoardPtr b = make(row.mapper, 0, 256, row.mapper == 156 ? 512 : 128, 8192);
    write(*b, row.writes);
    EXPECT_EQ(prg(*b), row.prg);
    EXPECT_EQ(chr(*b), row.chr);
    EXPECT_EQ(pages(*b), row.pages);
  }
}

// The windows the short way reads from, where random traffic seldom goes:
// mapper 108's $6000 bank past the end of PRG lengths that are not powers
// of two, the solder pads, mapper 246's vectors put into its $E000 bank,
// and mapper 328 without its protection port's windows. Each board also
// as a new board of its type takes it over from its record.
TEST(ChineseLatch, ShortWayWindowsReadAsTheBoard) {
  // After the writes come the mask of windows the board must offer, the submapper and the CHR size
  // in KiB. Mask bit 0 is $6000 and bits 1 to 4 are $8000 to $E000. On 40 KiB, bank 9 of 5 wraps
  // to 4 and is whole; on 36 KiB, bank 4 has only 4 KiB left, so bit 0 is missing from 0x1E.
  short_way_kit::check_window_rows({
      {"108: the $6000 bank wrapped on a 40 KiB PRG", 108, 40, {{0xF000, 9}}, 0x1F, 1, 0},
      {"108: a $6000 bank the end of a 36 KiB PRG cuts", 108, 36, {{0xF000, 4}}, 0x1E, 1, 0},
      {"108: the $6000 bank from any ROM write", 108, 128, {{0x8000, 0x13}}, 0x1F, 3, 0},
      {"178: the solder pads over the ROM", 178, 256, {{0x6000, 1}}, 0x1F, 3, 128},
      {"178: the pads put away", 178, 256, {{0x6000, 1}, {0x6000, 0}}, 0x1F, 3, 128},
      {"246: the vectors of another bank", 246, 512, {{0x6003, 0x05}}, 0x1E, 0, 128},
      {"246: the vectors of the $E000 bank", 246, 512, {{0x6003, 0x15}}, 0x1E, 0, 128},
      {"246: on a 24 KiB PRG", 246, 24, {{0x6003, 0x02}}, 0x1E, 0, 128},
      {"328: no window over the port", 328, 256, {}, 0x07, 0, 128},
  });
}

TEST(Daou156, NineBitRegisters) {
  BoardPtr b = make(156, 0, 256, 512);
  // The high byte keeps only bit 0, so 0xFF over 0x12 gives 0x112. The last write checks that a
  // high bit once set can be cleared again. Bank 0x112 is 274, which needs the 512 KiB CHR to show
  // without wrapping.
  write(*b, {{0xC000, 0x12}, {0xC004, 0xFF}, {0xC008, 0x34}, {0xC00C, 0x01}, {0xC00C, 0x00}});
  EXPECT_EQ(as<chinese::Daou156>(b).chr_regs[0], 0x112);
  EXPECT_EQ(as<chinese::Daou156>(b).chr_regs[4], 0x34);
  EXPECT_EQ(chr(*b)[0], 0x112);
  EXPECT_EQ(chr(*b)[4], 0x34);
}

// With submapper 0 the board works out its wiring from the CHR size and the mirroring, and the
// submapper field holds the result. Each wiring is then probed with writes inside its register
// range and, where the range starts above $8000, below it.
TEST(FdsConversion108, WiringFromTheCartridge) {
  // 16 KiB of CHR ROM: CHR bank writes anywhere in $8000-$FFFF, PRG fixed.
  BoardPtr b = make(108, 0, 128, 16);
  EXPECT_EQ(as<chinese::FdsConversion108>(b).submapper, 4);
  EXPECT_EQ(prg(*b), (Prg{12, 13, 14, 15}));
  EXPECT_EQ(bank6000(*b), 15);
  write(*b, {{0x8000, 1}, {0x6000, 0x55}});
  EXPECT_EQ(chr(*b), chr8(1));
  EXPECT_EQ(prg(*b), (Prg{12, 13, 14, 15}));
  EXPECT_EQ(bank6000(*b), 15);
  EXPECT_EQ(cpu(*b, 0x5FFF), -1);

  // Larger CHR ROM: $E000-$FFFF set both.
  BoardPtr c = make(108, 0, 128, 32);
  EXPECT_EQ(as<chinese::FdsConversion108>(c).submapper, 2);
  // $DFFF is the last address below the range; had it been decoded, the 2 would be overwritten by
  // the next write, so the checks rest on the 3.
  write(*c, {{0xDFFF, 2}, {0xE000, 3}});
  EXPECT_EQ(bank6000(*c), 3);
  // 8 KiB CHR bank 3 starts at 1 KiB bank 24.
  EXPECT_EQ(chr(*c)[0], 24 % 32);

  // CHR-RAM: horizontal mirroring means $F000-$FFFF, otherwise $8000-$FFFF.
  BoardPtr h = make(108, 0, 128, 0);
  EXPECT_EQ(as<chinese::FdsConversion108>(h).submapper, 1);
  write(*h, {{0xE000, 2}});
  EXPECT_EQ(bank6000(*h), 15);
  write(*h, {{0xF000, 2}});
  EXPECT_EQ(bank6000(*h), 2);
  Cartridge vc = kit::cart(108, 0, 128, 0);
  // Mirroring has to be set before the board is built, since the wiring is chosen from the
  // cartridge.
  vc.info.mirroring = 'V';
  BoardPtr v = kit::board(std::move(vc));
  EXPECT_EQ(as<chinese::FdsConversion108>(v).submapper, 3);
  write(*v, {{0x8000, 0x11}});
  EXPECT_EQ(bank6000(*v), 1);  // bank 17 of 16
}

TEST(Education178, SolderPadsHideTheRom) {
  BoardPtr b = make(178, 3);
  write(*b, {{0x6000, 1}});
  // Three addresses spread over $8000-$FFFF show that the whole ROM range reads 0, not just one
  // bank.
  for (std::uint16_t a : {0x8000, 0xA123, 0xFFFF}) EXPECT_EQ(cpu(*b, a), 0) << a;
  EXPECT_EQ(cpu(*b, 0x6000), 1);  // also a RAM write
  write(*b, {{0x6000, 0}});
  EXPECT_EQ(prg(*b), prg32(0));
  // Without the pads the bit is only RAM.
  BoardPtr p = make(178);
  write(*p, {{0x6000, 1}});
  EXPECT_EQ(prg(*p), prg32(0));
}

TEST(Education178, RamPageFromRegister3) {
  BoardPtr b = make(178, 0, 256, 128, 32768);
  // 32 KiB of RAM has four 8 KiB pages, so the final 5 selects page 1 again and must find 0x11,
  // not the 0x22 written to page 2.
  write(*b, {{0x4803, 1}, {0x6000, 0x11}, {0x4803, 2}, {0x6000, 0x22}, {0x4803, 5}});
  EXPECT_EQ(cpu(*b, 0x6000), 0x11);
  write(*b, {{0x4803, 2}});
  EXPECT_EQ(cpu(*b, 0x6000), 0x22);
  // Mapper 551 keeps the window at offset 0.
  BoardPtr j = make(551, 0, 256, 128, 32768);
  // On mapper 551 register 3 selects CHR instead, so changing it after the RAM write must not move
  // the byte.
  write(*j, {{0x6000, 0x33}, {0x4803, 1}});
  EXPECT_EQ(cpu(*j, 0x6000), 0x33);
}

TEST(Fengshenbang246, VectorsFromABankOfTheirOwn) {
  BoardPtr b = make_hashed(246, 512);
  // At power-on $E000 shows the last of 64 banks. Its number, 63, already has bit 4 set, so the
  // vectors come from the same bank.
  EXPECT_EQ(cpu(*b, 0xFFFC), hashed(63 * 8192 + 0x1FFC));
  EXPECT_EQ(cpu(*b, 0xE000), hashed(63 * 8192));
  write(*b, {{0x6003, 0x05}, {0x6000, 0x42}, {0x6001, 0x07}});
  EXPECT_EQ(cpu(*b, 0xE000), hashed(5 * 8192));
  EXPECT_EQ(cpu(*b, 0xFFE3), hashed(5 * 8192 + 0x1FE3));
  // These addresses read from the $E000 bank with bit 4 set: 5 | 0x10 = 21. They all have address
  // bit 2 set, while $FFE3 and $FFF8, just outside such groups, have it clear and stay in bank 5.
  for (std::uint16_t a : {0xFFE4, 0xFFEF, 0xFFF4, 0xFFFF}) EXPECT_EQ(cpu(*b, a), hashed(21 * 8192 + (a & 0x1FFF))) << a;
  EXPECT_EQ(cpu(*b, 0xFFF8), hashed(5 * 8192 + 0x1FF8));
  EXPECT_EQ(cpu(*b, 0x8000), hashed(2 * 8192));
  EXPECT_EQ(cpu(*b, 0xA000), hashed(7 * 8192));
}

TEST(Fengshenbang246, RamAndChr) {
  Cartridge c = kit::cart(246);
  c.info.battery = true;
  BoardPtr b = kit::board(std::move(c));
  // CHR registers count in 2 KiB banks: 3 at $6004 gives 6 and 7, and 5 at $6007 gives 10 and 11.
  // The write to $6008 must leave CHR alone.
  write(*b, {{0x6800, 0x12}, {0x6FFF, 0x34}, {0x6004, 3}, {0x6007, 5}, {0x6008, 9}});
  EXPECT_EQ(cpu(*b, 0x6800), 0x12);
  EXPECT_EQ(cpu(*b, 0x6FFF), 0x34);
  EXPECT_EQ(cpu(*b, 0x7000), -1);
  EXPECT_EQ(cpu(*b, 0x6010), -1);
  EXPECT_EQ(chr(*b), (Chr{6, 7, 0, 0, 0, 0, 10, 11}));
  auto data = b->battery_data();
  ASSERT_TRUE(data);
  ASSERT_EQ(data->size(), 2048u);
  EXPECT_EQ((*data)[0], 0x12);
  Bytes saved(2048, 0x5A);
  EXPECT_TRUE(b->load_battery(saved));
  EXPECT_EQ(cpu(*b, 0x6ABC), 0x5A);
  // A save of the wrong length is refused before it touches the RAM, so the 0x5A bytes loaded
  // above must survive.
  EXPECT_FALSE(b->load_battery(Bytes(1024, 0)));
  EXPECT_EQ(cpu(*b, 0x6ABC), 0x5A);
  EXPECT_FALSE(make(246)->battery_data());
}

TEST(Rt01, ProtectionReadsWalkTheShiftRegister) {
  BoardPtr b = make(328);
  auto& board = as<chinese::Rt01>(b);
  const std::uint16_t start = board.lfsr;
  // Zero would feed back zero forever, so the model and the period count below need a nonzero
  // start.
  ASSERT_NE(start, 0);
  std::uint16_t model = start;
  for (std::uint16_t a : {0xCE80, 0xCEFF, 0xDE80, 0xEEC0, 0xFEFF}) {
    // The model XORs bits 0, 2, 3 and 5, shifts right and puts the result into bit 15. It steps
    // before the comparison because a read returns the register after its step.
    const unsigned bit = (model ^ (model >> 2) ^ (model >> 3) ^ (model >> 5)) & 1;
    model = static_cast<std::uint16_t>((model >> 1) | (bit << 15));
    const int v = cpu(*b, a);
    // 0xF2 forces bits 1 and 4 to 7 high, so only bits 0, 2 and 3 of the register can be seen in a
    // read.
    EXPECT_EQ(v, (model & 0xFF) | 0xF2) << a;
    EXPECT_EQ(v & 0xF2, 0xF2);
  }
  // The register is maximal-length: 65535 steps bring it back.
  board.lfsr = start;
  int period = 0;
  // The limit of 70000 lies above the expected period, so a register that never returns to its
  // start fails the test instead of looping forever.
  do {
    cpu(*b, 0xCE80);
    ++period;
  } while (board.lfsr != start && period < 70000);
  EXPECT_EQ(period, 65535);
  const std::uint16_t before = board.lfsr;
  EXPECT_EQ(cpu(*b, 0xCF80), 0xEE);  // outside the port: the ROM
  EXPECT_EQ(cpu(*b, 0x8E80), 0xEE);
  // Reads outside the port must not step the register, or ordinary ROM reads would disturb the
  // protection sequence.
  EXPECT_EQ(board.lfsr, before);
}

// 1536 KiB holds 96 banks of 16 KiB, and the internal part starts at bank 32, after 512 KiB. The
// power-on banks 64 and 65 are that bank 32 in 8 KiB units.
TEST(Noraebang515, InternalBankFromBit7) {
  BoardPtr b = make(515, 0, 1536);
  EXPECT_EQ(as<chinese::Noraebang515>(b).internal_base, 32);
  EXPECT_EQ(prg(*b), (Prg{64, 65, 190, 191}));
  // Bit 7 adds the internal base: 0x83 gives 32 + 3 = 35, seen as 8 KiB banks 70 and 71.
  write(*b, {{0x8000, 0x83}});
  EXPECT_EQ(prg(*b), (Prg{70, 71, 190, 191}));
  // With bit 7 clear the 3 counts from the start of the PRG, giving banks 6 and 7. The writes to
  // $8001 and $6000 must not change PRG.
  write(*b, {{0x9FF0, 0x03}, {0x8001, 0x10}, {0x6000, 0x10}});
  EXPECT_EQ(prg(*b), (Prg{6, 7, 190, 191}));
  BoardPtr small = make(515, 0, 256);
  // With 256 KiB the base is 0, so the switchable window starts at bank 0.
  EXPECT_EQ(as<chinese::Noraebang515>(small).internal_base, 0);
  EXPECT_EQ(prg(*small), (Prg{0, 1, 30, 31}));
  EXPECT_EQ(cpu(*small, 0x6000), -1);
}
