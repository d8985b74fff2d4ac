// The state records of the multi-chip boards: round trips, a restored board
// continuing exactly like the original, record bytes, and damaged records
// refused with the board unchanged.

#include <gtest/gtest.h>

#include <random>

#include "cartridge/multiasic.hpp"
#include "numbered_board.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using numbered::as;
using numbered::write;

namespace {

struct Kind {
  const char* name;
  std::uint16_t mapper;
  std::uint8_t sub;
};

const Kind kKinds[] = {{"351", 351, 0},   {"394", 394, 0},   {"394/1", 394, 1}, {"446/0", 446, 0},
                       {"446/1", 446, 1}, {"446/2", 446, 2}, {"446/3", 446, 3}};

BoardPtr make(const Kind& k) {
  return numbered::board(numbered::numbered_cart(k.mapper, k.sub, 128, 64, 8192, 0xEE));
}

LoadContext context_of(const Board& b) { return LoadContext{b.banked()->cartridge.clone()}; }

// Random bus traffic from one seed, mostly where the boards and chips
// decode; each step records what the board answered.
class Traffic {
 public:
  explicit Traffic(std::uint32_t seed) : rng_(seed) {}

  std::vector<int> run(Board& b, int steps) {
    std::vector<int> seen;
    for (int i = 0; i < steps; ++i) {
      t_ += 12 * (1 + pick(8));
      const unsigned op = pick(100);
      if (op < 10) {
        const auto addr = static_cast<std::uint16_t>(pick(8) ? 0x5000 + pick(16) : 0x4025);
        b.cpu_write(addr, static_cast<std::uint8_t>(pick(256)), t_);
      } else if (op < 35) {
        const auto addr = static_cast<std::uint16_t>(0x6000 + pick(0xA000));
        const auto near = static_cast<std::uint16_t>(pick(2) ? addr : (addr & 0xF000) | (addr & 0x0807));
        b.cpu_write(near, static_cast<std::uint8_t>(pick(256)), t_);
      } else if (op < 55) {
        auto v = b.cpu_read(static_cast<std::uint16_t>(0x4020 + pick(0xBFE0)), t_);
        seen.push_back(v ? *v : -1);
      } else if (op < 80) {
        const auto addr = static_cast<std::uint16_t>(pick(0x3000));
        b.ppu_address(addr, t_);
        auto nt = addr >= 0x2000 ? b.nametable(addr) : std::nullopt;
        auto v = b.ppu_read(addr, t_);
        seen.push_back(nt ? 1000 + *nt : (v ? *v : -1));
      } else if (op < 85) {
        b.ppu_write(static_cast<std::uint16_t>(pick(0x3000)), static_cast<std::uint8_t>(pick(256)), t_);
      } else {
        for (unsigned k = pick(300); k > 0; --k) b.cpu_clock(t_);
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

TEST(MultiAsicState, RoundTripAndRestoredBoardContinues) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    BoardPtr a = make(k);
    LoadContextScope scope(context_of(*a));
    Traffic(11).run(*a, 1500);
    const Bytes saved = a->save_state();
    BoardPtr b = make(k);
    Status loaded = b->load_state(saved);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(b->save_state(), saved);
    EXPECT_EQ(b->banked()->cartridge, a->banked()->cartridge);
    Traffic ta(23), tb(23);
    EXPECT_EQ(ta.run(*a, 2500), tb.run(*b, 2500));
    EXPECT_EQ(a->save_state(), b->save_state());
  }
}

TEST(MultiAsicState, CutRecordsAreRefusedAndChangeNothing) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    BoardPtr a = make(k);
    LoadContextScope scope(context_of(*a));
    Traffic(3).run(*a, 300);
    const Bytes saved = a->save_state();
    BoardPtr b = make(k);
    Traffic(5).run(*b, 300);
    const Bytes before = b->save_state();
    // Every cut outside the long byte runs, a sample inside them.
    for (std::size_t n = 0; n < saved.size(); ++n) {
      if (n % 257 && saved[n] == 0 && n > 0 && saved[n - 1] == 0) continue;
      if (n % 257 && saved[n] == 0xEE) continue;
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

TEST(MultiAsicState, RecordBytes) {
  // Host copies: variant 2 with outer $0102, variant 1 with its registers.
  Host h{HostMindkids446{2, 0x0F, 0x0102, 0x30, 0x07}};
  EXPECT_EQ(state::encode_state(h), (Bytes{2, 0, 0, 0, 2, 0x0F, 0x02, 0x01, 0x30, 0x07}));
  h = Host{HostTechline351{{1, 2, 3}}};
  EXPECT_EQ(state::encode_state(h), (Bytes{1, 0, 0, 0, 1, 2, 3}));
  h = Host{HostHsk007{1, 0x0F, 0x90, true}};
  EXPECT_EQ(state::encode_state(h), (Bytes{0, 0, 0, 0, 1, 0x0F, 0x90, 1}));
  // A chip with no PRG bank placed ends with four absent banks.
  HostH3001 fresh;
  const Bytes empty = fresh.save_state();
  EXPECT_EQ(Bytes(empty.end() - 4, empty.end()), (Bytes{0, 0, 0, 0}));

  BoardPtr b = make(kKinds[1]);
  LoadContextScope scope(context_of(*b));
  write(*b, {{0x5009, 0x00}});
  Bytes saved = b->save_state();
  EXPECT_EQ(Bytes(saved.end() - 2, saved.end()), (Bytes{0, 0}));
  write(*b, {{0x5009, 0x10}});
  saved = b->save_state();
  EXPECT_EQ(Bytes(saved.end() - 10, saved.end()), (Bytes{1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Chip records under an unchanged CHR ROM carry markers only.
  BoardPtr t = make(kKinds[0]);
  const std::uint64_t banked = state::encoded_size(*t->banked());
  const Bytes tech = t->save_state();
  EXPECT_EQ(tech[banked], 0) << "rom as the marker";
  std::uint64_t chips = 0;
  for (const Asic* a : {&as<Techline351>(t).mmc3, &as<Techline351>(t).mmc1, &as<Techline351>(t).vrc4})
    chips += state::encoded_size(*a);
  EXPECT_EQ(tech.size(), banked + 1 + 8 + 8192 + 5 + chips + 1);

  struct Damage {
    const char* name;
    std::size_t from_end;
    std::uint8_t byte;
    std::string error;
  };
  const Damage rows[] = {
      {"irq 2", 1, 2, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"active tag 2", 10, 2, "tag for enum is not valid, found 2"},
      {"active 2", 9, 2, "a state with a chip index above 1"},
  };
  const Bytes before = b->save_state();
  for (const Damage& d : rows) {
    SCOPED_TRACE(d.name);
    Bytes bad = saved;
    bad[bad.size() - d.from_end] = d.byte;
    Status s = b->load_state(bad);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), d.error);
    EXPECT_EQ(b->save_state(), before);
  }
  // An Asic index of 5 and a Host index of 3.
  Bytes bad_asic = saved;
  bad_asic[state::encoded_size(*b->banked()) + 3] = 5;
  EXPECT_EQ(b->load_state(bad_asic).error(), "invalid value: integer `5`, expected variant index 0 <= i < 5");
  Asic asic;
  const std::uint64_t host_at = 4 + state::encoded_size(std::get<HostMmc3>(asic.chip).m);
  Bytes bad_host = state::encode_state(asic);
  bad_host[host_at] = 3;
  Asic into;
  EXPECT_EQ(state::decode_state(bad_host, into).error(),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
}
