// The state records of the unlicensed boards: sizes, round trips, restored
// boards continuing like the originals, cut and damaged records refused
// with the board unchanged.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/unlicensed.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using kit::as;
using kit::banked_size;
using kit::context_of;

namespace {

BoardPtr make(std::uint16_t mapper, std::uint8_t sub = 0, std::uint64_t prg_kib = 128, std::uint64_t chr_kib = 32) {
  return kit::make(mapper, sub, prg_kib, chr_kib);
}

}  // namespace

TEST(UnlicensedState, EveryBoardType) {
  const kit::Kind kinds[] = {
      {"11", [] { return make(11); }, 1},
      {"11 conflicts", [] { return make(11, 2); }, 1},
      {"38", [] { return make(38); }, 0},
      {"41", [] { return make(41); }, 3},
      {"46", [] { return make(46); }, 2},
      {"71", [] { return make(71); }, 4},
      {"71 one-screen", [] { return make(71, 1); }, 4},
      {"232", [] { return make(232); }, 4},
      {"232 aladdin", [] { return make(232, 1); }, 4},
      {"79", [] { return make(79); }, 1},
      {"113", [] { return make(113); }, 1},
      {"104", [] { return make(104); }, 2},
      {"144", [] { return make(144, 2); }, 1},
      {"167", [] { return make(167); }, 4},
      {"168", [] { return make(168, 0, 128, 0); }, 5},
      {"216", [] { return make(216); }, 0},
      {"228", [] { return make(228, 0, 1536, 32); }, 2},
      {"487", [] { return make(487); }, 3},
  };
  for (const auto& k : kinds) kit::check_record(k);
}

TEST(UnlicensedState, RecordBytes) {
  // Caltron41's outer register takes two bytes.
  BoardPtr c = make(41);
  LoadContextScope scope(context_of(*c));
  kit::write(*c, {{0x6005, 0}});
  Bytes s = c->save_state();
  EXPECT_EQ(Bytes(s.end() - 3, s.end()), (Bytes{0x05, 0x00, 0x00}));
  // Board144 built for submapper 2 stores its flag and restores it.
  BoardPtr a = make(144, 2);
  s = a->save_state();
  EXPECT_EQ(s.back(), 1);
  BoardPtr b = make(144);
  ASSERT_TRUE(b->load_state(s));
  EXPECT_TRUE(as<Board144>(b).bus_conflicts);
  // Racermate after the protection was lifted keeps the upper CHR-RAM
  // reachable after a load.
  BoardPtr r = make(168, 0, 128, 0);
  kit::write(*r, {{0xC000, 4}, {0xC000, 0}, {0x8000, 0x08}});
  r->ppu_write(0x1000, 0x5A, 0);
  BoardPtr r2 = make(168, 0, 128, 0);
  ASSERT_TRUE(r2->load_state(r->save_state()));
  EXPECT_FALSE(as<Racermate>(r2).chr_protected);
  EXPECT_EQ(kit::ppu(*r2, 0x1000), 0x5A);
}

TEST(UnlicensedState, DamagedFlagsAreRefused) {
  const char* flag = "invalid u8 while decoding bool, expected 0 or 1, found 2";
  kit::check_patches(
      {
          {"11 bus_conflicts", 11, 0, {2}, flag},
          {"79 mapper113", 79, 0, {2}, flag},
          {"232 quattro", 232, 0, {2}, flag},
          {"232 aladdin", 232, 1, {2}, flag},
          {"168 held", 168, 0, {2}, flag},
          {"168 protected", 168, 1, {2}, flag},
          {"168 irq", 168, 4, {2}, flag},
          {"228 open_bus", 228, 1, {2}, flag},
      },
      // Mapper 168 has CHR-RAM.
      [](std::uint16_t m) { return make(m, 0, 128, m == 168 ? 0 : 32); });
}
