// The MMC1 records: the common record checks on every board kind, the
// kind's index and fields, and damaged records refused or run safely.

#include <gtest/gtest.h>

#include <functional>

#include "board_kit.hpp"
#include "cartridge/mmc1.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using kit::context_of;

namespace {

// The 512 KiB of PRG is shared by all rows; passing 0 for chr_kib selects the variant without CHR
// ROM.
BoardPtr factory(std::uint16_t mapper, std::uint8_t sub, std::uint64_t chr_kib = 128) {
  return kit::make(mapper, sub, 512, chr_kib);
}

// Bypasses the kit's choice of board by mapper, so the kind passed in is what gets saved, whatever
// the mapper number.
BoardPtr mmc1_kind(Mmc1Kind k, std::uint16_t mapper) {
  return std::make_unique<Mmc1>(kit::cart(mapper, 0, 512, 128), 12, std::move(k));
}

Mmc1Kind kind_of(Mmc1Kind::Type type) {
  Mmc1Kind k;
  k.type = type;
  return k;
}

// One outer host per variant, with field values mostly distinct from zero so that they can be
// recognised in the saved bytes.
Mmc1Kind host_kind(int variant) {
  Mmc1Kind k;
  k.type = Mmc1Kind::Host;
  if (variant == 0) k.host.outer = HostHsk007{1, 2, 3, true};
  if (variant == 1) k.host.outer = HostTechline351{{4, 5, 6}};
  if (variant == 2) k.host.outer = HostMindkids446{0, 0xF0, 0x0102, 0x10, 3};
  return k;
}

// The MMC1 record after its Banked: 33 bytes and the kind's own.
std::vector<kit::Kind> kinds() {
  // What follows the plus sign is the kind's payload. Host 1 adds 7: a 4-byte index for the outer
  // host and its three bytes.
  return {
      {"mmc1", [] { return factory(1, 0); }, 33},
      {"mmc1 chr-ram", [] { return factory(1, 0, 0); }, 33},
      {"mmc1a", [] { return factory(155, 0); }, 33},
      {"mmc1 event", [] { return factory(105, 0, 0); }, 33 + 11},
      {"mmc1 multicart", [] { return mmc1_kind(kind_of(Mmc1Kind::ResetMulticart), 374); }, 33 + 8},
      {"mmc1 remap", [] { return mmc1_kind(kind_of(Mmc1Kind::Huang116Remap), 116); }, 33},
      {"mmc1 host 0", [] { return mmc1_kind(host_kind(0), 394); }, 33 + 8},
      {"mmc1 host 1", [] { return mmc1_kind(host_kind(1), 351); }, 33 + 7},
      {"mmc1 host 2", [] { return mmc1_kind(host_kind(2), 446); }, 33 + 10},
  };
}

// Serial writes where the boards and their hosts decode, and the reset
// button, which the multicart counts.
const kit::Mix kMix{.resets = 1, .write_at = {{0x5000, 0xFFFF}}};

}  // namespace

TEST(Mmc1State, EveryBoardType) {
  for (const kit::Kind& k : kinds()) kit::check_record(k, kMix);
}

TEST(Mmc1State, FreshRecordAndKindIndex) {
  BoardPtr b = factory(1, 0);
  LoadContextScope scope(context_of(*b));
  const Bytes saved = b->save_state();
  // Everything before this offset is the Banked record, so the later offsets hold whatever the
  // size of the memories.
  const std::size_t at = static_cast<std::size_t>(state::encoded_size(*b->banked()));
  // Kind index 0, nothing before fixed_32k; last_write_t -1 and control 12.
  EXPECT_EQ(Bytes(saved.begin() + at, saved.begin() + at + 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Bytes(saved.begin() + at + 20, saved.begin() + at + 28), Bytes(8, 0xFF));
  EXPECT_EQ(saved[at + 28], 12);
  Bytes bad = saved;
  // Six kinds give indices 0 to 5, so 6 is the smallest value that must be refused.
  bad[at] = 6;
  Time t = 0;
  // The write stamps last_write_t, making the board differ from the record; a partly applied load
  // would then show in the comparison after the refusal.
  kit::write(*b, {{0x8000, 0x80}}, t);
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
  // Read low byte first, these are $28000000, the timer's power-on target, closing the payload
  // that began at offset 4.
  EXPECT_EQ(Bytes(ev.begin() + eat + 11, ev.begin() + eat + 15), (Bytes{0, 0, 0, 0x28}));
  // A host of index 3 is refused.
  BoardPtr h = mmc1_kind(host_kind(1), 351);
  LoadContextScope scope3(context_of(*h));
  Bytes hb = h->save_state();
  const std::size_t hat = static_cast<std::size_t>(state::encoded_size(*h->banked()));
  EXPECT_EQ(Bytes(hb.begin() + hat, hb.begin() + hat + 11), (Bytes{5, 0, 0, 0, 1, 0, 0, 0, 4, 5, 6}));
  // Only the nested index changes, from 1 to 3; the kind index 5 before it still decodes.
  hb[hat + 4] = 3;
  Status hs = h->load_state(hb);
  ASSERT_FALSE(hs);
  EXPECT_EQ(hs.error(), "invalid value: integer `3`, expected variant index 0 <= i < 3");
}

TEST(Mmc1State, OutOfRangeValuesAreRefused) {
  struct Case {
    const char* name;
    void (*damage)(Mmc1&);
  };
  // With 8 KiB of PRG-RAM there is a single bank, so a bank mask of 3 would select RAM that does
  // not exist. A count of 5 is out of range because the fifth serial write ends the sequence.
  const Case cases[] = {
      {"shift", [](Mmc1& m) { m.ram_bank_shift = 40; }},
      {"ram bank", [](Mmc1& m) { m.ram_bank_mask = 3; }},
      {"serial count", [](Mmc1& m) { m.count = 5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardPtr good = factory(1, 0);
    LoadContextScope scope(context_of(*good));
    BoardPtr damaged = factory(1, 0);
    // Setting the field on a second board and saving it yields a record of the right length, with
    // the bad value as its only fault.
    c.damage(dynamic_cast<Mmc1&>(*damaged));
    kit::expect_refused(*good, damaged->save_state());
  }
}

TEST(Mmc1State, DamagedRecordsNeverReachOutside) {
  // The 5 is passed on for each kind separately, so no random state is carried here from one row
  // to the next.
  for (const kit::Kind& k : kinds()) kit::check_damaged_records(k, 5, kMix);
}
