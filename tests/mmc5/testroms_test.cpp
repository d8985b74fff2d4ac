// The MMC5 on the whole machine: the two public MMC5 programs, which show
// their results on screen.
//
// The ExRAM program copies the code that places its colour bars into ExRAM
// (mode 2, plain RAM) and runs it from there every vertical blank: its text
// page must stay drawn and the bars must move from frame to frame. The CHR
// bank program draws its register page through the MMC5's CHR banking; it
// must show a steady, non-blank picture whose text comes from the CHR
// banks it selects, and its controls must change the page.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "peripherals/pads.hpp"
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

namespace {

// Holds the buttons on pad 1 for a few frames, lets go, and returns the
// picture once the program has redrawn.
std::vector<std::uint16_t> press(testroms::MachinePtr& m, std::uint8_t buttons) {
  auto* pad = dynamic_cast<StandardPad*>(m->ports.pads[0].get());
  if (!pad) return {};
  pad->pad.buttons = buttons;
  m->run_frames(6);
  pad->pad.buttons = 0;
  m->run_frames(30);
  const auto p = m->picture();
  return {p.begin(), p.end()};
}

// Select toggles the ExRAM use, Up the fill nametable, A the sprite pattern
// table: each press changes the page, a second Select or Up restores it,
// and the fill shows one tile repeated over the screen's top 100 lines.
TEST(Mmc5Roms, ChrBankPageControls) {
  LOAD_TEST_ROM_OR_SKIP(rom, "mmc5test_v2/mmc5test.nes");
  BUILD_TEST_MACHINE_OR_SKIP(m, rom, ConsoleModel::famicom());
  m->run_frames(60);
  const auto p = m->picture();
  const std::vector<std::uint16_t> page(p.begin(), p.end());
  constexpr std::uint8_t kA = 0x01, kSelect = 0x04, kUp = 0x10;
  EXPECT_NE(press(m, kSelect), page);
  EXPECT_EQ(press(m, kSelect), page);
  const auto fill = press(m, kUp);
  ASSERT_EQ(fill.size(), 256u * 240);
  EXPECT_NE(fill, page);
  bool tiled = true;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 256; ++x) tiled = tiled && fill[y * 256 + x] == fill[(y % 8) * 256 + x % 8];
  EXPECT_TRUE(tiled);
  EXPECT_EQ(press(m, kUp), page);
  EXPECT_NE(press(m, kA), page);
}

}  // namespace
