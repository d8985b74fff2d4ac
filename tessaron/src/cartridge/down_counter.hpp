#pragma once
// The CPU-cycle down-counter many boards' IRQs are made of, run in spans:
// it counts while it counts, stops at 0 and raises the line on the clock
// that reaches 0, and only a write lowers the line again.

#include <cstdint>

#include "cartridge/board.hpp"

namespace tessaron {

// A down-counter clocked by the CPU while it counts, that stops at 0 and
// raises the line on the clock that reaches it: `n` such clocks at once.
template <class Count>
void count_down_to_zero(Count& counter, bool& line, std::uint64_t n) {
  if (counter == 0 || n == 0) return;
  if (n < counter) {
    counter = static_cast<Count>(counter - n);
    return;
  }
  counter = 0;
  line = true;
}
// The clocks that certainly leave such a counter's line as it is: all once
// it is raised (only a write lowers it) or the counter stands at 0, else
// those before the one that reaches 0.
template <class Count>
std::uint64_t clocks_before_zero(Count counter, bool line) {
  if (line || counter == 0) return kIrqNeverChanges;
  return std::uint64_t{counter} - 1;
}

}  // namespace tessaron
