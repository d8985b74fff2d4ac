/*
 * Loads .pal files and checks the 512 colours that come out, indexed by a six-bit colour with
 * three emphasis bits above it. The first tests write files of a computable byte pattern into a
 * temporary directory, and colour_at works out the same pattern, so expected colours need no
 * stored data. They also cover refused files and the grey palette used in their place. The
 * parameterised tests then load the palette file named by each console timing, with that timing's
 * swap setting, and check hues, emphasis and the light guns' fit.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "board/console_model.hpp"
#include "peripherals/light_guns.hpp"
#include "video/palette.hpp"

using namespace tessaron;

namespace {

// The directory name holds the process id and the test name, so tests running in parallel do not
// overwrite each other's files.
class PaletteFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("korvane_pal_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Opening the stream truncates an existing file, so a name can be reused with a new length. The
  // stream closes on return, which puts the bytes on disk before the caller loads them.
  std::string file(const std::string& name, std::size_t length) {
    const auto path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < length; ++i) out.put(static_cast<char>((i * 7 + i / 3) & 0xFF));
    return path.string();
  }
  std::filesystem::path dir_;
};

// The formula must stay the same as in PaletteFiles::file. Colour 1 starts at byte 3 and is 22,
// 29, 36.
Rgb colour_at(std::size_t triple) {
  const auto b = [](std::size_t i) { return static_cast<std::uint8_t>((i * 7 + i / 3) & 0xFF); };
  return {b(triple * 3), b(triple * 3 + 1), b(triple * 3 + 2)};
}

TEST_F(PaletteFiles, SixtyFourColoursRepeatForEveryEmphasis) {
  // 192 bytes are 64 triples. As the eight emphasis sets are then equal, exchanging two of them
  // changes nothing.
  for (bool swap : {false, true}) {
    auto p = load_palette(file("small.pal", 192), swap);
    ASSERT_TRUE(p.ok()) << p.error();
    for (unsigned i = 0; i < 512; ++i) EXPECT_EQ((*p)[static_cast<std::uint16_t>(i)], colour_at(i & 63));
  }
}

TEST_F(PaletteFiles, FullFileAndTheRedGreenSwap) {
  const std::string path = file("full.pal", 1536);
  auto plain = load_palette(path, false);
  auto swapped = load_palette(path, true);
  ASSERT_TRUE(plain.ok() && swapped.ok());
  for (unsigned i = 0; i < 512; ++i) EXPECT_EQ((*plain)[static_cast<std::uint16_t>(i)], colour_at(i));
  // A set number is the three emphasis bits, and the swap exchanges its two lowest. Sets 0, 3, 4
  // and 7 have those bits equal and stay put; 1 trades places with 2, and 5 with 6.
  for (unsigned c = 0; c < 64; ++c) {
    for (unsigned set : {0u, 3u, 4u, 7u}) EXPECT_EQ(swapped->entries[set * 64 + c], colour_at(set * 64 + c));
    EXPECT_EQ(swapped->entries[64 + c], colour_at(128 + c));
    EXPECT_EQ(swapped->entries[128 + c], colour_at(64 + c));
    EXPECT_EQ(swapped->entries[5 * 64 + c], colour_at(6 * 64 + c));
  }
}

TEST_F(PaletteFiles, OtherLengthsAndUnreadablePathsAreRefused) {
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
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end, so
  // a loader that simply read until end of file would hang on either.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(load_palette(fifo, false).ok());  // refused, not waited on
  EXPECT_FALSE(load_palette("/dev/zero", false).ok());
  EXPECT_EQ(load_palette_or_grey(missing, false), Palette::grey());
  EXPECT_EQ(load_palette_or_grey(fifo, true), Palette::grey());
}

TEST(Palette, GreyFallback) {
  const Palette g = Palette::grey();
  const std::uint8_t levels[4] = {0x66, 0xAD, 0xFF, 0xFF};
  for (unsigned i = 0; i < 512; ++i) {
    // The row, bits 4 and 5, picks the level, and columns 13 to 15 are black: 0x1C gives 0xAD and
    // 0x1D gives 0. Emphasis bits have no effect.
    const std::uint8_t l = (i & 0xF) > 12 ? 0 : levels[(i >> 4) & 3];
    EXPECT_EQ(g.entries[i], (Rgb{l, l, l}));
  }
  EXPECT_EQ(g.xrgb(0x20), 0xFFFFFFu & 0xFFFFFF);
  EXPECT_EQ(g.xrgb(0x0D), 0u);
}

// The palettes built with the core, loaded as the console models load them.
struct Shipped {
  const ConsoleTiming& timing;
  unsigned emphasised[3];  // the primary (0 red, 1 green, 2 blue) that bits 6, 7 and 8 of a value keep
  // GoogleTest finds this by argument lookup and prints the model's name for the parameter instead
  // of its raw bytes.
  friend void PrintTo(const Shipped& s, std::ostream* os) { *os << s.timing.name; }
};

class ShippedPalettes : public ::testing::TestWithParam<Shipped> {
 protected:
  Palette load() const {
    const std::string path = (std::filesystem::path(KORVANE_PALETTE_DIR) / GetParam().timing.palette_file).string();
    auto p = load_palette(path, GetParam().timing.swap_red_green_emphasis);
    // ASSERT_TRUE returns without a value and so cannot be used here. A failed load is recorded,
    // and grey is returned so that the caller still gets a usable palette.
    EXPECT_TRUE(p.ok()) << p.error();
    return p.ok() ? *p : Palette::grey();
  }
};

std::array<int, 3> primaries(const Rgb& c) { return {c.r, c.g, c.b}; }

TEST_P(ShippedPalettes, ColoursAreTheTelevisionsColours) {
  const Palette p = load();
  const auto [r21, g21, b21] = primaries(p[0x21]);
  EXPECT_TRUE(b21 >= 200 && b21 > g21 && g21 > r21 && r21 >= 50) << "$21 is a light blue";
  const auto [r16, g16, b16] = primaries(p[0x16]);
  EXPECT_TRUE(r16 >= 150 && 2 * g16 < r16 && 2 * b16 < r16) << "$16 is a red";
  const auto [r2a, g2a, b2a] = primaries(p[0x2A]);
  EXPECT_TRUE(g2a >= 150 && 2 * r2a < g2a && 2 * b2a < g2a) << "$2A is a green";
  EXPECT_EQ(p[0x0F], (Rgb{0, 0, 0}));
  for (int v : primaries(p[0x30])) EXPECT_GE(v, 230) << "$30 is near white";
  for (std::uint16_t c : {0x00, 0x10, 0x20}) {
    const Rgb grey = p[c];
    EXPECT_TRUE(grey.r == grey.g && grey.g == grey.b) << c;
  }
}

TEST_P(ShippedPalettes, EachEmphasisBitDarkensTheOtherTwoPrimaries) {
  const Palette p = load();
  for (unsigned bit = 0; bit < 3; ++bit) {
    const unsigned kept = GetParam().emphasised[bit];
    for (std::uint16_t c : {0x00, 0x10, 0x20, 0x16, 0x21, 0x2A}) {
      const auto plain = primaries(p[c]);
      // Bit 1 on colour $16 gives 0x16 | 0x80 = 0x96. On hues the other primaries may be near zero
      // already, so staying equal is accepted; on greys they must fall by at least 9 levels.
      const auto emphasised = primaries(p[static_cast<std::uint16_t>(c | (0x40 << bit))]);
      for (unsigned k = 0; k < 3; ++k) {
        if (k == kept) continue;
        EXPECT_LE(emphasised[k], plain[k]) << "bit " << bit + 6 << " colour " << c << " primary " << k;
        // On a grey the other two drop visibly.
        if ((c & 0x0F) == 0) {
          EXPECT_LT(emphasised[k] + 8, plain[k]) << "bit " << bit + 6 << " grey " << c;
        }
      }
    }
  }
}

// The light guns fit their brightness to the same file: a pixel of $20 stays
// visible longest, black never lights the gun.
TEST_P(ShippedPalettes, LightGunsCalibrateAgainstThem) {
  const std::vector<double> lines = fit_light_brightness(load());
  ASSERT_EQ(lines.size(), 512u);
  EXPECT_EQ(lines[0x0F], 0.0);
  EXPECT_GT(lines[0x00], 0.0);
  EXPECT_GT(lines[0x10], lines[0x00]);
  EXPECT_GT(lines[0x20], lines[0x10]);
}

// On the PAL picture processors bit 6 emphasises green and bit 7 red.
INSTANTIATE_TEST_SUITE_P(Models, ShippedPalettes,
                         ::testing::Values(Shipped{ConsoleTiming::ntsc(), {0, 1, 2}},
                                           Shipped{ConsoleTiming::pal(), {1, 0, 2}},
                                           Shipped{ConsoleTiming::dendy(), {1, 0, 2}}),
                         [](const auto& info) { return info.param.timing.name; });

}  // namespace
