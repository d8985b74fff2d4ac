// The short way on the multi-chip boards goes through the chip that
// decodes: its windows, and its counter in spans with the promise it makes,
// at the counters' edges (prescaler wraps, counter wraps, a line already
// raised) and across a change of chip, which random writes seldom reach.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board_kit.hpp"
#include "cartridge/multiasic.hpp"
#include "short_way_kit.hpp"

using namespace tessaron;
using kit::as;
using kit::write;
using kit::Writes;

namespace {

BoardPtr make(std::uint16_t mapper, std::uint8_t sub) { return kit::make(mapper, sub, 512, 256, 8192); }

Board* decoder(Board& b) {
  if (auto* t = dynamic_cast<Techline351*>(&b)) return t->decoder();
  if (auto* h = dynamic_cast<Hsk007*>(&b)) return h->decoder();
  return dynamic_cast<Mindkids446&>(b).decoder();
}

// The board's line, as the chip it takes it from.
void set_line(Board& b, bool line) {
  if (auto* t = dynamic_cast<Techline351*>(&b)) t->irq_line = line;
  if (auto* h = dynamic_cast<Hsk007*>(&b)) h->irq_line = line;
  if (auto* m = dynamic_cast<Mindkids446*>(&b)) m->irq_line = line;
}

// A board whose decoding chip, chosen by `choose`, is put in a state.
struct Row {
  std::string name;
  std::uint16_t mapper;
  std::uint8_t sub;
  Writes choose;
  std::function<void(Board&)> state;
};

// The JY Company chip of mapper 394 counting CPU cycles: `mode` is $C001.
Row jy(const char* name, bool enabled, std::uint8_t mode, std::uint8_t prescaler, std::uint8_t counter,
       bool raised = false) {
  return {std::string("JY ") + name, 394, 0, {{0x5009, 0x10}}, [=](Board& b) {
            JyCompany& j = dynamic_cast<HostJy&>(*decoder(b)).jy;
            j.irq_enabled = enabled;
            j.irq_mode = mode;
            j.prescaler = prescaler;
            j.counter = counter;
            j.irq = raised;
            set_line(b, raised);
          }};
}

// The H3001 of mapper 446 submapper 3.
Row h3001(const char* name, bool enabled, std::uint16_t counter, bool raised = false) {
  return {std::string("H3001 ") + name, 446, 3, {{0x5000, 0x01}}, [=](Board& b) {
            H3001& h = dynamic_cast<HostH3001&>(*decoder(b)).h;
            h.enabled = enabled;
            h.counter = counter;
            h.irq = raised;
            set_line(b, raised);
          }};
}

// The VRC4 of mapper 351, counting up from `counter` to its wrap.
Row vrc4(const char* name, bool cycle_mode, std::uint8_t counter, std::int32_t prescaler) {
  return {std::string("VRC4 ") + name, 351, 0, {{0x5000, 3}}, [=](Board& b) {
            VrcIrq& v = dynamic_cast<HostVrc4&>(*decoder(b)).v.vrc_irq;
            v.enabled = true;
            v.cycle_mode = cycle_mode;
            v.latch = 0x10;
            v.counter = counter;
            v.prescaler = prescaler;
          }};
}

}  // namespace

TEST(MultiChipSpans, RunThroughTheDecodingChip) {
  const Row rows[] = {
      jy("up, 8-bit prescaler: the next clock wraps the counter", true, 0x40, 0xFF, 0xFF),
      jy("up, 8-bit prescaler, from 0", true, 0x40, 0x00, 0x00),
      jy("up, 3-bit prescaler", true, 0x44, 0x05, 0xFE),
      jy("down, 8-bit prescaler: the next clock wraps the counter", true, 0x80, 0x00, 0x00),
      jy("down, 3-bit prescaler, its high bits set", true, 0x84, 0xF3, 0x02),
      jy("down, 8-bit prescaler, from 0x80", true, 0x80, 0x80, 0x80),
      jy("raised: it counts on", true, 0x40, 0x10, 0x20, true),
      jy("disabled", false, 0x40, 0x10, 0x20),
      jy("neither up nor down", true, 0xC0, 0x10, 0x20),
      jy("counting A12 rises", true, 0x41, 0x10, 0x20),
      h3001("from 1: the next clock raises the line", true, 1),
      h3001("from 0x100", true, 0x100),
      h3001("at 0: stopped", true, 0),
      h3001("disabled", false, 0x100),
      h3001("raised: it counts on", true, 0x100, true),
      vrc4("in cycle mode: the next clock wraps the counter", true, 0xFF, 341),
      vrc4("in cycle mode from 0x80", true, 0x80, 341),
      vrc4("in scanline mode: the next step wraps the counter", false, 0xFF, 200),
      {"an MMC3, which the clock does not reach", 351, 0, {}, [](Board&) {}},
      {"no chip", 394, 0, {{0x5009, 0x00}}, [](Board&) {}},
      // The board's line stays the old chip's until the next clock.
      {"a raised VRC4 changed for an MMC3", 351, 0, {{0x5000, 3}}, [](Board& b) {
         VrcIrq& v = dynamic_cast<HostVrc4&>(*decoder(b)).v.vrc_irq;
         v.enabled = v.cycle_mode = true;
         v.counter = 0xFF;
         b.cpu_clock(0);
         ASSERT_TRUE(b.irq());
         write(b, {{0x5000, 0}});
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoardPtr b = make(r.mapper, r.sub);
    write(*b, r.choose);
    r.state(*b);
    std::vector<std::uint32_t> lengths = {0, 1, 2, 7, 8, 9, 0xFF, 0x100, 0x101, 0x1FFF, 0x10000, 70000};
    const std::uint64_t quiet = b->clocks_before_irq_change();
    if (quiet < short_way_kit::kReach)
      for (std::uint32_t d = 0; d < 3; ++d) lengths.push_back(static_cast<std::uint32_t>(quiet) + d);
    short_way_kit::expect_spans_keep_the_promise(
        short_way_kit::copies_of(*b, [&r] { return make(r.mapper, r.sub); }), r.name, lengths);
  }
}

// Bit k of `present`: the 8 KiB at $6000 + k * $2000 reads from memory (a
// PRG whose every byte differs from its neighbours).
TEST(MultiChipWindows, AreTheDecodingChips) {
  short_way_kit::check_window_rows({
      {"351, the MMC3", 351, 512, {{0x8000, 6}, {0x8001, 3}}, 0x1F},
      {"351, the MMC1", 351, 512, {{0x5000, 2}}, 0x1F},
      {"351, the VRC4, its PRG-RAM off", 351, 512, {{0x5000, 3}, {0x8000, 5}}, 0x1E},
      {"394, no chip", 394, 512, {{0x5009, 0x01}}, 0x1F},
      {"394, the MMC3", 394, 512, {{0x5009, 0x08}}, 0x1F},
      {"394, the JY chip with RAM at $6000", 394, 512, {{0x5009, 0x10}}, 0x1F},
      {"394, the JY chip with ROM at $6000", 394, 512, {{0x5009, 0x10}, {0x8003, 0x07}, {0xD000, 0x80}}, 0x1F},
      {"446, no chip", 446, 512, {}, 0x1F, 1},
      {"446, the MMC1", 446, 512, {{0x5000, 0x01}}, 0x1F},
      {"446, the MMC3", 446, 512, {{0x5000, 0x01}}, 0x1F, 1},
      {"446, the H3001", 446, 512, {{0x5000, 0x01}, {0xA000, 0x07}}, 0x1F, 3},
  });
}
