// The state records of the JY Company boards: the common record checks,
// field bytes, and damaged records refused with the board unchanged.

#include <gtest/gtest.h>

#include "cartridge/jycompany.hpp"
#include "fixture.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using jyfix::as;

namespace {

using kit::banked_size;
using kit::context_of;

}  // namespace

TEST(JyCompanyState, EveryBoardType) {
  struct Row {
    const char* name;
    std::uint16_t mapper;
    std::uint8_t sub;
    std::uint64_t extra;  // record bytes after the Banked with the $6000 ROM absent
  };
  const Row rows[] = {{"35", 35, 0, 48},   {"90", 90, 0, 48}, {"209", 209, 0, 48},
                      {"211", 211, 0, 48}, {"91", 91, 0, 24}, {"91/1", 91, 1, 24}};
  // Writes mostly where the registers sit, low in a page (and some below
  // the cartridge's space); fetches often on the tile latch rows.
  const kit::Mix mix{.ppu_writes = 5,
                     .clock_runs = 15,
                     .write_at = {{0x5000, 0xEFFF, 10, 0x031F}, {0x0000, 0x0FFF, 1, 0x031F}},
                     .fetch_at = {{0x0000, 0x2FFF, 6}, {0x0FD8, 0x0FEF, 1}, {0x1FD8, 0x1FEF, 1}}};
  for (const Row& r : rows) {
    kit::check_record({r.name, [r] { return jyfix::make(r.mapper, r.sub, 512, 512, 8192); }, kit::kAnyLength,
                       [r](const Board& b) {
                         const auto* jy = dynamic_cast<const JyCompanyBoard*>(&b);
                         return r.extra + (jy && jy->jy.rom_bank_6000 ? 8 : 0);
                       }},
                      mix);
  }
}

TEST(JyCompanyState, RecordBytes) {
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
  for (const Damage& d : rows) {
    SCOPED_TRACE(d.name);
    Bytes bad = saved;
    bad[bad.size() - d.from_end] = d.byte;
    kit::expect_load_outcome(*target, bad, d.error);
  }
  // A negative $6000 bank reads its non-negative remainder.
  Bytes neg = saved;
  for (int i = 1; i <= 8; ++i) neg[neg.size() - 1 - i] = 0xFF;  // -1
  ASSERT_TRUE(target->load_state(neg));
  EXPECT_EQ(jyfix::cpu(*target, 0x6000), 63);
}

TEST(JyCompanyState, Jy830623cCounterIsStoredSigned) {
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
