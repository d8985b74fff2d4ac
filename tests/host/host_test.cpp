// The outer registers of the multi-chip boards, as an MMC chip inside one
// places its banks through them, and their record.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/host.hpp"
#include "state/codec.hpp"

using namespace tessaron;

namespace {

// The offsets are in bytes, so dividing by 8192 gives the 8 KiB bank each window shows; a
// remainder would be lost in the division.
std::array<std::uint64_t, 4> prg_banks(const Banked& b) {
  std::array<std::uint64_t, 4> out{};
  for (unsigned w = 0; w < 4; ++w) out[w] = b.prg_offsets[w] / 8192;
  return out;
}

std::array<std::uint64_t, 8> chr_banks(const Banked& b) {
  std::array<std::uint64_t, 8> out{};
  for (unsigned w = 0; w < 8; ++w) out[w] = b.chr_offsets[w] / 1024;
  return out;
}

}  // namespace

TEST(Host, PlacesBanksThroughTheOuterRegisters) {
  struct Row {
    const char* name;
    Host host;
    std::array<std::uint64_t, 4> prg;  // after 32 KiB bank 1 (8 KiB banks 4-7), then 8 KiB bank 0x35 at window 1
    std::array<std::uint64_t, 8> chr;  // after 8 KiB bank 0x13 (1 KiB banks 0x98-0x9F)
  };
  // The chip asks for 0x35 at window 1, and each outer setup keeps a different number of its low
  // bits. Five bits leave 21, as in 64 | 21; four leave 5, as in 0x45; two leave 1, as in 0x41.
  // CHR works alike: 0x98 becomes 0x18 where bit 7 is replaced.
  const Row rows[] = {
      {"hsk007 jy", {HostHsk007{1, 2, 3, true}}, {68, 64 | 21, 70, 71},
       {0x298, 0x299, 0x29A, 0x29B, 0x29C, 0x29D, 0x29E, 0x29F}},
      {"hsk007 mmc3", {HostHsk007{0, 1, 0x08, false}}, {32 | 16 | 4, 32 | 16 | 5, 32 | 16 | 6, 32 | 16 | 7},
       {0x118, 0x119, 0x11A, 0x11B, 0x11C, 0x11D, 0x11E, 0x11F}},
      {"techline", {HostTechline351{{0x08, 0x80, 0x00}}}, {0x44, 0x40 | 21, 0x46, 0x47},
       {0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F}},
      {"techline 16", {HostTechline351{{0x08, 0x80, 0x24}}}, {0x44, 0x45, 0x46, 0x47},
       {0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}},
      {"techline nrom", {HostTechline351{{0x08, 0x80, 0x50}}}, {0x40, 0x41, 0x42, 0x43},
       {0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}},
      {"mindkids", {HostMindkids446{0, 0xF0, 0x0030, 0x30, 0x02}}, {0x34, 0x35, 0x36, 0x37},
       {0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}},
      {"mindkids inverted", {HostMindkids446{2, 0x0F, 0x0030, 0x00, 0x02}}, {0x34, 0x35, 0x36, 0x37},
       {0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // 1024 KiB holds 128 PRG banks of 8 KiB and 1024 CHR banks of 1 KiB, so the highest expected
    // banks, 71 and 0x29F, fit inside the image.
    Banked b(kit::cart(0, 0, 1024, 1024), 12);
    row.host.set_prg_banks(b, 0, 32, 1);
    row.host.set_chr_banks(b, 0, 8, 0x13);
    EXPECT_EQ(chr_banks(b), row.chr);
    // This must follow the 32 KiB call, which fills all four windows and would overwrite window 1.
    row.host.set_prg_banks(b, 1, 8, 0x35);
    row.host.set_prg_banks(b, 1, 4, 0x7F);  // below 8 KiB: nothing
    std::array<std::uint64_t, 4> want = row.prg;
    EXPECT_EQ(prg_banks(b), want);
  }
}

TEST(Host, Record) {
  Host h{HostMindkids446{1, 2, 0x0102, 3, 4}};
  // The variant index comes first as four little-endian bytes, then the fields in order; 0x0102 is
  // stored as 2, 1.
  EXPECT_EQ(state::encode_state(h), (Bytes{2, 0, 0, 0, 1, 2, 0x02, 0x01, 3, 4}));
  Host t{HostTechline351{{7, 8, 9}}};
  EXPECT_EQ(state::encode_state(t), (Bytes{1, 0, 0, 0, 7, 8, 9}));
  Host k{HostHsk007{1, 2, 3, true}};
  const Bytes kb = state::encode_state(k);
  // Four index bytes, three register bytes and one for the bool.
  EXPECT_EQ(kb.size(), 8u);
  Host back;
  ASSERT_TRUE(state::decode_state(kb, back));
  EXPECT_EQ(state::encode_state(back), kb);
  Bytes bad = kb;
  bad[7] = 2;
  Status s = state::decode_state(bad, back);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "invalid u8 while decoding bool, expected 0 or 1, found 2");
  bad = kb;
  bad[0] = 3;
  s = state::decode_state(bad, back);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "invalid value: integer `3`, expected variant index 0 <= i < 3");
  // Six bytes cover the index and two registers, so decoding runs out at the third.
  s = state::decode_state(ByteView(kb.data(), 6), back);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "io error: unexpected end of file");
}
