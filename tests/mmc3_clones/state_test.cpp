// The state records of the MMC3-clone boards: sizes, round trips, a restored
// board continuing exactly like the original, and damaged records refused
// with the board unchanged.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/mmc3_clones.hpp"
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
  return kit::make(k.mapper, k.submapper, prg_kib, chr_kib);
}

using kit::context_of;

std::size_t core_size(const Board& b) { return kit::banked_size(b) + kCore; }

std::string name(const Kind& k) { return std::to_string(k.mapper) + "/" + std::to_string(k.submapper); }

}  // namespace

TEST(Mmc3ClonesState, EveryBoardType) {
  // Writes anywhere, with more PPU traffic and the reset button now and
  // then.
  const kit::Mix mix{.fetches = 30, .ppu_writes = 10, .clock_runs = 0, .resets = 1};
  for (const Kind& k : kKinds)
    kit::check_record({name(k), [k] { return make(k); }, k.extra == kVaries ? kit::kAnyLength : kCore + k.extra}, mix);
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
    kit::write(*b, {{0x8000, 6}, {0x8001, 3}});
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
  kit::write(*a, {{0x8000, 0}, {0x8001, 8}, {0x8000, 2}, {0x8001, 0}});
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
  EXPECT_EQ(kit::ppu(*b, 0x0000), 0x5A);
  EXPECT_EQ(kit::ppu(*b, 0x0005), 0x77);  // the one RAM, written through the right half
  EXPECT_EQ(kit::chr(*b)[5], 1);  // ROM 1 KiB bank 1
  b->ppu_write(0x0003, 0x42, 0);
  b->ppu_write(0x1003, 0x43, 0);
  EXPECT_EQ(kit::ppu(*b, 0x0003), 0x42);
  EXPECT_EQ(kit::ppu(*b, 0x1003), a->banked()->cartridge.chr[3]);
  // The next latch change recomputes the halves from the registers.
  b->ppu_address(0x0FD0, 0);
  EXPECT_EQ(kit::chr(*b)[0], 8);
  EXPECT_EQ(kit::ppu(*b, 0x1005), 0x77);

  // A RAM of 16 bytes and an empty ROM load; reads past them give 0 and
  // writes there go nowhere.
  Bytes tiny(saved.begin(), saved.begin() + at + 4);
  tiny.insert(tiny.end(), 8, 0);  // empty rom
  const Bytes ram16 = {16, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  tiny.insert(tiny.end(), ram16.begin(), ram16.end());
  ASSERT_TRUE(b->load_state(tiny));
  EXPECT_EQ(kit::ppu(*b, 0x1000), 1);
  EXPECT_EQ(kit::ppu(*b, 0x1010), 0);
  EXPECT_EQ(kit::ppu(*b, 0x0000), 0);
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
