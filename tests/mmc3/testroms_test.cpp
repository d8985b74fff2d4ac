// The MMC3 test ROMs on the whole machine, with the submapper of the IRQ
// flavour each expects.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

namespace {

// The image with a NES 2.0 header saying the same, plus a submapper and
// 8 KiB of PRG-RAM.
Bytes as_nes2(Bytes image, std::uint8_t submapper) {
  image[7] = static_cast<std::uint8_t>((image[7] & 0xF0) | 0x08);
  image[8] = static_cast<std::uint8_t>(submapper << 4);
  image[9] = 0;
  image[10] = 7;
  image[11] = 0;
  for (int i = 12; i < 16; ++i) image[i] = 0;
  return image;
}

}  // namespace

TEST(Mmc3TestRoms, PassWithTheirSubmapper) {
  struct Row {
    const char* name;
    std::optional<std::uint8_t> submapper;  // absent: the file as it is
  };
  const Row rows[] = {{"1-clocking", {}}, {"2-details", {}},       {"3-A12_clocking", {}},
                      {"4-scanline_timing", {}}, {"5-MMC3", {}}, {"6-MMC3_alt", 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LOAD_TEST_ROM_OR_SKIP(rom, std::string("mmc3_test_2/rom_singles/") + row.name + ".nes");
    if (row.submapper) rom = as_nes2(rom, *row.submapper);
    BUILD_TEST_MACHINE_OR_SKIP(m, rom, ConsoleModel::famicom());
    const auto result = testroms::run_blargg(*m, 1200);
    EXPECT_TRUE(result.passed()) << result.describe();
    EXPECT_NE(result.text.find("Passed"), std::string::npos) << result.text;
  }
  // The two IRQ flavours differ where the alternate test looks.
  LOAD_TEST_ROM_OR_SKIP(alt, "mmc3_test_2/rom_singles/6-MMC3_alt.nes");
  BUILD_TEST_MACHINE_OR_SKIP(m, alt, ConsoleModel::famicom());
  EXPECT_FALSE(testroms::run_blargg(*m, 1200).passed());
}
