#include "cartridge/fds_sound.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "state/codec.hpp"

using namespace tessaron;

namespace {

// An enabled channel with a ramp in its wave RAM and full volume.
FdsSound running_channel(unsigned frequency) {
  FdsSound s;
  s.set_enabled(true);
  s.write(0x4089, 0x80);
  for (unsigned i = 0; i < 64; ++i) s.write(static_cast<std::uint16_t>(0x4040 + i), static_cast<std::uint8_t>(i));
  s.write(0x4089, 0x00);
  s.write(0x4080, 0x80 | 32);
  s.write(0x4082, static_cast<std::uint8_t>(frequency));
  s.write(0x4083, static_cast<std::uint8_t>((frequency >> 8) & 0x0F));
  return s;
}

unsigned wave_index(const FdsSound& s) { return static_cast<unsigned>((s.wave_position >> 18) & 0x3F); }

}  // namespace

TEST(FdsSound, PitchWithoutModulation) {
  for (unsigned f : {0x040u, 0x400u, 0x800u, 0xFFFu}) {
    FdsSound s = running_channel(f);
    // Every 16 cycles the phase moves by 64 * F: the index by F / 4096.
    for (int i = 0; i < 15; ++i) s.clock();
    EXPECT_EQ(s.wave_position, 0u) << f;
    s.clock();
    EXPECT_EQ(s.wave_position, 64u * f) << f;
  }
  // The 64 steps repeat every 2^22 / F cycles.
  for (unsigned f : {0x040u, 0x400u, 0x800u}) {
    FdsSound t = running_channel(f);
    const std::uint64_t period = (std::uint64_t{1} << 22) / f;
    for (std::uint64_t i = 0; i < period - 16; ++i) t.clock();
    EXPECT_EQ(wave_index(t), 63u) << f;
    for (int i = 0; i < 16; ++i) t.clock();
    EXPECT_EQ(t.wave_position, 0u) << f;
  }
  // Reading the wave while it runs gives the current sample.
  FdsSound s = running_channel(0x400);
  for (int i = 0; i < 16 * 20; ++i) s.clock();
  EXPECT_EQ(s.read(0x4040), 0xC000 | wave_index(s));
  EXPECT_EQ(s.read(0x4091), (s.wave_position >> 12) & 0xFF);
}

TEST(FdsSound, HaltRestartsTheWaveAndQuickensEnvelopes) {
  FdsSound s = running_channel(0x400);
  for (int i = 0; i < 1000; ++i) s.clock();
  ASSERT_NE(s.wave_position, 0u);
  s.write(0x4083, 0x80 | 0x04);
  EXPECT_EQ(s.wave_position, 0u);
  EXPECT_EQ(s.wave_divider, 0u);
  EXPECT_TRUE(s.wave_halt);
  for (int i = 0; i < 100; ++i) s.clock();
  EXPECT_EQ(s.wave_position, 0u);

  // Envelope speed 1, envelope speed 0: a period of 8 * 2 = 16 cycles,
  // four times faster (4 cycles) while the wave is halted.
  for (bool halted : {false, true}) {
    FdsSound e = running_channel(0x400);
    e.write(0x408A, 1);
    e.write(0x4080, 0x40 | 0);  // increase, speed 0
    e.volume.gain = 0;
    if (halted) e.write(0x4083, 0x84);
    const int period = halted ? 4 : 16;
    for (int i = 0; i < period - 1; ++i) e.clock();
    EXPECT_EQ(e.volume.gain, 0u) << halted;
    e.clock();
    EXPECT_EQ(e.volume.gain, 1u) << halted;
    // The envelope tops out at 32.
    for (int i = 0; i < period * 40; ++i) e.clock();
    EXPECT_EQ(e.volume.gain, 32u);
  }
  // Bit 6 stops both envelopes.
  FdsSound h = running_channel(0x400);
  h.write(0x408A, 1);
  h.write(0x4080, 0x00);  // decreasing
  h.write(0x4083, 0x44);
  for (int i = 0; i < 100; ++i) h.clock();
  EXPECT_EQ(h.volume.gain, 32u);  // as set by the direct write before
}

TEST(FdsSound, WritesIgnoredWhileDisabled) {
  FdsSound s;
  s.mod_halt = true;
  s.write(0x4080, 0x80 | 20);
  s.write(0x4085, 0x12);
  s.write(0x4088, 0x05);
  s.write(0x4084, 0x80 | 9);
  EXPECT_EQ(s.volume.gain, 0u);
  EXPECT_EQ(s.mod_counter, 0);
  EXPECT_EQ(s.mod_table[0], 0);
  EXPECT_EQ(s.mod_position, 0u);
  EXPECT_EQ(s.modulation.gain, 9u);  // $4084 does not ask
  s.set_enabled(true);
  s.write(0x4085, 0x7F);
  EXPECT_EQ(s.mod_counter, -1);
  s.write(0x4088, 0x0D);
  EXPECT_EQ(s.mod_table[0], 5);
  EXPECT_EQ(s.mod_position, 8192u);
  // Not while the modulator runs.
  s.write(0x4087, 0x00);
  s.write(0x4088, 0x07);
  EXPECT_EQ(s.mod_table[1], 0);
  EXPECT_EQ(s.mod_position, 8192u);
  // $4087 bit 7 keeps only the table index.
  s.mod_position = 0x2FFF;
  s.write(0x4087, 0x80);
  EXPECT_EQ(s.mod_position, 0x2000u);
}

TEST(FdsSound, PitchFactorsAndModulationSteps) {
  struct Case {
    std::int64_t counter;
    unsigned gain;
    unsigned step;  // wave phase added per 16 cycles at frequency 1
  } cases[] = {{0, 0, 64}, {63, 63, 56}, {-1, 5, 63}, {1, 1, 66}, {-64, 63, 68}};
  for (const Case& c : cases) {
    FdsSound s = running_channel(1);
    s.mod_counter = c.counter;
    s.modulation.gain = c.gain;
    for (int i = 0; i < 16; ++i) s.clock();
    EXPECT_EQ(s.wave_position, c.step) << c.counter << " x " << c.gain;
  }
  // The table entries act on the counter on each carry; every entry serves
  // two steps.
  FdsSound s = running_channel(0x100);
  const std::uint8_t table[8] = {1, 2, 3, 5, 6, 7, 4, 0};
  for (std::uint8_t e : table) s.write(0x4088, e);
  for (int k = 8; k < 32; ++k) s.write(0x4088, 0);  // back to entry 0
  s.write(0x4086, 0x00);
  s.write(0x4087, 0x40 | 0x08);  // frequency 0x800, step always
  const std::int64_t expected[] = {1, 2, 4, 6, 10, 14, 10, 6};
  for (int step = 0; step < 8; ++step) {
    for (int i = 0; i < 16; ++i) s.clock();
    EXPECT_EQ(s.mod_counter, expected[step]) << step;
  }
  EXPECT_EQ(s.read(0x4097), 0x8000 | 6);
  // Wrapping within 7 bits.
  s.mod_counter = 63;
  s.mod_table[(s.mod_position >> 13) & 0x1F] = 1;
  for (int i = 0; i < 16; ++i) s.clock();
  EXPECT_EQ(s.mod_counter, -64);
}

TEST(FdsSound, ReadsOfTheRegisters) {
  FdsSound s = running_channel(0x400);
  s.write(0x4084, 0x80 | 5);
  s.mod_counter = -1;
  EXPECT_EQ(s.read(0x4090), 0xC000 | 32);
  EXPECT_EQ(s.read(0x4092), 0xC000 | 5);
  EXPECT_EQ(s.read(0x4094), 0xFF);  // -5 >> 4
  s.mod_position = 0x3 << 13 | 0x7E0;
  s.mod_table[3] = 5;
  EXPECT_EQ(s.read(0x4093), 0x8000 | 0x3F);
  EXPECT_EQ(s.read(0x4095), 12);
  EXPECT_FALSE(s.read(0x4098));
  EXPECT_FALSE(s.read(0x5000));
  // $4096: 0 while the counter is not below the volume latch.
  s.volume_latch = 10;
  s.wave_position = 5u << 18;
  s.pwm_counter = 10;
  EXPECT_EQ(s.read(0x4096), 0xC000);
  s.pwm_counter = 9;
  EXPECT_EQ(s.read(0x4096), 0xC000 | 5);
}

TEST(FdsSound, OutputLevelsAndFilter) {
  // Gain 63 still limits the output to 32 x sample.
  FdsSound s = running_channel(0x400);
  s.write(0x4080, 0x80 | 63);
  for (int i = 0; i < 16 * 70; ++i) s.clock();
  EXPECT_EQ(s.volume_latch, 32u);
  EXPECT_EQ(s.output, 32u * s.sample());

  // The filter settles on level x output / 32 for each master volume.
  const double levels[4] = {1.0, 2.0 / 3.0, 0.5, 0.4};
  for (unsigned mv = 0; mv < 4; ++mv) {
    FdsSound f = running_channel(0x400);
    f.write(0x4083, 0x80);  // halted: a steady sample 0 ...
    f.wave[0] = 40;         // ... that is 40
    f.write(0x4089, static_cast<std::uint8_t>(mv));
    double y = 0;
    for (int i = 0; i < 20000; ++i) y = f.clock();
    EXPECT_NEAR(y, levels[mv] * 40.0, 1e-6) << mv;
    // The first step is the coefficient's share.
    FdsSound g = running_channel(0x400);
    g.write(0x4083, 0x80);
    g.wave[0] = 40;
    g.write(0x4089, static_cast<std::uint8_t>(mv));
    EXPECT_DOUBLE_EQ(g.clock(), g.filter_coefficient * levels[mv] * 40.0);
  }

  // Switching the channel off: the output drops to 0, the filter decays.
  FdsSound d = running_channel(0x400);
  d.write(0x4083, 0x80);
  d.wave[0] = 40;
  double y = 0;
  for (int i = 0; i < 20000; ++i) y = d.clock();
  d.set_enabled(false);
  EXPECT_EQ(d.volume.gain, 0u);
  const double next = d.clock();
  EXPECT_EQ(d.output, 0u);
  EXPECT_GT(next, 0.0);
  EXPECT_LT(next, y);
  // While the wave RAM is writable the output holds.
  FdsSound w = running_channel(0x400);
  for (int i = 0; i < 16 * 100; ++i) w.clock();
  const std::uint64_t held = w.output;
  w.write(0x4089, 0x80);
  for (int i = 0; i < 16 * 100; ++i) w.clock();
  EXPECT_EQ(w.output, held);
  // A volume write of 0 clears the latch.
  w.write(0x4080, 0x80);
  EXPECT_EQ(w.volume_latch, 0u);
}

TEST(FdsSound, StateRecordIs258Bytes) {
  FdsSound s = running_channel(0x123);
  s.mod_counter = -1;
  const Bytes bytes = state::encode_state(s);
  EXPECT_EQ(bytes.size(), 258u);
  FdsSound back;
  ASSERT_TRUE(state::decode_state(bytes, back).ok());
  EXPECT_EQ(state::encode_state(back), bytes);
  EXPECT_TRUE(back.validate().ok());
}

// A run of cycles at once leaves the channel and its output as the cycles
// one by one do: the wave, the modulation unit and both envelopes stepping,
// with the wave halted (envelopes four times as fast) and with it running.
TEST(FdsSound, RunsCyclesAtOnceAsOneByOne) {
  const double gain = 0.005438043200568655;
  for (const bool halted : {false, true}) {
    FdsSound a = running_channel(0x2C5);
    a.write(0x4080, 0x05);  // the volume envelope going down, speed 5
    a.write(0x4084, 0x43);  // the modulation envelope going up
    a.write(0x4086, 0x55);
    a.write(0x4087, 0x00);
    a.write(0x408A, 0x03);
    if (halted) a.write(0x4083, 0x82);
    FdsSound b = a;
    double out_a = 0.0;
    double out_b = 0.0;
    for (const std::uint32_t n : {1u, 7u, 15u, 16u, 17u, 100u, 1000u, 5000u}) {
      a.run(n, nullptr, gain, out_a);
      for (std::uint32_t k = 0; k < n; ++k) out_b = b.clock() * gain;
      ASSERT_EQ(state::encode_state(a), state::encode_state(b)) << halted << " " << n;
      ASSERT_EQ(out_a, out_b) << halted << " " << n;
    }
    if (!halted) {
      EXPECT_NE(out_a, 0.0);  // halted, it stays on the ramp's first sample, 0
    }
  }
}
