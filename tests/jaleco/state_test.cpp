// The state records of the Jaleco boards: the common record checks, and
// damaged records refused with the board unchanged.

#include <gtest/gtest.h>

#include <functional>

#include "board_kit.hpp"
#include "cartridge/jaleco.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

namespace {

// Images of 512 KiB of PRG and 256 KiB of CHR.
BoardPtr board(std::uint16_t mapper, std::uint8_t sub = 0) { return kit::make(mapper, sub, 512, 256); }

}  // namespace

TEST(JalecoState, EveryBoardType) {
  const kit::Kind kinds[] = {
      {"ss88006", [] { return board(18); }, 3 + 8 + 16 + 4 + 4 + 1 + 1},
      {"jf17", [] { return board(72); }, 2},
      {"jf17 fixed first", [] { return board(92); }, 2},
      {"jaleco78", [] { return board(78); }, 1},
      {"jaleco78 hv", [] { return board(78, 3); }, 1},
      {"jaleco86", [] { return board(86); }, 0},
      {"jaleco140", [] { return board(140); }, 0},
  };
  const kit::Mix mix{.ppu_writes = 5, .clock_runs = 15, .write_at = {{0x6000, 0xFFFF}}};
  for (const kit::Kind& k : kinds) kit::check_record(k, mix);
}

TEST(JalecoState, DamagedRecordsAreRefused) {
  kit::check_edits(
      {
          {"ss88006 counting flag 2", 18, [](Bytes& r, std::size_t) { r[r.size() - 2] = 2; },
           "invalid u8 while decoding bool, expected 0 or 1, found 2"},
          {"ss88006 counter width of 17 bits", 18, [](Bytes& r, std::size_t) { r[r.size() - 4] = 1; },
           "a state with an SS88006 counter width of none of 4, 8, 12 or 16 bits"},
      },
      [](std::uint16_t m) { return board(m); }, {{0x7EF0, 0x80}, {0x7EF1, 0x80}, {0x8002, 0x10}});
}
