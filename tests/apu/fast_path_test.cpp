// Quiet cycles must change nothing that the per-cycle path would show: two
// sound units, one with `fast_path_enabled` off, get the same register
// writes, $4015 reads and DMC fetches at the same cycles; the interrupt line,
// the DMA requests and the parity are compared on every cycle, the samples
// bit for bit after every frame, and the whole record now and then. The fast
// unit is run either by `step` alone, or as the machine runs it, through
// `quiet_cycle` for as long as `quiet_run` allows after each full cycle, or
// as the machine runs it under a wait loop: `run` over as many cycles as
// `unseen_run` allows, in which the plain unit's lines must hold.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "apu/apu.hpp"
#include "board/console_model.hpp"
#include "same_runs.hpp"
#include "state/codec.hpp"

using tessaron::Apu;
using tessaron::ConsoleModel;

namespace {

using same_runs::mix;

// A register write the way a sound driver makes them: audible volumes,
// periods across the whole range, sweeps both ways, all $4017 modes.
std::pair<std::uint16_t, std::uint8_t> scripted_write(std::uint32_t r) {
  const std::uint8_t v = static_cast<std::uint8_t>(r >> 8);
  switch ((r >> 16) % 24) {
    case 0: case 1: return {0x4000, static_cast<std::uint8_t>(v | 0x08)};
    case 2: return {0x4001, v};
    case 3: case 4: return {0x4002, v};
    case 5: return {0x4003, v};
    case 6: return {0x4004, static_cast<std::uint8_t>(v | 0x04)};
    case 7: return {0x4005, v};
    case 8: return {0x4006, v};
    case 9: return {0x4007, v};
    case 10: return {0x4008, v};
    case 11: return {0x400A, v};
    case 12: return {0x400B, v};
    case 13: return {0x400C, v};
    case 14: return {0x400E, v};
    case 15: return {0x400F, v};
    case 16: return {0x4010, v};
    case 17: return {0x4011, v};
    case 18: return {0x4012, v};
    case 19: return {0x4013, static_cast<std::uint8_t>(v & 0x0F)};
    case 20: case 21: return {0x4015, static_cast<std::uint8_t>((v & 0x80) != 0 ? 0x1F : v)};
    default: return {0x4017, static_cast<std::uint8_t>(v & 0xC0)};
  }
}

// How the fast unit is run.
enum class Drive { Stepped, MachineLike, Unseen };

struct Pair {
  Apu fast, plain;
  int dmc_age = -1;  // cycles since the DMC asked for a byte
  Drive drive = Drive::Stepped;
  std::uint32_t run = 0;  // cycles the fast unit may still take through quiet_cycle, or by `run`
  std::uint32_t owed = 0;  // cycles the plain unit ran that the fast unit takes by `run`

  explicit Pair(const ConsoleModel& m, Drive d = Drive::Stepped)
      : fast(Apu::for_model(m)), plain(Apu::for_model(m)), drive(d) {
    plain.fast_path_enabled = false;
  }
  void write(std::uint16_t a, std::uint8_t v) {
    settle();
    fast.write_register(a, v);
    plain.write_register(a, v);
    run = 0;
  }
  // The fast unit brought up to the plain one's cycle.
  void settle() {
    if (owed == 0) return;
    fast.run(owed);
    owed = 0;
    ASSERT_EQ(fast.put, plain.put);
    ASSERT_EQ(fast.irq, plain.irq);
    ASSERT_EQ(fast.dmc_request, plain.dmc_request);
    ASSERT_EQ(fast.dmc_abort, plain.dmc_abort);
  }
  // One cycle as the machine runs it: the step, then the DMA unit's part.
  void cycle(std::uint64_t c) {
    if (drive == Drive::Unseen && run != 0) {
      // The machine skips these cycles of a wait loop: the lines must hold.
      const bool irq = plain.irq, request = plain.dmc_request, abort = plain.dmc_abort;
      --run;
      ++owed;
      plain.step();
      ASSERT_EQ(plain.irq, irq) << c;
      ASSERT_EQ(plain.dmc_request, request) << c;
      ASSERT_EQ(plain.dmc_abort, abort) << c;
      if (run == 0) settle();
      return;
    }
    if (drive == Drive::MachineLike && run != 0) {
      // The machine does not look at the lines in these cycles: they must hold.
      const bool irq = fast.irq, request = fast.dmc_request, abort = fast.dmc_abort;
      --run;
      if (fast.quiet_cycle()) fast.emit_due();
      ASSERT_EQ(fast.irq, irq) << c;
      ASSERT_EQ(fast.dmc_request, request) << c;
      ASSERT_EQ(fast.dmc_abort, abort) << c;
    } else {
      fast.step();
      // Nor does it take either way while a DMA is wanted.
      const bool dma = fast.dmc_request || fast.dmc_abort;
      run = dma || drive == Drive::Stepped ? 0 : drive == Drive::MachineLike ? fast.quiet_run() : fast.unseen_run();
    }
    plain.step();
    ASSERT_EQ(fast.put, plain.put) << c;
    ASSERT_EQ(fast.irq, plain.irq) << c;
    ASSERT_EQ(fast.dmc_request, plain.dmc_request) << c;
    ASSERT_EQ(fast.dmc_abort, plain.dmc_abort) << c;
    if (fast.dmc_abort) fast.dmc_abort = plain.dmc_abort = false;
    if (fast.dmc_request) {
      // The byte arrives a few cycles later, on a read cycle.
      if (++dmc_age >= 3 && !fast.put) {
        const std::uint8_t byte = static_cast<std::uint8_t>(mix(c + 99));
        fast.dmc_fetch(byte);
        plain.dmc_fetch(byte);
        dmc_age = -1;
        run = 0;
      }
    }
  }
  void compare_samples(std::uint64_t c) {
    settle();
    const std::vector<double> a = fast.take_samples(), b = plain.take_samples();
    ASSERT_EQ(a.size(), b.size()) << c;
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << c;
  }
  // Taking the record ends the quiet span, as a save between the machine's runs does.
  void compare_records(std::uint64_t c) {
    settle();
    ASSERT_EQ(tessaron::state::encode_state(fast), tessaron::state::encode_state(plain)) << c;
    run = 0;
  }
};

// Phases of a tune: dense writes, sparse writes, and long stretches with
// only the timers running.
void run_script(const ConsoleModel& m, std::uint64_t seed, int frames, Drive drive) {
  Pair p(m, drive);
  p.write(0x4015, 0x1F);
  for (std::uint16_t a = 0x4000; a < 0x4014; ++a) p.write(a, static_cast<std::uint8_t>(mix(seed + a)));
  p.write(0x4015, 0x1F);
  const std::uint64_t per_frame = 29781;
  for (std::uint64_t c = 0; c < per_frame * static_cast<std::uint64_t>(frames); ++c) {
    p.cycle(c);
    if (::testing::Test::HasFatalFailure()) return;
    const std::uint32_t r = mix(c * 2654435761u + seed);
    const unsigned phase = static_cast<unsigned>(c / (per_frame * 3)) % 4;
    const std::uint32_t every = phase == 0 ? 61 : phase == 1 ? 1500 : phase == 2 ? 9001 : 240;
    if (r % every == 0) {
      const auto [a, v] = scripted_write(mix(r));
      p.write(a, v);
    }
    if (r % 4093 == 7) {
      p.settle();
      ASSERT_EQ(p.fast.read_status(0x20), p.plain.read_status(0x20)) << c;
      p.run = 0;
    }
    if (c % per_frame == per_frame - 1) {
      p.compare_samples(c);
      if (c / per_frame % 5 == 4) p.compare_records(c);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  p.compare_records(0);
}

TEST(QuietCycles, MatchThePlainPathOnEveryModel) {
  for (const auto make : {&ConsoleModel::famicom, &ConsoleModel::nes, &ConsoleModel::pal_nes, &ConsoleModel::dendy}) {
    const ConsoleModel m = make();
    SCOPED_TRACE(m.name);
    for (std::uint64_t seed : {1u, 2u}) {
      for (Drive drive : {Drive::Stepped, Drive::MachineLike, Drive::Unseen}) {
        SCOPED_TRACE(drive == Drive::Stepped       ? "stepped"
                     : drive == Drive::MachineLike ? "run as the machine runs it"
                                                   : "run as under a wait loop");
        run_script(m, seed, 24, drive);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A steady tune left alone: every channel audible, the DMC looping with its
// interrupt off, the sequencer in either mode; nothing from outside for many
// frames, so the quiet spans run as long as the channels allow.
TEST(QuietCycles, MatchThePlainPathWhileNothingIsWritten) {
  for (std::uint8_t mode : {0x00, 0x40, 0x80, 0xC0}) {
    for (std::uint8_t duty : {0x00, 0x40, 0x80, 0xC0}) {
      // The duties take turns at the ways to run the fast unit.
      Pair p(ConsoleModel::famicom(), static_cast<Drive>((duty >> 6) % 3));
      const std::uint8_t init[] = {static_cast<std::uint8_t>(duty | 0x3F), 0x00, 0x40, 0x09,
                                   static_cast<std::uint8_t>(duty | 0x15), 0x9A, 0x13, 0x0A,
                                   0x80, 0x00, 0x27, 0x08, 0x3C, 0x00, 0x03, 0x08,
                                   0x4E, 0x22, 0x10, 0x03};
      p.write(0x4015, 0x1F);
      for (std::uint16_t a = 0; a < 20; ++a) p.write(static_cast<std::uint16_t>(0x4000 + a), init[a]);
      p.write(0x4017, mode);
      for (std::uint64_t c = 0; c < 29781 * 6; ++c) {
        p.cycle(c);
        if (HasFatalFailure()) return;
        if (c % 29781 == 29780) {
          p.compare_samples(c);
          if (HasFatalFailure()) return;
        }
      }
      p.compare_records(0);
    }
  }
}

// A record saved in the middle of a quiet span and loaded into a fresh unit
// carries on as the unit it was taken from.
TEST(QuietCycles, ARecordTakenInAQuietSpanCarriesOn) {
  Pair p(ConsoleModel::famicom());
  p.write(0x4015, 0x0F);
  for (auto [a, v] : {std::pair{0x4000, 0xBF}, {0x4002, 0xF0}, {0x4003, 0x08}, {0x4008, 0xFF}, {0x400A, 0x80},
                      {0x400B, 0x08}, {0x400C, 0x3F}, {0x400E, 0x05}, {0x400F, 0x08}})
    p.write(static_cast<std::uint16_t>(a), static_cast<std::uint8_t>(v));
  for (std::uint64_t c = 0; c < 5003; ++c) p.cycle(c);
  Apu loaded = Apu::for_model(ConsoleModel::famicom());
  ASSERT_TRUE(tessaron::state::decode_state(tessaron::state::encode_state(p.fast), loaded).ok());
  loaded.restore_tables(p.fast.tables());
  for (int c = 0; c < 20000; ++c) {
    loaded.step();
    p.plain.step();
    ASSERT_EQ(loaded.irq, p.plain.irq);
  }
  const std::vector<double> a = loaded.take_samples(), b = p.plain.take_samples();
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
}

}  // namespace
