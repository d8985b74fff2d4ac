// The state records of the Irem, Taito and Jaleco boards: sizes, round
// trips, a restored board continuing exactly like the original, and damaged
// records refused with the board unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "cartridge/bandai.hpp"
#include "cartridge/irem.hpp"
#include "cartridge/jaleco.hpp"
#include "cartridge/taito.hpp"
#include "fixture.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

namespace {

struct Kind {
  const char* name;
  std::uint16_t mapper;
  std::uint8_t submapper;
  std::uint64_t extra;      // record bytes after the Banked
  std::uint64_t nvram = 0;  // battery-backed PRG-RAM the header declares
};

// The Mmc3 record after its Banked: 9 one-byte fields, 8 registers and the
// 8-byte A12 time.
constexpr std::uint64_t kMmc3 = 9 + 8 + 8;

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> k = {
      {"g101", 32, 0, 4},
      {"g101 major league", 32, 1, 4},
      {"h3001", 65, 0, 8},
      // The CHR ROM copy (256 KiB) and the 8 KiB of RAM are written in full.
      {"lrog017", 77, 0, 8 + 256 * 1024 + 8 + 8192 + 8},
      {"irem97", 97, 0, 0},
      {"taito33", 33, 0, 0},
      {"tc0690", 48, 0, kMmc3 + 1},
      {"x1005", 80, 0, 1 + 8 + 128 + 1 + 2},
      {"x1005 nametables", 207, 0, 1 + 8 + 128 + 1 + 2},
      {"x1017", 82, 0, 1 + 8 + 5120 + 3 + 6 + 1 + 1 + 1 + 8 + 1},
      {"x1017 reversed", 552, 0, 1 + 8 + 5120 + 3 + 6 + 1 + 1 + 1 + 8 + 1},
      {"ss88006", 18, 0, 3 + 8 + 16 + 4 + 4 + 1 + 1},
      {"jf17", 72, 0, 2},
      {"jf17 fixed first", 92, 0, 2},
      {"jaleco78", 78, 0, 1},
      {"jaleco78 hv", 78, 3, 1},
      {"jaleco86", 86, 0, 0},
      {"jaleco140", 140, 0, 0},
      // BandaiFcg: the kind's index, three flags, the EEPROM list's count,
      // two lines and a flag, counter, latch, two flags; each EEPROM 33
      // bytes and its memory.
      {"bandai 16", 16, 0, 24 + 33 + 256},
      {"bandai 16 lz93d50", 16, 5, 24},
      {"bandai 16 high ports only", 16, 4, 24 + 33 + 256, 256},
      {"bandai 153", 153, 0, 24 + 16},
      {"bandai 157", 157, 0, 24 + 33 + 256},
      {"bandai 157 two eeproms", 157, 0, 24 + 33 + 256 + 33 + 128, 128},
      {"bandai 159", 159, 0, 24 + 33 + 128},
      {"bandai 70", 70, 0, 1},
      {"bandai 152", 152, 0, 1},
      {"oeka kids", 96, 0, 17},
      {"karaoke", 188, 0, 10},
  };
  return k;
}

BoardPtr make(const Kind& k) {
  Cartridge c = makers::cart(k.mapper, k.submapper);
  c.info.prg_nvram = k.nvram;
  return makers::board(std::move(c));
}

// A third of the writes land on the $7E70-$7FFF registers and RAM, and some
// write the codes that open the boards' RAM.
const kit::Mix kMix{.ppu_writes = 5,
                    .clock_runs = 15,
                    .write_at = {{0x6000, 0xFFFF, 2}, {0x7E70, 0x7FFF, 1}},
                    .favoured = {0xA3, 0xCA, 0x69, 0x84},
                    .favoured_one_in = 5};

using kit::banked_size;
using kit::context_of;

}  // namespace

TEST(MakersState, EveryBoardType) {
  for (const Kind& k : kinds()) kit::check_record({k.name, [k] { return make(k); }, k.extra}, kMix);
}

TEST(MakersState, DamagedRecordsAreRefused) {
  struct Damage {
    const char* name;
    std::uint16_t mapper;
    // Changes the record (given the offset where the Banked ends).
    std::function<void(Bytes&, std::size_t)> edit;
    std::string error;
  };
  const Damage rows[] = {
      {"lrog017 window past the rom", 77,
       [](Bytes& r, std::size_t) { r[r.size() - 2] = 0x10; }, "a state with a CHR window outside CHR ROM"},
      {"lrog017 ram of 8191 bytes", 77,
       [](Bytes& r, std::size_t) {
         // ram count (8 bytes), then 8192 bytes, then rom_offset.
         const std::size_t count = r.size() - 8 - 8192 - 8;
         r[count] = 0xFF, r[count + 1] = 0x1F;
         r.erase(r.end() - 9);
       },
       "a state with board RAM that is not 8 KiB"},
      {"x1005 screen 2", 207, [](Bytes& r, std::size_t) { r[r.size() - 1] = 2; },
       "a state with a nametable page above 1"},
      {"x1005 ram of 127 bytes", 80,
       [](Bytes& r, std::size_t at) {
         r[at + 1] = 127;
         r.erase(r.begin() + static_cast<std::ptrdiff_t>(at + 9));
       },
       "a state with X1-005 RAM that is not 128 bytes"},
      {"x1017 ram of 5119 bytes", 82,
       [](Bytes& r, std::size_t at) {
         r[at + 1] = 0xFF, r[at + 2] = 0x13;
         r.erase(r.begin() + static_cast<std::ptrdiff_t>(at + 9));
       },
       "a state with X1-017 RAM that is not 5120 bytes"},
      {"ss88006 counting flag 2", 18, [](Bytes& r, std::size_t) { r[r.size() - 2] = 2; },
       "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"bandai kind 4", 159, [](Bytes& r, std::size_t at) { r[at] = 4; },
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"bandai releasing 2", 159, [](Bytes& r, std::size_t) { r[r.size() - 7] = 2; },
       "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      // The EEPROM after the kind, three flags and the list count.
      {"eeprom state 5", 159, [](Bytes& r, std::size_t at) { r[at + 4 + 3 + 8 + 17 + 128] = 5; },
       "a state with an EEPROM state above 4"},
      {"eeprom address 128", 159, [](Bytes& r, std::size_t at) { r[at + 4 + 3 + 8 + 17 + 128 + 6] = 128; },
       "a state with an EEPROM address outside its memory"},
      {"eeprom page 0", 159, [](Bytes& r, std::size_t at) { r[at + 4 + 3 + 8 + 1] = 0; },
       "a state with an EEPROM page that is not a power of two"},
      {"oeka kids page 4", 96, [](Bytes& r, std::size_t) { r[r.size() - 9] = 4; },
       "a state with a CHR-RAM page out of range"},
      {"karaoke no bank", 188, [](Bytes& r, std::size_t at) { std::fill(r.begin() + at, r.begin() + at + 8, 0); },
       "a state with no internal PRG bank"},
  };
  for (const Damage& d : rows) {
    SCOPED_TRACE(d.name);
    BoardPtr b = makers::board(d.mapper);
    LoadContextScope scope(context_of(*b));
    makers::write(*b, {{0x7EF0, 0x80}, {0x7EF1, 0x80}, {0x8002, 0x10}});
    Bytes bad = b->save_state();
    d.edit(bad, banked_size(*b));
    const Bytes before = b->save_state();
    Status s = b->load_state(bad);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), d.error);
    EXPECT_EQ(b->save_state(), before);
  }
}

TEST(MakersState, BandaiLineBytesLoadAsTheyAre) {
  // The board's two lines and each EEPROM's three pins are bytes in the
  // record: any byte loads and saves back unchanged, the board reads a line
  // by its low bit and runs on.
  const std::uint8_t values[] = {0, 1, 2, 7, 0x80, 0xFE, 0xFF};
  for (const Kind& k : kinds()) {
    if (k.mapper != 16 && k.mapper != 157 && k.mapper != 159) continue;
    SCOPED_TRACE(k.name);
    BoardPtr a = make(k);
    LoadContextScope scope(context_of(*a));
    const Bytes saved = a->save_state();
    const auto& chips = makers::as<BandaiFcg>(a).eeproms;
    for (std::uint8_t v : values) {
      SCOPED_TRACE(static_cast<int>(v));
      // The lines come after the kind's index, three flags and the list;
      // each chip's pins after its flag, page, memory and state.
      Bytes crafted = saved;
      std::size_t at = banked_size(*a) + 4 + 3 + 8;
      for (const Eeprom& e : chips) {
        const std::size_t pins = at + 1 + 8 + 8 + e.memory.size() + 1;
        for (std::size_t i = 0; i < 3; ++i) crafted[pins + i] = static_cast<std::uint8_t>(v ^ i);
        at += 33 + e.memory.size();
      }
      crafted[at] = static_cast<std::uint8_t>(~v);  // scl
      crafted[at + 1] = v;                          // sda
      BoardPtr b = make(k);
      ASSERT_TRUE(b->load_state(crafted));
      EXPECT_EQ(b->save_state(), crafted);
      const BandaiFcg& f = makers::as<BandaiFcg>(b);
      EXPECT_EQ(f.scl, static_cast<std::uint8_t>(~v));
      EXPECT_EQ(f.sda, v);
      for (const Eeprom& e : f.eeproms) {
        EXPECT_EQ(e.scl, v);
        EXPECT_EQ(e.sda, v ^ 1);
        EXPECT_EQ(e.output, v ^ 2);
      }
      // Bit 4 of $6000 is the data line, the board's sda pulled low by any
      // chip (all with the low bit of v here); the open-bus mask stays the
      // board's.
      if (!f.eeproms.empty()) {
        const int line = v & 1;
        const std::uint16_t mask = k.mapper == 157 ? 0xE700 : 0xEF00;
        EXPECT_EQ(b->cpu_read(0x6000, 0), std::optional<std::uint16_t>(mask | (line << 4)));
      }
      kit::expect_runs_on(*b, 31, kMix);
    }
  }
}
