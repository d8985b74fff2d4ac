// The state records of the homebrew boards: sizes, round trips, restored
// boards continuing like the originals, cut and damaged records refused
// with the board unchanged.

#include <gtest/gtest.h>

#include "board_kit.hpp"
#include "cartridge/homebrew.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using kit::as;
using kit::banked_size;
using kit::context_of;

namespace {

// With speech left at 0, misc stays empty and the board has no speech ROM. Otherwise byte i is i *
// 7 cut to 8 bits, which differs for each of the first 256 bytes, so a shifted or swapped byte
// shows.
BoardPtr make(std::uint16_t mapper, std::uint64_t prg_kib = 64, std::uint64_t chr_kib = 16, std::size_t speech = 0) {
  Cartridge c = kit::cart(mapper, 0, prg_kib, chr_kib);
  for (std::size_t i = 0; i < speech; ++i) c.misc.push_back(static_cast<std::uint8_t>(i * 7));
  return kit::board(std::move(c));
}

}  // namespace

TEST(HomebrewState, EveryBoardType) {
  // The number in each row is what the board adds after its core. Mapper 31 adds eight windows of
  // 8 bytes, 64 in all. DripGame adds 26 bytes up to and including the count of ext, the 2048
  // bytes of ext, then 8 for last_tile and 1 for irq, which gives 35 + 2048.
  const kit::Kind kinds[] = {
      {"action53", [] { return make(28); }, 5},
      {"action53 chr-ram", [] { return make(28, 64, 0); }, 5},
      {"29", [] { return make(29); }, 0},
      {"31", [] { return make(31); }, 64},
      {"gtrom", [] { return make(111, 64, 0); }, 30},
      {"magic floor", [] { return make(218, 32, 0); }, 12 + 2048},
      {"drip", [] { return make(284); }, 35 + 2048},
      {"batmap", [] { return make(413, 64, 16, 64); }, 37 + 64},
      {"batmap without speech", [] { return make(413); }, 37},
  };
  for (const auto& k : kinds) kit::check_record(k);
}

TEST(HomebrewState, RecordBytes) {
  // Action53 ends with select and the four registers.
  BoardPtr a = make(28);
  LoadContextScope scope(context_of(*a));
  Action53& x = as<Action53>(a);
  // The fields are set directly, so the expected bytes don't depend on how the ports decode a
  // write.
  x.select = 0x81;
  x.regs = {1, 2, 3, 4};
  Bytes s = a->save_state();
  EXPECT_EQ(Bytes(s.end() - 5, s.end()), (Bytes{0x81, 1, 2, 3, 4}));
  // MagicFloor's address line is four bytes after the core.
  BoardPtr m = make(218, 32, 0);
  s = m->save_state();
  EXPECT_EQ(Bytes(s.begin() + banked_size(*m), s.begin() + banked_size(*m) + 4), (Bytes{0x0B, 0, 0, 0}));
  // Board31 entry 3 after writing 5 to $5003 on 128 KiB.
  BoardPtr b31 = make(31, 128, 8);
  // Bank 5 of 4 KiB starts at 5 * 4096 = 20480 = 0x5000. Offsets are stored as 8 bytes, low byte
  // first, hence 0x00, 0x50 at the start of the entry.
  kit::write(*b31, {{0x5003, 5}});
  s = b31->save_state();
  const std::size_t at = banked_size(*b31) + 3 * 8;
  EXPECT_EQ(Bytes(s.begin() + at, s.begin() + at + 8), (Bytes{0x00, 0x50, 0, 0, 0, 0, 0, 0}));
}

TEST(HomebrewState, DripGameRecordAndSignedCounter) {
  BoardPtr a = make(284);
  LoadContextScope scope(context_of(*a));
  // Register 9 gives the upper seven bits of the reload, and its bit 7 starts the count. 0x34 and
  // 0x92 therefore make 0x1234 with counting on, and the counter holds the same value because no
  // clock has run yet.
  kit::write(*a, {{0x8008, 0x34}, {0x8009, 0x92}, {0x800A, 0x05}, {0xC003, 2}});
  const Bytes saved = a->save_state();
  const auto at = static_cast<std::ptrdiff_t>(banked_size(*a));
  // control, reload, counter (signed), counting, then ext after its count.
  EXPECT_EQ(Bytes(saved.begin() + at, saved.begin() + at + 26),
            (Bytes{0x05, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(saved[static_cast<std::size_t>(at + 26 + 3)], 2);
  // last_tile, irq.
  EXPECT_EQ(Bytes(saved.end() - 9, saved.end()), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // A counter stored below zero loads as such and ends the count on the
  // next cycle, as one that has just stepped below 0.
  for (std::int64_t counter : {std::int64_t{-1}, INT64_MIN}) {
    SCOPED_TRACE(counter);
    Bytes crafted = saved;
    // The signed counter is stored as its two's complement bits. It sits 9 bytes after the core,
    // behind one byte of control and eight of reload. INT64_MIN is the extreme case, since taking
    // one from it would overflow.
    const auto bits = static_cast<std::uint64_t>(counter);
    for (std::size_t i = 0; i < 8; ++i)
      crafted[static_cast<std::size_t>(at) + 9 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    BoardPtr b = make(284);
    ASSERT_TRUE(b->load_state(crafted));
    EXPECT_EQ(as<DripGame>(b).counter, counter);
    // The negative value must survive loading unchanged. The load itself doesn't raise the line;
    // that takes the clock below.
    EXPECT_EQ(b->save_state(), crafted);
    EXPECT_FALSE(b->irq());
    b->cpu_clock(0);
    EXPECT_TRUE(b->irq());
    EXPECT_EQ(as<DripGame>(b).counter, 0);
    EXPECT_FALSE(as<DripGame>(b).counting);
  }
}

TEST(HomebrewState, BatmapSrrA12LevelIsAByte) {
  BoardPtr a = make(413, 64, 16, 8);
  LoadContextScope scope(context_of(*a));
  kit::write(*a, {{0x8000, 7}});
  // Times are in ticks, 12 to a CPU cycle. The fall at 1200 is in cycle 100, and three cycles on
  // is 103 * 12 = 1236 = 0x04D4, the a12_ready value expected below.
  a->ppu_address(0x1000, 600);   // counter 0 takes the latch
  a->ppu_address(0x0000, 1200);  // ready from the start of CPU cycle 103
  Bytes s = a->save_state();
  // counter, latch, irq_enabled, a12, a12_ready, irq.
  EXPECT_EQ(Bytes(s.end() - 13, s.end()), (Bytes{7, 7, 0, 0, 0xD4, 0x04, 0, 0, 0, 0, 0, 0, 0}));
  // A stored level of 2 loads, counts as high and is saved back as 2.
  s[s.size() - 10] = 2;
  BoardPtr b = make(413, 64, 16, 8);
  ASSERT_TRUE(b->load_state(s));
  EXPECT_EQ(b->save_state(), s);
  // Time 2000 is past the stored 1236, so the wait after a fall can't be what holds the counter.
  // It stays at 7 only because the loaded level is already high; a level taken as low would make
  // this a rise and count down to 6.
  b->ppu_address(0x1000, 2000);
  EXPECT_EQ(as<BatmapSrr>(b).counter, 7);
}

TEST(HomebrewState, GtromFlashComesBackFromTheState) {
  BoardPtr a = make(111, 64, 0);
  LoadContextScope scope(context_of(*a));
  const Bytes unchanged = a->save_state();
  // The first three writes unlock programming and the fourth programs offset 3. The last one,
  // 0x21, selects PRG bank 1 and nametable page 1.
  kit::write(*a, {{0xD555, 0xAA}, {0xAAAA, 0x55}, {0xD555, 0xA0}, {0x8003, 0x12}, {0x5000, 0x21}});
  const Bytes changed = a->save_state();
  EXPECT_EQ(changed.size(), unchanged.size() + 64 * 1024 + 8);  // the PRG now in full
  BoardPtr b = make(111, 64, 0);
  ASSERT_TRUE(b->load_state(changed));
  // Programming only clears bits, so 0xEE becomes 0x02. A fresh board would still hold 0xEE here,
  // which shows that the flash contents came from the record.
  EXPECT_EQ(b->banked()->prg[3], 0xEE & 0x12);
  EXPECT_EQ(as<Gtrom>(b).nametables, 0x6000u);
  EXPECT_EQ(kit::prg(*b)[0], 4);
}

TEST(HomebrewState, DamagedRecordsAreRefused) {
  struct Row {
    const char* name;
    std::function<BoardPtr()> make;
    std::function<void(Bytes&, std::size_t)> damage;  // given the end of the core
    std::string error;
  };
  // Writes the value low byte first, as the records store their numbers.
  auto put64 = [](Bytes& r, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // Most of the values are the nearest bad ones. 65536 is the first offset past 64 KiB of PRG,
  // nametables at 0x6001 would end one byte past the 32 KiB of CHR-RAM, and 2048 is the first
  // index past the attribute RAM.
  const Row rows[] = {
      {"board31 window outside PRG", [] { return make(31); },
       [&](Bytes& r, std::size_t at) { put64(r, at + 8, 65536); }, "a state with a PRG window outside PRG memory"},
      {"gtrom nametables outside CHR-RAM", [] { return make(111, 64, 0); },
       [&](Bytes& r, std::size_t at) { put64(r, at + 22, 0x6001); }, "a state with nametables outside CHR memory"},
      {"gtrom flash sector 3", [] { return make(111, 64, 0); },
       [&](Bytes& r, std::size_t at) { put64(r, at + 10, 3); }, "a state with a flash sector of 3 bytes"},
      {"gtrom flash id flag 2", [] { return make(111, 64, 0); }, [](Bytes& r, std::size_t at) { r[at + 19] = 2; },
       "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"magic floor line 14", [] { return make(218, 32, 0); }, [](Bytes& r, std::size_t at) { r[at] = 14; },
       "a state with nametable address line 14"},
      {"magic floor line 9", [] { return make(218, 32, 0); }, [](Bytes& r, std::size_t at) { r[at] = 9; },
       "a state with nametable address line 9"},
      {"magic floor short ciram", [] { return make(218, 32, 0); },
       [&](Bytes& r, std::size_t at) {
         // The count and the data are shortened together, so the record still agrees with itself
         // and is refused for the size of the RAM, not for ending early.
         put64(r, at + 4, 2047);
         r.resize(at + 12 + 2047);
       },
       "a state with 2047 bytes of nametable RAM"},
      {"drip counting flag 2", [] { return make(284); }, [](Bytes& r, std::size_t at) { r[at + 17] = 2; },
       "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"drip last tile outside", [] { return make(284); },
       [&](Bytes& r, std::size_t at) { put64(r, at + 26 + 2048, 2048); },
       "a state with a last tile outside attribute RAM"},
      {"drip short ext", [] { return make(284); },
       [&](Bytes& r, std::size_t at) {
         // Rebuilds the record around a 16-byte ext: the fields up to the count, the new count, 16
         // zeros, then the original last_tile and irq. Keeping that tail leaves the size of ext as
         // the only thing wrong.
         Bytes out(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(at + 26));
         put64(out, at + 18, 16);
         out.insert(out.end(), 16, 0);
         out.insert(out.end(), r.begin() + static_cast<std::ptrdiff_t>(at + 26 + 2048), r.end());
         r = out;
       },
       "a state with 16 bytes of attribute RAM"},
      {"batmap irq flag 2", [] { return make(413); }, [](Bytes& r, std::size_t) { r.back() = 2; },
       "invalid u8 while decoding bool, expected 0 or 1, found 2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BoardPtr b = row.make();
    LoadContextScope scope(context_of(*b));
    Bytes rec = b->save_state();
    row.damage(rec, banked_size(*b));
    BoardPtr target = row.make();
    // The record comes from a fresh board, while the target has already been run. A load that
    // changed some fields before finding the damage would then show in the comparison with before.
    kit::Traffic(9).run(*target, 200);
    const Bytes before = target->save_state();
    Status s = target->load_state(rec);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), row.error);
    EXPECT_EQ(target->save_state(), before);
  }
}

TEST(HomebrewState, LoadedValuesTakeEffect) {
  // BatmapSrr's $6000 bank and its speech ROM come from the record.
  BoardPtr a = make(413, 64, 16, 8);
  LoadContextScope scope(context_of(*a));
  // The top two bits of the value choose the window and the low bits the bank, so 0x03 puts bank 3
  // at $6000.
  kit::write(*a, {{0xE000, 0x03}});
  // The second board's own first speech byte is 0 * 7 = 0, so reading 0x99 from it proves that the
  // ROM bytes were loaded too.
  as<BatmapSrr>(a).speech[0] = 0x99;
  BoardPtr b = make(413, 64, 16, 8);
  ASSERT_TRUE(b->load_state(a->save_state()));
  EXPECT_EQ(kit::cpu(*b, 0x6000), 3);
  EXPECT_EQ(kit::cpu(*b, 0xC000), 0x99);
  // A stored A12 level of 2 counts as high and loads.
  Bytes r = a->save_state();
  // The level is the tenth byte from the end, followed by eight bytes of a12_ready and one of irq.
  r[r.size() - 10] = 2;
  EXPECT_TRUE(b->load_state(r));
}
