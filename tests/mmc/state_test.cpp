// The state records of the MMC boards: the common record checks, field
// bytes, and damaged records refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "cartridge/mmc1.hpp"
#include "cartridge/mmc2.hpp"
#include "cartridge/mmc3.hpp"
#include "fixture.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

namespace {

// Goes through the kit's board selection, so mapper and submapper decide which class comes back.
// PRG is 512 KiB and PRG-RAM the fixture's default 8 KiB; a chr_kib of 0 gives a board without CHR
// ROM.
BoardPtr factory(std::uint16_t mapper, std::uint8_t sub, std::uint64_t chr_kib = 128) {
  return mmcfix::board(mmcfix::cart(mapper, sub, 512, chr_kib));
}

// Constructs the Mmc1 directly, so the caller's kind, not the mapper number, decides the
// behaviour. That reaches kinds such as the hosts with fields chosen by the test.
BoardPtr mmc1_kind(Mmc1Kind k, std::uint16_t mapper) {
  return std::make_unique<Mmc1>(mmcfix::cart(mapper, 0, 512, 128), 12, std::move(k));
}

Mmc1Kind kind_of(Mmc1Kind::Type type) {
  Mmc1Kind k;
  k.type = type;
  return k;
}

// Each variant fills a different alternative of the outer host, so each has its own index and
// length in the record. Any other number would leave the default alternative in place.
Mmc1Kind host_kind(int variant) {
  Mmc1Kind k;
  k.type = Mmc1Kind::Host;
  if (variant == 0) k.host.outer = HostHsk007{1, 2, 3, true};
  if (variant == 1) k.host.outer = HostTechline351{{4, 5, 6}};
  if (variant == 2) k.host.outer = HostMindkids446{0, 0xF0, 0x0102, 0x10, 3};
  return k;
}

// The last number in a row is the count of bytes the board saves after its Banked record. For host
// 0 the extra 8 are a 4-byte inner index and four one-byte fields; a field added to a board must
// be added here too.
std::vector<kit::Kind> kinds() {
  return {
      {"mmc3", [] { return factory(4, 0); }, 25},
      {"mmc3 old irq", [] { return factory(4, 4); }, 25},
      {"mmc6", [] { return factory(4, 1); }, 26},
      {"mc-acc", [] { return factory(4, 3); }, 26},
      {"mapper 37", [] { return factory(37, 0); }, 28},
      {"mapper 47", [] { return factory(47, 0); }, 28},
      {"kasheng", [] { return factory(115, 0); }, 27},
      {"txsrom", [] { return factory(118, 0); }, 29},
      {"tqrom", [] { return factory(119, 0); }, 41},
      {"tqrom without chr rom", [] { return factory(119, 0, 0); }, 41},
      {"mapper 224", [] { return factory(224, 0); }, 34},
      {"mapper 268", [] { return factory(268, 3); }, 34},
      {"event2", [] { return factory(555, 0); }, 75},
      {"mmc1", [] { return factory(1, 0); }, 33},
      {"mmc1 chr-ram", [] { return factory(1, 0, 0); }, 33},
      {"mmc1a", [] { return factory(155, 0); }, 33},
      {"mmc1 event", [] { return factory(105, 0, 0); }, 33 + 11},
      {"mmc1 multicart", [] { return mmc1_kind(kind_of(Mmc1Kind::ResetMulticart), 374); }, 33 + 8},
      {"mmc1 remap", [] { return mmc1_kind(kind_of(Mmc1Kind::Huang116Remap), 116); }, 33},
      {"mmc1 host 0", [] { return mmc1_kind(host_kind(0), 394); }, 33 + 8},
      {"mmc1 host 1", [] { return mmc1_kind(host_kind(1), 351); }, 33 + 7},
      {"mmc1 host 2", [] { return mmc1_kind(host_kind(2), 446); }, 33 + 10},
      {"mmc2", [] { return factory(9, 0); }, 30},
      {"mmc4", [] { return factory(10, 0); }, 30},
  };
}

using kit::context_of;

// Register writes mostly where boards decode, PPU fetches that toggle A12
// and hit the MMC2's latch rows, short runs of CPU cycles and rare resets.
const kit::Mix kMix{.fetches = 30,
                    .ppu_writes = 7,
                    .clock_runs = 7,
                    .resets = 1,
                    .write_at = {{0x5000, 0xFFFF, 11}, {0x5800, 0x67FF, 1}},
                    .fetch_at = {{0x0000, 0x2FFF, 12},
                                 {0x0FD0, 0x0FDF, 1},
                                 {0x0FF0, 0x0FFF, 1},
                                 {0x1FD0, 0x1FDF, 1},
                                 {0x1FF0, 0x1FFF, 1}},
                    .run = 50};

}  // namespace

TEST(MmcState, EveryBoardType) {
  for (const kit::Kind& k : kinds()) kit::check_record(k, kMix);
}

TEST(MmcState, Mmc1FreshRecordAndKindIndex) {
  BoardPtr b = factory(1, 0);
  LoadContextScope scope(context_of(*b));
  const Bytes saved = b->save_state();
  // The Banked part comes first and its length depends on the board's memories, so offsets into
  // the board's own fields are measured from its encoded size.
  const std::size_t at = static_cast<std::size_t>(state::encoded_size(*b->banked()));
  // Kind index 0, nothing before fixed_32k; last_write_t -1 and control 12.
  EXPECT_EQ(Bytes(saved.begin() + at, saved.begin() + at + 4), (Bytes{0, 0, 0, 0}));
  // A signed 64-bit -1 is eight $FF bytes, here at offsets 20 to 27, which puts control at 28.
  EXPECT_EQ(Bytes(saved.begin() + at + 20, saved.begin() + at + 28), Bytes(8, 0xFF));
  EXPECT_EQ(saved[at + 28], 12);
  Bytes bad = saved;
  // The index is stored low byte first, so changing this one byte turns 0 into 6, one past the
  // last valid kind.
  bad[at] = 6;
  Time t = 0;
  // Moves the board away from its fresh state, at least in last_write_t. Otherwise a refused load
  // that had already copied some fields from the record would go unnoticed below.
  mmcfix::write(*b, {{0x8000, 0x80}}, t);
  const Bytes before = b->save_state();
  Status s = b->load_state(bad);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "invalid value: integer `6`, expected variant index 0 <= i < 6");
  EXPECT_EQ(b->save_state(), before);
  // The event board puts its 11 bytes right after the index 2.
  BoardPtr e = factory(105, 0, 0);
  LoadContextScope scope2(context_of(*e));
  const Bytes ev = e->save_state();
  const std::size_t eat = static_cast<std::size_t>(state::encoded_size(*e->banked()));
  EXPECT_EQ(Bytes(ev.begin() + eat, ev.begin() + eat + 4), (Bytes{2, 0, 0, 0}));
  // The target is the last four of the 11 event bytes: offsets 11 to 14 hold 00 00 00 28, low byte
  // first, which is $28000000 or 671088640.
  EXPECT_EQ(Bytes(ev.begin() + eat + 11, ev.begin() + eat + 15), (Bytes{0, 0, 0, 0x28}));
  // A host of index 3 is refused.
  BoardPtr h = mmc1_kind(host_kind(1), 351);
  LoadContextScope scope3(context_of(*h));
  Bytes hb = h->save_state();
  const std::size_t hat = static_cast<std::size_t>(state::encoded_size(*h->banked()));
  // Two indices in a row: 5 for the host kind, then 1 for the outer alternative, then that
  // alternative's three bytes as host_kind(1) set them.
  EXPECT_EQ(Bytes(hb.begin() + hat, hb.begin() + hat + 11), (Bytes{5, 0, 0, 0, 1, 0, 0, 0, 4, 5, 6}));
  // Offset 4 is the low byte of the inner index, so the outer kind stays valid and the error has
  // to come from the nested variant.
  hb[hat + 4] = 3;
  Status hs = h->load_state(hb);
  ASSERT_FALSE(hs);
  EXPECT_EQ(hs.error(), "invalid value: integer `3`, expected variant index 0 <= i < 3");
}

TEST(MmcState, Mmc3RecordLayout) {
  BoardPtr b = factory(4, 0);
  LoadContextScope scope(context_of(*b));
  Mmc3& m = dynamic_cast<Mmc3Board&>(*b).m;
  // A negative time shows that the field is saved with its sign: it must appear as eight $FF bytes
  // and come back as -1 in the second board.
  m.a12_ready = -1;
  const Bytes saved = b->save_state();
  const std::size_t at = static_cast<std::size_t>(state::encoded_size(m.b));
  ASSERT_EQ(saved.size(), at + 25);
  EXPECT_EQ(Bytes(saved.begin() + at + 16, saved.begin() + at + 24), Bytes(8, 0xFF));
  BoardPtr c = factory(4, 0);
  ASSERT_TRUE(c->load_state(saved));
  EXPECT_EQ(dynamic_cast<Mmc3Board&>(*c).m.a12_ready, -1);
  // A cut record fails and leaves the board as it was.
  const Bytes before = c->save_state();
  // Dropping only the final byte lets every earlier field decode first, the hardest case for
  // leaving the board untouched on failure.
  Status s = c->load_state(ByteView(saved.data(), saved.size() - 1));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "io error: unexpected end of file");
  EXPECT_EQ(c->save_state(), before);
}

// The damage is done to a live twin's fields and then saved, so each record is well formed and
// only the meaning of one value is wrong. The load must check ranges, not just decode.
TEST(MmcState, OutOfRangeValuesAreRefused) {
  struct Case {
    const char* name;
    std::function<BoardPtr()> make;
    std::function<void(Board&)> damage;
  };
  // Each value breaks a limit of its own board: a serial count of 5 cannot rest between writes,
  // since the fifth write completes the register, and a CHR offset of 1 << 20 lies past the 128
  // KiB of CHR. The two resized RAMs no longer match the size the board was built with.
  const Case cases[] = {
      {"mmc2 latch", [] { return factory(9, 0); }, [](Board& b) { dynamic_cast<Mmc2&>(b).latches[1] = 2; }},
      {"mmc2 bank size", [] { return factory(10, 0); }, [](Board& b) { dynamic_cast<Mmc2&>(b).prg_bank_kib = 0; }},
      {"mmc1 shift", [] { return factory(1, 0); }, [](Board& b) { dynamic_cast<Mmc1&>(b).ram_bank_shift = 40; }},
      {"mmc1 ram bank", [] { return factory(1, 0); }, [](Board& b) { dynamic_cast<Mmc1&>(b).ram_bank_mask = 3; }},
      {"mmc1 serial count", [] { return factory(1, 0); }, [](Board& b) { dynamic_cast<Mmc1&>(b).count = 5; }},
      {"txsrom page", [] { return factory(118, 0); },
       [](Board& b) { dynamic_cast<TxSrom&>(b).ciram_pages[2] = 2; }},
      {"tqrom ram offset", [] { return factory(119, 0); },
       [](Board& b) { dynamic_cast<TqRom&>(b).tq.chr_ram_offset = 1u << 30; }},
      {"event2 ram", [] { return factory(555, 0); },
       [](Board& b) { dynamic_cast<Event2&>(b).m.b.prg_ram.resize(4096); }},
      {"mmc6 ram", [] { return factory(4, 1); }, [](Board& b) { dynamic_cast<Mmc6&>(b).m.b.prg_ram.resize(8192); }},
      {"chr window", [] { return factory(4, 0); },
       [](Board& b) { dynamic_cast<Mmc3Board&>(b).m.b.chr_offsets[3] = 1u << 20; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardPtr good = c.make();
    // The context comes from the board that receives the record, not from the damaged twin, whose
    // memory may have been resized.
    LoadContextScope scope(context_of(*good));
    BoardPtr damaged = c.make();
    c.damage(*damaged);
    const Bytes bad = damaged->save_state();
    const Bytes before = good->save_state();
    EXPECT_FALSE(good->load_state(bad));
    EXPECT_EQ(good->save_state(), before);
  }
  // A ram_windows byte of 2 is not a flag.
  BoardPtr tq = factory(119, 0);
  LoadContextScope scope(context_of(*tq));
  Bytes bytes = tq->save_state();
  // Past the Banked part come 25 bytes, an 8-byte field and then the flags, so + 3 picks the
  // fourth flag. It is patched in the bytes because a bool field cannot hold 2.
  bytes[static_cast<std::size_t>(state::encoded_size(*tq->banked())) + 25 + 8 + 3] = 2;
  Status s = tq->load_state(bytes);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "invalid u8 while decoding bool, expected 0 or 1, found 2");
}

// Damaged records either fail to load or give a board that runs safely
// (the sanitizer build checks every access).
TEST(MmcState, DamagedRecordsNeverReachOutside) {
  // A fixed seed makes failures repeatable. The generator runs on from kind to kind, so adding or
  // moving a row in kinds() changes the damage for the rows after it.
  std::mt19937 rng(5);
  for (const kit::Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    BoardPtr a = k.make();
    LoadContextScope scope(context_of(*a));
    // Traffic before saving gives the record used registers and memory instead of power-on values.
    kit::Traffic(3, kMix).run(*a, 200);
    const Bytes saved = a->save_state();
    // The fields after the memories are where the indices live.
    const std::size_t tail = std::min<std::size_t>(saved.size(), 400);
    int loaded = 0;
    for (int trial = 0; trial < 25; ++trial) {
      Bytes bad = saved;
      for (int n = 0; n < 3; ++n) {
        // Counts back from the last byte: with a tail of 400 it reaches the final 400 bytes, and a
        // shorter record is covered whole. The three picks may coincide.
        const std::size_t i = saved.size() - 1 - rng() % tail;
        bad[i] = static_cast<std::uint8_t>(rng());
      }
      // A new board for each trial keeps the traffic of one damaged state from leaking into the
      // next.
      BoardPtr b = k.make();
      // Refusal is a valid outcome; only records that load go on to the traffic, where a bad index
      // would be used.
      if (!b->load_state(bad)) continue;
      ++loaded;
      kit::Traffic(static_cast<std::uint32_t>(trial), kMix).run(*b, 200);
    }
    // If every record were refused, no damaged state would ever run and the test would prove
    // nothing, so each kind must load at least once.
    EXPECT_GT(loaded, 0);
  }
}
