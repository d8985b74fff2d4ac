// The compressed body of a container: a state saved here is an ordinary
// zlib stream, and a load accepts any zlib stream whose data begins with the
// body, whatever comes after it (more data, a wrong or missing trailer, a
// stream cut short past the body). A machine loading the state it has just
// saved takes a shortcut; these cases check that it never changes what a
// load does.

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>

#include "board/machine.hpp"
#include "support.hpp"

using namespace tessaron;
using namespace state_test;

namespace {

// A zlib stream of `body` then `extra`, made by zlib at `level`. With
// `cut_after_body` the stream ends right after a full flush behind the
// body: the body's data is complete, the rest of the stream is missing.
Bytes zlib_stream(const Bytes& body, int level, const Bytes& extra = {}, bool cut_after_body = false) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, level), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(body.size() + extra.size())) + 64);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  z.next_in = const_cast<Bytef*>(body.data());
  z.avail_in = static_cast<uInt>(body.size());
  EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  const std::size_t flushed = z.total_out;
  z.next_in = const_cast<Bytef*>(extra.data());
  z.avail_in = static_cast<uInt>(extra.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(cut_after_body ? flushed : z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes with_stream(const Bytes& c, const Bytes& stream) {
  Bytes out(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(header_end(c)));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

class Stream : public ::testing::Test {
 protected:
  void SetUp() override {
    img = image(0, 2, kLoop);
    m = machine(img);
    ASSERT_TRUE(m);
    m->run_frames(3);
    for (int i = 0; i < 77; ++i) m->step_instruction();
    state = save(*m);
    body = inflate_body(state);
    ASSERT_FALSE(body.empty());
  }
  Bytes img;
  std::unique_ptr<Machine> m;
  Bytes state;
  Bytes body;
};

}  // namespace

TEST_F(Stream, ASavedStateIsAPlainZlibStreamOfLevelSix) {
  const std::size_t h = header_end(state);
  // The zlib header: deflate with a 32 KiB window, the default level class.
  EXPECT_EQ(state[h], 0x78);
  EXPECT_EQ(state[h + 1], 0x9C);
  // zlib reads the whole stream, trailer included, and nothing is left.
  z_stream z{};
  ASSERT_EQ(inflateInit(&z), Z_OK);
  Bytes out(body.size() + 1);
  z.next_in = state.data() + h;
  z.avail_in = static_cast<uInt>(state.size() - h);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  EXPECT_EQ(z.total_out, body.size());
  inflateEnd(&z);
  // The same body deflated by zlib loads into a fresh machine to the same state.
  auto fresh = machine(img);
  ASSERT_EQ(load_error(*fresh, with_stream(state, zlib_stream(body, 6))), "");
  EXPECT_EQ(save(*fresh), state);
  EXPECT_EQ(fresh->instructions, m->instructions);
}

TEST_F(Stream, WhateverFollowsTheBodyIsNotLookedAt) {
  const std::size_t h = header_end(state);
  Bytes appended = state;
  appended.insert(appended.end(), 100, 0xA5);
  Bytes bad_trailer = state;
  bad_trailer.back() ^= 0xFF;
  const Bytes no_trailer(state.begin(), state.end() - 4);
  Bytes half_trailer(state.begin(), state.end() - 2);
  const Bytes extra(70000, 0x5A);
  Bytes extra_bad_trailer = with_stream(state, zlib_stream(body, 6, extra));
  extra_bad_trailer.back() ^= 0x01;
  struct Case {
    const char* what;
    Bytes container;
  };
  const Case cases[] = {
      {"bytes after the stream", appended},
      {"a wrong trailer", bad_trailer},
      {"no trailer", no_trailer},
      {"half a trailer", half_trailer},
      {"stored blocks", with_stream(state, zlib_stream(body, 0))},
      {"level 1", with_stream(state, zlib_stream(body, 1))},
      {"level 9", with_stream(state, zlib_stream(body, 9))},
      {"more data after the body", with_stream(state, zlib_stream(body, 6, extra))},
      {"more data and a wrong trailer", extra_bad_trailer},
      {"cut short after the body", with_stream(state, zlib_stream(body, 6, extra, true))},
  };
  ASSERT_GT(cases[0].container.size(), h);
  for (const Case& c : cases) {
    // Into the machine that has just saved the state, into one that saved
    // another state, and into one that saved nothing.
    for (int when = 0; when < 3; ++when) {
      SCOPED_TRACE(std::string(c.what) + ", case " + std::to_string(when));
      auto fresh = machine(img);
      Machine* into = fresh.get();
      if (when == 0) {
        ASSERT_EQ(save(*m), state);
        into = m.get();
      } else if (when == 1) {
        (void)save(*fresh);
      }
      ASSERT_EQ(load_error(*into, c.container), "");
      EXPECT_EQ(save(*into), state);
    }
  }
}

TEST_F(Stream, AnEarlierStateIsNotTakenForTheLastOne) {
  m->run_frames(1);
  const Bytes later = save(*m);
  ASSERT_NE(later, state);
  ASSERT_EQ(load_error(*m, state), "");
  EXPECT_EQ(save(*m), state);
  ASSERT_EQ(load_error(*m, later), "");
  EXPECT_EQ(save(*m), later);
}

TEST_F(Stream, ACutOrDamagedBodyIsRefusedEvenRightAfterItsSave) {
  m->run_frames(1);
  const Bytes before = save(*m);
  const std::size_t h = header_end(before);
  const Bytes half(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(h + (before.size() - h) / 2));
  Bytes damaged = before;
  for (std::size_t i = h + 2; i < h + 40; ++i) damaged[i] = 0xFF;
  const Bytes b = inflate_body(before);
  const Bytes cut_zlib = with_stream(before, zlib_stream(Bytes(b.begin(), b.end() - 1), 6));
  for (const Bytes* c : {&half, &cut_zlib}) {
    ASSERT_EQ(save(*m), before);
    EXPECT_EQ(load_error(*m, *c), "io error: unexpected end of file");
    EXPECT_EQ(save(*m), before);
  }
  EXPECT_EQ(load_error(*m, damaged).rfind("io error: ", 0), 0u);
  EXPECT_EQ(save(*m), before);
}

TEST_F(Stream, ALoadRightAfterTheSaveEndsAsAnyOtherLoad) {
  // Damaged copies of the state: one byte changed at places through the
  // stream, its last bytes among them. Both machines are at the state; the
  // one that has just saved it has its stream at hand, the other saved
  // nothing.
  const std::size_t h = header_end(state);
  std::vector<std::size_t> places;
  for (std::size_t k = 1; k < 16; ++k) places.push_back(h + (state.size() - h) * k / 16);
  for (std::size_t back = 1; back <= 8; ++back) places.push_back(state.size() - back);
  struct Outcome {
    std::string error;
    Bytes after;
  };
  auto load_into = [&](bool saved_it_first, const Bytes& c) {
    auto into = machine(img);
    EXPECT_EQ(load_error(*into, state), "");
    if (saved_it_first) {
      EXPECT_EQ(save(*into), state);
    }
    Outcome o{load_error(*into, c), {}};
    o.after = save(*into);
    return o;
  };
  for (std::size_t at : places) {
    for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
      SCOPED_TRACE("byte " + std::to_string(at) + " ^ " + std::to_string(flip));
      Bytes damaged = state;
      damaged[at] ^= flip;
      const Outcome saver = load_into(true, damaged);
      const Outcome other = load_into(false, damaged);
      EXPECT_EQ(saver.error, other.error);
      EXPECT_TRUE(saver.after == other.after);
    }
  }
}
