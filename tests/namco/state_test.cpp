// The state records of the Namco boards: sizes, the Namco108Kind bytes,
// round trips, a restored board continuing exactly like the original
// (sound included), cut and damaged records refused with the board
// unchanged.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "bank_fixture.hpp"
#include "cartridge/namco.hpp"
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
    {"163", 19, 0, 200},  {"163 silent", 19, 1, 200}, {"76", 76, 0, 21},   {"88", 88, 0, 22},
    {"95", 95, 0, 21},    {"154", 154, 0, 22},        {"206", 206, 0, 21}, {"206 unbanked", 206, 1, 21},
    {"210", 210, 0, 1},   {"210 mirroring", 210, 2, 1},
};

BoardPtr make(const Kind& k, std::uint64_t prg_kib = 256, std::uint64_t chr_kib = 256) {
  return bankfix::board(bankfix::cart(k.mapper, k.sub, prg_kib, chr_kib));
}

LoadContext context_of(const Board& b) { return LoadContext{b.banked()->cartridge.clone()}; }
std::size_t banked_size(const Board& b) { return static_cast<std::size_t>(state::encoded_size(*b.banked())); }

// Sound on eight channels with non-zero frequencies and volumes, so the
// traffic hears them.
void voice(Board& b) {
  bankfix::write(b, {{0xF800, 0xC0}});
  for (int i = 0; i < 64; ++i) bankfix::write(b, {{0x4800, static_cast<std::uint8_t>(i * 37 + 11)}});
  bankfix::write(b, {{0xF800, 0xFF}, {0x4800, 0x7F}});
}

}  // namespace

TEST(NamcoState, SizesAndRoundTrip) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    BoardPtr a = make(k);
    LoadContextScope scope(context_of(*a));
    bankfix::Traffic(7).run(*a, 400);
    const Bytes saved = a->save_state();
    EXPECT_EQ(saved.size(), banked_size(*a) + k.extra);
    BoardPtr b = make(k);
    ASSERT_TRUE(b->load_state(saved));
    EXPECT_EQ(b->save_state(), saved);
  }
}

TEST(NamcoState, RestoredBoardContinuesLikeTheOriginal) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    BoardPtr a = make(k);
    LoadContextScope scope(context_of(*a));
    if (k.mapper == 19) voice(*a);
    bankfix::Traffic(11).run(*a, 2000);
    BoardPtr b = make(k);
    ASSERT_TRUE(b->load_state(a->save_state()));
    bankfix::Traffic ta(23), tb(23);
    EXPECT_EQ(ta.run(*a, 3000), tb.run(*b, 3000));
    EXPECT_EQ(a->save_state(), b->save_state());
  }
}

TEST(NamcoState, CutRecordsAreRefusedAndChangeNothing) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    BoardPtr a = make(k, 32, 16);
    LoadContextScope scope(context_of(*a));
    bankfix::Traffic(3).run(*a, 300);
    const Bytes saved = a->save_state();
    BoardPtr b = make(k, 32, 16);
    bankfix::Traffic(5).run(*b, 300);
    const Bytes before = b->save_state();
    for (std::size_t n = 0; n < saved.size(); ++n) {
      if (n > 20 && n < saved.size() - 500 && n % 512) continue;  // inside the PRG-RAM bytes
      Status s = b->load_state(ByteView(saved.data(), n));
      ASSERT_FALSE(s) << n;
      EXPECT_EQ(s.error(), "io error: unexpected end of file") << n;
    }
    EXPECT_EQ(b->save_state(), before);
    Bytes longer = saved;
    longer.push_back(0x77);
    EXPECT_TRUE(b->load_state(longer));
    EXPECT_EQ(b->save_state(), saved);
  }
}

TEST(NamcoState, Namco108KindBytesAndDamage) {
  struct Row {
    std::uint16_t mapper;
    Bytes kind;
  };
  for (const Row& r : {Row{206, {0, 0, 0, 0}}, Row{76, {1, 0, 0, 0}}, Row{88, {2, 0, 0, 0, 0}},
                       Row{154, {2, 0, 0, 0, 1}}, Row{95, {3, 0, 0, 0}}}) {
    SCOPED_TRACE(r.mapper);
    BoardPtr b = bankfix::board(bankfix::cart(r.mapper, 0));
    LoadContextScope scope(context_of(*b));
    bankfix::write(*b, {{0x8000, 5}, {0x8001, 0x33}, {0x8000, 2}});
    const Bytes before = b->save_state();
    const std::size_t o = banked_size(*b);
    EXPECT_EQ(Bytes(before.begin() + o, before.begin() + o + r.kind.size()), r.kind);
    const std::size_t rest = o + r.kind.size();
    EXPECT_EQ(before[rest], 0);      // unbanked
    EXPECT_EQ(before[rest + 1], 2);  // bank_select
    EXPECT_EQ(before[rest + 9 + 5], 0x33);
    Bytes bad = before;
    bad[o] = 4;
    Status s = b->load_state(bad);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "invalid value: integer `4`, expected variant index 0 <= i < 4");
    bad = before;
    bad[rest + 1] = 8;
    EXPECT_FALSE(b->load_state(bad));
    EXPECT_EQ(b->save_state(), before);
  }
}

TEST(NamcoState, Namco163DamageIsRefused) {
  BoardPtr b = bankfix::board(bankfix::cart(19, 0));
  LoadContextScope scope(context_of(*b));
  voice(*b);
  bankfix::clock(*b, 1000);
  const Bytes before = b->save_state();
  const std::size_t o = banked_size(*b);
  // Offsets after the Banked: chip_ram 0, chip_address 128, protect 129,
  // counter 130, irq_enabled 132, nametables 133, nametable_offsets 137,
  // expansion_audio 169, gain 170, sound_enabled 178, update 179,
  // channel 183, irq 191, expansion 192.
  EXPECT_EQ(before.size(), o + 200);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Damage {
    std::size_t at;
    std::uint8_t byte;
  };
  for (const Damage& d : {Damage{183, 8}, Damage{179, 0}, Damage{179, 16}, Damage{137 + 7, 0x01}, Damage{191, 2}}) {
    Bytes bad = before;
    bad[o + d.at] = d.byte;
    if (d.at == 179) std::memset(&bad[o + 180], 0, 3);
    EXPECT_FALSE(b->load_state(bad)) << d.at;
  }
  Bytes bad = before;
  std::memcpy(&bad[o + 192], &nan, 8);
  EXPECT_FALSE(b->load_state(bad));
  EXPECT_EQ(b->save_state(), before);
}
