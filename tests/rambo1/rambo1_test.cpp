// The RAMBO-1 boards (mappers 64 and 158): bank layouts, the interrupt
// counter in both modes with its delayed line, the mapper-158 nametables and
// the state record.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "board_kit.hpp"
#include "cartridge/rambo1.hpp"
#include "short_way_kit.hpp"
#include "state/codec.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using kit::as;
using kit::Chr;
using kit::chr;
using kit::Pages;
using kit::pages;
using kit::Prg;
using kit::prg;
using kit::write;

namespace {

BoardPtr make(std::uint16_t mapper = 64, std::uint64_t prg_kib = 256, std::uint64_t chr_kib = 256) {
  return kit::make(mapper, 0, prg_kib, chr_kib);
}

// Sets R(index) through $8000/$8001, leaving bank_select = index | mode.
kit::Writes reg(std::uint8_t mode, std::uint8_t index, std::uint8_t value) {
  return {{0x8000, static_cast<std::uint8_t>(mode | index)}, {0x8001, value}};
}

// Drives A12 low then high, far enough apart for the filter to pass it.
struct A12 {
  Time t = 0;
  void rise(Board& b) {
    b.ppu_address(0x0000, t);
    t += 4 * 12;
    b.ppu_address(0x1000, t);
    t += 12;
  }
};

}  // namespace

TEST(Rambo1, PrgAndChrLayouts) {
  struct Row {
    const char* name;
    std::uint8_t mode;  // bank_select bits 5-7 written last
    Prg prg;
    Chr chr;
  };
  // R0..R15 = 0x10 + 2n except R0 = 0x21 and R1 = 0x33 (odd, to show the
  // 2 KiB rounding).
  const Row rows[] = {
      {"2 KiB banks low, R6 at $8000", 0x00, {0x1C, 0x1E, 0x2E, 63}, {0x20, 0x21, 0x32, 0x33, 0x14, 0x16, 0x18, 0x1A}},
      {"PRG swapped", 0x40, {0x2E, 0x1E, 0x1C, 63}, {0x20, 0x21, 0x32, 0x33, 0x14, 0x16, 0x18, 0x1A}},
      {"2 KiB banks high", 0x80, {0x1C, 0x1E, 0x2E, 63}, {0x14, 0x16, 0x18, 0x1A, 0x20, 0x21, 0x32, 0x33}},
      {"1 KiB banks low", 0x20, {0x1C, 0x1E, 0x2E, 63}, {0x21, 0x20, 0x33, 0x22, 0x14, 0x16, 0x18, 0x1A}},
      {"1 KiB banks high", 0xA0, {0x1C, 0x1E, 0x2E, 63}, {0x14, 0x16, 0x18, 0x1A, 0x21, 0x20, 0x33, 0x22}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(64, 512);
    for (std::uint8_t i = 0; i < 16; ++i) {
      const std::uint8_t v = i == 0 ? 0x21 : i == 1 ? 0x33 : static_cast<std::uint8_t>(0x10 + 2 * i);
      write(*b, reg(0, i, v));
    }
    write(*b, {{0x8000, r.mode}});
    EXPECT_EQ(prg(*b), r.prg);
    EXPECT_EQ(chr(*b), r.chr);
  }
}

TEST(Rambo1, PowerOnBanksWrapAndMirroring) {
  BoardPtr b = make(64, 128, 128);
  EXPECT_EQ(prg(*b), (Prg{0, 0, 0, 15}));
  EXPECT_EQ(chr(*b), (Chr{0, 1, 0, 1, 0, 0, 0, 0}));
  // Banks beyond the ROM wrap around it.
  write(*b, reg(0, 6, 0x13));
  write(*b, reg(0, 2, 0x85));
  EXPECT_EQ(prg(*b)[0], 3);
  EXPECT_EQ(chr(*b)[4], 5);
  const Pages vertical{0, 1, 0, 1}, horizontal{0, 0, 1, 1};
  EXPECT_EQ(pages(*b), horizontal);
  write(*b, {{0xA000, 0}});
  EXPECT_EQ(pages(*b), vertical);
  write(*b, {{0xBFFE, 1}});
  EXPECT_EQ(pages(*b), horizontal);
}

TEST(Rambo1, NoWorkRam) {
  BoardPtr b = make();
  write(*b, {{0x6000, 0x5A}, {0x7FFF, 0x5A}, {0xA001, 0x80}});
  EXPECT_EQ(kit::cpu(*b, 0x6000), -1);
  EXPECT_EQ(kit::cpu(*b, 0x7FFF), -1);
  for (std::uint8_t v : b->banked()->prg_ram) EXPECT_EQ(v, 0);
  EXPECT_TRUE(b->wants_cpu_clock());
  EXPECT_TRUE(b->wants_ppu_addresses());
}

TEST(Rambo1, ReloadLoadsTheLatchWithBitZeroSet) {
  struct Row {
    std::uint8_t latch;
    int counter;
    bool scheduled;
  };
  for (const Row& r : {Row{0x10, 0x11, false}, Row{0x11, 0x11, false}, Row{0x00, 0, true}}) {
    SCOPED_TRACE(int(r.latch));
    BoardPtr b = make();
    A12 a;
    write(*b, {{0xC000, r.latch}, {0xC001, 0}, {0xE001, 0}});
    a.rise(*b);
    auto& rb = as<Rambo1>(b);
    EXPECT_EQ(rb.m.counter, r.counter);
    EXPECT_FALSE(rb.m.reload);
    EXPECT_EQ(rb.irq_delay != 0, r.scheduled);
    // A zero counter reloads the latch as it is.
    rb.m.counter = 0;
    a.rise(*b);
    EXPECT_EQ(rb.m.counter, r.latch);
  }
}

TEST(Rambo1, A12ModeRaisesTwoCyclesLate) {
  BoardPtr b = make();
  A12 a;
  write(*b, {{0xC000, 2}, {0xC001, 0}, {0xE001, 0}});
  a.rise(*b);  // reload: 3
  a.rise(*b);  // 2
  a.rise(*b);  // 1
  // A rise closer than three cycles to the fall is filtered out.
  b->ppu_address(0x0000, a.t);
  b->ppu_address(0x1000, a.t + 12);
  a.t += 100 * 12;
  EXPECT_EQ(as<Rambo1>(b).m.counter, 1);
  a.rise(*b);  // 0: scheduled
  EXPECT_FALSE(b->irq());
  b->cpu_clock(0);
  EXPECT_FALSE(b->irq());
  b->cpu_clock(0);
  EXPECT_TRUE(b->irq());
  // $A001 changes nothing; $E000 acknowledges.
  write(*b, {{0xA001, 0}});
  EXPECT_TRUE(as<Rambo1>(b).m.irq_enabled);
  EXPECT_TRUE(b->irq());
  write(*b, {{0xE000, 0}});
  EXPECT_FALSE(b->irq());
  // Cycle clocks do not step the counter in A12 mode.
  kit::clock(*b, 64);
  EXPECT_EQ(as<Rambo1>(b).m.counter, 0);
}

TEST(Rambo1, CycleModeStepsEveryFourthCycle) {
  BoardPtr b = make();
  write(*b, {{0xC000, 1}, {0xE001, 0}, {0xC001, 1}});
  auto& rb = as<Rambo1>(b);
  EXPECT_TRUE(rb.cycle_mode);
  kit::clock(*b, 3);
  EXPECT_TRUE(rb.m.reload);
  kit::clock(*b, 1);  // reload: 1
  EXPECT_EQ(rb.m.counter, 1);
  kit::clock(*b, 3);
  EXPECT_EQ(rb.m.counter, 1);
  kit::clock(*b, 1);  // 0, scheduled one cycle ahead
  EXPECT_EQ(rb.m.counter, 0);
  EXPECT_FALSE(b->irq());
  kit::clock(*b, 1);
  EXPECT_TRUE(b->irq());
  // A12 rises are ignored in cycle mode.
  A12 a;
  for (int i = 0; i < 4; ++i) a.rise(*b);
  EXPECT_EQ(rb.m.counter, 0);
}

TEST(Rambo1, AcknowledgeCancelsAScheduledInterrupt) {
  BoardPtr b = make();
  A12 a;
  write(*b, {{0xC000, 0}, {0xC001, 0}, {0xE001, 0}});
  a.rise(*b);
  b->cpu_clock(0);
  write(*b, {{0xE000, 0}, {0xE001, 0}});
  kit::clock(*b, 8);
  EXPECT_FALSE(b->irq());
  // A mode switch keeps a scheduled interrupt.
  a.rise(*b);  // counter 0 reloads latch 0: scheduled again
  write(*b, {{0xC001, 1}});
  kit::clock(*b, 2);
  EXPECT_TRUE(b->irq());
}

// From the states around each edge of the delay and the counter, in both
// modes and at each step of the prescaler, a span leaves the board as its
// clocks one by one do, and the clocks the board promises leave the line
// alone while the next one raises it.
TEST(Rambo1, SpansRunAsCyclesOneByOne) {
  struct Row {
    const char* name;
    bool cycle_mode, enabled, raised;
    std::uint8_t delay;
    bool reload;
    std::uint8_t latch, counter;
  };
  const Row rows[] = {
      {"A12 mode, nothing scheduled", false, true, false, 0, false, 5, 3},
      {"A12 mode, raised in two", false, true, false, 2, false, 0, 0},
      {"A12 mode, raised in one", false, true, false, 1, false, 0, 0},
      {"A12 mode, raised already", false, true, true, 2, false, 0, 0},
      {"cycle mode, disabled", true, false, false, 0, true, 0, 0},
      {"cycle mode, reload to latch 0", true, true, false, 0, true, 0, 5},
      {"cycle mode, reload to latch 1", true, true, false, 0, true, 1, 0},
      {"cycle mode, reload to latch 2 | 1", true, true, false, 0, true, 2, 0},
      {"cycle mode, reload to latch $FF", true, true, false, 0, true, 0xFF, 0},
      {"cycle mode, counting down from 1", true, true, false, 0, false, 7, 1},
      {"cycle mode, counting down from 3", true, true, false, 0, false, 7, 3},
      {"cycle mode, 0 reloads latch 0", true, true, false, 0, false, 0, 0},
      {"cycle mode, 0 reloads latch 2", true, true, false, 0, false, 2, 0},
      {"cycle mode, raised in one, counting", true, true, false, 1, false, 0, 1},
      {"cycle mode, raised in two, about to schedule again", true, true, false, 2, false, 0, 1},
      {"cycle mode, raised already", true, true, true, 0, false, 0, 1},
  };
  int edges_seen = 0;
  for (const Row& r : rows) {
    for (const std::uint8_t prescaler : {0, 1, 2, 3}) {
      const auto at_row = [&] {
        BoardPtr b = make(64, 32, 8);
        Rambo1& x = as<Rambo1>(b);
        x.cycle_mode = r.cycle_mode;
        x.m.irq_enabled = r.enabled;
        x.m.irq = r.raised;
        x.irq_delay = r.delay;
        x.m.reload = r.reload;
        x.m.latch = r.latch;
        x.m.counter = r.counter;
        x.prescaler = prescaler;
        return b;
      };
      const std::string what = std::string(r.name) + ", prescaler " + std::to_string(prescaler);
      edges_seen += short_way_kit::expect_spans_keep_the_promise(at_row, what, {0, 1, 2, 3, 4, 5, 9, 1100}, 4 * 0x200);
    }
  }
  EXPECT_GT(edges_seen, 0);
}

TEST(Rambo1, Mapper158NametablesFollowChrBit7) {
  struct Row {
    const char* name;
    kit::Writes writes;
    Pages pages;
  };
  const Row rows[] = {
      {"power on", {}, {0, 0, 0, 0}},
      {"2 KiB mode, R1 = $80", {{0x8000, 1}, {0x8001, 0x80}}, {0, 0, 1, 1}},
      {"2 KiB mode, R0 = $80 too", {{0x8000, 1}, {0x8001, 0x80}, {0x8000, 0}, {0x8001, 0x81}}, {1, 1, 1, 1}},
      {"1 KiB mode, R8 = $80", {{0x8000, 0x28}, {0x8001, 0x80}}, {0, 1, 0, 0}},
      {"high half: R2-R5",
       {{0x8000, 0x82}, {0x8001, 0x80}, {0x8000, 0x85}, {0x8001, 0x80}, {0x8000, 0x80}, {0x8001, 0x80}},
       {1, 0, 0, 1}},
      {"$A000 has no effect", {{0xA000, 0}, {0xA000, 1}}, {0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(158);
    write(*b, r.writes);
    EXPECT_EQ(pages(*b), r.pages);
  }
  // Mapper 64 keeps the written mirroring with the same banks.
  BoardPtr b = make(64);
  write(*b, {{0x8000, 1}, {0x8001, 0x80}, {0xA000, 0}});
  EXPECT_EQ(pages(*b), (Pages{0, 1, 0, 1}));
}

TEST(Rambo1State, Records) {
  // After the Banked record: the MMC3 fields (25 bytes), mode, prescaler,
  // delay, 16 registers, and the optional bank list.
  kit::check_record({"64", [] { return make(64); }, 25 + 19 + 1});
  kit::check_record({"158", [] { return make(158); }, 25 + 19 + 1 + 64});
}

TEST(Rambo1State, DamagedRecordsAreRefused) {
  // Mapper 64: ... prescaler, delay, registers[16], tag.
  kit::check_patches(
      {
          {"prescaler 4", 64, 19, {4}, nullptr, kit::Patch::End},
          {"delay 3", 64, 18, {3}, nullptr, kit::Patch::End},
          {"bank list tag 2", 64, 1, {2}, nullptr, kit::Patch::End},
      },
      [](std::uint16_t m) { return make(m); }, reg(0, 6, 9));
}

TEST(Rambo1State, TheBankListGoesWithTheRecord) {
  // Whether the nametables follow the CHR banks is the record's: a mapper-64
  // record with a bank list and a mapper-158 record without one both load,
  // save back unchanged and run on.
  for (std::uint16_t mapper : {64, 158}) {
    SCOPED_TRACE(mapper);
    BoardPtr a = make(mapper);
    LoadContextScope scope(LoadContext{a->banked()->cartridge.clone()});
    write(*a, {{0x8000, 0x01}, {0x8001, 0x80}, {0xA000, 0}});  // R1 = $80, vertical
    Bytes crafted = a->save_state();
    Pages expected;
    if (mapper == 64) {
      crafted.back() = 1;
      for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 8; ++i) crafted.push_back(i == 0 && k == 1 ? 0x80 : 0);
      expected = {0, 1, 0, 0};
    } else {
      crafted.erase(crafted.end() - 64, crafted.end());
      crafted.back() = 0;
      expected = {0, 1, 0, 1};
    }
    BoardPtr b = make(mapper);
    ASSERT_TRUE(b->load_state(crafted));
    EXPECT_EQ(b->save_state(), crafted);
    EXPECT_EQ(pages(*b), expected);
    kit::Traffic(9).run(*b, 2000);
    EXPECT_EQ(as<Rambo1>(b).raw_banks.has_value(), mapper == 64);
    EXPECT_TRUE(b->load_state(b->save_state()));
  }
}
