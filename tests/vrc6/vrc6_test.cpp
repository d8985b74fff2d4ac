// The VRC6 board (mappers 24, 26): banking, CHR layouts, mirroring, the IRQ
// counter's registers, the three sound channels and the state record.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/vrc6.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

using kit::chr;
using kit::pages;
using kit::prg;
using kit::write;
using kit::Writes;

namespace {

// The raw pointer leaves `b` only after the cast succeeded. When the cast fails, `b` still owns
// the board and deletes it, and the caller gets null with a failed expectation.
std::unique_ptr<Vrc6> make(std::uint16_t mapper = 24, std::uint64_t prg_kib = 256, std::uint64_t chr_kib = 256) {
  BoardPtr b = kit::make(mapper, 0, prg_kib, chr_kib);
  auto* v = dynamic_cast<Vrc6*>(b.get());
  EXPECT_NE(v, nullptr);
  if (v) b.release();
  return std::unique_ptr<Vrc6>(v);
}

// The sum of the three channel levels the board outputs.
int level(const Vrc6& b) { return static_cast<int>(std::lround(b.expansion / b.gain)); }

}  // namespace

TEST(Vrc6, FactoryBuildsBothMappers) {
  for (std::uint16_t m : {24, 26}) {
    auto b = make(m);
    EXPECT_EQ(b->swap_lines, m == 26);
    EXPECT_TRUE(b->wants_cpu_clock());
    EXPECT_TRUE(b->has_expansion_audio());
    // An exact comparison: a gain off by one bit fails here, while `level` would round the
    // difference away.
    EXPECT_EQ(b->gain, 0.010190416711661683);
    EXPECT_EQ(b->vrc_irq.prescaler, 341);
    EXPECT_EQ(b->pulses[0].step, 15);
  }
}

TEST(Vrc6, BankingAndMirroring) {
  const std::array<int, 8> none = {0, 0, 0, 0, 0, 0, 0, 0};
  // $8000 picks a 16 KiB bank, so $F3 gives 8 KiB banks 6 and 7; $C000 picks a single 8 KiB bank.
  // In $B003, bits 0-1 are the CHR mode and bits 2-3 the mirroring. Bit 5 turns a doubled register
  // into an even/odd pair: 5 gives 4 and 5 instead of 5 and 5. $B003 itself reads the same on
  // mapper 26, since both swapped lines are set.
  kit::check_layouts(
      {
          {"power-on", 24, 0, {}, {{0, 1, 0, 31}}, none, {{0, 0, 1, 1}}},
          {"prg banks", 24, 0, {{0x8000, 0xF3}, {0xC000, 0xE9}}, {{6, 7, 9, 31}}, none, {{0, 0, 1, 1}}},
          {"mode 0 chr", 24, 0,
           {{0xD000, 1}, {0xD001, 2}, {0xD002, 3}, {0xD003, 4}, {0xE000, 5}, {0xE001, 6}, {0xE002, 7}, {0xE003, 200}},
           {{0, 1, 0, 31}}, {{1, 2, 3, 4, 5, 6, 7, 200}}, {{0, 0, 1, 1}}},
          {"mode 1 doubles", 24, 0, {{0xD000, 1}, {0xD001, 2}, {0xD002, 3}, {0xD003, 4}, {0xB003, 1}},
           {{0, 1, 0, 31}}, {{1, 1, 2, 2, 3, 3, 4, 4}}, {{0, 1, 0, 1}}},
          {"mode 1 two-KiB banks", 24, 0, {{0xD000, 5}, {0xD001, 2}, {0xD002, 7}, {0xD003, 0xFF}, {0xB003, 0x21}},
           {{0, 1, 0, 31}}, {{4, 5, 2, 3, 6, 7, 254, 255}}, {{0, 1, 0, 1}}},
          {"mode 2 singles", 24, 0,
           {{0xD000, 1}, {0xD001, 2}, {0xD002, 3}, {0xD003, 4}, {0xE000, 9}, {0xE001, 11}, {0xB003, 0x06}},
           {{0, 1, 0, 31}}, {{1, 2, 3, 4, 9, 9, 11, 11}}, {{0, 0, 1, 1}}},
          {"mode 3 two-KiB banks", 24, 0, {{0xD000, 1}, {0xE000, 9}, {0xE001, 11}, {0xB003, 0x2B}},
           {{0, 1, 0, 31}}, {{1, 0, 0, 0, 8, 9, 10, 11}}, {{0, 0, 0, 0}}},
          {"one-screen page 1", 24, 0, {{0xB003, 0x0C}}, {{0, 1, 0, 31}}, none, {{1, 1, 1, 1}}},
          {"mapper 26 swaps A0 and A1", 26, 0, {{0xD001, 3}, {0xD002, 2}, {0xB003, 0x04}},
           {{0, 1, 0, 31}}, {{0, 2, 3, 0, 0, 0, 0, 0}}, {{0, 0, 1, 1}}},
      },
      [](std::uint16_t mapper, std::uint8_t) { return BoardPtr(make(mapper)); });
}

// Register value 5 loses its bit 0, so the pair starts at 1 KiB bank 4: 4 * 1024 = 4096, and the
// odd half follows at 5120.
TEST(Vrc6, TwoKibBankSitsAtItsOffsets) {
  auto b = make();
  write(*b, {{0xD000, 5}, {0xB003, 0x21}});
  EXPECT_EQ(b->b.chr_offsets[0], 4096u);
  EXPECT_EQ(b->b.chr_offsets[1], 5120u);
}

TEST(Vrc6, PrgRamNeedsBit7OfB003) {
  auto b = make();
  b->cpu_write(0x6000, 0x42, 0);
  EXPECT_FALSE(b->cpu_read(0x6000, 0).has_value());
  // The enable has to come first, or the byte for $6000 would meet RAM that is still off.
  write(*b, {{0xB003, 0x80}, {0x6000, 0x42}});
  EXPECT_EQ(b->cpu_read(0x6000, 0), 0x42);
  EXPECT_EQ(b->banking, 0);  // bit 7 is not kept
  write(*b, {{0xB003, 0x00}});
  EXPECT_FALSE(b->cpu_read(0x6000, 0).has_value());
}

TEST(Vrc6, IrqRegisters) {
  auto b = make();
  // The latch goes in before the control write, because that write is what copies it into the
  // counter.
  write(*b, {{0xF000, 0xFE}, {0xF001, 0x07}});  // cycle mode, enabled, enable after ack
  EXPECT_EQ(b->vrc_irq.counter, 0xFE);
  // The first clock takes the counter from $FE to $FF. The second wraps it, which raises the line
  // and reloads $FE from the latch.
  b->cpu_clock(0);
  EXPECT_FALSE(b->irq());
  b->cpu_clock(0);
  EXPECT_TRUE(b->irq());
  EXPECT_EQ(b->vrc_irq.counter, 0xFE);
  write(*b, {{0xF003, 0}});
  EXPECT_TRUE(b->irq());  // register 3 does nothing
  write(*b, {{0xF002, 0}});
  EXPECT_FALSE(b->irq());
  // The acknowledge copies the enable-after-acknowledge bit, set by bit 0 of $07, so counting goes
  // on.
  EXPECT_TRUE(b->vrc_irq.enabled);
}

TEST(Vrc6Sound, RegisterDecoding) {
  auto b = make(26);
  // Mapper 26: $9001 is pulse 1's register 2, $9002 its register 1.
  write(*b, {{0x9001, 0x85}, {0x9002, 0x34}});
  // Register 2 holds the enable in bit 7 and the period's top four bits in bits 0-3: $85 and $34
  // make $534.
  EXPECT_EQ(b->pulses[0].period, 0x534);
  EXPECT_TRUE(b->pulses[0].enabled);
  b = make(24);
  // Value 6 sets bits 1 and 2 together, and bit 2 wins: the shift is 8, not 4. Bit 0 alone is the
  // halt and leaves no shift.
  write(*b, {{0x9003, 6}});
  EXPECT_EQ(b->shift, 8u);
  write(*b, {{0x9003, 2}});
  EXPECT_EQ(b->shift, 4u);
  write(*b, {{0x9003, 1}});
  EXPECT_EQ(b->shift, 0u);
  EXPECT_TRUE(b->halt);
  // $A003 is the second pulse's register 2; $B003 is never a saw register.
  write(*b, {{0xA003, 0x8F}, {0xB003, 0x80}});
  EXPECT_EQ(b->pulses[1].period, 0xF00);
  EXPECT_TRUE(b->pulses[1].enabled);
  EXPECT_FALSE(b->saw.enabled);
  write(*b, {{0xB000, 0xFF}, {0xB001, 0x12}, {0xB002, 0x83}});
  // The rate keeps six bits, so $FF is stored as $3F.
  EXPECT_EQ(b->saw.rate, 0x3F);
  EXPECT_EQ(b->saw.period, 0x312);
  EXPECT_TRUE(b->saw.enabled);
}

TEST(Vrc6Sound, PulseLevels) {
  struct Row {
    std::uint8_t control;
    std::uint8_t step;
    int out;
  };
  // Bits 0-3 are the volume and bits 4-6 the duty; the pulse is high while the step is at most the
  // duty. $7A has duty 7 and volume 10, so step 7 gives 10 and step 8 gives 0. Bit 7 ignores the
  // duty, so $8F gives 15 even at step 15.
  const Row rows[] = {
      {0x80, 3, 0}, {0x8F, 15, 15}, {0x8F, 0, 15}, {0x7A, 7, 10}, {0x7A, 8, 0},
      {0x7A, 0, 10}, {0x0A, 0, 10}, {0x0A, 1, 0}, {0x35, 3, 5}, {0x35, 4, 0},
  };
  for (const Row& r : rows) {
    Vrc6Pulse p;
    p.enabled = true;
    p.control = r.control;
    p.step = r.step;
    EXPECT_EQ(static_cast<int>(p.out()), r.out) << int(r.control) << " " << int(r.step);
    p.enabled = false;
    EXPECT_EQ(p.out(), 0u);
  }
}

TEST(Vrc6Sound, PulseStepsAndDuty) {
  auto b = make();
  // Period 2: a step every 3 cycles; duty 7 is high for 8 of 16 steps.
  write(*b, {{0x9000, 0x7C}, {0x9001, 2}, {0x9002, 0x80}});
  EXPECT_EQ(level(*b), 0);  // step 15
  std::vector<int> highs;
  for (int s = 0; s < 16; ++s) {
    // The counter starts at 0, so the first clock of each three steps the pulse and reloads 2, and
    // the other two count it back down to 0.
    for (int c = 0; c < 3; ++c) b->cpu_clock(0);
    highs.push_back(level(*b));
  }
  // Steps 14 .. 0, then 15.
  EXPECT_EQ(highs, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 12, 12, 12, 12, 12, 12, 12, 12, 0}));
  // Disabling stops the pulse at step 15 and drops the output at once.
  for (int c = 0; c < 36; ++c) b->cpu_clock(0);  // down to step 3
  EXPECT_EQ(level(*b), 12);
  write(*b, {{0x9002, 0x00}});
  EXPECT_EQ(b->pulses[0].step, 15);
  EXPECT_EQ(level(*b), 0);
  // Taken after the disabling write, so the clock below shows that a disabled pulse no longer
  // counts.
  const auto counter = b->pulses[0].counter;
  b->cpu_clock(0);
  EXPECT_EQ(b->pulses[0].counter, counter);
}

TEST(Vrc6Sound, SawClimbsAndClears) {
  struct Row {
    std::uint8_t rate;
    std::vector<int> accumulators;  // after each of the 14 steps
  };
  // With period 0 every clock is a step. Even steps add the rate, except the 14th, which clears
  // the accumulator. Six additions of 42 reach 252; with 63 the fifth makes 315, which wraps in 8
  // bits to 59.
  const Row rows[] = {
      {42, {0, 42, 42, 84, 84, 126, 126, 168, 168, 210, 210, 252, 252, 0}},
      {63, {0, 63, 63, 126, 126, 189, 189, 252, 252, 59, 59, 122, 122, 0}},
  };
  for (const Row& r : rows) {
    auto b = make();
    write(*b, {{0xB000, r.rate}, {0xB001, 0}, {0xB002, 0x80}});
    std::vector<int> acc;
    for (int s = 0; s < 14; ++s) {
      b->cpu_clock(0);
      acc.push_back(b->saw.accumulator);
      EXPECT_EQ(level(*b), b->saw.accumulator >> 3);
    }
    EXPECT_EQ(acc, r.accumulators);
  }
}

TEST(Vrc6Sound, ShiftScalesThePeriodReload) {
  auto b = make();
  write(*b, {{0x9003, 2}, {0x9001, 0x40}, {0x9002, 0x80}});
  // One clock is enough: a counter at 0 reloads at once, with the period already shifted, here $40
  // >> 4 = 4.
  b->cpu_clock(0);
  EXPECT_EQ(b->pulses[0].counter, 0x40 >> 4);
  write(*b, {{0x9003, 4}, {0xB001, 0x00}, {0xB002, 0x81}});
  b->cpu_clock(0);
  EXPECT_EQ(b->saw.counter, 1);  // $100 >> 8
}

TEST(Vrc6Sound, HaltFreezesButWritesStillRecompute) {
  auto b = make();
  write(*b, {{0x9000, 0x8F}, {0x9001, 5}, {0x9002, 0x80}, {0xB000, 10}, {0xB002, 0x80}});
  // Period 5 makes a pulse step last 6 cycles, so 7 clocks stop the pulse just after its second
  // step, with its counter reloaded.
  for (int c = 0; c < 7; ++c) b->cpu_clock(0);
  write(*b, {{0x9003, 1}});
  // Copies, not references, so the comparisons below are against the state at the moment of the
  // halt.
  const Vrc6Pulse p = b->pulses[0];
  const Vrc6Saw s = b->saw;
  const double e = b->expansion;
  for (int c = 0; c < 100; ++c) b->cpu_clock(0);
  EXPECT_EQ(b->pulses[0].counter, p.counter);
  EXPECT_EQ(b->pulses[0].step, p.step);
  EXPECT_EQ(b->saw.counter, s.counter);
  EXPECT_EQ(b->saw.accumulator, s.accumulator);
  EXPECT_EQ(b->expansion, e);
  // $83 is constant volume 3. The level must follow it without a clock, so the register write
  // itself has to renew the output.
  write(*b, {{0x9000, 0x83}});
  EXPECT_EQ(level(*b), 3 + (s.accumulator >> 3));
  EXPECT_EQ(b->audio_sample(), b->expansion);
}

TEST(Vrc6Sound, FullLevelIs61TimesTheGain) {
  auto b = make();
  b->pulses[0].enabled = b->pulses[1].enabled = b->saw.enabled = true;
  b->saw.accumulator = 255;
  // The fields set directly above do not reach `expansion` until a register write recomputes it.
  // The sum is then 15 + 15 + (255 >> 3) = 61.
  write(*b, {{0x9000, 0x8F}, {0xA000, 0x8F}});
  EXPECT_EQ(b->expansion, 61 * b->gain);
}

using kit::banked_size;
using kit::context_of;

TEST(Vrc6State, EveryBoardType) {
  // Writes and reads where the board decodes, pattern fetches and runs of
  // CPU cycles with the sound sampled on every one.
  const kit::Mix mix{.writes = 40,
                     .reads = 20,
                     .fetches = 15,
                     .ppu_writes = 0,
                     .clock_runs = 25,
                     .write_at = {{0x6000, 0xFFFF}},
                     .read_at = {{0x6000, 0xFFFF}},
                     .fetch_at = {{0x0000, 0x1FFF}},
                     .run = 300};
  for (std::uint16_t m : {24, 26}) kit::check_record({std::to_string(m), [m] { return BoardPtr(make(m)); }, 63}, mix);
}

TEST(Vrc6State, FieldLayoutAndDamage) {
  auto b = make(24, 32, 16);
  // Stays open to the end of the test, so that the loads below run within this board's context.
  LoadContextScope scope(context_of(*b));
  write(*b, {{0x9000, 0x5A}, {0x9001, 0x34}, {0x9002, 0x82}, {0xB000, 9}, {0x9003, 2}});
  const Bytes saved = b->save_state();
  // The 10 bytes are three single bytes, a 4-byte prescaler and three flags.
  const std::size_t at = banked_size(*b) + 10;  // after the VrcIrq
  // swap_lines, banking, 8 CHR registers, then pulse 1: control, period,
  // enabled, counter, step.
  EXPECT_EQ(Bytes(saved.begin() + at + 10, saved.begin() + at + 17), (Bytes{0x5A, 0x34, 0x02, 1, 0, 0, 15}));
  struct Damage {
    const char* name;
    std::size_t offset;  // from `at`
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty: loads
  };
  // Each pulse takes 7 bytes from offset 10, so the saw starts at 24 and its step is at 30. The
  // shift is a 4-byte little-endian value at 33. It must stay below 32, as C++ does not define
  // shifting a 32-bit value by 32 or more.
  const Damage rows[] = {
      {"pulse enabled 2", 13, {2}, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"swap lines 2", 0, {2}, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"step 200 loads", 16, {200}, ""},
      {"saw step 99 loads", 30, {99}, ""},
      {"halt 5", 32, {5}, "invalid u8 while decoding bool, expected 0 or 1, found 5"},
      {"shift 31 loads", 33, {31, 0, 0, 0}, ""},
      {"shift 32", 33, {32, 0, 0, 0}, "VRC6 frequency shift 32 is out of range"},
  };
  auto target = make(24, 32, 16);
  for (const Damage& d : rows) {
    SCOPED_TRACE(d.name);
    // A fresh copy for each row, so that one row's damage does not carry into the next.
    Bytes bad = saved;
    std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(at + d.offset));
    // A loaded edge value runs on.
    kit::expect_load_outcome(*target, bad, d.error, [](Board& b) { kit::clock(b, 5000); });
  }
}
