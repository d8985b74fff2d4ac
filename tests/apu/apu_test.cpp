// The sound unit driven by scripted register writes and cycle counts, as the
// machine drives it: one step per CPU cycle, a write after the step of its cycle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <string>
#include <vector>

#include "apu/apu.hpp"
#include "state/codec.hpp"
#include "board/console_model.hpp"

using tessaron::Apu;
using tessaron::ConsoleModel;

namespace {

void run(Apu& apu, int cycles) {
  for (int i = 0; i < cycles; ++i) apu.step();
}

// The sequencer position, which quiet cycles leave for later.
std::uint32_t frame_cycle(Apu& apu) {
  apu.catch_up();
  return apu.frame_cycle;
}

// Steps until `pred` holds; returns the number of steps taken (or -1 after `limit`).
template <class Pred>
int steps_until(Apu& apu, Pred pred, int limit = 200000) {
  for (int i = 1; i <= limit; ++i) {
    apu.step();
    if (pred()) return i;
  }
  return -1;
}

// Pulse 1 enabled with its length counter loaded from index 1 (254) and not halted.
Apu apu_with_pulse_length(const ConsoleModel& model = ConsoleModel::famicom()) {
  Apu apu = Apu::for_model(model);
  apu.write_register(0x4015, 0x01);
  apu.write_register(0x4000, 0x00);
  apu.write_register(0x4003, 0x08);
  apu.step();
  return apu;
}

struct ModelCase {
  const char* name;
  ConsoleModel (*make)();
  std::uint32_t irq_cycle;   // first frame-interrupt step after power-on
  std::uint32_t four_wrap;   // length of a four-step sequence
  std::uint32_t five_half;   // the five-step half-frame step before the wrap
  std::uint16_t noise_15;    // noise period of index 15, CPU cycles
  std::uint16_t dmc_rate_0;  // DMC rate of index 0, CPU cycles
};

const ModelCase kModels[] = {
    {"Famicom", &ConsoleModel::famicom, 29828, 29830, 37281, 4068, 428},
    {"NES", &ConsoleModel::nes, 29828, 29830, 37281, 4068, 428},
    {"PAL", &ConsoleModel::pal_nes, 33252, 33254, 41565, 3778, 398},
    {"Dendy", &ConsoleModel::dendy, 29828, 29830, 37281, 4068, 428},
};

class PerModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(PerModel, FrameInterruptRisesOnTheStepsOfTheRegion) {
  const ModelCase& c = GetParam();
  Apu apu = Apu::for_model(c.make());
  run(apu, static_cast<int>(c.irq_cycle) - 1);
  EXPECT_FALSE(apu.frame_irq);
  EXPECT_FALSE(apu.irq);
  apu.step();
  EXPECT_TRUE(apu.frame_irq);
  EXPECT_TRUE(apu.irq);
  // The flag is set again on the two following steps; the position wraps on the last.
  run(apu, 2);
  EXPECT_EQ(frame_cycle(apu), 0u);
  EXPECT_EQ(apu.read_status(0) & 0x40, 0x40);
  run(apu, 2);
  EXPECT_FALSE(apu.frame_irq);
  EXPECT_FALSE(apu.irq);
  EXPECT_EQ(apu.read_status(0) & 0x40, 0);
  // The next sequence raises it the same number of cycles after the wrap.
  run(apu, static_cast<int>(c.irq_cycle) - 3);
  EXPECT_FALSE(apu.frame_irq);
  apu.step();
  EXPECT_TRUE(apu.irq);
}

TEST_P(PerModel, RegionTables) {
  const ModelCase& c = GetParam();
  Apu apu = Apu::for_model(c.make());
  EXPECT_EQ(apu.noise.period, 4u / 2 - 1);
  EXPECT_EQ(apu.dmc.period, c.dmc_rate_0 / 2u - 1);
  apu.write_register(0x400E, 0x0F);
  EXPECT_EQ(apu.noise.period, c.noise_15 / 2u - 1);
  // Five-step mode: half frames on the second and fourth steps, no interrupt.
  apu.write_register(0x4015, 0x01);
  apu.write_register(0x4003, 0x08);
  apu.write_register(0x4017, 0x80);
  run(apu, 3);  // the write takes effect and clocks the counter once
  ASSERT_EQ(apu.pulse1.length.counter, 253);
  ASSERT_EQ(frame_cycle(apu), 0u);
  int halves = 0;
  std::vector<std::uint32_t> at;
  for (std::uint32_t i = 1; i <= c.five_half + 1; ++i) {
    const auto before = apu.pulse1.length.counter;
    apu.step();
    if (apu.pulse1.length.counter != before) {
      ++halves;
      at.push_back(i);
    }
  }
  ASSERT_EQ(halves, 2);
  EXPECT_EQ(at[1], c.five_half);
  EXPECT_EQ(frame_cycle(apu), 0u);
  EXPECT_FALSE(apu.frame_irq);
  EXPECT_FALSE(apu.irq);
}

INSTANTIATE_TEST_SUITE_P(Models, PerModel, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameSequencer, InhibitedInterruptFlagShowsOnTwoStepsAndClearsOnTheWrap) {
  Apu apu = Apu::for_model(ConsoleModel::famicom());
  apu.write_register(0x4017, 0x40);
  const int effect = steps_until(apu, [&] { return !apu.pending_frame_write; });
  ASSERT_EQ(effect, 3);
  run(apu, 29827);
  EXPECT_FALSE(apu.frame_irq);
  apu.step();
  EXPECT_TRUE(apu.frame_irq);
  EXPECT_FALSE(apu.irq);
  apu.step();
  EXPECT_TRUE(apu.frame_irq);
  EXPECT_FALSE(apu.irq);
  apu.step();
  EXPECT_FALSE(apu.frame_irq);
  EXPECT_FALSE(apu.irq);
}

TEST(FrameSequencer, WriteTakesEffectThreeOrFourCyclesLaterByParity) {
  for (int lead : {0, 1}) {
    Apu apu = apu_with_pulse_length();
    run(apu, lead);
    const bool put = apu.put;
    apu.write_register(0x4017, 0x80);
    const int taken = steps_until(apu, [&] { return apu.pulse1.length.counter != 254; });
    EXPECT_EQ(taken, put ? 3 : 4) << "put " << put;
    EXPECT_EQ(frame_cycle(apu), 0u);
    EXPECT_TRUE(apu.mode5);
    EXPECT_EQ(apu.pulse1.length.counter, 253);
  }
}

TEST(FrameSequencer, FiveStepWriteClocksAtOnceFourStepDoesNot) {
  for (std::uint8_t value : {std::uint8_t{0x80}, std::uint8_t{0x00}}) {
    Apu apu = apu_with_pulse_length();
    apu.write_register(0x4004, 0x0F);  // envelope of pulse 2: start set by the $4007 write
    apu.write_register(0x4007, 0x00);
    apu.write_register(0x4017, value);
    run(apu, 4);
    const bool five = value == 0x80;
    EXPECT_EQ(apu.pulse1.length.counter, five ? 253 : 254);
    EXPECT_EQ(apu.pulse2.envelope.start, !five);
    EXPECT_EQ(apu.pulse2.envelope.decay, five ? 15 : 0);
  }
}

TEST(FrameSequencer, SoftResetRewritesTheLastModeAndClearsTheLengths) {
  Apu apu = apu_with_pulse_length();
  apu.write_register(0x4017, 0xC0);
  run(apu, 10);
  apu.frame_irq = true;
  apu.reset();
  EXPECT_FALSE(apu.frame_irq);
  EXPECT_FALSE(apu.irq);
  EXPECT_EQ(apu.pulse1.length.counter, 0);
  EXPECT_FALSE(apu.pulse1.length.enabled);
  ASSERT_TRUE(apu.pending_frame_write.has_value());
  EXPECT_EQ(*apu.pending_frame_write, 0xC0);
  EXPECT_TRUE(apu.inhibit);
  run(apu, 4);
  EXPECT_EQ(frame_cycle(apu), apu.put ? 1u : 0u);
}

// A length write in the cycle before a half-frame clock: the clock changes the
// counter in the cycle the reload would land, and the reload is dropped.
TEST(LengthCounter, ReloadIgnoredWhenClockedInTheSameCycle) {
  struct Case {
    std::uint32_t write_at;  // frame_cycle when $4003 is written (14913 is a half frame)
    std::uint8_t counter_before;
    int expected;
  };
  const Case cases[] = {
      {14912, 254, 253},  // clocked while the reload was pending: ignored
      {14911, 254, 9},    // reload lands one cycle before the clock
      {14912, 0, 10},     // a counter at 0 is not clocked, so the reload holds
  };
  for (const Case& c : cases) {
    Apu apu = apu_with_pulse_length();
    if (c.counter_before == 0) {
      apu.write_register(0x4015, 0x00);
      apu.write_register(0x4015, 0x01);
    }
    while (frame_cycle(apu) != c.write_at) apu.step();
    ASSERT_EQ(apu.pulse1.length.counter, c.counter_before);
    apu.write_register(0x4003, 0x00);  // index 0: 10
    run(apu, 3);
    EXPECT_EQ(apu.pulse1.length.counter, c.expected) << "write at " << c.write_at;
  }
}

TEST(LengthCounter, DisabledChannelLoadsNothingAndHaltStopsTheClock) {
  Apu apu = Apu::for_model(ConsoleModel::famicom());
  apu.write_register(0x4003, 0x08);
  apu.step();
  EXPECT_EQ(apu.pulse1.length.counter, 0);
  EXPECT_EQ(apu.peek_status(0) & 1, 0);

  apu.write_register(0x4015, 0x0F);
  apu.write_register(0x4000, 0x20);  // halt
  apu.write_register(0x4003, 0x08);
  apu.write_register(0x400C, 0x00);
  apu.write_register(0x400F, 0x08);
  apu.step();
  run(apu, 30000);
  EXPECT_EQ(apu.pulse1.length.counter, 254);
  EXPECT_EQ(apu.noise.length.counter, 254 - 2);
  EXPECT_EQ(apu.peek_status(0) & 0x0F, 0x09);
}

TEST(Pulse, SilentBelowPeriodEightOrAboveTargetLimit) {
  struct Case {
    std::uint8_t sweep, lo, hi;
    bool audible;
  };
  const Case cases[] = {
      {0x00, 0x07, 0x00, false},  // period 7
      {0x00, 0x08, 0x00, true},   // period 8
      {0x00, 0x00, 0x04, false},  // period $400, shift 0: target $800 above 2047, sweep disabled
      {0x01, 0x00, 0x05, true},   // period $500 + $280 = $780
      {0x01, 0x00, 0x06, false},  // period $600 + $300 = $900
      {0x09, 0x00, 0x06, true},   // negated: always below the period
  };
  for (const Case& c : cases) {
    Apu apu = Apu::for_model(ConsoleModel::famicom());
    apu.write_register(0x4015, 0x01);
    apu.write_register(0x4000, 0xBF);  // duty 2, constant volume 15
    apu.write_register(0x4001, c.sweep);
    apu.write_register(0x4002, c.lo);
    apu.write_register(0x4003, static_cast<std::uint8_t>(0x08 | c.hi));
    std::uint8_t loudest = 0;
    for (int i = 0; i < 40000; ++i) {
      apu.step();
      loudest = std::max(loudest, apu.pulse1.output);
    }
    EXPECT_EQ(loudest, c.audible ? 15 : 0) << int(c.sweep) << " " << int(c.hi) << ":" << int(c.lo);
  }
}

TEST(Pulse, NegatingSweepSubtractsOneMoreOnPulseOne) {
  Apu apu = Apu::for_model(ConsoleModel::famicom());
  for (std::uint16_t base : {0x4000, 0x4004}) {
    apu.write_register(static_cast<std::uint16_t>(base + 1), 0x89);  // negate, shift 1
    apu.write_register(static_cast<std::uint16_t>(base + 2), 0x64);
    apu.write_register(static_cast<std::uint16_t>(base + 3), 0x00);
  }
  EXPECT_EQ(apu.pulse1.target, 100u - 50 - 1);
  EXPECT_EQ(apu.pulse2.target, 100u - 50);
}

// The DMA unit as the machine runs it, reduced to its effect: a requested
// byte arrives a few cycles after the request.
struct FakeDma {
  FakeDma(Apu& a, std::uint8_t b) : apu(a), byte(b) {}
  Apu& apu;
  std::uint8_t byte;
  int fetches = 0;
  std::vector<std::uint16_t> addresses;
  void step() {
    apu.step();
    if (apu.dmc_request) {
      addresses.push_back(apu.dmc.address);
      apu.dmc_fetch(byte);
      ++fetches;
    }
  }
};

TEST(Dmc, OutputMovesOncePerRatePeriod) {
  for (int index : {0, 7, 15}) {
    Apu apu = Apu::for_model(ConsoleModel::famicom());
    FakeDma dma{apu, 0xFF};
    apu.write_register(0x4010, static_cast<std::uint8_t>(0x40 | index));  // looping
    apu.write_register(0x4011, 0x00);
    apu.write_register(0x4015, 0x10);
    std::vector<int> changes;
    std::uint8_t last = apu.dmc.output;
    for (int i = 0; i < 20000 && changes.size() < 6; ++i) {
      dma.step();
      if (apu.dmc.output != last) {
        changes.push_back(i);
        last = apu.dmc.output;
      }
    }
    ASSERT_EQ(changes.size(), 6u);
    const int rate = tessaron::ApuTables::ntsc().dmc_rates[index];
    for (std::size_t k = 1; k < changes.size(); ++k) EXPECT_EQ(changes[k] - changes[k - 1], rate);
    EXPECT_EQ(apu.dmc.period, static_cast<std::uint32_t>(rate / 2 - 1));
  }
}

TEST(Dmc, LevelStaysWithinSevenBits) {
  for (auto [start, byte, bound] : {std::tuple{126, 0xFF, 126}, std::tuple{127, 0xFF, 127}, std::tuple{1, 0x00, 1}}) {
    Apu apu = Apu::for_model(ConsoleModel::famicom());
    FakeDma dma{apu, static_cast<std::uint8_t>(byte)};
    apu.write_register(0x4010, 0x4F);
    apu.write_register(0x4011, static_cast<std::uint8_t>(start));
    apu.write_register(0x4015, 0x10);
    for (int i = 0; i < 5000; ++i) dma.step();
    EXPECT_EQ(apu.dmc.output, bound) << start;
  }
}

TEST(Dmc, AddressWrapsToEightThousandAndTheEndRaisesTheInterrupt) {
  Apu apu = Apu::for_model(ConsoleModel::famicom());
  FakeDma dma{apu, 0x55};
  apu.write_register(0x4010, 0x8F);  // interrupt enabled, fastest rate
  apu.write_register(0x4012, 0xFF);  // $FFC0
  apu.write_register(0x4013, 0x04);  // 65 bytes
  apu.write_register(0x4015, 0x10);
  EXPECT_EQ(apu.dmc.address, 0xFFC0);
  EXPECT_EQ(apu.peek_status(0) & 0x10, 0x10);
  while (dma.fetches < 65) dma.step();
  ASSERT_EQ(dma.addresses.size(), 65u);
  EXPECT_EQ(dma.addresses[63], 0xFFFF);
  EXPECT_EQ(dma.addresses[64], 0x8000);
  EXPECT_EQ(apu.dmc.address, 0x8001);
  EXPECT_EQ(apu.dmc.remaining, 0);
  EXPECT_TRUE(apu.dmc.interrupt);
  EXPECT_TRUE(apu.irq);
  EXPECT_EQ(apu.peek_status(0) & 0x90, 0x80);
  apu.write_register(0x4015, 0x00);  // clears the interrupt
  EXPECT_FALSE(apu.irq);
}

TEST(Dmc, FirstFetchTwoOrThreeCyclesAfterTheEnable) {
  for (int lead : {0, 1}) {
    Apu apu = Apu::for_model(ConsoleModel::famicom());
    run(apu, lead);
    const bool put = apu.put;
    apu.write_register(0x4015, 0x10);
    EXPECT_EQ(steps_until(apu, [&] { return apu.dmc_request; }, 10), put ? 2 : 3);
  }
}

TEST(Dmc, LateStopKeepsStatusBitForThreeCycles) {
  Apu apu = Apu::for_model(ConsoleModel::dendy());
  apu.write_register(0x4013, 0x00);  // one byte
  apu.write_register(0x4015, 0x10);
  ASSERT_EQ(steps_until(apu, [&] { return apu.dmc_request; }, 10), 2);
  apu.dmc_fetch(0);
  int high = 0;
  while (apu.peek_status(0) & 0x10) {
    apu.step();
    ++high;
  }
  EXPECT_EQ(high, 3);
}

}  // namespace

namespace {

using tessaron::AnalogueStage;

TEST(Record, SizeFollowsTheListsAndTheOptionalFields) {
  Apu apu = Apu::for_model(ConsoleModel::famicom());
  EXPECT_EQ(tessaron::state::encoded_size(apu.pulse1), 48u);
  EXPECT_EQ(tessaron::state::encoded_size(apu.triangle), 27u);
  EXPECT_EQ(tessaron::state::encoded_size(apu.noise), 24u);
  EXPECT_EQ(tessaron::state::encoded_size(apu.dmc), 25u);
  EXPECT_EQ(tessaron::state::encoded_size(apu), 322u + 8 * (96 + 95) - 2);
  apu.write_register(0x4017, 0x00);
  apu.dmc.buffer = 0x12;
  run(apu, 1);
  EXPECT_EQ(tessaron::state::encoded_size(apu), 322u + 8 * (96 + 95 + apu.samples.size()));
}

TEST(Record, PulseBytes) {
  using tessaron::Bytes;
  using tessaron::Pulse;
  // The two channels differ only in the sweep's extra subtraction, a bool.
  Apu apu = Apu::for_model(ConsoleModel::famicom());
  Bytes first(48, 0), second(48, 0);
  first[0] = 1;
  EXPECT_EQ(tessaron::state::encode_state(apu.pulse1), first);
  EXPECT_EQ(tessaron::state::encode_state(apu.pulse2), second);

  Pulse p;
  p.ones_complement = true;
  p.envelope = {true, false, true, 9, 3, 12};
  p.length.counter = 0x30;
  p.length.halted = true;
  p.length.enabled = true;
  p.length.halt = false;
  p.length.pending = 0xFE;
  p.length.at_write = 0x2F;
  p.duty = 2;
  p.step = 5;
  p.period = 0x234;
  p.timer = 0x1FF;
  p.sweep_enabled = true;
  p.sweep_period = 6;
  p.sweep_negate = true;
  p.sweep_shift = 3;
  p.sweep_divider = 4;
  p.sweep_reload = false;
  p.target = 0x1ED;
  p.output = 9;
  const Bytes golden = {
      1,                                                // ones_complement
      1, 0, 1, 9, 3, 12,                                // envelope
      0x30, 1, 1, 0, 0xFE, 0x2F,                        // length
      2, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0,   // duty, step
      0x34, 0x02, 0, 0, 0xFF, 0x01, 0, 0,               // period, timer
      1, 6, 1, 3, 4, 0,                                 // sweep
      0xED, 0x01, 0, 0,                                 // target
      9,                                                // output
  };
  ASSERT_EQ(golden.size(), 48u);
  EXPECT_EQ(tessaron::state::encode_state(p), golden);
  Pulse back;
  ASSERT_TRUE(tessaron::state::decode_state(golden, back).ok());
  EXPECT_TRUE(back.ones_complement);
  EXPECT_EQ(tessaron::state::encode_state(back), golden);

  // Any byte but 0 or 1 there is refused while decoding, in the channel and
  // in the whole sound unit's record (pulse 1 follows the put flag).
  Bytes bad = golden;
  bad[0] = 2;
  Pulse refused;
  const tessaron::Status s = tessaron::state::decode_state(bad, refused);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "invalid u8 while decoding bool, expected 0 or 1, found 2");
  Bytes whole = tessaron::state::encode_state(apu);
  whole[1] = 2;
  Apu target = Apu::for_model(ConsoleModel::famicom());
  const tessaron::Status t = tessaron::state::decode_state(whole, target);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), "invalid u8 while decoding bool, expected 0 or 1, found 2");
}

TEST(Record, RoundTripResumesOnTheSameCycle) {
  Apu a = apu_with_pulse_length();
  a.write_register(0x4015, 0x1F);
  run(a, 29000);
  a.write_register(0x4017, 0x80);  // pending across the save
  const tessaron::Bytes bytes = tessaron::state::encode_state(a);

  Apu b = Apu::for_model(ConsoleModel::famicom());
  ASSERT_TRUE(tessaron::state::decode_state(bytes, b).ok());
  b.restore_tables(tessaron::ApuTables::ntsc());
  ASSERT_TRUE(b.validate().ok());
  for (int i = 0; i < 40000; ++i) {
    a.step();
    b.step();
    if (a.dmc_request) a.dmc_fetch(0xAA);
    if (b.dmc_request) b.dmc_fetch(0xAA);
  }
  EXPECT_EQ(tessaron::state::encode_state(a), tessaron::state::encode_state(b));
}

TEST(Record, ValidateRefusesOutOfRangeValues) {
  Apu ok = Apu::for_model(ConsoleModel::famicom());
  EXPECT_TRUE(ok.validate().ok());
  const std::vector<void (*)(Apu&)> breakers = {
      [](Apu& a) { a.pulse1.duty = 4; },     [](Apu& a) { a.pulse2.step = 8; },
      [](Apu& a) { a.triangle.step = 32; },  [](Apu& a) { a.noise.mode_shift = 15; },
      [](Apu& a) { a.dmc.bits = 0; },        [](Apu& a) { a.cpu_hz = 0; },
      [](Apu& a) { a.history.pop_back(); },  [](Apu& a) { a.taps.push_back(0); },
  };
  for (auto breaker : breakers) {
    Apu bad = ok;
    breaker(bad);
    EXPECT_EQ(bad.validate().error(), "an APU state with values out of range");
  }
  AnalogueStage stage = AnalogueStage::for_model(ConsoleModel::nes());
  EXPECT_TRUE(stage.validate().ok());
  EXPECT_EQ(tessaron::state::encoded_size(stage), 33u + 8 * 2 + 16 * 2);
  stage.high_state.pop_back();
  EXPECT_FALSE(stage.validate().ok());
  EXPECT_EQ(tessaron::state::encoded_size(AnalogueStage::for_model(ConsoleModel::famicom())), 33u + 8 + 16 - 8);
}

}  // namespace

namespace {

TEST(FrameSequencer, StatusReadClearsTheFlagOnTheNextApuCycle) {
  for (int lead : {0, 1}) {
    Apu apu = Apu::for_model(ConsoleModel::famicom());
    run(apu, 29830 + lead);
    ASSERT_TRUE(apu.frame_irq);
    const bool next_is_apu_cycle = apu.put;
    EXPECT_EQ(apu.read_status(0xFF), 0x60);  // bit 5 from the bus, bit 6 the flag
    apu.step();
    EXPECT_EQ(apu.frame_irq, !next_is_apu_cycle);
    apu.step();
    EXPECT_FALSE(apu.frame_irq);
    EXPECT_FALSE(apu.irq);
  }
}

TEST(Dmc, RateWrittenInTheReloadCycleLoadsTheTimer) {
  Apu apu = Apu::for_model(ConsoleModel::famicom());
  ASSERT_NE(steps_until(apu, [&] { return apu.dmc.reloaded; }, 1000), -1);
  apu.write_register(0x4010, 0x0F);
  EXPECT_EQ(apu.dmc.timer, 54u / 2 - 1);
  apu.step();  // not an APU cycle: the flag is gone
  apu.write_register(0x4010, 0x00);
  EXPECT_EQ(apu.dmc.timer, 54u / 2 - 1);
  EXPECT_EQ(apu.dmc.period, 428u / 2 - 1);
}

TEST(Dmc, DisableStopsTheSampleAndClearsTheInterrupt) {
  Apu apu = Apu::for_model(ConsoleModel::famicom());
  apu.write_register(0x4013, 0x10);
  apu.write_register(0x4015, 0x10);
  run(apu, 10);
  ASSERT_TRUE(apu.dmc_request);
  apu.dmc_fetch(0);
  EXPECT_EQ(apu.dmc.remaining, 256);
  apu.write_register(0x4015, 0x00);
  EXPECT_EQ(apu.dmc.remaining, 0);
  EXPECT_EQ(apu.stopped_in, static_cast<std::int64_t>(apu.apu_cycle));
  EXPECT_EQ(apu.peek_status(0) & 0x10, 0);
  // A new enable restarts from the sample address; the full buffer needs no load fetch.
  apu.write_register(0x4015, 0x10);
  EXPECT_EQ(apu.dmc.address, 0xC000);
  EXPECT_EQ(apu.load_countdown, 0u);
}

}  // namespace
