/*
 * Checks that loading a palette file yields 512 colours, whether the file holds 64 or 512, and
 * that other input is refused or replaced by the grey palette. The fixture writes files from a
 * byte formula, and a helper recomputes the same formula to predict each colour, so the two must
 * change together.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "video/palette.hpp"

using namespace tessaron;

namespace {

class PaletteFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running in parallel out of each other's directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("korvane_pal_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name, std::size_t length) {
    const auto path = dir_ / name;
    // The stream is flushed and closed when it goes out of scope, so the caller gets the path of a
    // complete file.
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < length; ++i) out.put(static_cast<char>((i * 7 + i / 3) & 0xFF));
    return path.string();
  }
  std::filesystem::path dir_;
};

// Triple 1 covers bytes 3 to 5, giving {22, 29, 36}.
Rgb colour_at(std::size_t triple) {
  const auto b = [](std::size_t i) { return static_cast<std::uint8_t>((i * 7 + i / 3) & 0xFF); };
  return {b(triple * 3), b(triple * 3 + 1), b(triple * 3 + 2)};
}

TEST_F(PaletteFiles, SixtyFourColoursRepeatForEveryEmphasis) {
  for (bool swap : {false, true}) {
    auto p = load_palette(file("small.pal", 192), swap);
    ASSERT_TRUE(p.ok()) << p.error();
    // Entries 64 and 448 both expect triple 0; with eight equal sets the swap changes nothing.
    for (unsigned i = 0; i < 512; ++i) EXPECT_EQ((*p)[static_cast<std::uint16_t>(i)], colour_at(i & 63));
  }
}

TEST_F(PaletteFiles, FullFileAndTheRedGreenSwap) {
  const std::string path = file("full.pal", 1536);
  auto plain = load_palette(path, false);
  auto swapped = load_palette(path, true);
  ASSERT_TRUE(plain.ok() && swapped.ok());
  for (unsigned i = 0; i < 512; ++i) EXPECT_EQ((*plain)[static_cast<std::uint16_t>(i)], colour_at(i));
  for (unsigned c = 0; c < 64; ++c) {
    // Swapping bits 0 and 1 of the set number leaves these four in place, while 1 trades with 2
    // and 5 with 6.
    for (unsigned set : {0u, 3u, 4u, 7u}) EXPECT_EQ(swapped->entries[set * 64 + c], colour_at(set * 64 + c));
    EXPECT_EQ(swapped->entries[64 + c], colour_at(128 + c));
    EXPECT_EQ(swapped->entries[128 + c], colour_at(64 + c));
    EXPECT_EQ(swapped->entries[5 * 64 + c], colour_at(6 * 64 + c));
  }
}

TEST_F(PaletteFiles, OtherLengthsAndUnreadablePathsAreRefused) {
  // Mostly one byte either side of 192 (64 * 3) and 1536 (512 * 3).
  for (std::size_t length : {0u, 191u, 193u, 1535u, 1537u, 5000u}) {
    const std::string path = file("odd.pal", length);
    auto p = load_palette(path, false);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error(), path + ": " + std::to_string(length) + " bytes, not a 64- or 512-colour .pal file");
  }
  const std::string missing = (dir_ / "missing.pal").string();
  auto m = load_palette(missing, false);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), missing + ": No such file or directory");
  EXPECT_FALSE(load_palette(dir_.string(), false).ok());
  const std::string fifo = (dir_ / "fifo.pal").string();
  // With no writer, an ordinary blocking open of this pipe for reading would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(load_palette(fifo, false).ok());  // refused, not waited on
  // This device never reaches end of file, so reading to the end would not finish.
  EXPECT_FALSE(load_palette("/dev/zero", false).ok());
  EXPECT_EQ(load_palette_or_grey(missing, false), Palette::grey());
  EXPECT_EQ(load_palette_or_grey(fifo, true), Palette::grey());
}

TEST(Palette, GreyFallback) {
  const Palette g = Palette::grey();
  const std::uint8_t levels[4] = {0x66, 0xAD, 0xFF, 0xFF};
  for (unsigned i = 0; i < 512; ++i) {
    // Index 0x1C is column 12 of row 1, so 0xAD; 0x1D is black. Bits 6 to 8 have no effect.
    const std::uint8_t l = (i & 0xF) > 12 ? 0 : levels[(i >> 4) & 3];
    EXPECT_EQ(g.entries[i], (Rgb{l, l, l}));
  }
  EXPECT_EQ(g.xrgb(0x20), 0xFFFFFFu & 0xFFFFFF);
  EXPECT_EQ(g.xrgb(0x0D), 0u);
}

}  // namespace
