// The OPLL synthesizer: variants and patches, tables, the register
// interface and its timing, the slot step's edges and the chip's record.

#include <gtest/gtest.h>

#include "chip/opll.hpp"
#include "state/codec.hpp"

using fmsynth::Instrument;
using fmsynth::OPLL;
using fmsynth::OpllVariant;

namespace {

const OpllVariant& variant(const char* name) { return *OpllVariant::by_name(name); }

// Runs whole steps.
void steps(OPLL& o, unsigned n) { o.run(4u * n); }

// A host write: the address, then the data, and a full pass so that a
// channel register has met its step.
void write(OPLL& o, std::uint8_t addr, std::uint8_t data) {
  o.write_address(addr);
  steps(o, 3);
  o.write_data(data);
  steps(o, 21);
}

}  // namespace

TEST(OpllVariant, NamesAndFlags) {
  struct Row {
    const char* name;
    std::uint32_t id;
    std::uint8_t style;
    bool forced;
  };
  const Row rows[] = {{"YM2413", 0, 0, false},  {"DS1001", 1, 2, true},  {"YM2413B", 2, 1, false},
                      {"YMF281", 3, 0, false}, {"YMF281B", 4, 1, false}, {"YM2423", 6, 0, false}};
  for (const Row& r : rows) {
    const OpllVariant* v = OpllVariant::by_name(r.name);
    ASSERT_NE(v, nullptr) << r.name;
    EXPECT_EQ(v->id, r.id);
    EXPECT_EQ(v->output_style, r.style);
    EXPECT_EQ(v->rhythm_forced, r.forced);
  }
  for (const char* bad : {"ds1001", "DS1001 ", "", "YM2414"}) EXPECT_EQ(OpllVariant::by_name(bad), nullptr) << bad;
}

TEST(OpllVariant, PatchesInRegisterForm) {
  using R = std::array<std::uint8_t, 8>;
  struct Row {
    const char* name;
    unsigned record;
    R regs;
  };
  const Row rows[] = {
      {"YM2413", 0, {0x71, 0x61, 0x1E, 0x17, 0xD0, 0x78, 0x00, 0x17}},
      {"YM2413B", 14, {0x61, 0x41, 0x89, 0x03, 0xF1, 0xE4, 0x40, 0x13}},
      {"DS1001", 0, {0x03, 0x21, 0x05, 0x06, 0xE8, 0x81, 0x42, 0x27}},
      {"DS1001", 9, {0xB5, 0x01, 0x0F, 0x0F, 0xA8, 0xA5, 0x51, 0x02}},
      {"YMF281", 13, {0x0F, 0x31, 0x03, 0x07, 0xFC, 0xE3, 0x3F, 0xFC}},
      {"YM2423", 2, {0x61, 0x21, 0x11, 0x85, 0xF2, 0xF2, 0x50, 0x75}},
      {"YM2413", 15, {0x01, 0x00, 0x18, 0x0F, 0xDF, 0x00, 0x6A, 0x00}},
      {"YM2413", 19, {0x00, 0x01, 0x00, 0x00, 0x00, 0xD8, 0x00, 0x48}},
      {"DS1001", 19, {0x00, 0x01, 0x00, 0x00, 0x00, 0xD8, 0x00, 0x68}},
      {"YM2423", 20, {0x00, 0x01, 0x00, 0x00, 0x00, 0xAA, 0x00, 0x55}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.record));
    const Instrument& p = variant(r.name).patches[r.record];
    // Bit 5 of byte 3 is not stored, so these bytes come back exactly.
    EXPECT_EQ(p.to_registers(), r.regs);
    EXPECT_EQ(Instrument::from_registers(r.regs), p);
  }
  const Instrument p = Instrument::from_registers({0xD4, 0x2F, 0xC5, 0x5B, 0x9A, 0x3C, 0x7E, 0x81});
  EXPECT_EQ(p.am[0], 1u);
  EXPECT_EQ(p.vib[0], 1u);
  EXPECT_EQ(p.ksr[0], 1u);
  EXPECT_EQ(p.mult[0], 4u);
  EXPECT_EQ(p.eg[1], 1u);
  EXPECT_EQ(p.mult[1], 15u);
  EXPECT_EQ(p.ksl[0], 3u);
  EXPECT_EQ(p.tl, 5u);
  EXPECT_EQ(p.ksl[1], 1u);
  EXPECT_EQ(p.dc, 1u);
  EXPECT_EQ(p.dm, 1u);
  EXPECT_EQ(p.fb, 3u);
  EXPECT_EQ(p.ar[0], 9u);
  EXPECT_EQ(p.dr[1], 12u);
  EXPECT_EQ(p.sl[0], 7u);
  EXPECT_EQ(p.rr[1], 1u);
}

TEST(Opll, Tables) {
  const auto ls = OPLL::build_log_sin_table();
  const auto ex = OPLL::build_exp_table();
  EXPECT_EQ(ls[0], 2137);
  for (unsigned i = 248; i < 256; ++i) EXPECT_EQ(ls[i], 0) << i;
  EXPECT_EQ(ex[0], 2042);
  EXPECT_EQ(ex[255], 1024);
  for (unsigned i = 1; i < 256; ++i) {
    EXPECT_LE(ls[i], ls[i - 1]);
    EXPECT_LE(ex[i], ex[i - 1]);
  }
}

TEST(Opll, PowerOnAndReset) {
  OPLL o(variant("DS1001"));
  EXPECT_EQ(o.rhythm, 0x20u);
  EXPECT_EQ(o.rhythm_enable, 0x80u);
  EXPECT_EQ(o.rhythm_step, 6u);
  EXPECT_EQ(o.eg_out, 127u);
  for (unsigned k = 0; k < 18; ++k) {
    EXPECT_EQ(o.eg_state[k], 3u);
    EXPECT_EQ(o.eg_level[k], 127u);
  }
  OPLL y(variant("YM2413"));
  EXPECT_EQ(y.rhythm, 0u);
  EXPECT_EQ(y.rhythm_enable, 0u);
  write(o, 0x10, 0x55);
  steps(o, 40);
  o.run(2);
  o.reset();
  EXPECT_EQ(o.cycles, 0u);
  EXPECT_EQ(o.leftover, 0u);
  EXPECT_TRUE(o.output.empty());
  EXPECT_EQ(o.fnum[0], 0u);
  EXPECT_EQ(o.rhythm, 0x20u);
  EXPECT_EQ(o.log_sin[0], 2137);
}

TEST(Opll, RunCountsStepsAndLeftover) {
  OPLL o(variant("YM2413"));
  o.run(3);
  EXPECT_TRUE(o.output.empty());
  EXPECT_EQ(o.leftover, 3u);
  o.run(1);
  EXPECT_EQ(o.output.size(), 1u);
  EXPECT_EQ(o.leftover, 0u);
  o.run(72);
  EXPECT_EQ(o.output.size(), 19u);
  EXPECT_EQ(o.cycles, 76u);
  EXPECT_EQ(o.cycle, 1u);
}

TEST(Opll, SilentChipOutputs) {
  // At full attenuation every operator output is 0: style 0 gives +1 in
  // every step, style 2 gives +1 in its six melody steps of a pass.
  OPLL a(variant("YM2413"));
  steps(a, 1 + 36);
  for (unsigned i = 1; i < a.output.size(); ++i) {
    EXPECT_EQ(a.output[i].first, 1) << i;
    EXPECT_EQ(a.output[i].second, 1) << i;
  }
  OPLL d(variant("DS1001"));
  steps(d, 1 + 36);
  int ones = 0, zeros = 0;
  for (unsigned i = 1 + 18; i < d.output.size(); ++i) {
    (d.output[i].first == 1 ? ones : zeros) += 1;
    EXPECT_TRUE(d.output[i].first == 0 || d.output[i].first == 1);
    EXPECT_EQ(d.output[i].second, 0);
  }
  EXPECT_EQ(ones, 6);
  EXPECT_EQ(zeros, 12);
}

TEST(Opll, RegisterWriteTiming) {
  OPLL o(variant("YM2413"));
  // Address $19 (channel 0's F-number low byte) is applied in step 9.
  o.write_address(0x19);
  steps(o, 2);
  EXPECT_TRUE(o.address_valid);
  EXPECT_EQ(o.address, 0x19u);
  o.write_data(0xAB);
  // The data is taken at the end of the second step, then waits for step 9.
  while (o.cycle != 9) {
    steps(o, 1);
    EXPECT_EQ(o.fnum[0], 0u);
  }
  steps(o, 1);
  EXPECT_EQ(o.fnum[0], 0xABu);
  // A second data write replaces the latched byte and reaches the register.
  o.write_data(0xCD);
  steps(o, 18);
  EXPECT_EQ(o.fnum[0], 0xCDu);
  // Channel registers.
  write(o, 0x23, 0x3B);  // sustain, key on, block 5, F-number bit 8
  steps(o, 18);
  EXPECT_EQ(o.block[3], 5u);
  EXPECT_EQ(o.key_on[3], 1u);
  EXPECT_EQ(o.sustain_on[3], 1u);
  EXPECT_EQ(o.fnum[3], 0x100u);
  write(o, 0x38, 0x9C);
  steps(o, 18);
  EXPECT_EQ(o.instrument[8], 9u);
  EXPECT_EQ(o.volume[8], 12u);
}

TEST(Opll, InvalidAddressCancelsPendingWrite) {
  OPLL o(variant("YM2413"));
  o.write_address(0x15);
  steps(o, 2);
  o.write_data(0x77);
  steps(o, 2);
  EXPECT_TRUE(o.data_pending);
  o.write_address(0x40);
  steps(o, 2);
  EXPECT_FALSE(o.address_valid);
  EXPECT_FALSE(o.data_pending);
  steps(o, 36);
  EXPECT_EQ(o.fnum[5], 0u);
  o.write_data(0x12);
  steps(o, 36);
  EXPECT_EQ(o.fnum[5], 0u);
  EXPECT_FALSE(o.data_pending);
}

TEST(Opll, ModeRegisters) {
  OPLL d(variant("DS1001"));
  write(d, 0x0E, 0x00);
  EXPECT_EQ(d.rhythm, 0x20u);
  EXPECT_EQ(d.rhythm_enable & 0x80, 0x80u);
  OPLL y(variant("YM2413"));
  write(y, 0x0E, 0xFF);
  EXPECT_EQ(y.rhythm, 0x3Fu);
  EXPECT_EQ(y.rhythm_enable & 0x80, 0x80u);
  write(y, 0x0F, 0xFF);
  EXPECT_EQ(y.test, 0x0Fu);
  // Register 7: only the carrier's sustain level and release rate.
  write(y, 0x07, 0xA5);
  Instrument want;
  want.sl[1] = 10;
  want.rr[1] = 5;
  EXPECT_EQ(y.user_patch, want);
  write(y, 0x0A, 0xFF);  // $08-$0D are ignored
  EXPECT_EQ(y.user_patch, want);
}

TEST(Opll, TestBitZeroForcesFullVolume) {
  OPLL o(variant("YM2413"));
  write(o, 0x0F, 0x01);
  for (int i = 0; i < 18; ++i) {
    steps(o, 1);
    EXPECT_EQ(o.eg_out, 0u);
  }
}

TEST(Opll, TestBitOneFillsNoiseAndHoldsLfo) {
  OPLL o(variant("YM2413"));
  write(o, 0x0F, 0x02);
  steps(o, 40);
  EXPECT_EQ(o.noise, 0x7FFFFFu);
  EXPECT_EQ(o.lfo_counter, 0u);
  EXPECT_EQ(o.vib_position, 0u);
  EXPECT_EQ(o.am_down, 0u);
}

TEST(Opll, PhaseIncrement) {
  struct Row {
    std::uint32_t mult, fnum, block, inc;
  };
  // inc = (MUL2 x ((fnum x 2 << block) >> 1)) >> 1
  const Row rows[] = {{1, 0, 7, 0},      {15, 0, 3, 0},       {0, 256, 0, 128},  {1, 256, 0, 256},
                      {10, 100, 2, 4000}, {11, 100, 2, 4000}, {12, 100, 2, 4800}, {13, 100, 2, 4800},
                      {14, 100, 2, 6000}, {15, 100, 2, 6000}, {2, 511, 7, 130816}};
  for (const Row& r : rows) {
    OPLL o(variant("YM2413"));
    o.next_mult = r.mult;
    o.next_fnum = r.fnum;
    o.next_block = r.block;
    o.next_vib = 0;
    o.step();
    EXPECT_EQ(o.pg_inc, r.inc) << r.mult << " " << r.fnum << " " << r.block;
  }
}

TEST(Opll, KeyOnSoundsAndKeyOffReleases) {
  // Channel 0, instrument 3, volume 0, F-number $100 block 4, key on.
  OPLL o(variant("YM2413"));
  write(o, 0x30, 0x30);
  write(o, 0x10, 0x00);
  write(o, 0x20, 0x19);
  steps(o, 18 * 400);
  int peak = 0;
  for (auto [m, r] : o.output) peak = std::max(peak, std::abs(m));
  EXPECT_GT(peak, 20);
  EXPECT_LT(peak, 300);
  // Key off: the level rises back to silence.
  write(o, 0x20, 0x09);
  steps(o, 18 * 20000);
  o.output.clear();
  steps(o, 36);
  for (auto [m, r] : o.output) EXPECT_LE(std::abs(m), 1);
}

TEST(Opll, PercussiveCarrierReleasesAtRateSevenOrFive) {
  // Instrument 3 of the first set has a percussive carrier without key
  // scaling of the rate; channel 0's carrier is the entry of step 2, and
  // with block 4 its rate scaling adds 2.
  ASSERT_EQ(variant("YM2413").patches[2].eg[1], 0u);
  ASSERT_EQ(variant("YM2413").patches[2].ksr[1], 0u);
  for (bool sustain : {false, true}) {
    SCOPED_TRACE(sustain);
    OPLL o(variant("YM2413"));
    write(o, 0x30, 0x30);
    write(o, 0x10, 0x80);
    write(o, 0x20, 0x19);
    steps(o, 18 * 50);
    write(o, 0x20, sustain ? 0x29 : 0x09);
    steps(o, 18 * 4);
    while (o.cycle != 3) steps(o, 1);
    EXPECT_EQ(o.eg_state[2], 3u);
    EXPECT_EQ(o.eg_rate, 2u + (sustain ? 5u : 7u) * 4);
  }
}

TEST(Opll, FastestAttackJumpsToZeroOnKeyOn) {
  // User instrument: carrier sustained, attack rate 15.
  OPLL o(variant("YM2413"));
  write(o, 0x01, 0x21);
  write(o, 0x05, 0xF0);
  write(o, 0x30, 0x00);
  write(o, 0x10, 0x80);
  EXPECT_EQ(o.eg_level[2], 127u);
  write(o, 0x20, 0x19);
  EXPECT_EQ(o.eg_level[2], 0u);
}

TEST(Opll, RhythmPhaseBits) {
  for (const char* name : {"YM2413", "DS1001"}) {
    SCOPED_TRACE(name);
    OPLL o(variant(name));
    const bool rhythm = o.rhythm_enable & 0x80;
    o.cycle = 13;
    o.pg_phase[13] = (1u << 11) | (1u << 17);
    o.step();
    // Taken at step 13 in and out of rhythm mode.
    EXPECT_EQ(o.hh_bit2, 1u);
    EXPECT_EQ(o.hh_bit3, 0u);
    EXPECT_EQ(o.hh_bit7, 0u);
    EXPECT_EQ(o.hh_bit8, 1u);
    o.cycle = 17;
    o.pg_phase[17] = (1u << 12) | (1u << 14);
    o.step();
    // The top-cymbal bits only in rhythm mode.
    EXPECT_EQ(o.tc_bit3, rhythm ? 1u : 0u);
    EXPECT_EQ(o.tc_bit5, rhythm ? 1u : 0u);
  }
}

TEST(Opll, BassDrumSoundsOnTheRhythmOutput) {
  OPLL o(variant("YM2413"));
  write(o, 0x16, 0x20);
  write(o, 0x26, 0x05);
  write(o, 0x36, 0x00);
  write(o, 0x0E, 0x30);  // rhythm mode, bass drum key
  o.output.clear();
  steps(o, 18 * 300);
  int peak_r = 0, peak_m = 0;
  for (auto [m, r] : o.output) {
    peak_r = std::max(peak_r, std::abs(r));
    peak_m = std::max(peak_m, std::abs(m));
  }
  EXPECT_GT(peak_r, 20);
  EXPECT_LE(peak_m, 1);
}

TEST(OpllState, SizeRoundTripAndUnknownName) {
  OPLL o(variant("DS1001"));
  write(o, 0x10, 0x55);
  write(o, 0x30, 0x12);
  write(o, 0x20, 0x17);
  steps(o, 1000);
  o.output.resize(3);
  o.write_address(0x11);  // a write still on its strobe
  const tessaron::Bytes saved = tessaron::state::encode_state(o);
  EXPECT_EQ(saved.size(), 964u + 6 + 8 * 3);
  EXPECT_EQ(saved[0], 6);
  EXPECT_EQ(std::string(saved.begin() + 8, saved.begin() + 14), "DS1001");
  OPLL back;
  ASSERT_TRUE(tessaron::state::decode_state(saved, back));
  EXPECT_EQ(back.variant, o.variant);
  EXPECT_EQ(back.log_sin[0], 2137);
  EXPECT_EQ(back.log_sin[255], 0);
  EXPECT_EQ(back.exp[0], 2042);
  EXPECT_EQ(back.exp[255], 1024);
  EXPECT_EQ(tessaron::state::encode_state(back), saved);
  EXPECT_EQ(back.check(), nullptr);
  steps(o, 500);
  steps(back, 500);
  EXPECT_EQ(back.output, o.output);
  EXPECT_EQ(tessaron::state::encode_state(back), tessaron::state::encode_state(o));

  tessaron::Bytes bad = saved;
  bad[8] = 'X';
  OPLL none;
  tessaron::Status s = tessaron::state::decode_state(bad, none);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "no part named XS1001");
  for (std::size_t n = 0; n < saved.size(); ++n) {
    OPLL cut;
    ASSERT_FALSE(tessaron::state::decode_state(tessaron::ByteView(saved.data(), n), cut)) << n;
  }
}

// The chip keeps what its registers give each slot for the passes in which
// nothing is written; a state loaded over a running chip brings other
// registers. Two chips alike but for channel 0's key: the one that ran with
// its key off, given the state of the one with its key on, plays as a chip
// that never ran does with that state.
TEST(OpllState, ALoadOverARunningChipPlaysAsIntoAnEmptyOne) {
  OPLL keyed(variant("DS1001")), running(variant("DS1001"));
  for (OPLL* o : {&keyed, &running}) {
    write(*o, 0x30, 0x30);
    write(*o, 0x10, 0x00);
  }
  write(keyed, 0x20, 0x19);
  write(running, 0x20, 0x09);
  steps(running, 18 * 400);
  keyed.output.clear();
  const tessaron::Bytes saved = tessaron::state::encode_state(keyed);
  OPLL empty;
  ASSERT_TRUE(tessaron::state::decode_state(saved, empty));
  ASSERT_TRUE(tessaron::state::decode_state(saved, running));
  steps(empty, 18 * 400);
  steps(running, 18 * 400);
  int peak = 0;
  for (auto [m, r] : empty.output) peak = std::max(peak, std::abs(m));
  EXPECT_GT(peak, 20);
  EXPECT_TRUE(running.output == empty.output) << "the outputs differ";
  EXPECT_TRUE(tessaron::state::encode_state(running) == tessaron::state::encode_state(empty)) << "the records differ";
}

TEST(OpllState, CheckFindsValuesOutOfRange) {
  OPLL o(variant("YM2413"));
  EXPECT_EQ(o.check(), nullptr);
  struct Row {
    const char* name;
    void (*damage)(OPLL&);
  };
  const Row rows[] = {
      {"cycle", [](OPLL& x) { x.cycle = 18; }},
      {"instrument", [](OPLL& x) { x.instrument[4] = 16; }},
      {"eg_state", [](OPLL& x) { x.eg_state[17] = 4; }},
      {"next_mult", [](OPLL& x) { x.next_mult = 16; }},
      {"op_shift", [](OPLL& x) { x.op_shift = 40; }},
      {"next_fb", [](OPLL& x) { x.next_fb = 8; }},
      {"fnum", [](OPLL& x) { x.fnum[0] = 512; }},
      {"prep_block", [](OPLL& x) { x.prep_block = 8; }},
      // The user instrument: every field one past the width of its register bits.
      {"user mult", [](OPLL& x) { x.user_patch.mult[0] = 16; }},
      {"user mult far out", [](OPLL& x) { x.user_patch.mult[0] = 0xFFFFFFF0; }},
      {"user fb", [](OPLL& x) { x.user_patch.fb = 8; }},
      {"user ksl", [](OPLL& x) { x.user_patch.ksl[1] = 4; }},
      {"user tl", [](OPLL& x) { x.user_patch.tl = 64; }},
      {"user am", [](OPLL& x) { x.user_patch.am[1] = 2; }},
      {"user vib", [](OPLL& x) { x.user_patch.vib[0] = 2; }},
      {"user eg", [](OPLL& x) { x.user_patch.eg[1] = 2; }},
      {"user ksr", [](OPLL& x) { x.user_patch.ksr[0] = 2; }},
      {"user dc", [](OPLL& x) { x.user_patch.dc = 2; }},
      {"user dm", [](OPLL& x) { x.user_patch.dm = 2; }},
      {"user ar", [](OPLL& x) { x.user_patch.ar[0] = 16; }},
      {"user dr", [](OPLL& x) { x.user_patch.dr[1] = 16; }},
      {"user sl", [](OPLL& x) { x.user_patch.sl[0] = 16; }},
      {"user rr", [](OPLL& x) { x.user_patch.rr[1] = 16; }},
  };
  for (const Row& r : rows) {
    OPLL x = o;
    r.damage(x);
    EXPECT_NE(x.check(), nullptr) << r.name;
  }
  // Every field at the top of its width is a patch the registers can hold.
  OPLL full = o;
  full.user_patch = Instrument::from_registers({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(full.check(), nullptr);
}

namespace {

// Long random register traffic (notes, instruments, the user patch, rhythm
// mode and the test bits) on a chip of the named variant: the digest of
// every output pair and of the final record, and with EVERY_RUN of the
// record after each run as well, whatever slot the run ends on.
std::uint64_t traffic_digest(const char* name, bool every_run) {
  OPLL o(variant(name));
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  const auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  std::uint64_t h = 0xCBF29CE484222325ULL;
  const auto fold = [&h](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001B3ULL;
    }
  };
  const auto run = [&](std::uint64_t n) {
    o.run(n);
    if (every_run)
      for (std::uint8_t b : tessaron::state::encode_state(o)) fold(b);
  };
  for (int round = 0; round < 6000; ++round) {
    const std::uint64_t x = next();
    std::uint8_t addr;
    switch (x % 16) {
      case 0: addr = static_cast<std::uint8_t>((x >> 8) % 8); break;               // the user patch
      case 1: addr = 0x0E; break;                                                    // rhythm
      case 2: addr = (x >> 8) % 64 == 0 ? 0x0F : 0x0E; break;                      // now and then a test bit
      case 3: addr = static_cast<std::uint8_t>(0x40 + (x >> 8) % 8); break;        // no register
      default: addr = static_cast<std::uint8_t>(0x10 * (1 + (x >> 8) % 3) + (x >> 12) % 10); break;
    }
    std::uint8_t data = static_cast<std::uint8_t>(x >> 20);
    if (addr == 0x0F) data &= (x >> 28) % 4 == 0 ? 0x0F : 0x01;
    o.write_address(addr);
    run(4 * (1 + (x >> 32) % 6) + (x >> 40) % 4);
    o.write_data(data);
    run(4 * (1 + (x >> 44) % 60) + (x >> 52) % 4);
    if (addr == 0x0F && data != 0) {
      o.write_address(0x0F);
      run(12);
      o.write_data(0);
      run(12);
    }
    for (const auto& [melody, rhythm] : o.output)
      fold((std::uint64_t{static_cast<std::uint32_t>(melody)} << 32) | static_cast<std::uint32_t>(rhythm));
    o.output.clear();
  }
  for (std::uint8_t b : tessaron::state::encode_state(o)) fold(b);
  return h;
}

}  // namespace

// Every variant under the traffic gives the digests recorded from the slot
// step as first written: the step may get faster, never different, in its
// output or in any field of its record at any point.
TEST(Opll, RandomTrafficGivesTheRecordedOutput) {
  struct Row {
    const char* name;
    std::uint64_t digest, every_run;
  };
  const Row rows[] = {{"YM2413", 4465584072181244420ULL, 11401251199913141107ULL},
                      {"DS1001", 14441289878494639148ULL, 12159043151664945345ULL},
                      {"YM2413B", 12827011760337556625ULL, 8546497498595971509ULL},
                      {"YMF281", 7186961687146706654ULL, 4930758637508881027ULL},
                      {"YMF281B", 16791335439345279717ULL, 7372461045384737298ULL},
                      {"YM2423", 13412511153701201840ULL, 7233772276622197234ULL}};
  for (const Row& r : rows) {
    EXPECT_EQ(traffic_digest(r.name, false), r.digest) << r.name;
    EXPECT_EQ(traffic_digest(r.name, true), r.every_run) << r.name;
  }
}
