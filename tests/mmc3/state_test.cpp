// The records of the MMC3 and the boards built on it: the common record
// checks on every board type, the core's field bytes, and damaged records
// refused or run safely.

#include <gtest/gtest.h>

#include <functional>

#include "board_kit.hpp"
#include "cartridge/mmc3.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using kit::context_of;

namespace {

BoardPtr factory(std::uint16_t mapper, std::uint8_t sub, std::uint64_t chr_kib = 128) {
  return kit::make(mapper, sub, 512, chr_kib);
}

// The number is the count of bytes a record has after its Banked part. The core takes 25 of them
// and a board's own fields follow: the TxSROM adds 4 for its ciram_pages, and the TQROM adds 16
// for an eight-byte RAM offset and eight window flags, hence 41. Saving another field in a board
// changes its number here.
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
  };
}

// Register writes mostly where the boards decode, PPU fetches that toggle
// A12, short runs of CPU cycles and rare resets.
const kit::Mix kMix{.fetches = 30,
                    .ppu_writes = 7,
                    .clock_runs = 7,
                    .resets = 1,
                    .write_at = {{0x5000, 0xFFFF, 11}, {0x5800, 0x67FF, 1}},
                    .run = 50};

}  // namespace

TEST(Mmc3State, EveryBoardType) {
  for (const kit::Kind& k : kinds()) kit::check_record(k, kMix);
}

TEST(Mmc3State, RecordLayout) {
  BoardPtr b = factory(4, 0);
  LoadContextScope scope(context_of(*b));
  Mmc3& m = dynamic_cast<Mmc3Board&>(*b).m;
  // In two's complement -1 is eight 0xFF bytes, a pattern that looks the same in either byte order
  // and is easy to find in the record.
  m.a12_ready = -1;
  const Bytes saved = b->save_state();
  // The Banked part has a variable length, so field positions are counted from its end. a12_ready
  // takes bytes 16 to 23 of the 25 that follow.
  const std::size_t at = static_cast<std::size_t>(state::encoded_size(m.b));
  ASSERT_EQ(saved.size(), at + 25);
  EXPECT_EQ(Bytes(saved.begin() + at + 16, saved.begin() + at + 24), Bytes(8, 0xFF));
  BoardPtr c = factory(4, 0);
  ASSERT_TRUE(c->load_state(saved));
  EXPECT_EQ(dynamic_cast<Mmc3Board&>(*c).m.a12_ready, -1);
  // A cut record fails and leaves the board as it was.
  const Bytes before = c->save_state();
  // One byte short is the hardest cut to notice, because the fields before it still decode. The
  // comparison with `before` shows that none of them was applied.
  Status s = c->load_state(ByteView(saved.data(), saved.size() - 1));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "io error: unexpected end of file");
  EXPECT_EQ(c->save_state(), before);
}

TEST(Mmc3State, OutOfRangeValuesAreRefused) {
  struct Case {
    const char* name;
    std::function<BoardPtr()> make;
    std::function<void(Board&)> damage;
  };
  // Each value encodes without trouble but breaks a rule of its board: CIRAM has pages 0 and 1
  // only, an offset of 1 << 20 lies past 128 KiB of CHR, and the Event2 RAM must be 16 KiB, the
  // MMC6 RAM 1 KiB.
  const Case cases[] = {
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
    LoadContextScope scope(context_of(*good));
    // The damage goes into a second board of the same type, so `good` stays intact as the one that
    // has to refuse the record.
    BoardPtr damaged = c.make();
    c.damage(*damaged);
    kit::expect_refused(*good, damaged->save_state());
  }
  // A ram_windows byte of 2 is not a flag.
  BoardPtr tq = factory(119, 0);
  LoadContextScope scope(context_of(*tq));
  Bytes bytes = tq->save_state();
  // This is the flag of window 3: past the Banked part come 25 core bytes, the eight-byte
  // chr_ram_offset, then one byte for each window.
  bytes[kit::banked_size(*tq) + 25 + 8 + 3] = 2;
  kit::expect_refused(*tq, bytes, "invalid u8 while decoding bool, expected 0 or 1, found 2");
}

TEST(Mmc3State, DamagedRecordsNeverReachOutside) {
  for (const kit::Kind& k : kinds()) kit::check_damaged_records(k, 5, kMix);
}
