// The state records of the MMC3-clone boards: sizes, round trips, a restored
// board continuing exactly like the original, and damaged records refused
// with the board unchanged.

#include <gtest/gtest.h>

#include <random>

#include "cartridge/mmc3_clones.hpp"
#include "fixture.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

namespace {

struct Kind {
  std::uint16_t mapper;
  std::uint8_t submapper;
  std::uint64_t extra;  // record bytes after the Mmc3 core
};

// The core's own fields after its Banked: two flags, bank_select, eight
// registers, latch, counter, three flags, a12_ready (8 bytes), irq.
constexpr std::uint64_t kCore = 25;
// Records whose length depends on which optional overrides are present.
constexpr std::uint64_t kVaries = ~std::uint64_t{0};
// One byte of the board's own, then the flash chip: two IDs, mask, sector size, step and two flags.
constexpr std::uint64_t kFlash = 1 + 2 + 8 + 8 + 3;
// Latches and halves, then the CHR ROM copy (256 KiB) and the 4 KiB RAM, each with its length.
constexpr std::uint64_t kLatched165 = 4 + 8 + 256 * 1024 + 8 + 4096;

const Kind kKinds[] = {
    {245, 0, 0},  {250, 0, 0},  {263, 0, 0},  {513, 0, 0},   {52, 0, 2},   {412, 0, 4},  {134, 0, 3},
    {126, 0, 7},  {422, 0, 7},  {534, 0, 7},  {45, 0, 13},   {205, 0, 8},  {334, 0, 9},  {260, 0, 4},
    {516, 0, 1},  {313, 4, 32}, {197, 1, 130}, {189, 0, 10}, {196, 2, 3},  {196, 3, 11}, {594, 0, 9},
    {114, 0, 9},  {182, 1, 9},  {123, 0, 9},   {187, 0, 9},  {215, 1, 9},  {258, 0, 10}, {12, 0, 1},
    {262, 0, 8201}, {165, 0, kLatched165}, {292, 0, 5}, {399, 0, 4}, {512, 0, 8201}, {208, 0, 7}, {208, 1, 7},
    {238, 0, 8},  {254, 0, 2},  {121, 0, kVaries}, {219, 0, kVaries}, {406, 0, kFlash}, {406, 1, kFlash},
    {451, 0, kFlash},
};

BoardPtr make(const Kind& k, std::uint64_t prg_kib = 512, std::uint64_t chr_kib = 256) {
  return clonefix::board(clonefix::cart(k.mapper, k.submapper, prg_kib, chr_kib));
}

LoadContext context_of(const Board& b) { return LoadContext{b.banked()->cartridge.clone()}; }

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
        const auto addr = static_cast<std::uint16_t>(0x4020 + pick(0xBFE0));
        b.cpu_write(addr, static_cast<std::uint8_t>(pick(256)), t_);
      } else if (op < 55) {
        auto v = b.cpu_read(static_cast<std::uint16_t>(0x4020 + pick(0xBFE0)), t_);
        seen.push_back(v ? *v : -1);
      } else if (op < 85) {
        const auto addr = static_cast<std::uint16_t>(pick(0x3000));
        b.ppu_address(addr, t_);
        auto nt = b.nametable(addr);
        auto v = b.ppu_read(addr, t_);
        seen.push_back(addr >= 0x2000 && nt ? 1000 + *nt : (v ? *v : -1));
      } else if (op < 95) {
        b.ppu_write(static_cast<std::uint16_t>(pick(0x3000)), static_cast<std::uint8_t>(pick(256)), t_);
      } else if (op < 96) {
        b.reset(t_);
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

std::size_t core_size(const Board& b) { return static_cast<std::size_t>(state::encoded_size(*b.banked()) + kCore); }

// A pattern-table byte, or -1 when the board does not drive it.
int pattern(Board& b, std::uint16_t addr) {
  auto v = b.ppu_read(addr, 0);
  return v ? *v : -1;
}

std::string name(const Kind& k) { return std::to_string(k.mapper) + "/" + std::to_string(k.submapper); }

}  // namespace

TEST(Mmc3ClonesState, SizesAndRoundTrip) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(name(k));
    BoardPtr a = make(k);
    LoadContextScope scope(context_of(*a));
    Traffic(7).run(*a, 500);
    const Bytes saved = a->save_state();
    if (k.extra != kVaries) {
      EXPECT_EQ(saved.size(), core_size(*a) + k.extra);
    }
    BoardPtr b = make(k);
    ASSERT_TRUE(b->load_state(saved));
    EXPECT_EQ(b->save_state(), saved);
    EXPECT_EQ(b->banked()->cartridge, a->banked()->cartridge);
  }
}

TEST(Mmc3ClonesState, RestoredBoardContinuesLikeTheOriginal) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(name(k));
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

TEST(Mmc3ClonesState, CutRecordsAreRefusedAndChangeNothing) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(name(k));
    BoardPtr a = make(k, 32, 16);
    LoadContextScope scope(context_of(*a));
    Traffic(3).run(*a, 300);
    const Bytes saved = a->save_state();
    BoardPtr b = make(k, 32, 16);
    Traffic(5).run(*b, 300);
    const Bytes before = b->save_state();
    // Every cut, but only a few inside the PRG-RAM and CHR-RAM bytes.
    for (std::size_t n = 0; n < saved.size(); ++n) {
      if (n > 24 && n + 200 < saved.size() && n % 512) continue;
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

TEST(Mmc3ClonesState, IndexFieldsOutOfRangeAreRefused) {
  struct Damage {
    Kind kind;
    std::size_t offset;  // from the end of the core
    Bytes bytes;
    std::string error;
  };
  const Damage rows[] = {
      {{45, 0, 13}, 4, {4, 0, 0, 0, 0, 0, 0, 0}, "a state with an outer register index above 3"},
      {{45, 0, 13}, 12, {2}, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {{205, 0, 8}, 0, {4, 0, 0, 0, 0, 0, 0, 0}, "a state with an outer block above 3"},
      {{313, 4, 32}, 0, {3, 0, 0, 0, 0, 0, 0, 0}, "a state with a game block size other than 1 or 2"},
      {{313, 4, 32}, 24, {4, 0, 0, 0, 0, 0, 0, 0}, "a state with a game number above 3"},
      {{197, 1, 130}, 8, {8, 0, 0, 0, 0, 0, 0, 0}, "a state with a CHR wiring entry above 7"},
      {{594, 0, 9}, 0, {3, 0, 0, 0, 0, 0, 0, 0}, "a state with a layout mode above 2"},
      {{189, 0, 10}, 0, {2}, "tag for enum is not valid, found 2"},
      {{334, 0, 9}, 8, {2}, "invalid u8 while decoding bool, expected 0 or 1, found 2"},
  };
  for (const Damage& d : rows) {
    SCOPED_TRACE(name(d.kind) + " at " + std::to_string(d.offset));
    BoardPtr b = make(d.kind);
    LoadContextScope scope(context_of(*b));
    Bytes saved = b->save_state();
    const std::size_t at = core_size(*b) + d.offset;
    ASSERT_LE(at + d.bytes.size(), saved.size());
    std::copy(d.bytes.begin(), d.bytes.end(), saved.begin() + static_cast<std::ptrdiff_t>(at));
    clonefix::write(*b, {{0x8000, 6}, {0x8001, 3}});
    const Bytes before = b->save_state();
    Status s = b->load_state(saved);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), d.error);
    EXPECT_EQ(b->save_state(), before);
  }
}

TEST(Mmc3ClonesState, Latched165RecordHoldsItsHalves) {
  // 16 KiB of CHR ROM; the left half on 4 KiB bank 2 (R0 = 8), the right
  // half on bank 0, the CHR-RAM (R2 = 0), holding a written byte.
  const Kind k{165, 0, 0};
  BoardPtr a = make(k, 64, 16);
  LoadContextScope scope(context_of(*a));
  clonefix::write(*a, {{0x8000, 0}, {0x8001, 8}, {0x8000, 2}, {0x8001, 0}});
  a->ppu_write(0x1005, 0x77, 0);
  const Bytes saved = a->save_state();
  const auto at = static_cast<std::ptrdiff_t>(core_size(*a));
  // latches, ram_half, then the ROM copy and the RAM, each after its count.
  EXPECT_EQ(Bytes(saved.begin() + at, saved.begin() + at + 12), (Bytes{0, 0, 0, 1, 0x00, 0x40, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(saved.begin() + at + 12, saved.begin() + at + 12 + 16384), a->banked()->cartridge.chr);
  const auto ram = at + 12 + 16384;
  EXPECT_EQ(Bytes(saved.begin() + ram, saved.begin() + ram + 8), (Bytes{0x00, 0x10, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(saved[static_cast<std::size_t>(ram + 8 + 5)], 0x77);
  ASSERT_EQ(saved.size(), static_cast<std::size_t>(ram + 8 + 4096));

  // The halves come back as stored, even where the registers would now pick
  // the other memory: the left half shows the RAM, the right half the ROM
  // at its bank 0.
  Bytes crafted = saved;
  crafted[static_cast<std::size_t>(at + 2)] = 1;
  crafted[static_cast<std::size_t>(at + 3)] = 0;
  crafted[static_cast<std::size_t>(ram + 8)] = 0x5A;
  BoardPtr b = make(k, 64, 16);
  ASSERT_TRUE(b->load_state(crafted));
  EXPECT_EQ(b->save_state(), crafted);
  EXPECT_EQ(pattern(*b, 0x0000), 0x5A);
  EXPECT_EQ(pattern(*b, 0x0005), 0x77);  // the one RAM, written through the right half
  EXPECT_EQ(clonefix::chr(*b)[5], 1);  // ROM 1 KiB bank 1
  b->ppu_write(0x0003, 0x42, 0);
  b->ppu_write(0x1003, 0x43, 0);
  EXPECT_EQ(pattern(*b, 0x0003), 0x42);
  EXPECT_EQ(pattern(*b, 0x1003), a->banked()->cartridge.chr[3]);
  // The next latch change recomputes the halves from the registers.
  b->ppu_address(0x0FD0, 0);
  EXPECT_EQ(clonefix::chr(*b)[0], 8);
  EXPECT_EQ(pattern(*b, 0x1005), 0x77);

  // A RAM of 16 bytes and an empty ROM load; reads past them give 0 and
  // writes there go nowhere.
  Bytes tiny(saved.begin(), saved.begin() + at + 4);
  tiny.insert(tiny.end(), 8, 0);  // empty rom
  const Bytes ram16 = {16, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  tiny.insert(tiny.end(), ram16.begin(), ram16.end());
  ASSERT_TRUE(b->load_state(tiny));
  EXPECT_EQ(pattern(*b, 0x1000), 1);
  EXPECT_EQ(pattern(*b, 0x1010), 0);
  EXPECT_EQ(pattern(*b, 0x0000), 0);
  b->ppu_write(0x1FFF, 0x99, 0);
  EXPECT_EQ(b->save_state(), tiny);
}

TEST(Mmc3ClonesState, OptionalFieldsOfTheOverrideBoard) {
  // Mapper 189: bank32 present (tag and 8 bytes), mrcm196 absent (one 0).
  BoardPtr b = make({189, 0, 10});
  LoadContextScope scope(context_of(*b));
  const Bytes saved = b->save_state();
  const std::size_t at = core_size(*b);
  EXPECT_EQ(Bytes(saved.begin() + static_cast<std::ptrdiff_t>(at), saved.end()), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Overrides: absent one byte 0, present nine bytes.
  {
    BoardPtr a = make({219, 0, kVaries});
    LoadContextScope s3(context_of(*a));
    const std::size_t none = a->save_state().size();
    auto& h = dynamic_cast<A9461&>(*a);
    for (auto& o : h.prg_banks) o = 1;
    for (auto& o : h.chr_banks) o = 1;
    EXPECT_EQ(a->save_state().size(), none + 96);
    BoardPtr g = make({121, 0, kVaries});
    EXPECT_EQ(g->save_state().size(), core_size(*g) + 4 + 13);
  }
  BoardPtr c = make({196, 2, 3});
  LoadContextScope scope2(context_of(*c));
  const Bytes s2 = c->save_state();
  EXPECT_EQ(Bytes(s2.begin() + static_cast<std::ptrdiff_t>(core_size(*c)), s2.end()), (Bytes{0, 1, 2}));
}
