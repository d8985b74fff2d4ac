// The state records of the JY Company and Cony boards: sizes, field bytes,
// round trips, a restored board continuing exactly like the original, and
// damaged records refused with the board unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "cartridge/cony.hpp"
#include "cartridge/jycompany.hpp"
#include "fixture.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using jyfix::as;

namespace {

struct Kind {
  const char* name;
  std::uint16_t mapper;
  std::uint8_t sub;
  std::uint64_t extra;  // record bytes after the Banked (JY: with $6000 ROM absent)
};

const Kind kKinds[] = {
    {"35", 35, 0, 48},   {"90", 90, 0, 48},   {"209", 209, 0, 48}, {"211", 211, 0, 48}, {"91", 91, 0, 24},
    {"91/1", 91, 1, 24}, {"83", 83, 0, 36},   {"83/1", 83, 1, 36}, {"83/2", 83, 2, 36}, {"83/3", 83, 3, 36},
    {"264", 264, 0, 36},
};

BoardPtr make(const Kind& k, std::uint64_t prg_kib = 512, std::uint64_t chr_kib = 512) {
  return jyfix::make(k.mapper, k.sub, prg_kib, chr_kib, 8192);
}

LoadContext context_of(const Board& b) { return LoadContext{b.banked()->cartridge.clone()}; }
std::size_t banked_size(const Board& b) { return static_cast<std::size_t>(state::encoded_size(*b.banked())); }

std::uint64_t extra_of(Board& b, const Kind& k) {
  if (auto* jy = dynamic_cast<JyCompanyBoard*>(&b)) return k.extra + (jy->jy.rom_bank_6000 ? 8 : 0);
  return k.extra;
}

// Random bus traffic from one seed, mostly where the boards decode; each
// step records what the board answered so two boards can be compared.
class Traffic {
 public:
  explicit Traffic(std::uint32_t seed) : rng_(seed) {}

  std::vector<int> run(Board& b, int steps) {
    std::vector<int> seen;
    for (int i = 0; i < steps; ++i) {
      t_ += 12 * (1 + pick(8));
      const unsigned op = pick(100);
      if (op < 35) {
        static constexpr std::uint16_t kAreas[] = {0x5000, 0x6000, 0x7000, 0x8000, 0x9000, 0xA000,
                                                   0xB000, 0xC000, 0xD000, 0xE000, 0x0000};
        const auto addr = static_cast<std::uint16_t>(kAreas[pick(11)] | pick(0x1000));
        // Low addresses inside a page are where the registers sit.
        const auto near = static_cast<std::uint16_t>(pick(2) ? addr : (addr & 0xF000) | (addr & 0x031F));
        b.cpu_write(near, static_cast<std::uint8_t>(pick(256)), t_);
      } else if (op < 55) {
        auto v = b.cpu_read(static_cast<std::uint16_t>(0x4020 + pick(0xBFE0)), t_);
        seen.push_back(v ? *v : -1);
      } else if (op < 80) {
        const auto addr = static_cast<std::uint16_t>(pick(4) ? pick(0x3000) : 0x0FD8 + pick(0x18) + 0x1000 * pick(2));
        b.ppu_address(addr, t_);
        auto nt = addr >= 0x2000 ? b.nametable(addr) : std::nullopt;
        auto v = b.ppu_read(addr, t_);
        seen.push_back(nt ? 1000 + *nt : (v ? *v : -1));
      } else if (op < 85) {
        b.ppu_write(static_cast<std::uint16_t>(pick(0x3000)), static_cast<std::uint8_t>(pick(256)), t_);
      } else {
        for (unsigned k = pick(400); k > 0; --k) b.cpu_clock(t_);
      }
      seen.push_back(b.irq());
    }
    return seen;
  }

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  std::mt19937 rng_;
  Time t_ = 0;
};

}  // namespace

TEST(JyConyState, SizesAndRoundTrip) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    BoardPtr a = make(k);
    LoadContextScope scope(context_of(*a));
    EXPECT_EQ(a->save_state().size(), banked_size(*a) + extra_of(*a, k));
    Traffic(7).run(*a, 400);
    const Bytes saved = a->save_state();
    EXPECT_EQ(saved.size(), banked_size(*a) + extra_of(*a, k));
    BoardPtr b = make(k);
    ASSERT_TRUE(b->load_state(saved));
    EXPECT_EQ(b->save_state(), saved);
    EXPECT_EQ(b->banked()->cartridge, a->banked()->cartridge);
  }
}

TEST(JyConyState, RestoredBoardContinuesLikeTheOriginal) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    BoardPtr a = make(k);
    LoadContextScope scope(context_of(*a));
    Traffic(11).run(*a, 2000);
    BoardPtr b = make(k);
    ASSERT_TRUE(b->load_state(a->save_state()));
    Traffic ta(23), tb(23);
    EXPECT_EQ(ta.run(*a, 3000), tb.run(*b, 3000));
    EXPECT_EQ(a->save_state(), b->save_state());
  }
}

TEST(JyConyState, CutRecordsAreRefusedAndChangeNothing) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    BoardPtr a = make(k, 32, 16);
    LoadContextScope scope(context_of(*a));
    Traffic(3).run(*a, 300);
    const Bytes saved = a->save_state();
    BoardPtr b = make(k, 32, 16);
    Traffic(5).run(*b, 300);
    const Bytes before = b->save_state();
    // Every cut, but only a few inside the PRG-RAM bytes.
    const std::size_t ram_from = 19, ram_to = 19 + a->banked()->prg_ram.size();
    for (std::size_t n = 0; n < saved.size(); ++n) {
      if (n > ram_from && n < ram_to && n % 1024) continue;
      Status s = b->load_state(ByteView(saved.data(), n));
      ASSERT_FALSE(s) << n;
      EXPECT_EQ(s.error(), "io error: unexpected end of file") << n;
    }
    EXPECT_EQ(b->save_state(), before);
    Bytes longer = saved;
    longer.push_back(0x77);
    EXPECT_TRUE(b->load_state(longer));
    EXPECT_EQ(b->save_state(), saved);
  }
}

TEST(JyConyState, JyCompanyRecordBytes) {
  BoardPtr b = jyfix::make(90);
  LoadContextScope scope(context_of(*b));
  jyfix::write(*b, {{0x9001, 0x23}, {0xA001, 0x01}});
  Bytes saved = b->save_state();
  const std::size_t at = banked_size(*b);
  EXPECT_EQ(saved[at], 0);  // nametables_allowed on mapper 90
  EXPECT_EQ(saved[at + 5 + 2], 0x23);
  EXPECT_EQ(saved[at + 5 + 3], 0x01);
  // ... a12 (two bytes), rom_bank_6000 absent, irq.
  EXPECT_EQ(Bytes(saved.end() - 4, saved.end()), (Bytes{0, 0, 0, 0}));
  jyfix::write(*b, {{0x8003, 9}, {0xD000, 0x82}});
  saved = b->save_state();
  EXPECT_EQ(Bytes(saved.end() - 10, saved.end()), (Bytes{1, 9, 0, 0, 0, 0, 0, 0, 0, 0}));

  // A loaded nametables_allowed of 1 lets mapper 90 use ROM nametables.
  Bytes allowed = saved;
  allowed[at] = 1;
  BoardPtr m90 = jyfix::make(90);
  ASSERT_TRUE(m90->load_state(allowed));
  jyfix::write(*m90, {{0xB000, 0x80}, {0xD000, 0x20}});
  EXPECT_EQ(jyfix::pages(*m90)[0], -1);

  struct Damage {
    const char* name;
    std::size_t from_end;  // offset of the byte from the record's end
    std::uint8_t byte;
    std::string error;  // empty: loads
  };
  const Damage rows[] = {
      {"irq 2", 1, 2, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"rom_bank_6000 tag 2", 10, 2, "tag for enum is not valid, found 2"},
      {"negative $6000 bank loads", 2, 0x80, ""},
      {"a12 5 loads", 11, 5, ""},
      {"irq_enabled 3", 10 + 1 + 2 + 7 + 1, 3, "invalid u8 while decoding bool, expected 0 or 1, found 3"},
  };
  BoardPtr target = jyfix::make(90);
  const Bytes before = target->save_state();
  for (const Damage& d : rows) {
    SCOPED_TRACE(d.name);
    Bytes bad = saved;
    bad[bad.size() - d.from_end] = d.byte;
    Status s = target->load_state(bad);
    if (d.error.empty()) {
      ASSERT_TRUE(s) << s.error();
      EXPECT_EQ(target->save_state(), bad);
      ASSERT_TRUE(target->load_state(before));
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), d.error);
      EXPECT_EQ(target->save_state(), before);
    }
  }
  // A negative $6000 bank reads its non-negative remainder.
  Bytes neg = saved;
  for (int i = 1; i <= 8; ++i) neg[neg.size() - 1 - i] = 0xFF;  // -1
  ASSERT_TRUE(target->load_state(neg));
  EXPECT_EQ(jyfix::cpu(*target, 0x6000), 63);
}

TEST(JyConyState, Jy830623cCounterIsStoredSigned) {
  BoardPtr b = jyfix::make(91, 1);
  LoadContextScope scope(context_of(*b));
  jyfix::write(*b, {{0x6006, 3}, {0x6007, 0}, {0x7003, 0}});
  jyfix::clock(*b, 4);
  const Bytes saved = b->save_state();
  const std::size_t at = banked_size(*b);
  EXPECT_EQ(saved.size(), at + 24);
  EXPECT_EQ(saved[at], 1);                                    // cycle_counter
  EXPECT_EQ(Bytes(saved.begin() + at + 1, saved.begin() + at + 3), (Bytes{0x07, 0xF0}));  // mask
  EXPECT_EQ(Bytes(saved.begin() + at + 11, saved.begin() + at + 19), (Bytes{0xFE, 0xFF, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(saved[at + 19], 0);  // counting
  EXPECT_EQ(saved.back(), 1);    // irq
  // A stored counter at the end of its range steps without overflow.
  Bytes edge = saved;
  for (int i = 0; i < 7; ++i) edge[at + 11 + i] = 0;
  edge[at + 18] = 0x80;  // the most negative counter
  edge[at + 19] = 1;
  BoardPtr c = jyfix::make(91, 1);
  ASSERT_TRUE(c->load_state(edge));
  jyfix::clock(*c, 8);
  // A mask of any value is restored as stored.
  Bytes mask = saved;
  mask[at + 1] = 0x34;
  ASSERT_TRUE(c->load_state(mask));
  EXPECT_EQ(as<Jy830623c>(c).mask, 0xF034);
}

TEST(JyConyState, ConyRecordBytesAndChecks) {
  BoardPtr b = jyfix::make(83, 2, 256, 256, 8192);
  LoadContextScope scope(context_of(*b));
  jyfix::write(*b, {{0x8200, 0x34}, {0x8201, 0x12}});
  const Bytes saved = b->save_state();
  const std::size_t at = banked_size(*b);
  ASSERT_EQ(saved.size(), at + 36);
  EXPECT_EQ(saved[at], 0);     // remapped
  EXPECT_EQ(saved[at + 1], 2);  // submapper
  EXPECT_EQ(Bytes(saved.begin() + at + 3, saved.begin() + at + 11), (Bytes{15, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(saved[at + 11], 1);  // nvram
  EXPECT_EQ(Bytes(saved.begin() + at + 26, saved.begin() + at + 28), (Bytes{0x34, 0x12}));
  // Banked PRG-RAM below 32 KiB is refused.
  as<Cony>(b).b.prg_ram.resize(8192);
  const Bytes small = b->save_state();
  BoardPtr target = jyfix::make(83, 2, 256, 256, 8192);
  const Bytes before = target->save_state();
  Status s = target->load_state(small);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "a state with banked PRG-RAM below 32 KiB");
  EXPECT_EQ(target->save_state(), before);
  // A bool of 2 is refused; an inner mask of any value loads.
  Bytes bad = saved;
  bad[at + 2] = 2;
  s = target->load_state(bad);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "invalid u8 while decoding bool, expected 0 or 1, found 2");
  Bytes wide = saved;
  for (int i = 0; i < 8; ++i) wide[at + 3 + i] = 0xFF;
  ASSERT_TRUE(target->load_state(wide));
  // Every window still lands inside the 32 banks of PRG.
  jyfix::write(*target, {{0x8300, 0xFF}, {0x8100, 0x30}, {0x8000, 0xFF}});
  EXPECT_TRUE(target->cpu_read(0x6000, 0).has_value());
  for (int bank : jyfix::prg(*target)) EXPECT_TRUE(bank >= 0 && bank < 32) << bank;
}
