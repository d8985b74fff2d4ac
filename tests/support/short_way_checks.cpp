/*
 * Compares a board's shortcuts with its plain calls: direct windows with cpu_read, and run_cycles
 * with single cpu_clock calls. Saved states serve as the measure of equality, so a difference
 * counts only if save_state records it. The counter check feeds the span check one starting state
 * after another and adds up how many reached an edge.
 */
#include "short_way_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

namespace kit {

using tessaron::BoardPtr;

int expect_windows_read_as_the_board(tessaron::Board& b, const std::string& what) {
  std::array<tessaron::CpuReadWindow, 5> w{};
  b.direct_read_windows(w);
  const tessaron::Bytes before = b.save_state();
  int offered = 0;
  for (unsigned k = 0; k < 5; ++k) {
    if (!w[k].bytes) continue;
    ++offered;
    for (std::uint32_t a = 0; a < 0x2000; ++a) {
      const auto addr = static_cast<std::uint16_t>(0x6000 + 0x2000 * k + a);
      const std::optional<std::uint16_t> read = b.cpu_read(addr, 0);
      // The whole optional is compared, so an address the board leaves unanswered fails too, as
      // does a value with bits above the low 8. The mask repeats a window shorter than 8 KiB.
      if (read != std::optional<std::uint16_t>(w[k].bytes[a & w[k].mask])) {
        ADD_FAILURE() << what << ": the window reads otherwise at " << std::hex << addr;
        return offered;
      }
    }
  }
  EXPECT_EQ(b.save_state(), before) << what << ": a read in a window changed the board";
  return offered;
}

bool expect_spans_run_as_clocks(const BoardAt& at, const std::vector<std::uint32_t>& lengths,
                                const std::string& what, std::uint64_t reach) {
  BoardPtr probe = at();
  const bool line = probe->irq();
  const std::uint64_t quiet = probe->clocks_before_irq_change();
  const std::uint64_t probed = std::min(quiet, reach);
  for (std::uint64_t c = 0; c < probed; ++c) {
    probe->cpu_clock(0);
    if (probe->irq() != line) {
      ADD_FAILURE() << what << ": the line moved at clock " << c + 1 << " of the " << quiet << " promised";
      return false;
    }
  }
  if (quiet < reach) {
    // The loop has used up exactly the promised clocks, so this one is the edge.
    probe->cpu_clock(0);
    EXPECT_NE(probe->irq(), line) << what << ": the clock after the " << quiet << " promised left the line";
  }
  std::vector<std::uint32_t> spans = lengths;
  // A promise of 9 adds spans of 9, 10 and 11, which end before, on and after the edge. An
  // unreached promise adds none, as it may not fit 32 bits.
  if (quiet < reach) spans.insert(spans.end(), {static_cast<std::uint32_t>(quiet), static_cast<std::uint32_t>(quiet + 1),
                                                static_cast<std::uint32_t>(quiet + 2)});
  for (const std::uint32_t n : spans) {
    // Fresh boards for each length, so no span starts where the last one ended.
    BoardPtr span = at();
    BoardPtr one = at();
    span->run_cycles(n, nullptr);
    for (std::uint32_t k = 0; k < n; ++k) one->cpu_clock(0);
    EXPECT_EQ(span->save_state(), one->save_state()) << what << ": a span of " << n;
  }
  return quiet < reach;
}

int expect_counter_spans(const CounterAt& at, const std::vector<std::uint32_t>& counters,
                         const std::vector<std::uint32_t>& lengths, const std::string& what) {
  int promises = 0;
  for (const bool on : {false, true}) {
    for (const bool raised : {false, true}) {
      for (const std::uint32_t counter : counters) {
        const std::string row = what + ": on " + std::to_string(on) + ", raised " + std::to_string(raised) +
                                ", counter " + std::to_string(counter);
        // The bool adds 0 or 1; three counters make 12 rows and a result of at most 12.
        promises += expect_spans_run_as_clocks([&] { return at(on, raised, counter); }, lengths, row);
      }
    }
  }
  return promises;
}

}  // namespace kit
