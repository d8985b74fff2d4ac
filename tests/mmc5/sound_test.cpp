// The MMC5 sound unit: pulse timers every second CPU cycle, envelopes and
// length counters every 7424 cycles, the $5015 enables, the PCM channel in
// write and read mode, and the output's sign and weights; its record size.

#include <gtest/gtest.h>

#include <cmath>

#include "cartridge/mmc5_sound.hpp"
#include "fixture.hpp"
#include "state/codec.hpp"

using namespace tessaron;

namespace {

constexpr double kPulseGain = 0.011173569733950171, kPcmGain = 0.003054099799531779;

void writes(Mmc5Sound& s, std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> w) {
  for (auto [a, v] : w) s.write_register(a, v);
}

// The pulse-1 levels over `n` timer steps (period 0: one step every
// second cycle).
std::vector<int> levels(Mmc5Sound& s, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    s.clock();
    s.clock();
    out.push_back(static_cast<int>(std::lround(-s.output / kPulseGain)));
  }
  return out;
}

TEST(Mmc5Sound, RecordIs89Bytes) {
  Mmc5Sound s;
  EXPECT_EQ(state::encoded_size(s), 89u);
  EXPECT_EQ(state::encoded_size(s.pulses[0]), 28u);
  EXPECT_EQ(s.frame_divider, 7424u);
}

TEST(Mmc5Sound, DutyRows) {
  // Duty row 3 at constant volume 15: high on six of eight steps.
  const std::vector<int> rows[4] = {
      {15, 0, 0, 0, 0, 0, 0, 0}, {15, 15, 0, 0, 0, 0, 0, 0}, {15, 15, 15, 15, 0, 0, 0, 0}, {0, 0, 15, 15, 15, 15, 15, 15}};
  for (int duty = 0; duty < 4; ++duty) {
    Mmc5Sound s;
    writes(s, {{0x5015, 1}, {0x5000, static_cast<std::uint8_t>(duty << 6 | 0x3F)}, {0x5002, 0}, {0x5003, 0x08}});
    // The step counts down from 0: steps 7, 6, ... 0.
    EXPECT_EQ(levels(s, 8), rows[duty]) << duty;
  }
}

TEST(Mmc5Sound, EveryPeriodPlaysAndTimersRunOnEvenCycles) {
  Mmc5Sound s;
  writes(s, {{0x5015, 1}, {0x5000, 0xBF}, {0x5002, 2}, {0x5003, 0x08}});
  // Period 2: the step moves every third timer clock, i.e. every 6 CPU cycles.
  int moves = 0;
  std::uint64_t step = s.pulses[0].step;
  for (int i = 0; i < 60; ++i) {
    s.clock();
    if (s.pulses[0].step != step) ++moves, step = s.pulses[0].step;
  }
  EXPECT_EQ(moves, 10);
}

TEST(Mmc5Sound, LengthAndEnable) {
  Mmc5Sound s;
  writes(s, {{0x5000, 0x1F}, {0x5003, 0x08}});  // disabled: no length
  EXPECT_EQ(s.pulses[0].length, 0);
  EXPECT_TRUE(s.pulses[0].start);
  EXPECT_EQ(s.pulses[0].step, 0u);
  writes(s, {{0x5015, 3}, {0x5003, 0x08}, {0x5007, 0xF8}});
  EXPECT_EQ(s.pulses[0].length, 254);
  EXPECT_EQ(s.pulses[1].length, 30);
  writes(s, {{0x5015, 2}});
  EXPECT_EQ(s.pulses[0].length, 0);
  EXPECT_EQ(s.pulses[1].length, 30);
  // Lengths count down every 7424 cycles unless halted.
  writes(s, {{0x5004, 0x10}});
  for (int i = 0; i < 7424 * 3; ++i) s.clock();
  EXPECT_EQ(s.pulses[1].length, 27);
  writes(s, {{0x5004, 0x30}});
  for (int i = 0; i < 7424 * 3; ++i) s.clock();
  EXPECT_EQ(s.pulses[1].length, 27);
}

TEST(Mmc5Sound, Envelope) {
  Mmc5Sound s;
  writes(s, {{0x5015, 1}, {0x5000, 0x01}, {0x5003, 0x08}});  // period 1, decaying
  std::vector<int> decay;
  for (int f = 0; f < 6; ++f) {
    for (int i = 0; i < 7424; ++i) s.clock();
    decay.push_back(s.pulses[0].decay);
  }
  EXPECT_EQ(decay, (std::vector<int>{15, 15, 14, 14, 13, 13}));
  // Looping (halt) wraps 0 back to 15.
  Mmc5Sound l;
  writes(l, {{0x5015, 1}, {0x5000, 0x20}, {0x5003, 0x08}});
  std::vector<int> loop;
  for (int f = 0; f < 18; ++f) {
    for (int i = 0; i < 7424; ++i) l.clock();
    loop.push_back(l.pulses[0].decay);
  }
  EXPECT_EQ(loop[15], 0);
  EXPECT_EQ(loop[16], 15);
}

TEST(Mmc5Sound, PcmAndOutput) {
  Mmc5Sound s;
  writes(s, {{0x5011, 0x40}});
  EXPECT_EQ(s.pcm, 0x40);
  EXPECT_DOUBLE_EQ(s.output, -kPcmGain * 0x40);
  writes(s, {{0x5011, 0}});
  EXPECT_EQ(s.pcm, 0x40);
  EXPECT_TRUE(s.pcm_irq);
  writes(s, {{0x5010, 0x01}, {0x5011, 0x22}});  // read mode ignores writes
  EXPECT_EQ(s.pcm, 0x40);
  s.pcm_read(0x22);
  EXPECT_EQ(s.pcm, 0x22);
  EXPECT_FALSE(s.pcm_irq);

  Mmc5Sound loud;
  writes(loud, {{0x5015, 3}, {0x5000, 0xFF}, {0x5004, 0xFF}, {0x5003, 0x08}, {0x5007, 0x08}});
  EXPECT_DOUBLE_EQ(loud.output, -0.3352070920185051);
}

TEST(Mmc5Sound, BoardPcmReadMode) {
  auto b = mmc5fix::board(mmc5fix::cart(128, 128, 8192));
  // $8000 shows ROM bank 3 (mode 3, $5114 = $83), whose first byte is 3.
  mmc5fix::write(*b, {{0x5114, 0x83}, {0x5010, 0x81}});
  EXPECT_EQ(mmc5fix::cpu(*b, 0x8000), 3);
  EXPECT_EQ(b->sound.pcm, 3);
  EXPECT_FALSE(b->irq());
  EXPECT_EQ(mmc5fix::cpu(*b, 0x8003), 0xEE);
  EXPECT_EQ(b->sound.pcm, 0xEE);
  b->b.prg[3 * 8192 + 5] = 0;
  EXPECT_EQ(mmc5fix::cpu(*b, 0x8005), 0);
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(mmc5fix::cpu(*b, 0x5010), 0x80);
  EXPECT_FALSE(b->irq());
  EXPECT_DOUBLE_EQ(b->audio_sample(), -kPcmGain * 0xEE);
  // $5015 reports the length counters.
  mmc5fix::write(*b, {{0x5015, 2}, {0x5007, 0x08}});
  EXPECT_EQ(mmc5fix::cpu(*b, 0x5015), 2);
}

// In read mode only the CPU's reads of $8000-$BFFF reach the PCM channel,
// ROM or RAM alike; the PRG-RAM at $6000-$7FFF and the upper half do not.
TEST(Mmc5Sound, BoardPcmReadModeHearsOnly8000ToBfff) {
  struct Row {
    std::uint16_t addr;
    std::uint8_t byte;
    bool heard;
  };
  // $8000 shows ROM bank 3; $A000 and $C000 RAM bank 0; $E000 the last ROM bank.
  const Row rows[] = {
      {0x6000, 0x00, false}, {0x7FFF, 0x22, false}, {0x8000, 0x22, true},  {0x9FFF, 0x00, true},
      {0xA000, 0x22, true},  {0xBFFF, 0x00, true},  {0xC000, 0x00, false}, {0xFFFF, 0x22, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.addr);
    auto b = mmc5fix::board(mmc5fix::cart(128, 128, 8192));
    // Level $40 set in write mode, then read mode with the PCM IRQ enabled.
    mmc5fix::write(*b, {{0x5114, 0x83}, {0x5010, 0x00}, {0x5011, 0x40}, {0x5010, 0x81}});
    const auto& w = b->prg_windows[(r.addr >> 13) - 3];
    ASSERT_TRUE(w);
    (w->first ? b->b.prg : b->b.prg_ram)[w->second + (r.addr & 0x1FFF)] = r.byte;
    EXPECT_EQ(mmc5fix::cpu(*b, r.addr), r.byte);
    EXPECT_EQ(b->sound.pcm, r.heard && r.byte != 0 ? r.byte : 0x40);
    EXPECT_EQ(b->sound.pcm_irq, r.heard && r.byte == 0);
    EXPECT_EQ(b->irq(), r.heard && r.byte == 0);
  }
}

}  // namespace
