#pragma once
// The family tests' checks of what a board declares for the machine's
// short way, on boards put in the states of a table's rows: the windows it
// offers read as cpu_read does and the reads change nothing, a span leaves
// it as its cycles one by one do, and the clocks it promises leave its IRQ
// line alone while the clock after them moves it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board_kit.hpp"
#include "cartridge/board.hpp"

namespace short_way_kit {

// The promise of a board whose line no clock can move.
inline constexpr std::uint64_t kNever = tessaron::kIrqNeverChanges;

// The windows the board offers, bit k for the 8 KiB at $6000 + k * $2000;
// a failure where any byte of one reads otherwise than cpu_read or a read
// changes the board.
unsigned offered_windows(tessaron::Board& b);

// One row of a window table: a board of `mapper` / `submapper` on `prg_kib`
// KiB of hashed PRG and `chr_kib` KiB of CHR ROM (0: CHR-RAM) after
// `writes`, and the windows it offers then (not checked when absent).
struct WindowRow {
  const char* name;
  std::uint16_t mapper;
  std::uint64_t prg_kib;
  kit::Writes writes;
  std::optional<unsigned> windows;
  std::uint8_t submapper = 0;
  std::uint64_t chr_kib = 128;
};
// Each row's board offers the row's windows as offered_windows checks
// them, and so does a board that takes its record over.
void check_window_rows(const std::vector<WindowRow>& rows);

// A fresh board in the state of a table row.
using RowBoard = std::function<tessaron::BoardPtr()>;

// Boards from `make` that take `b`'s record over, each promising the clocks
// `b` promises.
RowBoard copies_of(const tessaron::Board& b, std::function<tessaron::BoardPtr()> make);

// Span lengths with the edges of 4-, 8-, 12- and 16-bit counts among them,
// and several wraps of 16 bits.
inline const std::vector<std::uint32_t> kSpanLengths = {0,      1,      2,      0xF,     0x10,    0x11,
                                                        0xFF,   0x100,  0x101,  0xFFF,   0x1000,  0x1001,
                                                        0xFFFF, 0x10000, 0x10001, 0x30001};
// How many of the clocks a board promises are followed one by one, where a
// test does not say.
inline constexpr std::uint64_t kReach = 0x20000;

// A span of each of `lengths` cycles leaves a board from `at_row` as that
// many cpu_clock calls leave another.
void expect_spans_as_clocks(const RowBoard& at_row, const std::vector<std::uint32_t>& lengths,
                            const std::string& what);

// The clocks the board promises (clocks_before_irq_change) leave its IRQ
// line alone, followed up to `reach` of them; where the promise falls below
// `reach`, the clock after moves the line. Whether it fell below, the edge
// then checked; `b` is clocked on.
bool expect_promise_kept(tessaron::Board& b, std::uint64_t reach, const std::string& what);

// Both on boards from `at_row`, for a board whose promise the test leaves
// to the board: spans of each of `lengths`, and the promise followed up to
// `reach` clocks. Whether the edge after the promise was checked.
bool expect_spans_keep_the_promise(const RowBoard& at_row, const std::string& what,
                                   const std::vector<std::uint32_t>& lengths = kSpanLengths,
                                   std::uint64_t reach = kReach);

// Spans of each of kSpanLengths leave a row's board as that many cpu_clock
// calls do; the board promises `quiet` clocks, they leave its line as it
// is, and unless that is kNever the clock after moves it.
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
