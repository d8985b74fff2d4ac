// The output path: averaging at four times the host rate, the decimating
// FIR and the analogue filters of the console models.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "apu/apu.hpp"
#include "board/console_model.hpp"

using tessaron::AnalogueStage;
using tessaron::Apu;
using tessaron::ConsoleModel;

namespace {

TEST(Fir, TapsAreSymmetricAndSumToOne) {
  Apu apu = Apu::for_model(ConsoleModel::famicom());
  ASSERT_EQ(apu.taps.size(), 96u);
  EXPECT_NEAR(std::accumulate(apu.taps.begin(), apu.taps.end(), 0.0), 1.0, 1e-12);
  // Tap i mirrors tap 95 - i, so 48 comparisons cover the 96 taps.
  for (std::size_t i = 0; i < 48; ++i) EXPECT_NEAR(apu.taps[i], apu.taps[95 - i], 1e-15) << i;
  // An even count puts the centre between taps 47 and 48: they are the two largest.
  const auto peak = std::max_element(apu.taps.begin(), apu.taps.end()) - apu.taps.begin();
  // The two centre taps may differ in their last bit, so either can come out as the maximum.
  EXPECT_TRUE(peak == 47 || peak == 48);
  EXPECT_NEAR(apu.taps[47], apu.taps[48], 1e-15);
}

TEST(Fir, DesignKeepsUnitGainForOtherCounts) {
  // With one tap the unit sum forces that tap to be 1. Odd counts put a tap exactly on the centre,
  // even counts leave the centre between two taps.
  for (std::size_t n : {1u, 2u, 7u, 33u}) {
    const auto taps = tessaron::design_fir_lowpass(n, 19845, 176400);
    ASSERT_EQ(taps.size(), n);
    EXPECT_NEAR(std::accumulate(taps.begin(), taps.end(), 0.0), 1.0, 1e-12) << n;
  }
  // A count of zero gives an empty filter instead of dividing by an empty sum.
  EXPECT_TRUE(tessaron::design_fir_lowpass(0, 19845, 176400).empty());
}

// A fourfold-rate stream fed straight into the decimator.
std::vector<double> decimate(const std::vector<double>& input, const std::vector<std::size_t>& splits) {
  // `splits` holds ascending end positions in `input`, not lengths; the last one should be the
  // input's size. The unit is never stepped, so `samples` contains nothing but this input, and
  // `take_samples` appends to `out` across the calls.
  Apu apu = Apu::for_model(ConsoleModel::famicom());
  std::vector<double> out;
  std::size_t at = 0;
  for (std::size_t end : splits) {
    apu.samples.insert(apu.samples.end(), input.begin() + at, input.begin() + end);
    apu.take_samples(out);
    at = end;
  }
  return out;
}

TEST(Fir, OutputDoesNotDependOnHowTheStreamIsSplit) {
  std::vector<double> input(1000);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = std::sin(0.05 * i) + 0.3 * std::cos(1.7 * i);
  const auto whole = decimate(input, {1000});
  ASSERT_EQ(whole.size(), 250u);
  // The cuts cover calls with fewer than four new samples (1, 2, 3), an empty first piece (0), a
  // single sample completing a group of four (999 to 1000), and pieces around the filter's length
  // (97, 98).
  for (const auto& splits : std::vector<std::vector<std::size_t>>{
           {1, 2, 3, 4, 1000}, {97, 98, 513, 1000}, {0, 999, 1000}, {5, 10, 15, 20, 25, 1000}}) {
    EXPECT_EQ(decimate(input, splits), whole);
  }
}

// Each output is the plain sum over the taps in their stored order, exactly,
// whatever the number of taps and however the stream arrives.
TEST(Fir, OutputsAreTheDirectSumsInTapOrder) {
  // Shrinking `taps` does not redesign them, so their sum is no longer one. That does not matter
  // here, as the expected sum uses the same taps.
  for (std::size_t n_taps : {96u, 95u, 50u, 1u}) {
    for (const auto& splits : std::vector<std::vector<std::size_t>>{{1003}, {8, 40, 44, 1003}, {97, 600, 1003}}) {
      Apu apu = Apu::for_model(ConsoleModel::famicom());
      apu.taps.resize(n_taps);
      std::vector<double> input(1003);
      for (std::size_t i = 0; i < input.size(); ++i) input[i] = std::sin(0.07 * i) * 0.4 + 0.01 * (i % 7);
      std::vector<double> out;
      std::size_t at = 0;
      for (std::size_t end : splits) {
        apu.samples.insert(apu.samples.end(), input.begin() + at, input.begin() + end);
        apu.take_samples(out);
        at = end;
      }
      // The zeros stand for the history of a fresh unit, so the first outputs are sums over
      // silence and the earliest input.
      std::vector<double> sequence(Apu::kHistory, 0.0);
      sequence.insert(sequence.end(), input.begin(), input.end());
      ASSERT_EQ(out.size(), input.size() / 4);
      for (std::size_t j = 0; j < out.size(); ++j) {
        double acc = 0;
        // Output j starts at index 4j + 3 of the padded sequence. For j = 0 and 96 taps it ends at
        // index 98, which is input 3, the last of the first group of four. With fewer taps the
        // window keeps its start and loses its newest end. The comparison is exact, so adding in
        // another order, or folding the symmetric taps together, would fail in the last bits.
        for (std::size_t k = 0; k < n_taps; ++k) acc += apu.taps[k] * sequence[4 * j + 3 + k];
        ASSERT_EQ(out[j], acc) << n_taps << " taps, output " << j;
      }
      // 1003 inputs make 250 groups of four; the 3 left over wait for the next call, and the
      // history holds the 95 before them, inputs 905 to 999.
      EXPECT_EQ(apu.samples.size(), 3u);
      EXPECT_EQ(apu.history, std::vector<double>(input.end() - 3 - 95, input.end() - 3));
    }
  }
}

TEST(Fir, ConstantPassesUnchanged) {
  const auto out = decimate(std::vector<double>(400, 0.25), {400});
  ASSERT_EQ(out.size(), 100u);
  // Output 23 is the first whose 96 taps all lie on real input (0 to 95); the earlier ones still
  // include zero history.
  for (std::size_t i = 24; i < out.size(); ++i) EXPECT_NEAR(out[i], 0.25, 1e-12) << i;
}

TEST(AnalogueStage, ConstantSettlesToZeroThroughTheHighPassChain) {
  for (const ConsoleModel& m : {ConsoleModel::famicom(), ConsoleModel::nes(), ConsoleModel::pal_nes()}) {
    AnalogueStage stage = AnalogueStage::for_model(m);
    EXPECT_EQ(stage.highs.size(), m.high_pass_hz.size());
    EXPECT_EQ(stage.low.has_value(), m.low_pass_hz.has_value());
    std::vector<double> dc(44100, 0.5);
    stage.process_in_place(dc);
    EXPECT_LT(std::abs(dc.back()), 1e-6) << m.name;
    // The first sample must still be large, otherwise a stage that simply muted everything would
    // pass.
    EXPECT_GT(std::abs(dc.front()), 0.1) << m.name;
  }
}

TEST(AnalogueStage, WithoutFiltersSamplesPassUnchanged) {
  AnalogueStage stage = AnalogueStage::make(44100, {}, std::nullopt);
  const std::vector<double> in{0.1, -0.4, 0.9};
  EXPECT_EQ(stage.process(in), in);
}

TEST(AnalogueStage, LowPassAloneFollowsAConstant) {
  AnalogueStage stage = AnalogueStage::make(44100, {}, 14000.0);
  std::vector<double> in(200, 1.0);
  stage.process_in_place(in);
  EXPECT_NEAR(in.back(), 1.0, 1e-12);
  // The first output lies below the input because the filter starts from rest and climbs towards
  // it.
  EXPECT_LT(in.front(), 1.0);
}

// Frequency of the strongest periodic component from the rising zero
// crossings, interpolated between samples.
double measured_frequency(const std::vector<double>& x, double rate) {
  const double mean = std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    const double a = x[i - 1] - mean, b = x[i] - mean;
    if (a < 0 && b >= 0) {
      const double t = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) {
        first = t;
      } else {
        ++crossings;
      }
      last = t;
    }
  }
  return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

TEST(Output, PulseOfPeriodPSoundsAtTheTimerFrequency) {
  for (std::uint32_t period : {253u, 100u, 1000u}) {
    Apu apu = Apu::for_model(ConsoleModel::famicom());
    // The channel is enabled first, since a write to $4003 loads the length counter only while its
    // channel is on.
    apu.write_register(0x4015, 0x01);
    apu.write_register(0x4000, 0xBF);  // 50 % duty, constant volume, halted length
    apu.write_register(0x4002, static_cast<std::uint8_t>(period & 0xFF));
    apu.write_register(0x4003, static_cast<std::uint8_t>(period >> 8));
    std::vector<double> out;
    for (int frame = 0; frame < 60; ++frame) {
      for (std::uint64_t i = 0; i < apu.cpu_hz / 60; ++i) apu.step();
      apu.take_samples(out);
    }
    out.erase(out.begin(), out.begin() + 200);  // filter start-up
    // The pulse timer counts period + 1 steps of two CPU cycles, and the duty has eight steps,
    // hence 16. Period 253 gives 1789773 / 4064, about 440.4 Hz.
    const double expected = 1789773.0 / (16.0 * (period + 1));
    EXPECT_NEAR(measured_frequency(out, 44100), expected, expected * 2e-4) << period;
  }
}

TEST(Output, SamplesPerFrameFollowTheModelClock) {
  struct Case {
    ConsoleModel model;
    double frame_cycles;  // CPU cycles per frame (average)
    double per_frame;
  };
  // NTSC: 341 * 262 dots at 4/12 CPU cycle each, less 1/6 for the dot dropped every other frame,
  // is 29780.5 cycles, or about 733.8 samples. PAL: 33247.5 cycles, about 881.9 samples.
  const Case cases[] = {
      {ConsoleModel::famicom(), 341.0 * 262 * 4 / 12 - 1.0 / 6, 44100 / (1789772.7272 / (341.0 * 262 * 4 / 12 - 1.0 / 6))},
      {ConsoleModel::pal_nes(), 341.0 * 312 * 5 / 16, 44100 / (1662607.0 / (341.0 * 312 * 5 / 16))},
  };
  for (const Case& c : cases) {
    Apu apu = Apu::for_model(c.model);
    std::vector<double> out;
    const int frames = 120;
    const auto cycles = static_cast<std::uint64_t>(c.frame_cycles * frames);
    for (std::uint64_t i = 0; i < cycles; ++i) apu.step();
    apu.take_samples(out);
    const double per_frame = static_cast<double>(out.size()) / frames;
    // Over 120 frames the tolerance of 0.05 allows six samples in total, enough for the start and
    // the unfinished group at the end.
    EXPECT_NEAR(per_frame, c.per_frame, 0.05) << c.model.name;
  }
  // The counts the host expects: about 735 per NTSC frame and 882 per PAL frame.
  EXPECT_NEAR(cases[0].per_frame, 735, 2);
  EXPECT_NEAR(cases[1].per_frame, 882, 1);
}

TEST(Output, ExpansionAudioIsAddedBeforeAveraging) {
  Apu quiet = Apu::for_model(ConsoleModel::famicom());
  Apu loud = Apu::for_model(ConsoleModel::famicom());
  loud.expansion = 0.125;
  for (int i = 0; i < 4000; ++i) {
    quiet.step();
    loud.step();
  }
  ASSERT_EQ(quiet.samples.size(), loud.samples.size());
  ASSERT_FALSE(quiet.samples.empty());
  // The averaged samples are compared before the decimator, so a constant offset must appear in
  // full in each of them, with no filter settling.
  for (std::size_t i = 0; i < quiet.samples.size(); ++i) EXPECT_NEAR(loud.samples[i] - quiet.samples[i], 0.125, 1e-12);
}

TEST(Output, SampleRateChangeRedesignsTheFilterOnly) {
  Apu apu = Apu::for_model(ConsoleModel::famicom());
  for (int i = 0; i < 1000; ++i) apu.step();
  const auto history = apu.history;
  const auto pending = apu.samples.size();
  apu.set_sample_rate(48000);
  EXPECT_EQ(apu.box_rate, 192000u);
  EXPECT_EQ(apu.taps.size(), 96u);
  EXPECT_EQ(apu.history, history);
  // Samples already averaged at the old rate stay queued.
  EXPECT_EQ(apu.samples.size(), pending);
  EXPECT_NEAR(std::accumulate(apu.taps.begin(), apu.taps.end(), 0.0), 1.0, 1e-12);
}

}  // namespace

namespace {

TEST(Mixer, LevelFollowsTheNonLinearFormula) {
  Apu apu = Apu::for_model(ConsoleModel::famicom());
  apu.write_register(0x4011, 0x40);  // DMC level 64
  apu.step();
  // Power-on: the triangle rests at 15, everything else but the DMC is silent.
  EXPECT_EQ(apu.level, 159.79 / (1.0 / (15 / 8227.0 + 0 / 12241.0 + 64 / 22638.0) + 100.0));
  apu.write_register(0x4015, 0x03);
  for (std::uint16_t base : {0x4000, 0x4004}) {
    apu.write_register(base, 0xBF);  // duty 2, constant volume 15
    // Timer value 0x40 is well above 8, below which a pulse channel is silent.
    apu.write_register(static_cast<std::uint16_t>(base + 2), 0x40);
    apu.write_register(static_cast<std::uint16_t>(base + 3), 0x08);
  }
  apu.step();
  // A pulse timer is clocked every second CPU cycle, so two steps include one clock whatever the
  // parity, and the duty moves on to a high step.
  apu.step();
  ASSERT_EQ(apu.pulse1.output, 15);
  ASSERT_EQ(apu.pulse2.output, 15);
  // Both pulses at 15 give the 30 in the first term. The DMC level is still 64, as the $4015 write
  // leaves it alone.
  EXPECT_EQ(apu.level, 95.88 / (8128.0 / 30.0 + 100.0) +
                           159.79 / (1.0 / (15 / 8227.0 + 0 / 12241.0 + 64 / 22638.0) + 100.0));
}

}  // namespace
