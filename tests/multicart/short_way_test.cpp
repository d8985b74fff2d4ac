// The short way on the multicarts with reads or a counter of their own:
// the windows each offers where its read is the ROM (also in the states of
// pads, jumpers and missing chips that the every-board traffic keeps clear
// of, since they would cover the vectors), read from a PRG whose every
// byte differs from its neighbours, and the SB-5013 counter in spans at the
// edges random writes seldom reach.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridge/multicart_irq.hpp"
#include "fixture.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using namespace tessaron::multicart;
using namespace mcfix;

TEST(MulticartWindows, OfferedWhereTheReadIsTheRom) {
  short_way_kit::check_window_rows({
      {"242: pads shown by A8, the ROM on A5-A15", 242, 256, {{0x8184, 0}}, 0x1F},
      {"227 submapper 1: pads shown by A10, the ROM on A4-A15", 227, 256, {{0x8484, 0}}, 0x1F, 1},
      {"380: pads by A8, the ROM on A4-A15", 380, 512, {{0x8104, 0}}, 0x1F},
      {"380 submapper 1: A8 an outer bank bit", 380, 512, {{0x8104, 0}}, 0x1F, 1},
      {"519: pads by latched A6", 519, 256, {{0x8040, 0}}, 0x1F},
      {"59: the jumper in place of the ROM", 59, 256, {{0x8100, 0}}, 0x01},
      {"63: 16 KiB bank 3 past a 48 KiB ROM", 63, 48, {{0x800A, 0}}, 0x07},
      {"63: both halves past the ROM", 63, 48, {{0x8010, 0}}, 0x01},
      {"235: a 32 KiB bank past the ROM", 235, 256, {{0x8300, 0}}, 0x01},
      {"235: a bank inside it again", 235, 256, {{0x8300, 0}, {0x8007, 0}}, 0x1F},
      {"212: its own bits at $6000", 212, 256, {{0xC003, 0}}, 0x1E},
      {"289: open bus at $6000", 289, 256, {{0x6000, 2}, {0x6001, 0x11}, {0x8000, 5}}, 0x1E},
      {"225: its nibbles below $6000", 225, 256, {{0x5800, 5}, {0x9041, 0}}, 0x1F},
      {"319: its jumper at $5FF0", 319, 256, {{0x6004, 0x40}}, 0x1E},
      {"234: its register reads at $E000-$FFFF", 234, 256, {}, 0x0F},
      {"234: the ROM off", 234, 256, {{0xFF80, 0x30}}, 0x01},
  });
  // Their own reads over the core's PRG-RAM window, on as a restored record
  // may have it: 212's bits and 289's open bus.
  for (const std::uint16_t mapper : {212, 289}) {
    SCOPED_TRACE(mapper);
    BoardPtr b = make_hashed(mapper, 256);
    b->banked_mut()->prg_ram_enabled = true;
    EXPECT_EQ(short_way_kit::offered_windows(*b), 0x1Eu);
  }
}

// The ROM at $6000 follows the $8003 register and the outer bank, and is a
// window only where all 8 KiB of it are there.
TEST(MulticartWindows, Sb5013RomAt6000) {
  short_way_kit::check_window_rows({
      {"bank 0 at power-on", 359, 512, {}, 0x1F},
      {"bank 5 of outer bank 1", 359, 512, {{0x8003, 0x05}, {0x9000, 0x08}}, 0x1F},
      {"bank 5 of outer bank 1 on 24 KiB", 359, 24, {{0x8003, 0x05}, {0x9000, 0x08}}, 0x1F},
      {"bank 2 of 20 KiB, 4 KiB of it there", 359, 20, {{0x8003, 0x02}}, 0x1E},
  });
}

// The counter of CPU cycles counts down to 0, raises the line there and
// stops; it neither counts A12 rises nor runs while disabled.
TEST(MulticartSpans, Sb5013CounterRunsAsItsCycles) {
  struct Row {
    const char* name;
    bool enabled;
    bool a12;
    std::uint32_t counter;
    bool raised;
  };
  const Row rows[] = {
      {"from 1: the next clock raises the line", true, false, 1, false},
      {"from 2", true, false, 2, false},
      {"from 0x1234", true, false, 0x1234, false},
      {"from 0xFFFF", true, false, 0xFFFF, false},
      {"at 0: stopped", true, false, 0, false},
      {"raised: it counts on", true, false, 0x40, true},
      {"disabled", false, false, 0x40, false},
      {"counting A12 rises", true, true, 0x40, false},
  };
  for (const Row& r : rows) {
    for (const std::uint16_t mapper : {359, 540}) {
      SCOPED_TRACE(std::to_string(mapper) + ", " + r.name);
      BoardPtr b = make(mapper, 0, 512, 256);
      Sb5013& s = as<Sb5013>(b);
      s.m.irq_enabled = r.enabled;
      s.a12_source = r.a12;
      s.counter = r.counter;
      s.m.irq = r.raised;
      // Every row's counter, and one clock either side of it.
      const std::vector<std::uint32_t> lengths = {0,      1,      2,      3,      0x3F,    0x40,   0x41,
                                                  0x1233, 0x1234, 0x1235, 0xFFFF, 0x10000, 70000};
      short_way_kit::expect_spans_keep_the_promise(
          short_way_kit::copies_of(*b, [mapper] { return make(mapper, 0, 512, 256); }), r.name, lengths);
    }
  }
}
