// The VRC7 board (mapper 85): banking, mirroring, the register pairs chosen
// by `select`, the IRQ registers, the FM sound's batches and silencing, and
// the state record.

#include <gtest/gtest.h>

#include <set>

#include "board_kit.hpp"
#include "cartridge/vrc7.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

using kit::chr;
using kit::clock;
using kit::pages;
using kit::prg;
using kit::write;
using kit::Writes;

namespace {

std::unique_ptr<Vrc7> make(std::uint8_t sub = 0, std::uint64_t prg_kib = 256, std::uint64_t chr_kib = 256) {
  BoardPtr b = kit::make(85, sub, prg_kib, chr_kib);
  auto* v = dynamic_cast<Vrc7*>(b.get());
  EXPECT_NE(v, nullptr);
  if (v) b.release();
  return std::unique_ptr<Vrc7>(v);
}

}  // namespace

TEST(Vrc7, SelectBySubmapper) {
  EXPECT_EQ(make(0)->select, 0x18);
  EXPECT_EQ(make(1)->select, 0x08);
  EXPECT_EQ(make(2)->select, 0x10);
  EXPECT_EQ(make(5)->select, 0x18);
  auto b = make();
  EXPECT_STREQ(b->fm.variant->name, "DS1001");
  EXPECT_EQ(b->fm_words, std::vector<std::int32_t>(18, 0));
  EXPECT_TRUE(b->has_expansion_audio());
}

TEST(Vrc7, Banking) {
  const std::array<int, 8> none{};
  kit::check_layouts(
      {
          {"power-on", 85, 0, {}, {{0, 0, 0, 31}}, none, {{0, 0, 1, 1}}},
          {"prg registers", 85, 0, {{0x8000, 0xC5}, {0x8010, 6}, {0x9000, 7}}, {{5, 6, 7, 31}}, none, {{0, 0, 1, 1}}},
          {"chr registers", 85, 0,
           {{0xA000, 1}, {0xA010, 2}, {0xB000, 3}, {0xB008, 4}, {0xC000, 5}, {0xC010, 6}, {0xD000, 7}, {0xD018, 255}},
           {{0, 0, 0, 31}}, {{1, 2, 3, 4, 5, 6, 7, 255}}, {{0, 0, 1, 1}}},
          {"submapper 1 second is A3", 85, 1, {{0x8008, 9}, {0x8010, 3}, {0x9010, 4}},
           {{3, 9, 0, 31}}, none, {{0, 0, 1, 1}}},
          {"$9020 is not the $C000 bank", 85, 0, {{0x9020, 4}}, {{0, 0, 0, 31}}, none, {{0, 0, 1, 1}}},
          {"mirroring", 85, 0, {{0xE000, 0}}, {{0, 0, 0, 31}}, none, {{0, 1, 0, 1}}},
          {"one-screen 1", 85, 0, {{0xE000, 3}}, {{0, 0, 0, 31}}, none, {{1, 1, 1, 1}}},
      },
      [](std::uint16_t, std::uint8_t sub) { return BoardPtr(make(sub)); });
}

TEST(Vrc7, PrgRamAndIrq) {
  auto b = make();
  write(*b, {{0x6000, 1}});
  EXPECT_FALSE(b->cpu_read(0x6000, 0));
  write(*b, {{0xE000, 0x80}, {0x6000, 0x42}});
  EXPECT_EQ(b->cpu_read(0x6000, 0), 0x42);
  write(*b, {{0xE010, 0xFE}, {0xF000, 0x07}});
  EXPECT_EQ(b->vrc_irq.counter, 0xFE);
  clock(*b, 2);
  EXPECT_TRUE(b->irq());
  write(*b, {{0xF010, 0}});
  EXPECT_FALSE(b->irq());
  EXPECT_TRUE(b->vrc_irq.enabled);
}

TEST(Vrc7, SynthesizerPorts) {
  struct Row {
    std::uint8_t sub;
    std::uint16_t addr;
    char kind;  // 'a' address write, 'd' data write, '-' none
  };
  const Row rows[] = {{0, 0x9010, 'a'}, {0, 0x9030, 'd'}, {0, 0x9020, 'd'}, {0, 0x9000, '-'}, {1, 0x9010, '-'},
                      {1, 0x9030, 'd'}, {1, 0x9018, 'a'}, {2, 0x9010, 'a'}, {2, 0x9008, '-'}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.addr);
    auto b = make(r.sub);
    write(*b, {{r.addr, 0x2A}});
    EXPECT_EQ(b->fm.write_a, r.kind == 'a' ? 1u : 0u);
    EXPECT_EQ(b->fm.write_d, r.kind == 'd' ? 1u : 0u);
    EXPECT_EQ(b->fm.bus, r.kind == '-' ? 0u : 0x2Au);
  }
}

TEST(Vrc7, SoundRunsInBatchesOf36Cycles) {
  auto b = make();
  clock(*b, 35);
  EXPECT_EQ(b->fm.cycles, 0u);
  EXPECT_EQ(b->fm_pending, 35u);
  clock(*b, 1);
  EXPECT_EQ(b->fm.cycles, 72u);
  EXPECT_EQ(b->fm_pending, 0u);
  EXPECT_TRUE(b->fm.output.empty());
  // A silent chip: six melody words of +1 per pass.
  clock(*b, 36 * 3);
  EXPECT_EQ(b->fm_words.size(), 18u);
  EXPECT_EQ(b->expansion, 6 * Vrc7::kGain);
  EXPECT_EQ(b->audio_sample(), b->expansion);
  // A synthesizer write first brings the chip up to date.
  clock(*b, 10);
  write(*b, {{0x9010, 0x30}});
  EXPECT_EQ(b->fm.cycles, 72u * 4 + 20);
}

TEST(Vrc7, KeyedChannelChangesTheSampleEachBatch) {
  auto b = make();
  const Writes notes = {{0x9010, 0x30}, {0x9030, 0x30}, {0x9010, 0x10}, {0x9030, 0x80}, {0x9010, 0x20}, {0x9030, 0x19}};
  for (auto [a, v] : notes) {
    write(*b, {{a, v}});
    clock(*b, 40);
  }
  clock(*b, 36 * 200);
  while (b->fm_pending != 0) clock(*b, 1);
  std::set<double> seen;
  for (int i = 0; i < 50; ++i) {
    const double before = b->expansion;
    clock(*b, 35);
    EXPECT_EQ(b->expansion, before);  // held between runs
    clock(*b, 1);
    seen.insert(b->expansion);
  }
  EXPECT_GT(seen.size(), 10u);
}

TEST(Vrc7, SilencingResetsOnceAndDropsCycles) {
  auto b = make();
  write(*b, {{0x9010, 0x10}});
  clock(*b, 36 * 4 + 5);
  write(*b, {{0xE000, 0x40}});
  EXPECT_TRUE(b->sound_silenced);
  EXPECT_EQ(b->fm.cycles, 0u);
  EXPECT_EQ(b->fm.address, 0u);
  EXPECT_EQ(b->expansion, 0.0);
  EXPECT_EQ(b->fm_words, std::vector<std::int32_t>(18, 0));
  clock(*b, 36 * 4 + 7);
  EXPECT_EQ(b->fm.cycles, 0u);
  // A second write with bit 6 does not reset again.
  b->fm.bus = 0x99;
  write(*b, {{0xE000, 0x41}});
  EXPECT_EQ(b->fm.bus, 0x99u);
  EXPECT_EQ(pages(*b), (std::array<int, 4>{0, 0, 1, 1}));
  // Cleared again: the reset chip runs from there.
  write(*b, {{0xE000, 0x00}});
  EXPECT_EQ(b->expansion, 0.0);
  EXPECT_FALSE(b->sound_silenced);
  clock(*b, 36);
  EXPECT_EQ(b->fm.cycles, 72u);
  EXPECT_EQ(b->expansion, 6 * Vrc7::kGain);
}

using kit::banked_size;
using kit::context_of;

// Writes where the board decodes, synthesizer register pairs (mostly the
// channel registers, key-on and the patches), the sound control at $E000
// mostly with the chip running, reads, pattern fetches and runs of CPU
// cycles with the sound sampled on every one.
const kit::Mix kMix{.writes = 15,
                    .reads = 15,
                    .fetches = 10,
                    .ppu_writes = 0,
                    .clock_runs = 30,
                    .write_at = {{0x6000, 0xFFFF}},
                    .read_at = {{0x6000, 0xFFFF}},
                    .fetch_at = {{0x0000, 0x1FFF}},
                    .run = 300,
                    .own = {{25,
                             [](Board& b, kit::Traffic& t) {
                               const unsigned reg = t.pick(4) ? 0x10 * (1 + t.pick(3)) + t.pick(6) : t.pick(8);
                               b.cpu_write(0x9010, static_cast<std::uint8_t>(reg), t.cpu_time());
                               b.cpu_write(0x9030, static_cast<std::uint8_t>(t.pick(256)), t.cpu_time());
                             }},
                            {5, [](Board& b, kit::Traffic& t) {
                               const auto v = static_cast<std::uint8_t>(t.pick(8) ? t.pick(256) & ~0x40 : t.pick(256));
                               b.cpu_write(0xE000, v, t.cpu_time());
                             }}}};

// After the Banked: VrcIrq, select and mirroring, the synthesizer, the
// board's sound fields, and 18 words of four bytes.
constexpr std::uint64_t kRecord = 12 + (964 + 6) + 21 + 4 * 18;

TEST(Vrc7State, EveryBoardType) {
  for (std::uint8_t sub : {0, 1})
    kit::check_record({"85/" + std::to_string(sub), [sub] { return BoardPtr(make(sub)); }, kRecord}, kMix);
}

TEST(Vrc7State, AWriteOnItsStrobeAndTheTablesComeBack) {
  auto a = make();
  LoadContextScope scope(context_of(*a));
  kit::Traffic(3, kMix).run(*a, 1500);
  a->cpu_write(0x9010, 0x21, 0);  // a write still on its strobe
  const Bytes saved = a->save_state();
  EXPECT_EQ(saved.size(), banked_size(*a) + kRecord);
  auto b = make();
  kit::expect_loads(*b, saved);
  EXPECT_EQ(b->fm.log_sin[0], 2137);
  kit::Traffic ta(4, kMix), tb(4, kMix);
  EXPECT_EQ(ta.run(*a, 2000), tb.run(*b, 2000));
  EXPECT_EQ(a->save_state(), b->save_state());
}

TEST(Vrc7State, DamagedRecordsAreRefused) {
  auto b = make(0, 32, 16);
  LoadContextScope scope(context_of(*b));
  clock(*b, 50);
  const Bytes saved = b->save_state();
  const std::size_t fm_at = banked_size(*b) + 10 + 2;
  const std::size_t after_fm = fm_at + 964 + 6;
  auto target = make(0, 32, 16);
  const Bytes before = target->save_state();

  auto refuse = [&](const Bytes& bad, const std::string& error) {
    Status s = target->load_state(bad);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), error);
    EXPECT_EQ(target->save_state(), before);
  };
  Bytes bad = saved;
  bad[fm_at + 8] = 'd';
  refuse(bad, "no part named dS1001");
  bad = saved;
  bad[fm_at + 8 + 6 + 8 + 8 + 8] = 18;  // cycle
  refuse(bad, "a state with an OPLL slot step above 17");
  {
    // A user instrument beyond its register bits would index the multiplier
    // table out of bounds in the next step.
    auto source = make(0, 32, 16);
    source->fm.user_patch.mult[0] = 0xFFFFFFF0;
    refuse(source->save_state(), "a state with an OPLL user instrument out of range");
  }
  bad = saved;
  bad[after_fm] = 36;  // fm_pending
  refuse(bad, "a state with 36 pending VRC7 sound cycles");
  bad = saved;
  bad[after_fm + 4 + 8 + 72] = 2;  // sound_silenced
  refuse(bad, "invalid u8 while decoding bool, expected 0 or 1, found 2");

  // An empty word list and a longer one both load.
  for (std::size_t words : {0u, 25u}) {
    Bytes other(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(after_fm + 4));
    for (int i = 0; i < 8; ++i) other.push_back(static_cast<std::uint8_t>(i == 0 ? words : 0));
    for (std::size_t i = 0; i < words * 4; ++i) other.push_back(i % 4 == 0 ? 1 : 0);
    other.insert(other.end(), saved.end() - 9, saved.end());
    ASSERT_TRUE(target->load_state(other)) << words;
    EXPECT_EQ(target->fm_words.size(), words);
    clock(*target, 36);
    EXPECT_EQ(target->fm_words.size(), 18u);
    ASSERT_TRUE(target->load_state(before));
  }
}
