#pragma once
// The family tests' checks of what a board declares for the machine's
// short way, on boards put in the states of a table's rows: the windows it
// offers read as cpu_read does and the reads change nothing, a span leaves
// it as its cycles one by one do, and the clocks it promises leave its IRQ
// line alone while the clock after them moves it.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "board_kit.hpp"
#include "cartridge/board.hpp"

namespace short_way_kit {

// The promise of a board whose line no clock can move.
inline constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

// The windows the board offers, bit k for the 8 KiB at $6000 + k * $2000;
// a failure where one reads otherwise than cpu_read or a read changes the
// board.
unsigned offered_windows(tessaron::Board& b);

// One row of a window table: a board of `mapper` on `prg_kib` KiB of hashed
// PRG after `writes`, and the windows it offers then (not checked when
// absent).
struct WindowRow {
  const char* name;
  std::uint16_t mapper;
  std::uint64_t prg_kib;
  kit::Writes writes;
  std::optional<unsigned> windows;
};
// Each row's board offers the row's windows as offered_windows checks
// them, and so does a board that takes its record over.
void check_window_rows(const std::vector<WindowRow>& rows);

// A fresh board in the state of a table row.
using RowBoard = std::function<tessaron::BoardPtr()>;

// Spans of many lengths (the edges of 4-, 8-, 12- and 16-bit counts among
// them, and several wraps of 16 bits) each leave a row's board as that many
// cpu_clock calls do; the board promises `quiet` clocks, they leave its line
// as it is, and unless that is kNever the clock after moves it.
void expect_spans_run_as_cycles(const RowBoard& at_row, std::uint64_t quiet, const std::string& what);

// One row of a span table: a board of `mapper` / `submapper` after the
// writes and `clocks` cycles of its clock, and the clocks it must promise.
struct SpanRow {
  const char* name;
  std::uint16_t mapper;
  std::uint8_t submapper;
  kit::Writes writes;
  int clocks;
  std::uint64_t quiet;
};
// Builds each row's board with `make` (from its mapper and submapper) and
// checks it as expect_spans_run_as_cycles does.
void check_span_rows(const std::vector<SpanRow>& rows,
                     const std::function<tessaron::BoardPtr(std::uint16_t, std::uint8_t)>& make);

}  // namespace short_way_kit
