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

// A VRC4 (mapper 23 submapper 1) program that sets the IRQ latch and
// control, then idles while its IRQ handler counts interrupts in $10/$11
// and acknowledges each one.
Bytes vrc4_irq_program(std::uint8_t latch, std::uint8_t control) {
  Bytes img(16 + 16384 + 8192, 0);
  const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1, 0x70, 0x18, 0x10, 0, 0, 0, 0, 0, 0, 0};
  std::copy(std::begin(header), std::end(header), img.begin());
  const Bytes reset = {0x78, 0xD8, 0xA2, 0xFF, 0x9A,                   // SEI CLD LDX #$FF TXS
                       0xA9, 0x40, 0x8D, 0x17, 0x40,                     // no APU frame IRQ
                       0xA9, latch, 0x8D, 0x00, 0xF0,                    // latch low nibble
                       0xA9, static_cast<std::uint8_t>(latch >> 4), 0x8D, 0x01, 0xF0,  // high nibble
                       0xA9, control, 0x8D, 0x02, 0xF0,                  // control
                       0x58, 0x4C, 0x1A, 0xE0};                          // CLI, JMP *
  const Bytes irq = {0x48, 0xE6, 0x10, 0xD0, 0x02, 0xE6, 0x11,  // PHA, 16-bit INC $10
                     0x8D, 0x03, 0xF0, 0x68, 0x40};             // acknowledge, PLA, RTI
  // $E000 is the last 8 KiB bank: PRG offset $2000 of the 16 KiB.
  std::copy(reset.begin(), reset.end(), img.begin() + 16 + 0x2000);
  std::copy(irq.begin(), irq.end(), img.begin() + 16 + 0x2020);
  img[16 + 0x2030] = 0x40;  // NMI: RTI
  const std::uint8_t vectors[6] = {0x30, 0xE0, 0x00, 0xE0, 0x20, 0xE0};
  std::copy(std::begin(vectors), std::end(vectors), img.begin() + 16 + 0x3FFA);
  return img;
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
    auto built = testroms::build_machine(vrc4_irq_program(row.latch, row.control), ConsoleModel::famicom());
    ASSERT_TRUE(built.ok()) << built.error();
    Machine& m = **built;
    m.run_frames(2);
    auto count = [&] { return m.ram[0x10] | (m.ram[0x11] << 8); };
    const int before = count();
    m.run_frames(20);
    EXPECT_NEAR(count() - before, row.per_frame * 20, 2.0);
    if (row.per_frame == 0) {
      EXPECT_EQ(before, 1);
    }
  }
}
