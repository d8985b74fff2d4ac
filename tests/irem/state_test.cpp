// The state records of the Irem boards: the common record checks, and
// damaged records refused with the board unchanged.

#include <gtest/gtest.h>

#include <functional>

#include "board_kit.hpp"
#include "cartridge/irem.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

namespace {

// Images of 512 KiB of PRG and 256 KiB of CHR.
BoardPtr board(std::uint16_t mapper, std::uint8_t sub = 0) { return kit::make(mapper, sub, 512, 256); }

}  // namespace

TEST(IremState, EveryBoardType) {
  const kit::Kind kinds[] = {
      {"g101", [] { return board(32); }, 4},
      {"g101 major league", [] { return board(32, 1); }, 4},
      {"h3001", [] { return board(65); }, 8},
      // The CHR ROM copy (256 KiB) and the 8 KiB of RAM are written in full.
      {"lrog017", [] { return board(77); }, 8 + 256 * 1024 + 8 + 8192 + 8},
      {"irem97", [] { return board(97); }, 0},
  };
  const kit::Mix mix{.ppu_writes = 5, .clock_runs = 15, .write_at = {{0x6000, 0xFFFF}}};
  for (const kit::Kind& k : kinds) kit::check_record(k, mix);
}

TEST(IremState, DamagedRecordsAreRefused) {
  kit::check_edits(
      {
          {"lrog017 window past the rom", 77,
           [](Bytes& r, std::size_t) { r[r.size() - 2] = 0x10; }, "a state with a CHR window outside CHR ROM"},
          {"lrog017 ram of 8191 bytes", 77,
           [](Bytes& r, std::size_t) {
             // ram count (8 bytes), then 8192 bytes, then rom_offset.
             const std::size_t count = r.size() - 8 - 8192 - 8;
             r[count] = 0xFF, r[count + 1] = 0x1F;
             r.erase(r.end() - 9);
           },
           "a state with board RAM that is not 8 KiB"},
      },
      [](std::uint16_t m) { return board(m); }, {{0x7EF0, 0x80}, {0x7EF1, 0x80}, {0x8002, 0x10}});
}
