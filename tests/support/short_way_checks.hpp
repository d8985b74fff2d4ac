#pragma once
// The short way's checks for the tables of each family's tests, which put
// a board where random traffic seldom takes it: the windows it offers
// against its reads, and the spans of a board that runs a CPU-cycle
// counter in them against its clocks one by one, its promise of quiet
// clocks against its IRQ line.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cartridge/board.hpp"

namespace kit {

// Each window the board offers reads as its cpu_read at every address, and
// those reads leave the board as it was. Returns how many it offers.
int expect_windows_read_as_the_board(tessaron::Board& b, const std::string& what);

// A board in the state of one row, built afresh for each check.
using BoardAt = std::function<tessaron::BoardPtr()>;

// Spans of each of `lengths`, and of the promised quiet clocks and one and
// two more, leave a board from `at` as as many cpu_clock calls leave
// another; the promised clocks leave the IRQ line as it is, and a promise
// short of `reach` is exact: the clock after it moves the line. Returns
// whether the promise fell short of `reach`.
bool expect_spans_run_as_clocks(const BoardAt& at, const std::vector<std::uint32_t>& lengths,
                                const std::string& what, std::uint64_t reach = 0x20000);

// A board whose counter is `on` or not (counting, or its IRQ enabled:
// whatever lets a clock move the line), its line `raised` or not and its
// counter at `counter`.
using CounterAt = std::function<tessaron::BoardPtr(bool on, bool raised, std::uint32_t counter)>;

// expect_spans_run_as_clocks on the board of every combination of on,
// raised and `counters`. Returns how many of them promised an end.
int expect_counter_spans(const CounterAt& at, const std::vector<std::uint32_t>& counters,
                         const std::vector<std::uint32_t>& lengths, const std::string& what);

}  // namespace kit
