// The mapper test ROMs run on the whole machine.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/machine.hpp"
#include "cartridge/connector.hpp"
#include "cartridge/mmc1.hpp"
#include "testroms.hpp"

using namespace tessaron;

namespace {

std::unique_ptr<Machine> machine_for(const Bytes& image) {
  auto loaded = load_cartridge(image, 12, std::nullopt, false);
  EXPECT_TRUE(loaded.ok()) << loaded.error();
  if (!loaded.ok()) return nullptr;
  const ConsoleModel model = console_model_for(loaded->cartridge.info);
  return std::make_unique<Machine>(model, std::move(loaded->board));
}

int ram_byte(Machine& m, std::uint16_t addr) {
  auto v = m.board().cpu_read(addr, m.t);
  return v ? (*v & 0xFF) : -1;
}

// Runs a ROM that reports through $6000-$6003 until its status is final;
// gives the result code and the text at $6004.
std::pair<int, std::string> run_status_rom(Machine& m, int frames) {
  auto valid = [&] { return ram_byte(m, 0x6001) == 0xDE && ram_byte(m, 0x6002) == 0xB0 && ram_byte(m, 0x6003) == 0x61; };
  for (int f = 0; f < frames; ++f) {
    m.run_frames(1);
    if (valid() && ram_byte(m, 0x6000) < 0x80) break;
  }
  std::string text;
  for (std::uint16_t a = 0x6004; a < 0x7000; ++a) {
    int c = ram_byte(m, a);
    if (c <= 0) break;
    text.push_back(static_cast<char>(c));
  }
  return {valid() ? ram_byte(m, 0x6000) : -1, text};
}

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
    auto m = machine_for(rom);
    ASSERT_TRUE(m);
    auto [code, text] = run_status_rom(*m, 1200);
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("Passed"), std::string::npos) << text;
  }
  // The two IRQ flavours differ where the alternate test looks.
  LOAD_TEST_ROM_OR_SKIP(alt, "mmc3_test_2/rom_singles/6-MMC3_alt.nes");
  auto m = machine_for(alt);
  ASSERT_TRUE(m);
  EXPECT_NE(run_status_rom(*m, 1200).first, 0);
}

// The SNROM test program draws its title and a dotted field over CHR-RAM;
// its font puts character c at tile c - $21. The picture must come up and
// hold still from frame to frame.
TEST(Mmc1TestRom, A12ProgramShowsItsScreen) {
  LOAD_TEST_ROM_OR_SKIP(rom, "MMC1_A12/mmc1_a12.nes");
  auto m = machine_for(rom);
  ASSERT_TRUE(m);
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
