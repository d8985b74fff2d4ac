/*
 * Checks the binary state codec through small structs whose one fields() template names their
 * members in stream order. The same template serves encoding, the size count and decoding, so
 * these cannot disagree on the order. The tests cover round trips, exact bytes and error texts,
 * and input whose counts promise more than it holds. Those on ROM bytes, timing and tables also
 * depend on the LoadContext in force, which a LoadContextScope sets for its block.
 */
#include "state/codec.hpp"

#include <gtest/gtest.h>

#include "state/load_context.hpp"

using namespace tessaron;
using namespace tessaron::state;

namespace {

struct Inner {
  std::uint16_t w = 0;
  bool flag = false;
  template <class A>
  void fields(A& a) {
    a(w, flag);
  }
  bool operator==(const Inner&) const = default;
};

struct Sample {
  std::uint8_t a = 0;
  std::int64_t t = 0;
  double d = 0;
  Bytes bytes;
  std::optional<std::uint8_t> maybe;
  std::array<std::uint64_t, 2> arr{};
  std::vector<Inner> list;
  std::string text;
  std::uint8_t mode = 0;
  Inner inner;
  template <class A>
  void fields(A& f) {
    // The variant index takes four bytes in the stream although mode is a single byte; 3 is the
    // number of variants, so 0 to 2 are valid.
    f(a, t, d, bytes, maybe, arr, list, text, variant(mode, 3), inner);
  }
  bool operator==(const Sample&) const = default;
};

struct Flags {
  bool b = false;
  std::optional<std::uint8_t> o;
  std::uint8_t v = 0;
  template <class A>
  void fields(A& a) {
    a(b, o, variant(v, 3));
  }
};

struct Blocks {
  std::vector<std::uint16_t> words;
  std::array<std::int64_t, 2> times{};
  ByteView nested;
  template <class A>
  void fields(A& a) {
    a(words, times, nested);
  }
};

struct Roms {
  Bytes prg, chr;
  template <class A>
  void fields(A& a) {
    a(rom_bytes(prg, RomKind::Prg), rom_bytes(chr, RomKind::Chr));
  }
};

}  // namespace

TEST(Codec, RoundTripsAndSizeMatches) {
  // The optional holds 0 rather than being empty, so it costs a tag and a value byte.
  Sample s{7, -5, 1.5, {1, 2, 3}, 0, {9, 10}, {{3, true}, {4, false}}, "ok", 2, {0xBEEF, true}};
  Bytes out = encode_state(s);
  EXPECT_EQ(out.size(), encoded_size(s));
  // 1 + 8 + 8 + (8+3) + (1+1) + 16 + (8+2*3) + (8+2) + 4 + 3
  EXPECT_EQ(out.size(), 77u);
  Sample back;
  ASSERT_TRUE(decode_state(out, back).ok());
  EXPECT_EQ(back, s);
  out.push_back(0xAA);  // trailing bytes are ignored
  Sample again;
  ASSERT_TRUE(decode_state(out, again).ok());
  EXPECT_EQ(again, s);
  EXPECT_EQ(encode_state(back), encode_state(s));
}

TEST(Codec, RefusesDamagedInput) {
  struct Case {
    Bytes bytes;
    std::string text;
  };
  // Each row gets one field further: no bytes fail at the bool, {1, 7} passes it and fails at the
  // optional's tag, and the last row reads true, an empty optional, then 5 as a little-endian
  // index.
  const Case cases[] = {
      {{}, "io error: unexpected end of file"},
      {{2}, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {{1, 7}, "tag for enum is not valid, found 7"},
      {{1, 0, 5, 0, 0, 0}, "invalid value: integer `5`, expected variant index 0 <= i < 3"},
  };
  for (const auto& c : cases) {
    Flags r;
    Status st = decode_state(c.bytes, r);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), c.text);
  }
}

TEST(Codec, HugeCountsFailWithoutHugeReservations) {
  Bytes in = {0, 0, 0, 0, 0, 1, 0, 0, 1, 2};  // a count of 2^40, two bytes behind it
  Bytes b;
  Reader r(in);
  r(b);
  EXPECT_EQ(r.error(), kEndOfData);
  std::vector<std::uint64_t> list;
  Reader r2(in);
  r2(list);
  EXPECT_EQ(r2.error(), kEndOfData);
  // Reserving by the count would ask for 2^43 bytes; the list may hold room for at most 1 MiB when
  // the read fails.
  EXPECT_LE(list.capacity() * sizeof(std::uint64_t), 1u << 20);
}

TEST(Codec, TextMustBeUtf8) {
  EXPECT_EQ(utf8_error("h\xC3\xA9"), "");
  EXPECT_EQ(utf8_error("a\xFF"), "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 1");
  // E2 82 begins a three-byte sequence that the text cuts short, whereas FF can start none.
  // Indexes count bytes.
  EXPECT_EQ(utf8_error("ab\xE2\x82"), "string is not valid utf8: incomplete utf-8 byte sequence from index 2");
}

TEST(Codec, RomBackedBytesUseTheMarkerOnlyWhileTheyEqualTheImage) {
  Cartridge cart;
  cart.prg.assign(3000, 0x11);
  cart.chr.assign(8192, 0x22);
  // The PRG is twice the cartridge's 3000 bytes, yet the marker still stands for it below. The
  // marker carries no length, so decoding must get the 6000 from the context.
  Roms r{Bytes(6000, 0x11), cart.chr};
  EXPECT_EQ(encode_state(r).size(), 6000u + 9 + 8192 + 9);  // no context: in full
  {
    LoadContextScope scope(LoadContext{cart});
    Bytes out = encode_state(r);
    EXPECT_EQ(out, (Bytes{0, 0}));
    Roms back;
    ASSERT_TRUE(decode_state(out, back).ok());
    EXPECT_EQ(back.prg, r.prg);
    EXPECT_EQ(back.chr, r.chr);
    r.prg[5] = 0;
    // One changed byte puts the PRG in full, with tag and count (9 + 6000), while the CHR keeps
    // its one-byte marker.
    EXPECT_EQ(encode_state(r).size(), 1u + 9 + 6000);
    Roms empty;
    EXPECT_EQ(encode_state(empty).size(), 18u);  // empty vectors are never the marker
  }
}

TEST(Codec, BlocksAndInPlaceByteStrings) {
  const Bytes inner = {9, 8, 7};
  // The view does not own its bytes, so inner must outlive b, as out must outlive back.
  Blocks b{{0x1234, 0xBEEF}, {-1, 5}, inner};
  const Bytes out = encode_state(b);
  EXPECT_EQ(out.size(), encoded_size(b));
  EXPECT_EQ(out, (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0xEF, 0xBE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                        0xFF, 0xFF, 5, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 9, 8, 7}));
  Blocks back;
  ASSERT_TRUE(decode_state(out, back).ok());
  EXPECT_EQ(back.words, b.words);
  EXPECT_EQ(back.times, b.times);
  // The nested bytes are read in place: the view points into the input.
  EXPECT_EQ(back.nested.data(), out.data() + out.size() - 3);
  // A count of words larger than the input is refused before anything is reserved.
  Bytes huge = {0, 0, 0, 0, 0, 0, 0, 0x10, 1, 2};
  // The count is 2^60, with bytes for a single word behind it.
  std::vector<std::uint16_t> words;
  Reader r(huge);
  r(words);
  EXPECT_EQ(r.error(), kEndOfData);
  EXPECT_EQ(words.capacity(), 0u);
}

TEST(Codec, TheContextGivesTimingAndTables) {
  EXPECT_EQ(LoadContext::model(), ConsoleTiming::ntsc());
  EXPECT_EQ(LoadContext::apu_tables(), nullptr);
  {
    LoadContextScope scope(LoadContext{Cartridge{}, ConsoleTiming::pal(), &ApuTables::pal()});
    EXPECT_EQ(LoadContext::model(), ConsoleTiming::pal());
    EXPECT_EQ(LoadContext::apu_tables(), &ApuTables::pal());
  }
  // Leaving the block ends the context, so nothing carries over into later tests.
  EXPECT_EQ(LoadContext::current(), nullptr);
}
