/*
 * Checks a board's read windows, spans and interrupt promise against its plain reads and clocks.
 * Boards come from builder functions rather than being reused, because clocking changes them and
 * each comparison needs the same starting state. The row tables sit on top: they put a board in a
 * state by writes and clocks, then hand it to the general checks. Window rows repeat their check
 * on a board restored from a saved state.
 */
#include "short_way_kit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace short_way_kit {

using tessaron::Board;
using tessaron::BoardPtr;
using tessaron::CpuReadWindow;

unsigned offered_windows(Board& b) {
  std::array<CpuReadWindow, 5> w{};
  b.direct_read_windows(w);
  const tessaron::Bytes before = b.save_state();
  unsigned offered = 0;
  for (unsigned k = 0; k < 5; ++k) {
    if (!w[k].bytes) continue;
    // Windows at $8000 and $E000 alone give bits 1 and 4, $12.
    offered |= 1u << k;
    for (std::uint32_t a = 0; a < 0x2000; ++a) {
      const auto addr = static_cast<std::uint16_t>(0x6000 + 0x2000 * k + a);
      if (b.cpu_read(addr, 0) != std::optional<std::uint16_t>(w[k].bytes[addr & w[k].mask])) {
        ADD_FAILURE() << "the window reads otherwise than the board at " << std::hex << addr;
        // Leaves only this window after its first mismatch; the later ones are still read.
        break;
      }
    }
  }
  EXPECT_EQ(b.save_state(), before) << "a read in a window changed the board";
  return offered;
}

void check_window_rows(const std::vector<WindowRow>& rows) {
  for (const WindowRow& r : rows) {
    SCOPED_TRACE(r.name);
    const auto build = [&r] {
      tessaron::Cartridge c = kit::cart(r.mapper, r.submapper, r.prg_kib, r.chr_kib);
      // With PRG of one repeated value, a window onto the wrong bank would still read alike.
      for (std::size_t i = 0; i < c.prg.size(); ++i) c.prg[i] = static_cast<std::uint8_t>(kit::hashed(i));
      return kit::board(std::move(c));
    };
    BoardPtr b = build();
    kit::write(*b, r.writes);
    const unsigned offered = offered_windows(*b);
    if (r.windows) {
      EXPECT_EQ(offered, *r.windows);
    }
    // This board gets none of the row's writes, so its windows must follow from the loaded record
    // alone.
    BoardPtr loaded = build();
    ASSERT_TRUE(loaded->load_state(b->save_state()).ok());
    EXPECT_EQ(offered_windows(*loaded), offered) << "after a state load";
  }
}

// The returned function holds `b` by reference: `b` must outlive it, and each copy takes the state
// `b` has at that call, so clocking `b` in between changes later copies.
RowBoard copies_of(const Board& b, std::function<BoardPtr()> make) {
  return [&b, make = std::move(make)] {
    BoardPtr c = make();
    EXPECT_TRUE(c->load_state(b.save_state()).ok());
    EXPECT_EQ(c->clocks_before_irq_change(), b.clocks_before_irq_change()) << "the copy promises otherwise";
    return c;
  };
}

void expect_spans_as_clocks(const RowBoard& at_row, const std::vector<std::uint32_t>& lengths,
                            const std::string& what) {
  for (const std::uint32_t n : lengths) {
    BoardPtr span = at_row();
    BoardPtr one = at_row();
    span->run_cycles(n, nullptr);
    for (std::uint32_t k = 0; k < n; ++k) one->cpu_clock(0);
    // A mismatch ends this function only; the callers here go on to the promise check.
    ASSERT_EQ(span->save_state(), one->save_state()) << what << ": a span of " << n;
  }
}

bool expect_promise_kept(Board& b, std::uint64_t reach, const std::string& what) {
  const std::uint64_t quiet = b.clocks_before_irq_change();
  const bool line = b.irq();
  for (std::uint64_t c = 0; c < std::min(quiet, reach); ++c) {
    b.cpu_clock(0);
    if (b.irq() != line) {
      ADD_FAILURE() << what << ": clock " << c + 1 << " of " << quiet << " moved the line";
      return false;
    }
  }
  // False also comes back from a moved line above, so the result alone does not tell a failure
  // from a promise that reached `reach`.
  if (quiet >= reach) return false;
  b.cpu_clock(0);
  EXPECT_NE(b.irq(), line) << what << ": the clock after " << quiet;
  return true;
}

bool expect_spans_keep_the_promise(const RowBoard& at_row, const std::string& what,
                                   const std::vector<std::uint32_t>& lengths, std::uint64_t reach) {
  expect_spans_as_clocks(at_row, lengths, what);
  BoardPtr b = at_row();
  return expect_promise_kept(*b, reach, what);
}

// Passing quiet + 1 as the reach is the least that gets the edge checked: with 5 quiet clocks and
// a reach of 6, five must leave the line and the sixth must move it. For kNever no edge is looked
// for.
void expect_spans_run_as_cycles(const RowBoard& at_row, std::uint64_t quiet, const std::string& what) {
  expect_spans_as_clocks(at_row, kSpanLengths, what);
  BoardPtr b = at_row();
  ASSERT_EQ(b->clocks_before_irq_change(), quiet) << what;
  // A board that promises every clock is followed through several wraps of
  // 16 bits; one with an edge, to the clock after it.
  expect_promise_kept(*b, quiet == kNever ? 0x30001 : quiet + 1, what);
}

void check_span_rows(const std::vector<SpanRow>& rows,
                     const std::function<BoardPtr(std::uint16_t, std::uint8_t)>& make) {
  for (const SpanRow& r : rows) {
    expect_spans_run_as_cycles(
        [&] {
          // The row's writes and clocks are replayed for every board: two for each of the 16 span
          // lengths and one for the promise, 33 when no check stops early. `make` must therefore
          // return a new, equal board each time.
          BoardPtr b = make(r.mapper, r.submapper);
          kit::write(*b, r.writes);
          kit::clock(*b, r.clocks);
          return b;
        },
        r.quiet, r.name);
  }
}

}  // namespace short_way_kit
