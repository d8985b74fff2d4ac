#include "cartridge/fds_disk.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.hpp"

using namespace tessaron;
using namespace fdsfix;

namespace {

// The CRC register after the mark, the block and its two CRC bytes.
std::uint16_t residue(const Bytes& block, FdsCrc crc) {
  std::uint16_t c = fds_crc_step(0, 0x80);
  for (std::uint8_t x : block) c = fds_crc_step(c, x);
  c = fds_crc_step(c, crc[0]);
  return fds_crc_step(c, crc[1]);
}

}  // namespace

TEST(FdsDisk, BlockGrammarStopsAtTheFirstBreak) {
  const std::vector<Bytes> good = side_blocks(0, {Bytes{1, 2, 3, 4, 5}});
  EXPECT_EQ(parse_fds_blocks(packed_side(good)), good);

  struct Case {
    const char* name;
    std::size_t offset;  // into the packed side
    std::uint8_t value;
    std::size_t blocks_kept;
  } cases[] = {
      {"first byte not 1", 0, 0, 0},
      {"file count of another type", 56, 3, 1},
      {"a 4 right after the 2", 58, 4, 2},
      {"a 3 where the data belongs", 74, 3, 3},
  };
  for (const Case& c : cases) {
    Bytes s = packed_side(good);
    s[c.offset] = c.value;
    EXPECT_EQ(parse_fds_blocks(s).size(), c.blocks_kept) << c.name;
  }
  // A block that does not fit is not taken.
  Bytes cut = packed_side(good);
  cut.resize(56 + 2 + 16 + 3);
  EXPECT_EQ(parse_fds_blocks(cut).size(), 3u);
  // In a qd side the two CRC bytes must fit as well.
  Bytes qd = qd_side(good);
  qd.resize(58 + 4 + 18 + 6 + 1);
  EXPECT_EQ(parse_qd_blocks(qd).size(), 3u);
}

TEST(FdsDisk, CrcOfEachBlockLeavesAZeroResidue) {
  const std::vector<Bytes> blocks = side_blocks(0, {kHello, Bytes(300, 0xA5)});
  const std::vector<FdsCrc> crcs = block_crcs(blocks);
  ASSERT_EQ(crcs.size(), blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(residue(blocks[i], crcs[i]), 0) << i;
  // The register starts as after the mark alone.
  EXPECT_EQ(fds_crc_step(0, 0x80), 0x8408);
  // The drive's view: feeding the whole raw block stream leaves 0 too.
  const Bytes raw = fds_side_to_raw(packed_side(blocks));
  std::uint16_t c = fds_crc_step(0, raw[kFdsLeadIn]);
  for (std::size_t i = 1; i <= 56 + 2; ++i) c = fds_crc_step(c, raw[kFdsLeadIn + i]);
  EXPECT_EQ(c, 0);
}

TEST(FdsDisk, RawSideLayout) {
  const std::vector<Bytes> blocks = side_blocks(0, {kHello});
  const Bytes raw = fds_side_to_raw(packed_side(blocks));
  // 56, 2, 16 and 6 bytes: lead-in, marks, blocks, CRCs and gaps end at
  // 3537 + 4 * 125 + 80; the side is padded to 69037 + 4 * 125.
  EXPECT_EQ(raw.size(), 69037u + 4 * 125);
  for (std::size_t i = 0; i < kFdsLeadIn; ++i) ASSERT_EQ(raw[i], 0) << i;
  std::size_t at = kFdsLeadIn;
  const std::vector<FdsCrc> crcs = block_crcs(blocks);
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    EXPECT_EQ(raw[at], 0x80);
    EXPECT_TRUE(std::equal(blocks[k].begin(), blocks[k].end(), raw.begin() + static_cast<long>(at) + 1));
    at += 1 + blocks[k].size();
    EXPECT_EQ(raw[at], crcs[k][0]);
    EXPECT_EQ(raw[at + 1], crcs[k][1]);
    at += 2 + 122;
  }
  EXPECT_EQ(at, kFdsLeadIn + 4 * 125 + 80);

  // No blocks: only the minimum of zeros, and an id of zeros.
  Bytes blank = packed_side(blocks);
  blank[0] = 2;
  const Bytes empty = fds_side_to_raw(blank);
  EXPECT_EQ(empty, Bytes(69037, 0));
  EXPECT_EQ(side_id(empty), SideId{});

  // A full side of blocks reaches the minimum exactly.
  const Bytes full = fds_side_to_raw(packed_side(side_blocks(0, {Bytes(65500 - 56 - 2 - 16 - 1, 1)})));
  EXPECT_EQ(full.size(), 69037u + 4 * 125);
  // Blocks longer than a side (from a caller, not an image) are not cut.
  const Bytes longer = raw_side({{Bytes(70000, 1), FdsCrc{}}});
  EXPECT_EQ(longer.size(), kFdsLeadIn + 1 + 70000 + 2 + 122);
}

TEST(FdsDisk, SplitsBothLayouts) {
  const Bytes two = fds_image(2, false);
  const std::vector<Bytes> plain = split_disk_image(two);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(split_disk_image(fds_image(2, true)), plain);
  EXPECT_EQ(side_id(plain[1])[7], 1);  // side number of the second side

  // qd: 2 x 65536 with the disk header at byte 1.
  std::vector<Bytes> blocks = side_blocks(0, {kHello});
  Bytes qd = qd_side(blocks);
  Bytes qd_image = qd;
  qd_image.insert(qd_image.end(), qd.begin(), qd.end());
  const std::vector<Bytes> qd_sides = split_disk_image(qd_image);
  ASSERT_EQ(qd_sides.size(), 2u);
  EXPECT_EQ(qd_sides[0], fds_side_to_raw(packed_side(blocks)));

  // A wrong stored CRC stays in the raw side.
  std::vector<FdsCrc> crcs = block_crcs(blocks);
  crcs[3] = {0x12, 0x34};
  const Bytes bad = split_disk_image(qd_side(blocks, crcs))[0];
  const std::size_t crc_at = kFdsLeadIn + 3 * 125 + 56 + 2 + 16 + 1 + 6;
  EXPECT_EQ(bad[crc_at], 0x12);
  EXPECT_EQ(bad[crc_at + 1], 0x34);

  // 65536 bytes behind an "FDS<EOF>" header are "fds": one side and a
  // 20-byte piece of zeros, dropped.
  Bytes headed = fds_image(1, true);
  headed.resize(65536, 0);
  EXPECT_EQ(split_disk_image(headed).size(), 1u);
  // ... and a non-zero 20-byte rest is padded into a side of its own.
  headed.back() = 7;
  EXPECT_EQ(split_disk_image(headed).size(), 2u);

  // An all-zero side in the middle is dropped and the later sides move up.
  Bytes three = fds_image(3, false);
  std::fill(three.begin() + kFdsSideBytes, three.begin() + 2 * kFdsSideBytes, 0);
  const std::vector<Bytes> kept = split_disk_image(three);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1], split_disk_image(fds_image(3, false))[2]);

  // The count without the conversion agrees on every layout above.
  for (const Bytes& image : {two, qd_image, headed, three, Bytes{'F', 'D', 'S', 0x1A}})
    EXPECT_EQ(disk_side_count(image), split_disk_image(image).size());
}

TEST(FdsDisk, PackRoundTrips) {
  const Bytes packed = packed_side(side_blocks(1, {kHello, Bytes(1000, 0x5A), Bytes{}}));
  EXPECT_EQ(pack_side(fds_side_to_raw(packed)), packed);
  // From a qd side: the packed form drops the CRCs.
  const std::vector<Bytes> blocks = side_blocks(0, {kHello});
  EXPECT_EQ(pack_side(split_disk_image(qd_side(blocks))[0]), packed_side(blocks));
  // Packing stops at a mark followed by an unknown type, and at a 4 that
  // does not follow a 3.
  Bytes raw = fds_side_to_raw(packed_side(blocks));
  raw[kFdsLeadIn + 125 + 56 + 1] = 9;  // type of the second block
  EXPECT_EQ(pack_side(raw), packed_side({blocks[0]}));
  Bytes four = fds_side_to_raw(packed_side(blocks));
  four[kFdsLeadIn + 2 * 125 + 58 + 1] = 4;  // the file header becomes a 4
  EXPECT_EQ(pack_side(four), packed_side({blocks[0], blocks[1]}));
  // A raw side that ends inside a block keeps what is there.
  Bytes shortened = fds_side_to_raw(packed_side(blocks));
  shortened.resize(kFdsLeadIn + 1 + 20);
  Bytes expected(kFdsSideBytes, 0);
  std::copy(blocks[0].begin(), blocks[0].begin() + 20, expected.begin());
  EXPECT_EQ(pack_side(shortened), expected);
  EXPECT_EQ(pack_side(Bytes{}), Bytes(kFdsSideBytes, 0));
  EXPECT_EQ(pack_side(Bytes{0, 0, 0x80}), Bytes(kFdsSideBytes, 0));
}

TEST(FdsDisk, WrittenSidesAscending) {
  EXPECT_EQ(written_sides({false, true, false, true}), (std::vector<std::size_t>{1, 3}));
  EXPECT_TRUE(written_sides({}).empty());
}
