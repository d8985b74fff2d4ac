// The state records of the Namco boards: sizes, the Namco108Kind bytes,
// round trips, a restored board continuing exactly like the original
// (sound included), cut and damaged records refused with the board
// unchanged.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "board_kit.hpp"
#include "cartridge/namco.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

namespace {

BoardPtr make(std::uint16_t mapper, std::uint8_t sub = 0) { return kit::make(mapper, sub, 256, 256); }

// Sound on eight channels with non-zero frequencies and volumes, so the
// traffic hears them.
void voice(Board& b) {
  kit::write(b, {{0xF800, 0xC0}});
  for (int i = 0; i < 64; ++i) kit::write(b, {{0x4800, static_cast<std::uint8_t>(i * 37 + 11)}});
  kit::write(b, {{0xF800, 0xFF}, {0x4800, 0x7F}});
}

// Small values keep the counters' latches near their top.
const kit::Mix kMix{.ppu_writes = 5, .clock_runs = 15, .favoured = kit::values(0xF0, 0xFF)};

}  // namespace

TEST(NamcoState, EveryBoardType) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub;
    std::uint64_t extra;  // record bytes after the Banked
  };
  const Row rows[] = {
      {"163", 19, 0, 200}, {"163 silent", 19, 1, 200}, {"76", 76, 0, 21},   {"88", 88, 0, 22},
      {"95", 95, 0, 21},   {"154", 154, 0, 22},        {"206", 206, 0, 21}, {"206 unbanked", 206, 1, 21},
      {"210", 210, 0, 1},  {"210 mirroring", 210, 2, 1},
  };
  for (const Row& r : rows) kit::check_record({r.name, [r] { return make(r.mapper, r.sub); }, r.extra}, kMix);
  kit::check_record({"163 sounding",
                     [] {
                       BoardPtr b = make(19);
                       voice(*b);
                       return b;
                     },
                     200},
                    kMix);
}

TEST(NamcoState, Namco108KindBytesAndDamage) {
  struct Row {
    std::uint16_t mapper;
    Bytes kind;
  };
  for (const Row& r : {Row{206, {0, 0, 0, 0}}, Row{76, {1, 0, 0, 0}}, Row{88, {2, 0, 0, 0, 0}},
                       Row{154, {2, 0, 0, 0, 1}}, Row{95, {3, 0, 0, 0}}}) {
    SCOPED_TRACE(r.mapper);
    BoardPtr b = make(r.mapper);
    LoadContextScope scope(kit::context_of(*b));
    kit::write(*b, {{0x8000, 5}, {0x8001, 0x33}, {0x8000, 2}});
    const Bytes before = b->save_state();
    const std::size_t o = kit::banked_size(*b);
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
  BoardPtr b = make(19);
  LoadContextScope scope(kit::context_of(*b));
  voice(*b);
  kit::clock(*b, 1000);
  const Bytes before = b->save_state();
  const std::size_t o = kit::banked_size(*b);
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
