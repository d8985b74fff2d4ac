// The state records of the Bandai boards: the common record checks, and
// damaged records refused with the board unchanged.

#include <gtest/gtest.h>

#include <functional>

#include "board_kit.hpp"
#include "cartridge/bandai.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;

namespace {

// Images of 512 KiB of PRG and 256 KiB of CHR, with `nvram` bytes of
// battery-backed PRG-RAM.
BoardPtr board(std::uint16_t mapper, std::uint8_t sub = 0, std::uint64_t nvram = 0) {
  Cartridge c = kit::cart(mapper, sub, 512, 256);
  c.info.prg_nvram = nvram;
  return kit::board(std::move(c));
}

// BandaiFcg after its Banked: the kind's index, three flags, the EEPROM
// list's count, two lines and a flag, counter, latch, two flags; each
// EEPROM 33 bytes and its memory.
struct Kind {
  const char* name;
  std::uint16_t mapper;
  std::uint8_t submapper;
  std::uint64_t extra;      // record bytes after the Banked
  std::uint64_t nvram = 0;  // battery-backed PRG-RAM the header declares
};

const Kind kKinds[] = {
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

BoardPtr make(const Kind& k) { return board(k.mapper, k.submapper, k.nvram); }

const kit::Mix kMix{.ppu_writes = 5, .clock_runs = 15, .write_at = {{0x6000, 0xFFFF}}};

}  // namespace

TEST(BandaiState, EveryBoardType) {
  for (const Kind& k : kKinds) kit::check_record({k.name, [k] { return make(k); }, k.extra}, kMix);
}

TEST(BandaiState, DamagedRecordsAreRefused) {
  kit::check_edits(
      {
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
      },
      [](std::uint16_t m) { return board(m); }, {{0x7EF0, 0x80}, {0x7EF1, 0x80}, {0x8002, 0x10}});
}

TEST(BandaiState, LineBytesLoadAsTheyAre) {
  // The board's two lines and each EEPROM's three pins are bytes in the
  // record: any byte loads and saves back unchanged, the board reads a line
  // by its low bit and runs on.
  const std::uint8_t values[] = {0, 1, 2, 7, 0x80, 0xFE, 0xFF};
  for (const Kind& k : kKinds) {
    if (k.mapper != 16 && k.mapper != 157 && k.mapper != 159) continue;
    SCOPED_TRACE(k.name);
    BoardPtr a = make(k);
    LoadContextScope scope(kit::context_of(*a));
    const Bytes saved = a->save_state();
    const auto& chips = kit::as<BandaiFcg>(a).eeproms;
    for (std::uint8_t v : values) {
      SCOPED_TRACE(static_cast<int>(v));
      // The lines come after the kind's index, three flags and the list;
      // each chip's pins after its flag, page, memory and state.
      Bytes crafted = saved;
      std::size_t at = kit::banked_size(*a) + 4 + 3 + 8;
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
      const BandaiFcg& f = kit::as<BandaiFcg>(b);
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
