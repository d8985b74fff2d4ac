// The body's zlib stream is deflated in pieces, on several threads where
// there are some: whatever the body, zlib must read the stream back to the
// body, and the bytes must not depend on the threads.

#include "state/deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <thread>
#include <vector>

using tessaron::Bytes;
using tessaron::ByteView;
using tessaron::state::kDeflatePiece;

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

ByteView made(const Bytes& out, std::size_t n) { return ByteView(out).first(n); }

TEST(PieceDeflate, EveryBodyReadsBackWhateverItsLengthAndContent) {
  const std::size_t p = kDeflatePiece;
  const std::size_t lengths[] = {0, 1, 100, p - 1, p, p + 1, 2 * p + 3, 3 * p - 7, 5 * p + 1001, 179266};
  const Fill fills[] = {Fill::Zeros, Fill::Random, Fill::Picture, Fill::Mixed};
  unsigned seed = 1;
  for (std::size_t n : lengths) {
    for (Fill f : fills) {
      SCOPED_TRACE(testing::Message() << "length " << n << " fill " << static_cast<int>(f));
      const Bytes b = body(n, f, seed++);
      Bytes parallel, serial;
      const std::size_t a = tessaron::state::zlib_level6(b, parallel);
      const std::size_t s = tessaron::state::zlib_level6_serial(b, serial);
      ASSERT_GT(a, 0u);
      expect_zlib_reads(made(parallel, a), b);
      EXPECT_EQ(Bytes(made(parallel, a).begin(), made(parallel, a).end()),
                Bytes(made(serial, s).begin(), made(serial, s).end()));
    }
  }
}

// Each piece ends where its last block ended, so every count of spare bits
// in that byte (which decides whether the stored block's header fits) comes
// up across many lengths.
TEST(PieceDeflate, PiecesJoinWhereverTheirLastBlockEnds) {
  std::mt19937 rng(7);
  for (int i = 0; i < 48; ++i) {
    const std::size_t n = kDeflatePiece + 1 + rng() % (3 * kDeflatePiece);
    const Bytes b = body(n, i % 2 ? Fill::Picture : Fill::Mixed, static_cast<unsigned>(100 + i));
    Bytes out;
    const std::size_t a = tessaron::state::zlib_level6(b, out);
    SCOPED_TRACE(testing::Message() << "length " << n);
    expect_zlib_reads(made(out, a), b);
  }
}

// Threads saving at the same moment share the workers or deflate alone;
// either way each gets the stream of its own body.
TEST(PieceDeflate, ThreadsSavingAtOnceGetTheirOwnStreams) {
  constexpr int kThreads = 4;
  std::vector<Bytes> bodies, expected(kThreads), got(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    bodies.push_back(body(4 * kDeflatePiece + 999 * static_cast<std::size_t>(t), Fill::Mixed, 50u + t));
    const std::size_t n = tessaron::state::zlib_level6_serial(bodies[t], expected[t]);
    expected[t].resize(n);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        Bytes out;
        const std::size_t n = tessaron::state::zlib_level6(bodies[t], out);
        out.resize(n);
        if (out != expected[t]) {
          got[t] = out;
          return;
        }
      }
      got[t] = expected[t];
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], expected[t]) << "thread " << t;
}

}  // namespace
