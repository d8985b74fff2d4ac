// The state records of the Taito boards: the common record checks, and
// damaged records refused with the board unchanged.

#include <gtest/gtest.h>

#include <functional>

#include "board_kit.hpp"
#include "cartridge/taito.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

namespace {

// Images of 512 KiB of PRG and 256 KiB of CHR.
BoardPtr board(std::uint16_t mapper, std::uint8_t sub = 0) { return kit::make(mapper, sub, 512, 256); }

}  // namespace

TEST(TaitoState, EveryBoardType) {
  // The Mmc3 record after its Banked: 9 one-byte fields, 8 registers and
  // the 8-byte A12 time.
  constexpr std::uint64_t kMmc3 = 9 + 8 + 8;
  const kit::Kind kinds[] = {
      {"taito33", [] { return board(33); }, 0},
      {"tc0690", [] { return board(48); }, kMmc3 + 1},
      {"x1005", [] { return board(80); }, 1 + 8 + 128 + 1 + 2},
      {"x1005 nametables", [] { return board(207); }, 1 + 8 + 128 + 1 + 2},
      {"x1017", [] { return board(82); }, 1 + 8 + 5120 + 3 + 6 + 1 + 1 + 1 + 8 + 1},
      {"x1017 reversed", [] { return board(552); }, 1 + 8 + 5120 + 3 + 6 + 1 + 1 + 1 + 8 + 1},
  };
  // A third of the writes land on the $7E70-$7FFF registers and RAM, and
  // some write the codes that open the X1 chips' RAM.
  const kit::Mix mix{.ppu_writes = 5,
                     .clock_runs = 15,
                     .write_at = {{0x6000, 0xFFFF, 2}, {0x7E70, 0x7FFF, 1}},
                     .favoured = {0xA3, 0xCA, 0x69, 0x84},
                     .favoured_one_in = 5};
  for (const kit::Kind& k : kinds) kit::check_record(k, mix);
}

TEST(TaitoState, DamagedRecordsAreRefused) {
  kit::check_edits(
      {
          {"x1005 screen 2", 207, [](Bytes& r, std::size_t) { r[r.size() - 1] = 2; },
           "a state with a nametable page above 1"},
          {"x1005 ram of 127 bytes", 80,
           [](Bytes& r, std::size_t at) {
             r[at + 1] = 127;
             r.erase(r.begin() + static_cast<std::ptrdiff_t>(at + 9));
           },
           "a state with X1-005 RAM that is not 128 bytes"},
          {"x1017 ram of 5119 bytes", 82,
           [](Bytes& r, std::size_t at) {
             r[at + 1] = 0xFF, r[at + 2] = 0x13;
             r.erase(r.begin() + static_cast<std::ptrdiff_t>(at + 9));
           },
           "a state with X1-017 RAM that is not 5120 bytes"},
      },
      [](std::uint16_t m) { return board(m); }, {{0x7EF0, 0x80}, {0x7EF1, 0x80}, {0x8002, 0x10}});
}
