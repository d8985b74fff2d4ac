/*
 * Feeds hand-built headers and bodies to parse_ines and checks the resulting record or the exact
 * error text. header() supplies a valid magic plus the bytes a test cares about, and with_body()
 * appends zeros for the PRG and CHR that the header announces. The tests go from the magic through
 * the two header layouts to the splitting of the body and the size errors.
 */
#include "cartridge/ines.hpp"

#include <gtest/gtest.h>


using namespace tessaron;

namespace {

constexpr const char* kMagic = "not an iNES file (no NES<EOF> magic)";

// Each pair is an offset and a value. The pairs are applied after the magic and can overwrite it;
// offsets must stay within 0 to 15, as nothing checks them.
Bytes header(std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
  Bytes h(16, 0);
  h[0] = 'N', h[1] = 'E', h[2] = 'S', h[3] = 0x1A;
  for (auto [i, v] : bytes) h[i] = v;
  return h;
}

Bytes with_body(Bytes h, std::size_t body) {
  h.resize(h.size() + body, 0);
  return h;
}

}  // namespace

TEST(ParseInes, RefusesFilesWithoutTheMagic) {
  EXPECT_EQ(parse_ines(Bytes(15, 0)).error(), kMagic);
  // This one has a correct magic but is a byte short of a full header, and it gets the same
  // message as a wrong magic.
  Bytes h = header({});
  h.resize(15);
  EXPECT_EQ(parse_ines(h).error(), kMagic);
  Bytes bad = header({});
  bad[3] = 0;
  EXPECT_EQ(parse_ines(bad).error(), kMagic);
  EXPECT_EQ(parse_ines(Bytes{}).error(), kMagic);
}

TEST(ParseInes, ReadsTheInesLayout) {
  // Mapper nibble 1 with battery and vertical mirroring, high nibble 4.
  auto c = parse_ines(with_body(header({{4, 1}, {5, 1}, {6, 0x13}, {7, 0x40}}), 16384 + 8192));
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_FALSE(c->nes2);
  // The high nibble of byte 6 (0x13) gives 1 and that of byte 7 (0x40) gives 4, hence 0x41.
  EXPECT_EQ(c->info.mapper, 0x41);
  EXPECT_EQ(c->info.mirroring, 'V');
  EXPECT_TRUE(c->info.battery);
  // The battery bit moves the default 8 KiB from prg_ram to prg_nvram; it is not counted in both.
  EXPECT_EQ(c->info.prg_nvram, 8192u);
  EXPECT_EQ(c->info.prg_ram, 0u);
  EXPECT_EQ(c->info.chr_ram, 0u);
  EXPECT_EQ(c->header.size(), 16u);

  // Junk in bytes 12-15 keeps only the low mapper nibble.
  auto junk = parse_ines(with_body(header({{4, 1}, {5, 1}, {6, 0x13}, {7, 0x40}, {15, 0x21}}), 16384 + 8192));
  ASSERT_TRUE(junk.ok());
  EXPECT_EQ(junk->info.mapper, 1);

  // No CHR ROM: 8 KiB of CHR-RAM; no battery: 8 KiB of plain PRG-RAM; PAL bit.
  auto ram = parse_ines(with_body(header({{4, 2}, {9, 1}}), 32768));
  ASSERT_TRUE(ram.ok());
  EXPECT_EQ(ram->prg.size(), 32768u);
  EXPECT_TRUE(ram->chr.empty());
  EXPECT_EQ(ram->info.chr_ram, 8192u);
  EXPECT_EQ(ram->info.prg_ram, 8192u);
  EXPECT_EQ(ram->info.timing, 1);
  EXPECT_EQ(ram->info.mirroring, 'H');

  // 0x09 sets the four-screen bit and the vertical bit together, and four-screen wins.
  auto four = parse_ines(with_body(header({{4, 1}, {6, 0x09}}), 16384));
  ASSERT_TRUE(four.ok());
  EXPECT_EQ(four->info.mirroring, '4');
}

TEST(ParseInes, ReadsTheNes2Layout) {
  auto c = parse_ines(with_body(
      header({{4, 2}, {5, 0}, {6, 0x40}, {7, 0x18}, {8, 0x31}, {10, 0x70}, {11, 0x07}, {12, 3}, {15, 0x45}}), 32768));
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_TRUE(c->nes2);
  // Byte 6 gives 0x004, byte 7 gives 0x010 and the low nibble of byte 8 gives 0x100; the high
  // nibble of byte 8 is the submapper, 3.
  EXPECT_EQ(c->info.mapper, 0x114);
  EXPECT_EQ(c->info.submapper, 3);
  EXPECT_EQ(c->info.prg_ram, 0u);
  // Sizes are 64 << nibble, so 7 in the high nibble of byte 10 gives 8192, while a nibble of 0
  // means no memory rather than 64 bytes.
  EXPECT_EQ(c->info.prg_nvram, 8192u);
  EXPECT_EQ(c->info.chr_ram, 8192u);
  EXPECT_EQ(c->info.chr_nvram, 0u);
  EXPECT_EQ(c->info.timing, 3);
  // Bit 6 of 0x45 does not belong to the expansion number and is dropped.
  EXPECT_EQ(c->info.expansion, 0x05);

  // Exponent-multiplier size: (2 * 3 + 1) << 1 = 14 bytes.
  auto tiny = parse_ines(with_body(header({{4, 0x07}, {7, 0x08}, {9, 0x0F}}), 14));
  ASSERT_TRUE(tiny.ok()) << tiny.error();
  EXPECT_EQ(tiny->prg.size(), 14u);

  // Largest shift counts: 64 << 15 bytes each.
  auto big = parse_ines(with_body(header({{4, 1}, {7, 0x08}, {10, 0xFF}, {11, 0xFF}}), 16384));
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->info.prg_ram, 64u << 15);
  EXPECT_EQ(big->info.chr_nvram, 64u << 15);
}

TEST(ParseInes, SplitsTrainerPrgChrAndMisc) {
  Bytes f = header({{4, 1}, {5, 1}, {6, 0x04}});
  // resize fills only the bytes it adds, so each section gets its own value and a split at the
  // wrong offset shows up in the comparisons.
  f.resize(16 + 512, 0xAA);
  f.resize(f.size() + 16384, 0xBB);
  f.resize(f.size() + 8192, 0xCC);
  f.push_back(0xDD);
  f.push_back(0xDE);
  auto c = parse_ines(f);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->trainer, Bytes(512, 0xAA));
  EXPECT_EQ(c->prg, Bytes(16384, 0xBB));
  EXPECT_EQ(c->chr, Bytes(8192, 0xCC));
  EXPECT_EQ(c->misc, (Bytes{0xDD, 0xDE}));

  auto plain = parse_ines(with_body(header({{4, 1}}), 16384));
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain->misc.empty());
  EXPECT_TRUE(plain->trainer.empty());
}

TEST(ParseInes, ReportsShortFiles) {
  // The reported file size leaves out the 16 header bytes: 32768 + 8192 - 4 = 40956.
  EXPECT_EQ(parse_ines(with_body(header({{4, 2}, {5, 1}}), 32768 + 8192 - 4)).error(),
            "file too short: header says 32768 PRG + 8192 CHR bytes, file has 40956");
  // A trainer cut short by the end of the file leaves nothing for the PRG.
  EXPECT_EQ(parse_ines(with_body(header({{4, 1}, {6, 0x04}}), 100)).error(),
            "file too short: header says 16384 PRG + 0 CHR bytes, file has 0");
  // Exponents up to 63 give sizes beyond 64 bits; they are reported whole and
  // never wrap into a size that seems to fit.
  EXPECT_EQ(parse_ines(with_body(header({{4, 0xFF}, {5, 0xFF}, {7, 0x08}, {9, 0xFF}}), 64)).error(),
            "file too short: header says 64563604257983430656 PRG + 64563604257983430656 CHR bytes, file has 64");
  // 0xFC is exponent 63 with multiplier 1, so the size is 2^63: it fits an unsigned 64-bit value
  // but would turn negative in a signed one.
  EXPECT_EQ(parse_ines(with_body(header({{4, 0xFC}, {5, 0}, {7, 0x08}, {9, 0x0F}}), 64)).error(),
            "file too short: header says 9223372036854775808 PRG + 0 CHR bytes, file has 64");
  // PRG fits, CHR does not.
  EXPECT_EQ(parse_ines(with_body(header({{4, 1}, {5, 1}}), 16384 + 10)).error(),
            "file too short: header says 16384 PRG + 8192 CHR bytes, file has 16394");
}
