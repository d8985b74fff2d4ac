// The MMC1 test ROM on the whole machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cartridge/mmc1.hpp"
#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

// The SNROM test program draws its title and a dotted field over CHR-RAM;
// its font puts character c at tile c - $21. The picture must come up and
// hold still from frame to frame.
TEST(Mmc1TestRom, A12ProgramShowsItsScreen) {
  LOAD_TEST_ROM_OR_SKIP(rom, "MMC1_A12/mmc1_a12.nes");
  BUILD_TEST_MACHINE_OR_SKIP(m, rom, ConsoleModel::famicom());
  const auto& board = dynamic_cast<const Mmc1&>(m->board());
  EXPECT_TRUE(board.snrom);
  m->run_frames(120);
  auto line = [&](int row) {
    std::string s;
    for (int c = 0; c < 32; ++c) {
      const std::uint8_t tile = m->ppu.ciram[static_cast<std::size_t>(row * 32 + c)];
      s.push_back(tile == 0x1F ? ' ' : static_cast<char>(tile + 0x21));
    }
    return s;
  };
  EXPECT_EQ(line(13), "   MMC1 WRAM DISABLE SCANLINE   ");
  EXPECT_EQ(line(14), "         COUNTER TEST           ");
  EXPECT_EQ(line(16), " USE U\\D L\\R TO ADJUST DELAY=16 ");
  for (int row : {0, 5, 12, 17, 29}) EXPECT_EQ(line(row), std::string(32, '0')) << row;
  const std::vector<std::uint16_t> frame(m->picture().begin(), m->picture().end());
  // The field is dotted: rows of the backdrop with a dot pattern between.
  std::size_t distinct_rows = 0;
  for (int y = 1; y < 240; ++y)
    if (!std::equal(frame.begin() + y * 256, frame.begin() + y * 256 + 256, frame.begin() + (y - 1) * 256)) ++distinct_rows;
  EXPECT_GT(distinct_rows, 20u);
  m->run_frames(1);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), m->picture().begin()));
}
