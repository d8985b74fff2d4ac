// The state records of the Konami boards: sizes, round trips, a restored
// board continuing exactly like the original, and damaged records refused
// with the board unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "cartridge/konami.hpp"
#include "fixture.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using vrcfix::as;

namespace {

BoardPtr factory(std::uint16_t mapper, std::uint8_t sub, std::uint64_t prg_ram = 8192, std::uint64_t prg_kib = 256,
                 std::uint64_t chr_kib = 512) {
  return vrcfix::board(vrcfix::cart(mapper, sub, prg_kib, chr_kib, prg_ram));
}

// A Vrc24 record after its Banked: 49 bytes and 4 per wiring line.
constexpr std::uint64_t kOneLine = 49 + 8, kTwoLines = 49 + 16;

// Writes mostly where the boards decode; small values keep the counters'
// latches near their top.
const kit::Mix kMix{
    .ppu_writes = 5, .clock_runs = 15, .write_at = {{0x6000, 0xFFFF}}, .favoured = kit::values(0xF0, 0xFF)};

using kit::banked_size;
using kit::context_of;

}  // namespace

TEST(KonamiState, EveryBoardType) {
  std::vector<kit::Kind> kinds;
  for (const VrcWiring& w : VRC_WIRING) {
    const std::uint16_t m = w.mapper;
    const std::uint8_t s = w.submapper;
    kinds.push_back({"plain " + std::to_string(m) + "/" + std::to_string(s), [m, s] { return factory(m, s); },
                     w.count == 2 ? kTwoLines : kOneLine});
  }
  kinds.push_back({"vrc2 latch", [] { return factory(22, 0, 0); }, kOneLine});
  kinds.push_back({"298", [] { return factory(298, 0); }, kOneLine});
  kinds.push_back({"530", [] { return factory(530, 0); }, kOneLine});
  kinds.push_back({"vrc1", [] { return factory(75, 0); }, 2});
  kinds.push_back({"vrc3", [] { return factory(73, 0); }, 10});
  kinds.push_back({"183", [] { return factory(183, 0); }, kOneLine + 8});
  kinds.push_back({"222", [] { return factory(222, 0); }, kOneLine + 5});
  kinds.push_back({"222 whole chr", [] { return factory(222, 2); }, kOneLine + 5});
  kinds.push_back({"266", [] { return factory(266, 0); }, kOneLine + 8});
  kinds.push_back({"272", [] { return factory(272, 0); }, kOneLine + 12});
  kinds.push_back({"308", [] { return factory(308, 0); }, kOneLine + 4});
  // No EEPROM: the absent tag; with one, the tag and the chip's record.
  kinds.push_back({"529", [] { return factory(529, 0); }, kOneLine + 1});
  kinds.push_back({"529 eeprom",
                   [] {
                     Cartridge c = vrcfix::cart(529, 0, 256, 512, 0);
                     c.info.prg_nvram = 256;
                     return vrcfix::board(std::move(c));
                   },
                   kOneLine + 1 + 57 + 256});
  // The CHR ROM copy and the 2 KiB of CHR-RAM are written in full, the RAM
  // range only while there is one.
  for (const auto& sizes : {std::pair<std::uint64_t, std::uint64_t>{256, 512}, {32, 16}}) {
    const std::uint64_t prg_kib = sizes.first, chr_kib = sizes.second;
    kinds.push_back({"544 with " + std::to_string(chr_kib) + " KiB of CHR",
                     [prg_kib, chr_kib] { return factory(544, 0, 8192, prg_kib, chr_kib); }, kit::kAnyLength,
                     [chr_kib](const Board& b) {
                       const bool range = dynamic_cast<const Fs306&>(b).ram_range.has_value();
                       return kOneLine + 105 + chr_kib * 1024 + 2048 - (range ? 0 : 4);
                     }});
  }
  for (const kit::Kind& k : kinds) kit::check_record(k, kMix);
}

TEST(KonamiState, LoadedValuesTakeEffectAtOnce) {
  // A VRC2 without PRG-RAM whose record holds latch bit 1 reads it at once.
  BoardPtr v2 = factory(22, 0, 0);
  LoadContextScope scope(context_of(*v2));
  Bytes rec = v2->save_state();
  rec.back() = 1;
  BoardPtr fresh = factory(22, 0, 0);
  ASSERT_TRUE(fresh->load_state(rec));
  EXPECT_EQ(*fresh->cpu_read(0x6000, 0), 0xFE01);
  // Mapper 183's $6000 bank comes back with its record.
  BoardPtr a = factory(183, 0);
  LoadContextScope scope2(context_of(*a));
  vrcfix::write(*a, {{0x6005, 0}});
  EXPECT_EQ(vrcfix::cpu(*a, 0x6000), 5);
  BoardPtr b = factory(183, 0);
  ASSERT_TRUE(b->load_state(a->save_state()));
  EXPECT_EQ(vrcfix::cpu(*b, 0x6000), 5);
  // A mapper 272 arrangement index of 2 or 3 loads, 4 is refused.
  BoardPtr k = factory(272, 0);
  LoadContextScope scope3(context_of(*k));
  const Bytes kd = k->save_state();
  const std::size_t arr = kd.size() - 12;
  for (std::uint8_t index : {2, 3, 4}) {
    Bytes r = kd;
    r[arr] = index;
    Status s = k->load_state(r);
    EXPECT_EQ(s.ok(), index < 4) << int(index);
    if (index == 4) {
      EXPECT_EQ(s.error(), "invalid value: integer `4`, expected variant index 0 <= i < 4");
    }
  }
}

TEST(KonamiState, TheThreeVrc24BoardTypesWriteTheSameBytes) {
  BoardPtr plain = factory(25, 1);
  LoadContextScope scope(context_of(*plain));
  vrcfix::write(*plain, {{0x8000, 3}, {0xC002, 7}, {0xF001, 0x0E}, {0xF002, 0x03}});
  vrcfix::clock(*plain, 1000);
  BoardPtr b298 = factory(298, 0);
  BoardPtr b530 = factory(530, 0);
  as<Board298>(b298).v = as<Vrc24Board>(plain).v;
  as<Board530>(b530).v = as<Vrc24Board>(plain).v;
  EXPECT_EQ(b298->save_state(), plain->save_state());
  EXPECT_EQ(b530->save_state(), plain->save_state());
}

TEST(KonamiState, Fs306RecordHoldsItsChrAndIsChecked) {
  BoardPtr a = factory(544, 0);
  LoadContextScope scope(context_of(*a));
  const Bytes saved = a->save_state();
  const std::size_t at = banked_size(*a) + kOneLine;
  // prg_c000, then rom with its count: a changed ROM byte comes back from
  // the state, not from the cartridge.
  Bytes changed = saved;
  changed[at + 8 + 8 + 5 * 1024] = 0x99;  // bank 5, first byte
  BoardPtr b = factory(544, 0);
  ASSERT_TRUE(b->load_state(changed));
  vrcfix::write(*b, {{0xB000, 5}});
  EXPECT_EQ(vrcfix::chr(*b)[0], 0x99);
  // Damaged: a CIRAM page of 2, a CHR-RAM that is not 2 KiB.
  const Bytes before = b->save_state();
  Bytes page = saved;
  page[page.size() - 1] = 2;
  Status s = b->load_state(page);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "a state with a CIRAM page above 1");
  Bytes small = saved;
  const std::size_t ram_count = at + 8 + 8 + 512 * 1024;
  small[ram_count] = 0x00;
  small[ram_count + 1] = 0x04;  // 1024 bytes: the record now ends early in chr_ram
  small.erase(small.begin() + static_cast<std::ptrdiff_t>(ram_count + 8 + 1024),
              small.begin() + static_cast<std::ptrdiff_t>(ram_count + 8 + 2048));
  s = b->load_state(small);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "a state whose CHR-RAM is not 2 KiB");
  EXPECT_EQ(b->save_state(), before);
}

TEST(KonamiState, Fs306RecordHoldsItsWindowChoice) {
  // 16 KiB of CHR ROM; windows 0 and 1 on banks 40 and 41, the first two of
  // the range (40, 4) that selects CHR-RAM, the others on ROM bank 0.
  BoardPtr a = factory(544, 0, 8192, 32, 16);
  LoadContextScope scope(context_of(*a));
  vrcfix::write(*a, {{0xB000, 8}, {0xB400, 2}, {0xB800, 9}, {0xBC00, 2}});
  a->ppu_write(0x0000, 0x66, 0);
  a->ppu_write(0x0400, 0x67, 0);
  const Bytes saved = a->save_state();
  ASSERT_EQ(saved.size(), banked_size(*a) + kOneLine + 105 + 16 * 1024 + 2048);
  // chr_ram_window, chr_banks, ram_range (tag, first, count), ciram.
  Bytes tail = {1, 1, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 41, 0, 0, 0, 0, 0, 0, 0};
  tail.insert(tail.end(), 6 * 8, 0);
  tail.insert(tail.end(), {1, 40, 0, 4, 0, 0, 0, 1, 1});
  ASSERT_EQ(tail.size(), 81u);
  EXPECT_EQ(Bytes(saved.end() - 81, saved.end()), tail);

  // The window choice comes back as stored, not from the banks: window 0
  // (bank 40) shows ROM, window 2 (bank 0) the CHR-RAM page the range
  // gives its bank number, (0 - 40) mod 2 = 0.
  const std::size_t windows = saved.size() - 81;
  Bytes crafted = saved;
  crafted[windows + 0] = 0;
  crafted[windows + 2] = 1;
  BoardPtr b = factory(544, 0, 8192, 32, 16);
  ASSERT_TRUE(b->load_state(crafted));
  EXPECT_EQ(b->save_state(), crafted);
  const std::array<int, 8> shown = vrcfix::chr(*b);
  EXPECT_EQ(shown[0], (40 * 1024 % (16 * 1024)) / 1024);  // ROM bank 40 wraps to 8
  EXPECT_EQ(shown[1] & 0xFF, 0x67);
  EXPECT_EQ(shown[2] & 0xFF, 0x66);
  EXPECT_EQ(shown[3], 0);
  b->ppu_write(0x0801, 0x55, 0);  // into the RAM window
  b->ppu_write(0x0001, 0x56, 0);  // into ROM: stored nowhere
  EXPECT_EQ(vrcfix::chr(*b)[2], 0x5566);
  EXPECT_EQ(vrcfix::chr(*b)[0], 8);

  // Without a range, a window stored as CHR-RAM shows the page of its bank
  // number's bit 0.
  Bytes no_range(saved.begin(), saved.end() - 9);
  no_range.insert(no_range.end(), {0, 0, 0, 1, 1});
  ASSERT_TRUE(b->load_state(no_range));
  EXPECT_EQ(b->save_state(), no_range);
  EXPECT_EQ(vrcfix::chr(*b)[0] & 0xFF, 0x66);
  EXPECT_EQ(vrcfix::chr(*b)[1] & 0xFF, 0x67);
}

TEST(KonamiState, Vrc24EepromRecordTagAndChipAreChecked) {
  Cartridge c = vrcfix::cart(529, 0);
  c.info.prg_nvram = 256;
  BoardPtr a = vrcfix::board(std::move(c));
  LoadContextScope scope(context_of(*a));
  const Bytes saved = a->save_state();
  const std::size_t tag = banked_size(*a) + kOneLine;
  EXPECT_EQ(saved[tag], 1);
  // The EEPROM memory travels with the state.
  Bytes changed = saved;
  changed[tag + 1 + 8 + 4 + 4 + 8] = 0x12;
  BoardPtr b = vrcfix::board(vrcfix::cart(529, 0));
  ASSERT_TRUE(b->load_state(changed));
  ASSERT_TRUE(b->battery_data());
  EXPECT_EQ((*b->battery_data())[0], 0x12);
  const Bytes before = b->save_state();
  Bytes bad_tag = saved;
  bad_tag[tag] = 2;
  Status s = b->load_state(bad_tag);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "tag for enum is not valid, found 2");
  // A chip of another word count than the board builds is refused.
  Bytes words = saved;
  words[words.size() - 8] = 64;
  s = b->load_state(words);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "a state whose EEPROM is not the board's 128 words of 16 bits");
  EXPECT_EQ(b->save_state(), before);
}

TEST(KonamiState, Vrc24EepromPinBytesLoadAsTheyAre) {
  // The chip's chip-select, clock and output pins are bytes in the record:
  // any byte loads and saves back unchanged; $5000 shows the output's low
  // bit, and the board runs on.
  Cartridge c = vrcfix::cart(529, 0);
  c.info.prg_nvram = 256;
  BoardPtr a = vrcfix::board(c.clone());
  LoadContextScope scope(context_of(*a));
  const Bytes saved = a->save_state();
  // After the tag: size, address and word bits, the memory.
  const std::size_t pins = banked_size(*a) + kOneLine + 1 + 8 + 4 + 4 + 8 + 256;
  for (std::uint8_t v : {2, 3, 7, 0x80, 0xFE, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(v));
    Bytes crafted = saved;
    for (std::size_t i = 0; i < 3; ++i) crafted[pins + i] = static_cast<std::uint8_t>(v ^ (i << 1));
    BoardPtr b = vrcfix::board(c.clone());
    ASSERT_TRUE(b->load_state(crafted));
    EXPECT_EQ(b->save_state(), crafted);
    EXPECT_EQ(b->cpu_read(0x5000, 0), std::optional<std::uint16_t>(0xFE00 | (v & 1)));
    kit::expect_runs_on(*b, 13, kMix);
  }
}
