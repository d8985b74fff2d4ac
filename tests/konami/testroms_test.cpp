// The Konami boards on the whole machine: the mapper 22 CHR banking test
// ROM, and a VRC4 program counting the interrupts of its IRQ counter.
//
// The ROM draws a 4 x 16 block of tiles $40-$7F (columns 14-17, rows 7-22,
// laid out column by column) from the 1 KiB CHR window at $0400, whose 64
// tiles picture the number of the bank they come from. Every 8 frames it
// writes the next value R (0 to 255) to CHR register 1 as a low nibble at
// $B001 and a high nibble at $B003, and sets the colour emphasis bits to
// R AND 7. Mapper 22 halves the register, so bank R >> 1 must appear: 0, 0,
// 1, 1, ... 127, 127, each picture lasting 8 frames. The test renders each
// bank's tiles from the ROM's own CHR data with the ROM's palette ($0F,
// $01, $23, $30) and reads the bank and emphasis off every frame.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "build_kind.hpp"
#include "cartridge/banked.hpp"
#include "rom_harness.hpp"
#include "testroms.hpp"

using namespace tessaron;

namespace {

constexpr int kLeft = 14 * 8, kTop = 7 * 8, kWidth = 32, kHeight = 128;
constexpr std::uint16_t kPalette[4] = {0x0F, 0x01, 0x23, 0x30};

// The block's pixels as the PPU shows bank `n` of the CHR ROM.
std::vector<std::uint16_t> expected_block(const Bytes& chr, unsigned n) {
  std::vector<std::uint16_t> px(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const unsigned tile = (x / 8) * 16 + y / 8;
      const std::size_t row = n * 1024 + tile * 16 + (y & 7);
      const unsigned bit = 7 - (x & 7);
      const unsigned p = ((chr[row] >> bit) & 1) | (((chr[row + 8] >> bit) & 1) << 1);
      px[y * kWidth + x] = kPalette[p];
    }
  return px;
}

struct Shown {
  int bank;      // -1: the block matches no bank
  int emphasis;  // -1: the block mixes emphasis values
  bool operator==(const Shown&) const = default;
};

Shown classify(std::span<const std::uint16_t> picture, const std::vector<std::vector<std::uint16_t>>& banks) {
  std::vector<std::uint16_t> block(kWidth * kHeight);
  int emphasis = picture[kTop * 256 + kLeft] >> 6;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint16_t v = picture[(kTop + y) * 256 + kLeft + x];
      if ((v >> 6) != emphasis) emphasis = -1;
      block[y * kWidth + x] = v & 0x3F;
    }
  for (std::size_t n = 0; n < banks.size(); ++n)
    if (banks[n] == block) return {static_cast<int>(n), emphasis};
  return {-1, emphasis};
}

}  // namespace

TEST(Vrc2TestRom, Mapper22ShowsEveryHalvedChrBank) {
  LOAD_TEST_ROM_OR_SKIP(rom, "m22chrbankingtest/0-127.nes");
  BUILD_TEST_MACHINE_OR_SKIP(m, rom, ConsoleModel::famicom());
  ASSERT_EQ(m->board().banked()->cartridge.info.mapper, 22);
  const Bytes& chr = m->board().banked()->cartridge.chr;
  ASSERT_EQ(chr.size(), 128u * 1024);
  std::vector<std::vector<std::uint16_t>> banks;
  for (unsigned n = 0; n < 128; ++n) banks.push_back(expected_block(chr, n));

  // Frames until the first value has been shown, then the whole cycle of
  // 256 values at 8 frames each. Under the sanitizers the test follows the
  // first 48 values only.
  const unsigned values = build_kind::pick(256, 48);
  std::vector<Shown> runs;   // each different picture in order
  std::vector<int> lengths;  // how many frames each lasted
  for (unsigned frame = 0; frame < values * 8 + 40; ++frame) {
    m->run_frames(1);
    const auto pic = m->picture();
    const Shown s = classify(pic, banks);
    // Outside the block the screen is the backdrop colour.
    bool backdrop = true;
    for (int y = 0; y < 240 && backdrop; y += 3)
      for (int x = 8; x < 248; x += 5)
        if ((x < kLeft || x >= kLeft + kWidth || y < kTop || y >= kTop + kHeight) && (pic[y * 256 + x] & 0x3F) != 0x0F)
          backdrop = false;
    if (s.bank < 0) continue;  // before the first picture
    ASSERT_TRUE(backdrop) << "frame " << frame;
    if (runs.empty() || !(runs.back() == s)) {
      runs.push_back(s);
      lengths.push_back(0);
    }
    ++lengths.back();
  }
  // The runs read R = 0 .. 255 and then start again at 0.
  ASSERT_GE(runs.size(), values + 1);
  for (unsigned r = 0; r < values; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(runs[r], (Shown{static_cast<int>(r >> 1), static_cast<int>(r & 7)}));
    // The first run may start part-way; the rest last 8 frames.
    if (r > 0) {
      EXPECT_EQ(lengths[r], 8);
    }
  }
  if (values == 256) {
    EXPECT_EQ(runs[256], (Shown{0, 0}));
  }
}

TEST(Vrc4Machine, IrqCounterDrivesTheCpu) {
  struct Row {
    const char* name;
    std::uint8_t latch, control;
    double per_frame;  // interrupts per NTSC frame of 29780.67 CPU cycles
  };
  const Row rows[] = {
      {"every scanline", 0xFF, 0x03, 262.0},
      {"every second scanline", 0xFE, 0x03, 131.0},
      {"every 256 cycles", 0x00, 0x07, 29780.67 / 256},
      {"acknowledge stops it", 0xFF, 0x02, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The latch as two nibbles and the control on a VRC4 (mapper 23
    // submapper 1); the handler acknowledges each interrupt.
    const testroms::Writes start = {
        {0xF000, row.latch}, {0xF001, static_cast<std::uint8_t>(row.latch >> 4)}, {0xF002, row.control}};
    const auto n = testroms::count_irqs(testroms::irq_counting_program(23, 1, start, {{0xF003, 0}}), 2, 20);
    EXPECT_NEAR(n.counted, row.per_frame * 20, 2.0);
    if (row.per_frame == 0) {
      EXPECT_EQ(n.at_start, 1);
    }
  }
}
