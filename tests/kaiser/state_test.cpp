// The state records of the Kaiser boards: sizes, round trips, restored
// boards continuing like the originals, cut and damaged records refused
// with the board unchanged.

#include <gtest/gtest.h>

#include <cstring>

#include "board_kit.hpp"
#include "cartridge/kaiser.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using namespace kit;

TEST(KaiserState, EveryBoardType) {
  // The number is the count of bytes a board adds after the common banked part. Board RAM takes an
  // 8-byte length and then its 8192 bytes, so mapper 103 has two such blocks, a mode byte and an
  // 8-byte bank. A board with 0 adds nothing of its own.
  const kit::Kind kinds[] = {
      {"40", [] { return make(40); }, 15},
      {"40 multicart", [] { return make(40, 1); }, 15},
      {"42", [] { return make(42); }, 13},
      {"42 green beret", [] { return make(42, 2); }, 13},
      {"43", [] { return make(43); }, 6},
      {"50", [] { return make(50); }, 4},
      {"56", [] { return make(56); }, 20 + 64},
      {"142", [] { return make(142); }, 20},
      {"106", [] { return make(106); }, 4},
      {"303", [] { return make(303); }, 15},
      {"526", [] { return make(526); }, 3},
      {"103", [] { return make(103); }, 2 * (8 + 8192) + 1 + 8},
      {"120", [] { return make(120); }, 8},
      {"125", [] { return make(125); }, 8 + 8192 + 8},
      {"302", [] { return make(302); }, 8},
      {"304", [] { return make(304); }, 8},
      {"305", [] { return make(305); }, 32},
      {"306", [] { return make(306); }, 8},
      {"307", [] { return make(307); }, 8 + 8192 + 1 + 4},
      {"309", [] { return make(309); }, 0},
      {"312", [] { return make(312); }, 0},
      {"326", [] { return make(326); }, 4},
      {"346", [] { return make(346); }, 0},
      {"521", [] { return make(521); }, 8},
      {"522", [] { return make(522); }, 8 + 8192 + 1 + 8},
      {"525", [] { return make(525); }, 0},
  };
  for (const auto& k : kinds) kit::check_record(k);
}

TEST(KaiserState, RecordBytes) {
  // Ks7032 mapper 56: the optional register record is present and holds
  // its power-on banks; mapper 142 writes the absent tag.
  BoardPtr m56 = make(56);
  LoadContextScope scope(context_of(*m56));
  Bytes s = m56->save_state();
  ASSERT_EQ(s.size(), banked_size(*m56) + 84);
  // Mappers 56 and 142 share the first 20 bytes, and the tag is the last of them, at offset 19.
  // Only a tag of 1 is followed by the 64 bytes of registers.
  const std::size_t tag = banked_size(*m56) + 19;
  EXPECT_EQ(s[tag], 1);
  std::uint64_t low3 = 0;
  // Skips the tag and three 8-byte entries to reach the fourth. The bytes are copied because the
  // offset need not be aligned for a 64-bit read.
  std::memcpy(&low3, &s[tag + 1 + 24], 8);
  EXPECT_EQ(low3, 15u);
  BoardPtr m142 = make(142);
  // With the absent tag nothing follows, so the tag is the last byte of the whole record.
  EXPECT_EQ(m142->save_state().back(), 0);
  // Board521 stores its signed offset: -8 KiB for an 8 KiB PRG.
  BoardPtr b521 = make(521, 0, 8);
  Bytes r = b521->save_state();
  std::int64_t last = 0;
  // The offset is the board's only field, so it fills the last 8 bytes. The fixed part is 16 KiB,
  // and 8192 - 16384 gives -8192.
  std::memcpy(&last, &r[r.size() - 8], 8);
  EXPECT_EQ(last, -8192);
}

TEST(KaiserState, DamagedValuesAreRefused) {
  // A row holds the mapper, an offset into the board's own bytes, the bytes put there and the
  // error expected. Numbers are stored low byte first, and several sit just past a limit: $1001 is
  // 4097 against 4096, $40000 is the end of a 256 KiB PRG, and $20 is bank 32 where 31 is the
  // last. $DF followed by $FF bytes is -33; a negative bank as such is no error, since board 522
  // holds -1 on 8 KiB.
  kit::check_patches(
      {
          {"142 counter", 142, 13, {0x01, 0x00, 0x01, 0x00}, "a state with a KS-7032 counter beyond 16 bits"},
          {"142 reload", 142, 9, {0x00, 0x00, 0x02, 0x00}, "a state with a KS-7032 counter beyond 16 bits"},
          {"43 counter", 43, 0, {0x01, 0x10, 0x00, 0x00}, "a state with a mapper-43 counter beyond 4096"},
          {"103 high RAM length", 103, 8 + 8192, {0xFF, 0x1F}, "a state with board RAM of 8191 bytes"},
          {"125 RAM length", 125, 0, {0x00, 0x10}, "a state with board RAM of 4096 bytes"},
          {"307 selection", 307, 8 + 8192, {0xC8}, "a state with register selection 200"},
          {"522 selection", 522, 8 + 8192, {8}, "a state with register selection 8"},
          {"142 selection", 142, 0, {9}, "a state with register selection 9"},
          {"307 page", 307, 8 + 8192 + 1 + 2, {2}, "a state with nametable page 2"},
          {"326 page", 326, 3, {7}, "a state with nametable page 7"},
          {"521 offset", 521, 0, {0x00, 0x00, 0x04, 0x00}, "a state with a fixed PRG bank outside PRG memory"},
          {"522 bank", 522, 8 + 8192 + 1, {0x20, 0x00}, "a state with a PRG bank at $6000 outside PRG memory"},
          {"522 negative bank", 522, 8 + 8192 + 1, {0xDF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
           "a state with a PRG bank at $6000 outside PRG memory"},
      },
      [](std::uint16_t m) { return make(m); });
}

TEST(KaiserState, ResetChangesNothing) {
  // Runs over the factory's own list, so a mapper added there is covered without a change here.
  for (std::uint16_t m : kaiser::kMappers) {
    SCOPED_TRACE(m);
    BoardPtr b = make(m);
    kit::expect_reset_changes_nothing(*b);
  }
}
