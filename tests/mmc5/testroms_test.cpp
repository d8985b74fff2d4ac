// The MMC5 on the whole machine: the two public MMC5 programs, which show
// their results on screen.
//
// The ExRAM program copies the code that places its colour bars into ExRAM
// (mode 2, plain RAM) and runs it from there every vertical blank: its text
// page must stay drawn and the bars must move from frame to frame. The CHR
// bank program draws its register page through the MMC5's CHR banking; it
// must show a steady, non-blank picture whose text comes from the CHR
// banks it selects.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

namespace {

TEST(Mmc5Roms, ExramRunsCodeFromExram) {
  LOAD_TEST_ROM_OR_SKIP(rom, "exram/mmc5exram.nes");
  BUILD_TEST_MACHINE_OR_SKIP(m, rom, ConsoleModel::famicom());
  m->run_frames(60);
  const std::string text = testroms::screen_text(*m);
  EXPECT_NE(text.find("MMC5 Executable ExRAM Test"), std::string::npos) << text;
  EXPECT_NE(text.find("'copper bars' test program"), std::string::npos) << text;
  std::set<std::vector<std::uint16_t>> pictures;
  for (int i = 0; i < 6; ++i) {
    m->run_frames(7);
    const auto p = m->picture();
    pictures.emplace(p.begin(), p.end());
  }
  EXPECT_GE(pictures.size(), 5u) << "the bars do not move";
  EXPECT_EQ(testroms::screen_text(*m), text);
}

TEST(Mmc5Roms, ChrBankPageIsDrawn) {
  LOAD_TEST_ROM_OR_SKIP(rom, "mmc5test_v2/mmc5test.nes");
  BUILD_TEST_MACHINE_OR_SKIP(m, rom, ConsoleModel::famicom());
  m->run_frames(60);
  const auto first = m->picture();
  const std::vector<std::uint16_t> before(first.begin(), first.end());
  std::set<std::uint16_t> colours(before.begin(), before.end());
  EXPECT_GE(colours.size(), 4u);
  m->run_frames(120);
  const auto later = m->picture();
  EXPECT_EQ(std::vector<std::uint16_t>(later.begin(), later.end()), before);
}

}  // namespace
