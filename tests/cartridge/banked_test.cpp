/*
 * Checks the banked memory core that cartridge boards share: how PRG and CHR windows map onto
 * memories of different sizes, how nametables are chosen, and what counts as save data. The early
 * tests build a core from a filled cartridge image, move windows with the bank setters and then
 * look at either the bytes read or the stored offsets. A table of awkward lengths then runs the
 * signed and end-relative helpers on cores built by hand. The last test goes through whole boards
 * and the machine, to see when reads may bypass a board's own cpu_read.
 */
#include "cartridge/banked.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "board/basic_machine_impl.hpp"
#include "board/machine.hpp"
#include "board_kit.hpp"
#include "cartridge/discrete.hpp"

using namespace tessaron;

namespace {

// The 8 KiB bank number each CPU window shows (bank-numbered PRG).
std::array<int, 4> prg_windows(const Banked& b) {
  // Reads only the first byte of each 8 KiB window, which is enough when a bank is filled with its
  // own number. An undriven window gives -1, which no bank number can equal.
  std::array<int, 4> out{};
  for (int w = 0; w < 4; ++w) {
    auto v = b.cpu_read(static_cast<std::uint16_t>(0x8000 + w * 0x2000));
    out[w] = v ? *v : -1;
  }
  return out;
}

// The CHR-RAM and battery-backed RAM sizes stay at their defaults, so tests that need those fill
// in a CartridgeInfo themselves.
CartridgeInfo info_with(std::uint64_t prg_ram, char mirroring = 'H', bool battery = false) {
  CartridgeInfo i;
  i.prg_ram = prg_ram;
  i.mirroring = mirroring;
  i.battery = battery;
  return i;
}

}  // namespace

// A 16 KiB PRG has only banks 0 and 1, so $C000 and $E000 must show them again. With 32 KiB the
// four windows show four different banks.
TEST(Banked, NromLayoutFollowsThePrgSize) {
  Nrom small(kit::filled(16384, 8192), 12);
  EXPECT_EQ(prg_windows(small.b), (std::array<int, 4>{0, 1, 0, 1}));
  Nrom full(kit::filled(32768, 8192), 12);
  EXPECT_EQ(prg_windows(full.b), (std::array<int, 4>{0, 1, 2, 3}));
  for (int w = 0; w < 8; ++w) EXPECT_EQ(kit::ppu(full, static_cast<std::uint16_t>(w * 0x400)), w);
  EXPECT_EQ(full.b.cpu_cycle_ticks, 12u);
}

TEST(Banked, SmallPrgIsRepeatedInWholeCopies) {
  Cartridge c;
  // The i >> 8 term is needed because 7 * 256 is a multiple of 256: without it, bytes 256 apart
  // would be equal and a window off by a page would go unnoticed.
  for (int i = 0; i < 2048; ++i) c.prg.push_back(static_cast<std::uint8_t>(i * 7 + (i >> 8)));
  Banked b(c, 12);
  b.map_identity();
  // Four copies of 2 KiB fill one 8 KiB window exactly, so any address can be checked against the
  // original with a & 0x7FF.
  EXPECT_EQ(b.prg.size(), 8192u);
  // The counter is 32 bits wide because a 16-bit one could never exceed $FFFF and end the loop.
  // The odd step varies the low address bits as well as the page.
  for (std::uint32_t a = 0x8000; a <= 0xFFFF; a += 0x123) EXPECT_EQ(*b.cpu_read(static_cast<std::uint16_t>(a)), c.prg[a & 0x7FF]);

  // 3 KiB: two copies, 6 KiB; the rest of the window is not driven.
  Banked odd(kit::filled(3072, 0), 12);
  odd.map_identity();
  // A third copy would make 9 KiB and pass the window's 8 KiB. The 6144 bytes are $1800, so $97FF
  // is the last driven address.
  EXPECT_EQ(odd.prg.size(), 6144u);
  EXPECT_TRUE(odd.cpu_read(0x97FF).has_value());
  EXPECT_FALSE(odd.cpu_read(0x9800).has_value());
  // prg_byte has no way to say "not driven", so it gives $FF where cpu_read gives nothing.
  EXPECT_EQ(odd.prg_byte(0x9800), 0xFF);

  // An empty PRG stays empty and nothing reads from it.
  Banked none(Cartridge{}, 12);
  // The bank number wraps by the memory's length, which is zero here, so the setter must handle an
  // empty PRG without dividing by it.
  none.set_prg_bank(0, 32, 77);
  EXPECT_TRUE(none.prg.empty());
  EXPECT_FALSE(none.cpu_read(0x8000).has_value());
  EXPECT_FALSE(none.cpu_read(0xFFFF).has_value());
}

TEST(Banked, ChrRamAndPrgRamSizes) {
  // With neither CHR ROM nor a declared CHR-RAM size, the core supplies 8 KiB of writable CHR.
  Banked b(kit::filled(32768, 0), 12);
  EXPECT_EQ(b.chr.size(), 8192u);
  EXPECT_TRUE(b.chr_writable);
  b.ppu_write(0x1234, 0x5A);
  EXPECT_EQ(b.ppu_read(0x1234), 0x5A);

  CartridgeInfo sized;
  sized.chr_ram = 2048;
  sized.chr_nvram = 2048;
  // The volatile and battery-backed sizes add up to one memory: 2048 + 2048 = 4096.
  EXPECT_EQ(Banked(kit::filled(32768, 0, sized), 12).chr.size(), 4096u);
  // CHR-RAM sizes are ignored beside CHR ROM, which is not writable.
  Banked rom(kit::filled(32768, 8192, sized), 12);
  EXPECT_EQ(rom.chr.size(), 8192u);
  rom.ppu_write(0x0400, 0x77);
  // No bank was mapped on this core, so $0400 still shows offset 0, whose bank number is 0.
  // Reading $77 would mean the write had reached the ROM.
  EXPECT_EQ(rom.ppu_read(0x0400), 0);

  Banked big(kit::filled(32768, 8192, info_with(32768)), 12);
  // Only 8 KiB fit between $6000 and $7FFF, so the mask stops at $1FFF although the RAM is 32 KiB.
  EXPECT_EQ(big.prg_ram_mask, 0x1FFFu);
  EXPECT_TRUE(big.prg_ram_enabled);
  big.cpu_write(0x7FFF, 9);
  EXPECT_EQ(big.prg_ram[0x1FFF], 9);
  EXPECT_EQ(big.cpu_read(0x7FFF), 9);

  // A 2 KiB PRG-RAM is mirrored through the window.
  Banked two(kit::filled(32768, 8192, info_with(2048)), 12);
  // With the mask $7FF, both $6001 and $7801 come down to byte 1.
  EXPECT_EQ(two.prg_ram_mask, 0x7FFu);
  two.cpu_write(0x6001, 4);
  EXPECT_EQ(two.cpu_read(0x7801), 4);

  // No PRG-RAM: open bus, writes ignored, and a board that enables the
  // window anyway still reaches nothing.
  Banked none(kit::filled(32768, 8192), 12);
  EXPECT_FALSE(none.prg_ram_enabled);
  EXPECT_EQ(none.prg_ram_mask, 0u);
  EXPECT_FALSE(none.cpu_read(0x6000).has_value());
  // A mask of 0 would still turn $7123 into index 0, which an empty RAM does not have. The enable
  // flag alone therefore cannot guard the access.
  none.prg_ram_enabled = true;
  none.cpu_write(0x7123, 1);
  EXPECT_FALSE(none.cpu_read(0x7123).has_value());
  EXPECT_FALSE(none.cpu_read(0x5000).has_value());

  // Sizes beyond what a board may allocate are clamped, never thrown.
  CartridgeInfo huge;
  huge.prg_ram = ~std::uint64_t{0};
  huge.prg_nvram = ~std::uint64_t{0};
  Banked clamped(kit::filled(16384, 8192, huge), 12);
  // Each size is clamped before the two are added, since the sum of the raw values would overflow
  // 64 bits. The nonzero battery-backed size also sets the battery flag, which the header left
  // clear.
  EXPECT_EQ(clamped.prg_ram.size(), 2 * kMaxRamBytes);
  EXPECT_TRUE(clamped.battery);
}

TEST(Banked, Nametables) {
  struct Case {
    Mirroring m;
    std::array<int, 4> pages;  // $2000, $2400, $2800, $2C00
  };
  const Case cases[] = {{Mirroring::Horizontal, {0, 0, 1, 1}},
                        {Mirroring::Vertical, {0, 1, 0, 1}},
                        {Mirroring::OneScreen0, {0, 0, 0, 0}},
                        {Mirroring::OneScreen1, {1, 1, 1, 1}}};
  Banked b(kit::filled(32768, 8192), 12);
  for (const Case& c : cases) {
    b.mirroring = c.m;
    for (int q = 0; q < 4; ++q) {
      EXPECT_EQ(b.nametable(static_cast<std::uint16_t>(0x2000 + q * 0x400)), c.pages[q]);
      // $3000-$3FFF repeats the nametable area, so the same page is expected there; the added $3F
      // keeps the check off the exact start of a table.
      EXPECT_EQ(b.nametable(static_cast<std::uint16_t>(0x3000 + q * 0x400 + 0x3F)), c.pages[q]);
    }
    // The board only names the page here; the nametable bytes are not its own, so it drives
    // nothing on the read.
    EXPECT_FALSE(b.ppu_read(0x2000).has_value());
  }
  EXPECT_EQ(Banked(kit::filled(32768, 8192, info_with(0, 'V')), 12).mirroring, Mirroring::Vertical);
  // A mirroring character the core does not know falls back to horizontal.
  EXPECT_EQ(Banked(kit::filled(32768, 8192, info_with(0, '1')), 12).mirroring, Mirroring::Horizontal);

  Banked four(kit::filled(32768, 8192, info_with(0, '4')), 12);
  // With four screens the board holds the 4 KiB of nametables itself. It therefore names no page
  // and answers reads and writes directly, with $2C05 and $3C05 both reaching byte $C05.
  EXPECT_TRUE(four.four_screen);
  EXPECT_EQ(four.vram.size(), 4096u);
  EXPECT_FALSE(four.nametable(0x2000).has_value());
  four.ppu_write(0x2C05, 0x42);
  EXPECT_EQ(four.ppu_read(0x3C05), 0x42);
  EXPECT_EQ(four.vram[0xC05], 0x42);
}

TEST(Banked, BankSettersWrapModuloTheMemory) {
  Banked b(kit::filled(131072, 32768), 12);
  b.set_prg_bank(0, 16, 9);  // 9 mod 8 = bank 1: 16 and 24 KiB
  EXPECT_EQ(b.prg_offsets[0], 16384u);
  EXPECT_EQ(b.prg_offsets[1], 24576u);
  b.set_prg_bank(0, 32, 1);
  // Bank 1 of 32 KiB starts at 32 KiB, which is 8 KiB bank 4.
  EXPECT_EQ(prg_windows(b), (std::array<int, 4>{4, 5, 6, 7}));
  b.set_prg_bank(3, 4, 5);  // below 8 KiB: nothing
  EXPECT_EQ(b.prg_offsets[3], 7u * 8192);
  b.set_prg_bank(3, 32, 0);  // windows past the fourth are skipped
  EXPECT_EQ(b.prg_offsets[3], 0u);
  b.set_prg_bank(0, 8, ~std::uint64_t{0});  // 2^64 - 1 mod 16 banks
  EXPECT_EQ(b.prg_offsets[0], 15u * 8192);

  b.set_chr_bank(0, 8, 3);
  for (int w = 0; w < 8; ++w) EXPECT_EQ(b.chr_offsets[w], (24u + w) * 1024) << w;
  Banked half(kit::filled(32768, 16384), 12);
  // 16 KiB of CHR holds two 8 KiB banks, so bank 3 wraps to bank 1 and the windows start at 8 KiB.
  half.set_chr_bank(0, 8, 3);
  for (int w = 0; w < 8; ++w) EXPECT_EQ(half.chr_offsets[w], (8u + w) * 1024) << w;
  half.set_chr_bank(6, 4, 1);  // only windows 6 and 7 exist
  // The 4 KiB bank 1 starts at 4 KiB, so window 6 gets 4 KiB and window 7 gets 5 KiB; its other
  // two KiB have no window.
  EXPECT_EQ(half.chr_offsets[7], 5u * 1024);

  // Lengths that are not whole windows stay in bounds.
  Banked odd(kit::filled(14, 100), 12);
  odd.set_chr_bank(0, 1, 5);
  EXPECT_EQ(odd.chr_offsets[0], 5120u % 100);
  // The values are dropped on purpose: the two sweeps only ask that no address indexes past these
  // odd lengths.
  for (std::uint32_t a = 0; a < 0x2000; ++a) (void)odd.ppu_read(static_cast<std::uint16_t>(a));
  for (std::uint32_t a = 0x8000; a <= 0xFFFF; ++a) (void)odd.cpu_read(static_cast<std::uint16_t>(a));
  EXPECT_EQ(odd.prg.size(), 585u * 14);  // whole copies of 14 bytes
  EXPECT_EQ(odd.wrap_prg(9000), 9000u % 8190);

  // 8 KiB holds no whole 16 KiB bank, and the answer must be 0 rather than 0 - 1 wrapped round. 24
  // KiB holds one whole bank, number 0.
  EXPECT_EQ(Banked(kit::filled(8192, 0), 12).last_prg_bank(16), 0u);
  EXPECT_EQ(Banked(kit::filled(24576, 0), 12).last_prg_bank(16), 0u);
  EXPECT_EQ(Banked(kit::filled(262144, 0), 12).last_prg_bank(16), 15u);
}

namespace {

// A PRG byte that differs from its neighbours and from the byte 256 on.
std::int64_t pattern(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + (i >> 8)); }

// A core with memories of exactly these lengths, none of them repeated or
// rounded as a cartridge's would be, every window at offset 0.
Banked sized(std::size_t prg, std::size_t chr) {
  Banked b;
  for (std::size_t i = 0; i < prg; ++i) b.prg.push_back(static_cast<std::uint8_t>(pattern(i)));
  b.chr.assign(chr, 0);
  return b;
}

std::vector<std::int64_t> prg_offsets(const Banked& b) { return {b.prg_offsets.begin(), b.prg_offsets.end()}; }
// Only windows 4 to 7, the ones the CHR rows below move.
std::vector<std::int64_t> upper_chr(const Banked& b) { return {b.chr_offsets.begin() + 4, b.chr_offsets.end()}; }
std::int64_t read(std::optional<std::uint16_t> v) { return v ? *v : -1; }
std::int64_t code(Mirroring m) { return static_cast<std::int64_t>(m); }

}  // namespace

// The pieces boards share for banks counted from the end, bytes at wrapped
// offsets and mirroring bits, on the memories where they go wrong: negative
// banks, PRG under 8 KiB, lengths that are not powers of two, none at all.
TEST(Banked, SharedPiecesOnAwkwardMemories) {
  // These are constexpr so that the lambdas below can use them without a capture; a capturing
  // lambda would not convert to the plain function pointer in Row.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Row {
    const char* what;
    std::size_t prg, chr;
    std::vector<std::int64_t> (*run)(Banked&);
    std::vector<std::int64_t> want;  // -1: nothing driven
  };
  const Row rows[] = {
      {"negative 8 KiB banks count back from the end", 32768, 0,
       [](Banked& b) {
         // Bank -1 is -8192 + 32768 = 24576. Bank -5 goes round once more and lands on the same
         // offset; windows not set stay at 0.
         b.set_prg_bank_signed(0, 8, -1);
         b.set_prg_bank_signed(2, 8, -5);
         return prg_offsets(b);
       },
       {24576, 0, 24576, 0}},
      {"negative banks of a PRG that is not a power of two", 20480, 0,
       [](Banked& b) {
         // The wrap is by length in bytes, not by whole banks: -8192 + 20480 = 12288, where
         // counting two whole banks would have given 8192.
         b.set_prg_bank_signed(0, 8, -1);
         b.set_prg_bank_signed(2, 16, -1);
         return prg_offsets(b);
       },
       {12288, 0, 4096, 12288}},
      {"signed banks of a PRG under 8 KiB", 6144, 0,
       [](Banked& b) {
         // -8192 + 2 * 6144 = 4096, and 8192 - 6144 = 2048.
         b.set_prg_bank_signed(0, 8, -1);
         b.set_prg_bank_signed(1, 8, 1);
         return prg_offsets(b);
       },
       {4096, 2048, 0, 0}},
      {"signed banks of an empty PRG", 0, 0,
       [](Banked& b) {
         b.set_prg_bank_signed(0, 8, -3);
         b.set_prg_bank_signed(2, 16, 5);
         return prg_offsets(b);
       },
       {0, 0, 0, 0}},
      {"signed banks of a one-byte PRG", 1, 0,
       [](Banked& b) {
         b.set_prg_bank_signed(1, 8, -1);
         return prg_offsets(b);
       },
       {0, 0, 0, 0}},
      {"the widest bank numbers neither wrap nor overflow", 24576, 0,
       [](Banked& b) {
         // Multiplying such a bank number by 8192 would overflow, so it has to be reduced first.
         // 24 KiB is three banks; the smallest and largest numbers both leave 1 modulo 3, hence
         // 8192.
         b.set_prg_bank_signed(0, 8, kMin);
         b.set_prg_bank_signed(1, 8, kMax);
         b.set_prg_bank_signed(2, 8, kMax - 1);
         return prg_offsets(b);
       },
       {8192, 8192, 0, 0}},
      {"signed windows past the fourth are skipped", 32768, 0,
       [](Banked& b) {
         b.set_prg_bank_signed(3, 16, -1);
         return prg_offsets(b);
       },
       {0, 0, 0, 16384}},
      {"whole banks of each size", 20480, 10240,
       [](Banked& b) {
         // A bank size of 0 must count as no banks instead of dividing by zero. Partial banks do
         // not count: 20 KiB holds two of 8 KiB and one of 16 KiB.
         return std::vector<std::int64_t>{b.prg_banks(8), b.prg_banks(16), b.prg_banks(32), b.prg_banks(0),
                                          b.chr_banks(4), b.chr_banks(8)};
       },
       {2, 1, 0, 0, 2, 1}},
      {"no whole bank in a PRG under 8 KiB or an empty CHR", 6144, 0,
       [](Banked& b) { return std::vector<std::int64_t>{b.prg_banks(8), b.chr_banks(1)}; },
       {0, 0}},
      {"the last 16 KiB", 40960, 0,
       [](Banked& b) {
         b.set_prg_last(2, 16);
         return prg_offsets(b);
       },
       {0, 0, 24576, 32768}},
      {"the last 16 KiB end at the length rounded down to 8 KiB", 20480 + 1024, 0,
       [](Banked& b) {
         // 21504 rounds down to 16384, so the last 16 KiB start at 0 and the odd 5 KiB at the end
         // are never shown.
         b.set_prg_last(2, 16);
         return prg_offsets(b);
       },
       {0, 0, 0, 8192}},
      {"the last 32 KiB of 16 KiB repeat it", 16384, 0,
       [](Banked& b) {
         b.set_prg_last(0, 32);
         return prg_offsets(b);
       },
       {0, 8192, 0, 8192}},
      {"the last 16 KiB of a PRG under 8 KiB", 6144, 0,
       [](Banked& b) {
         // Going back 16 KiB passes the start several times: -16384 + 3 * 6144 = 2048, then -8192
         // + 2 * 6144 = 4096.
         b.set_prg_last(2, 16);
         return prg_offsets(b);
       },
       {0, 0, 2048, 4096}},
      {"the last banks of an empty PRG", 0, 0,
       [](Banked& b) {
         b.set_prg_last(0, 32);
         return prg_offsets(b);
       },
       {0, 0, 0, 0}},
      {"the last banks stop at the fourth window", 32768, 0,
       [](Banked& b) {
         b.set_prg_last(3, 16);
         return prg_offsets(b);
       },
       {0, 0, 0, 16384}},
      {"four 8 KiB banks at once, each modulo the length", 24576, 0,
       [](Banked& b) {
         b.set_prg_banks8({1, 3, 5, 2});
         return prg_offsets(b);
       },
       {8192, 0, 16384, 16384}},
      {"the last 4 KiB CHR bank of a CHR that is not a power of two", 0, 10240,
       [](Banked& b) {
         b.set_chr_bank_signed(4, 4, b.chr_banks(4) - 1);
         return upper_chr(b);
       },
       {4096, 5120, 6144, 7168}},
      {"a negative CHR bank on a CHR under one bank", 0, 2048,
       [](Banked& b) {
         // chr_banks(4) is 0 here, so the usual "last bank" sum asks for bank -1. It wraps within
         // the 2 KiB, which then repeat across the four windows.
         b.set_chr_bank_signed(4, 4, b.chr_banks(4) - 1);
         return upper_chr(b);
       },
       {0, 1024, 0, 1024}},
      {"signed CHR banks of an empty CHR", 0, 0,
       [](Banked& b) {
         b.set_chr_bank_signed(4, 2, -7);
         return upper_chr(b);
       },
       {0, 0, 0, 0}},
      {"signed offsets wrap a length that is not a power of two", 24576, 0,
       [](Banked& b) {
         // The smallest value is -(2^50) * 8192, and 2^50 leaves 1 modulo 3, so it wraps to 2 *
         // 8192 = 16384.
         return std::vector<std::int64_t>{static_cast<std::int64_t>(b.wrap_prg_signed(-1)),
                                          static_cast<std::int64_t>(b.wrap_prg_signed(24576 + 5)),
                                          static_cast<std::int64_t>(b.wrap_prg_signed(kMin))};
       },
       {24575, 5, 16384}},
      {"signed offsets are masked by a power of two", 32768, 0,
       [](Banked& b) {
         return std::vector<std::int64_t>{static_cast<std::int64_t>(b.wrap_prg_signed(-1)),
                                          static_cast<std::int64_t>(b.wrap_prg_signed(kMin))};
       },
       {32767, 0}},
      {"signed offsets of an empty and a one-byte PRG", 1, 0,
       [](Banked& b) {
         Banked none;
         return std::vector<std::int64_t>{static_cast<std::int64_t>(b.wrap_prg_signed(-1)),
                                          static_cast<std::int64_t>(none.wrap_prg_signed(-1))};
       },
       {0, 0}},
      {"PRG bytes past the end wrap a length that is not a power of two", 24576, 0,
       [](Banked& b) {
         return std::vector<std::int64_t>{read(b.prg_at(24576 + 5)), read(b.prg_at(3 * 24576 - 1)),
                                          read(b.prg_at(b.wrap_prg_signed(-3)))};
       },
       {pattern(5), pattern(24575), pattern(24573)}},
      {"PRG bytes past the end are masked by a power of two", 32768, 0,
       [](Banked& b) {
         return std::vector<std::int64_t>{read(b.prg_at(32768 * 5 + 7)), read(b.prg_at(~std::uint64_t{0}))};
       },
       {pattern(7), pattern(32767)}},
      {"PRG bytes of a PRG under 8 KiB", 6144, 0,
       [](Banked& b) { return std::vector<std::int64_t>{read(b.prg_at(8192)), read(b.prg_at(0x1FFF))}; },
       {pattern(2048), pattern(2047)}},
      {"an empty PRG drives no byte", 0, 0, [](Banked& b) { return std::vector<std::int64_t>{read(b.prg_at(0))}; },
       {-1}},
      {"mirroring from one bit", 0, 0,
       [](Banked&) {
         return std::vector<std::int64_t>{code(horizontal_if(true)),   code(horizontal_if(false)),
                                          code(vertical_if(true)),     code(vertical_if(false)),
                                          code(one_screen_page(true)), code(one_screen_page(false))};
       },
       {code(Mirroring::Horizontal), code(Mirroring::Vertical), code(Mirroring::Vertical), code(Mirroring::Horizontal), code(Mirroring::OneScreen1),
        code(Mirroring::OneScreen0)}},
      {"mirroring from two bits ignores the bits above them", 0, 0,
       [](Banked&) {
         // $FD has its low two bits at 01, so it must give the same result as 1.
         return std::vector<std::int64_t>{code(mirroring_of(0)), code(mirroring_of(1)), code(mirroring_of(2)),
                                          code(mirroring_of(3)), code(mirroring_of(0xFD))};
       },
       {code(Mirroring::Vertical), code(Mirroring::Horizontal), code(Mirroring::OneScreen0), code(Mirroring::OneScreen1), code(Mirroring::Horizontal)}},
  };
  for (const Row& r : rows) {
    // A fresh core for each row keeps offsets from leaking between rows, which the zeros expected
    // for untouched windows rely on.
    Banked b = sized(r.prg, r.chr);
    EXPECT_EQ(r.run(b), r.want) << r.what;
  }
}

TEST(Banked, BatteryData) {
  Banked plain(kit::filled(32768, 8192, info_with(8192)), 12);
  // RAM without a battery offers no save data and refuses an image even of the right length.
  EXPECT_FALSE(plain.battery_data().has_value());
  EXPECT_FALSE(plain.load_battery(Bytes(8192, 1)));

  CartridgeInfo nv;
  nv.prg_nvram = 8192;
  Banked b(kit::filled(32768, 8192, nv), 12);
  ASSERT_TRUE(b.battery);
  b.prg_ram[5] = 3;
  EXPECT_FALSE(b.load_battery(Bytes(8191, 1)));
  // A refused image must leave the RAM as it was, so the length is checked before any byte is
  // copied.
  EXPECT_EQ(b.prg_ram[5], 3);
  EXPECT_TRUE(b.load_battery(Bytes(8192, 1)));
  EXPECT_EQ(b.prg_ram[5], 1);
  ASSERT_TRUE(b.battery_data().has_value());
  EXPECT_EQ(b.battery_data()->size(), 8192u);
  b.set_battery_ram(Bytes(8192, 6));
  EXPECT_EQ(b.prg_ram[0], 6);
  b.set_battery_ram(Bytes(10, 7));  // another length is ignored
  EXPECT_EQ(b.prg_ram[0], 6);

  Banked empty(kit::filled(32768, 8192, info_with(0, 'H', true)), 12);
  // A battery with no RAM behind it still has save data, of length zero: an empty image loads, one
  // byte does not, and battery_data gives an empty view rather than nothing.
  EXPECT_TRUE(empty.load_battery({}));
  EXPECT_FALSE(empty.load_battery(Bytes(1, 0)));
  EXPECT_EQ(empty.battery_data()->size(), 0u);

  // Through the board interface, with the defaults of the board base.
  EmptyBoard none;
  EXPECT_FALSE(none.battery_data().has_value());
  EXPECT_FALSE(none.load_battery(Bytes(4, 0)));
}

namespace {

// A board on the core that answers its reads itself, and a type derived
// from a board that keeps the core's reads but overrides them.
class OwnReads final : public BankedRecordBoard<OwnReads> {
 public:
  OwnReads() = default;
  explicit OwnReads(Cartridge cart) { b = Banked(std::move(cart), 12); b.map_identity(); }
  // $42 lies outside the bank numbers 0 to 3 of a 32 KiB PRG, so a result shows whether the
  // override or the core answered.
  std::optional<std::uint16_t> cpu_read(std::uint16_t, Time) override { return 0x42; }
};
class CoreReads : public BankedRecordBoard<CoreReads> {
 public:
  CoreReads() = default;
  explicit CoreReads(Cartridge cart) { b = Banked(std::move(cart), 12); b.map_identity(); }
};
// The record base is still instantiated for CoreReads, so a check on that type alone would miss
// this override and let the machine bypass it.
class DerivedReads final : public CoreReads {
 public:
  explicit DerivedReads(Cartridge cart) : CoreReads(std::move(cart)) {}
  std::optional<std::uint16_t> cpu_read(std::uint16_t, Time) override { return 0x43; }
};

}  // namespace

// The machine reads the core directly only for a board whose reads are the
// core's own; every other board keeps its cpu_read.
TEST(Banked, PlainReadsOnlyWhereTheBoardKeepsTheCoreReads) {
  Nrom nrom(kit::filled(32768, 8192), 12);
  // The pointers must be equal: the machine reads the board's live core, so bank switches show at
  // once.
  EXPECT_EQ(nrom.plain_cpu_reads(), nrom.banked());
  CoreReads core(kit::filled(32768, 8192));
  EXPECT_EQ(core.plain_cpu_reads(), core.banked());
  EXPECT_EQ(OwnReads(kit::filled(32768, 8192)).plain_cpu_reads(), nullptr);
  EXPECT_EQ(DerivedReads(kit::filled(32768, 8192)).plain_cpu_reads(), nullptr);

  struct Row {
    BoardPtr board;
    std::uint8_t want;  // at $A000 (the bank-numbered PRG shows bank 1 there)
  };
  Row rows[3];
  rows[0] = {std::make_unique<CoreReads>(kit::filled(32768, 8192)), 1};
  rows[1] = {std::make_unique<OwnReads>(kit::filled(32768, 8192)), 0x42};
  rows[2] = {std::make_unique<DerivedReads>(kit::filled(32768, 8192)), 0x43};
  for (Row& r : rows) {
    // The machine takes over the board, leaving the row's pointer empty, so each row can run only
    // once.
    Machine m(ConsoleModel::nes(), std::move(r.board));
    EXPECT_EQ(m.read_decode(0xA000, m.t), r.want);
  }
}
