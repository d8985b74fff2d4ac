// The state records of the Sunsoft boards: sizes, round trips, a restored
// board continuing exactly like the original, cut and damaged records
// refused with the board unchanged.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/sunsoft.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

namespace {

struct Kind {
  const char* name;
  std::uint16_t mapper;
  std::uint8_t sub;
  std::uint64_t extra;  // record bytes after the Banked
};

const Kind kKinds[] = {
    {"fme7", 69, 0, 7},       {"sunsoft3", 67, 0, 5}, {"sunsoft4", 68, 0, 18}, {"sunsoft4 dual", 68, 1, 39},
    {"sunsoft2 89", 89, 0, 2}, {"sunsoft2 93", 93, 0, 2}, {"184", 184, 0, 0},
};

BoardPtr make(const Kind& k) { return kit::make(k.mapper, k.sub, 256, 256); }

}  // namespace

TEST(SunsoftState, EveryBoardType) {
  // Small values keep the counters near their top.
  const kit::Mix mix{.ppu_writes = 5, .clock_runs = 15, .favoured = kit::values(0xF0, 0xFF)};
  for (const Kind& k : kKinds) kit::check_record({k.name, [k] { return make(k); }, k.extra}, mix);
}

TEST(SunsoftState, RecordFields) {
  {
    BoardPtr b = make(kKinds[0]);
    LoadContextScope scope(kit::context_of(*b));
    kit::write(*b, {{0x8000, 8}, {0xA000, 0xC3}, {0x8000, 14}, {0xA000, 0x34}, {0x8000, 15}, {0xA000, 0x12},
                        {0x8000, 13}, {0xA000, 0x81}});
    Bytes s = b->save_state();
    const std::size_t o = kit::banked_size(*b);
    EXPECT_EQ(Bytes(s.begin() + o, s.end()), (Bytes{13, 0xC3, 0x34, 0x12, 1, 1, 0}));
    s.back() = 2;
    Status st = b->load_state(s);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "invalid u8 while decoding bool, expected 0 or 1, found 2");
    // A loaded low bank takes effect at $6000 at once.
    BoardPtr c = make(kKinds[0]);
    s.back() = 0;
    s[o + 1] = 0x05;
    ASSERT_TRUE(c->load_state(s));
    EXPECT_EQ(kit::cpu(*c, 0x6000), 5);
  }
  {
    BoardPtr b = make(kKinds[3]);
    LoadContextScope scope(kit::context_of(*b));
    kit::write(*b, {{0xC000, 0x05}});
    b->cpu_write(0x6000, 0, 0);
    kit::clock(*b, 20);
    Bytes s = b->save_state();
    const std::size_t o = kit::banked_size(*b);
    // rom_nametables, two banks, then the dual tag, its two counts, the
    // selection and the countdown.
    EXPECT_EQ(s[o], 0);
    EXPECT_EQ(s[o + 1], 0x85);
    EXPECT_EQ(s[o + 9], 0x80);
    EXPECT_EQ(s[o + 17], 1);
    EXPECT_EQ(s[o + 18], 8);
    EXPECT_EQ(s[o + 26], 8);
    EXPECT_EQ(s[o + 34], 0);
    std::uint32_t timer = s[o + 35] | (s[o + 36] << 8) | (s[o + 37] << 16) | (std::uint32_t{s[o + 38]} << 24);
    EXPECT_EQ(timer, Sunsoft4::kExternalWindow - 20);
    s[o + 17] = 2;
    Status st = b->load_state(s);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "tag for enum is not valid, found 2");
    // The saved nametable bank takes effect after a load.
    BoardPtr c = make(kKinds[3]);
    s[o + 17] = 1;
    ASSERT_TRUE(c->load_state(s));
    kit::write(*c, {{0xE000, 0x10}});
    EXPECT_EQ(*c->ppu_read(0x2000, 0), 0x85);
  }
  {
    BoardPtr plain = make(kKinds[6]);
    EXPECT_EQ(plain->save_state(), state::encode_state(*plain->banked()));
  }
}
