// The body's zlib stream: whatever the body, zlib reads the stream back to
// the body, its header is that of a level-6 stream, and a compressor kept
// from one save to the next makes the same bytes as a new one.

#include "state/deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

using tessaron::Bytes;
using tessaron::ByteView;

namespace {

enum class Fill { Zeros, Random, Picture, Mixed };

// Bodies like the ones saved: a picture of 16-bit colour indices, runs of
// zeros, and incompressible stretches that the compressor stores as they are.
Bytes body(std::size_t n, Fill fill, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (fill) {
      case Fill::Zeros: b[i] = 0; break;
      case Fill::Random: b[i] = static_cast<std::uint8_t>(rng()); break;
      case Fill::Picture: b[i] = (i & 1) ? 0 : static_cast<std::uint8_t>(((i >> 4) ^ (i >> 11)) & 0x3F); break;
      case Fill::Mixed: {
        const std::size_t region = (i / 5000) % 3;
        b[i] = region == 0 ? static_cast<std::uint8_t>(rng()) : region == 1 ? 0 : static_cast<std::uint8_t>(i % 7);
        break;
      }
    }
  }
  return b;
}

// zlib's own reading of the stream: the whole of it, trailer included.
void expect_zlib_reads(ByteView stream, const Bytes& expected) {
  ASSERT_GE(stream.size(), 6u);
  // Deflate with a 32 KiB window; the level class of levels 6 and 7.
  EXPECT_EQ(stream[0], 0x78);
  EXPECT_EQ(stream[1], 0x9C);
  z_stream z{};
  ASSERT_EQ(inflateInit(&z), Z_OK);
  Bytes out(expected.size() + 16);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  out.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_EQ(out, expected);
}

TEST(Deflate, EveryBodyReadsBackWhateverItsLengthAndContent) {
  const std::size_t lengths[] = {179266, 65537, 4096, 100, 1, 0};
  const Fill fills[] = {Fill::Zeros, Fill::Random, Fill::Picture, Fill::Mixed};
  // One compressor and one output for every body, longest first, as a
  // machine keeps them from one save to the next.
  tessaron::state::Deflater kept;
  Bytes kept_out;
  unsigned seed = 1;
  for (std::size_t n : lengths) {
    for (Fill f : fills) {
      SCOPED_TRACE(testing::Message() << "length " << n << " fill " << static_cast<int>(f));
      const Bytes b = body(n, f, seed++);
      const std::size_t a = kept.zlib_level6(b, kept_out);
      ASSERT_GT(a, 0u);
      const ByteView stream = ByteView(kept_out).first(a);
      expect_zlib_reads(stream, b);
      tessaron::state::Deflater fresh;
      Bytes fresh_out;
      const std::size_t s = fresh.zlib_level6(b, fresh_out);
      EXPECT_EQ(Bytes(stream.begin(), stream.end()), Bytes(fresh_out.begin(), fresh_out.begin() + s));
    }
  }
}

}  // namespace
