#include "peripherals/data_recorder.hpp"

namespace tessaron {

void DataRecorder::start_recording(Time t) {
  mode = TapeMode::Recording;
  start = t;
  events.clear();
  last_level = -1;
}

void DataRecorder::record(bool bit, Time t) {
  if (mode != TapeMode::Recording || static_cast<std::int32_t>(bit) == last_level) return;
  if (events.size() >= kMaxEvents) return;
  // Wrapping difference: a restored start time may lie anywhere.
  std::int64_t d = static_cast<std::int64_t>(static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(start));
  events.emplace_back(d, static_cast<std::uint8_t>(bit));
  last_level = bit;
}

std::uint8_t DataRecorder::playback_bit(Time t) const {
  if (mode != TapeMode::Playing || events.empty()) return 0;
  // Tape files may hold any times: the arithmetic is done wide enough not to
  // overflow, and the search stays inside the list whatever the order.
  __int128 d = static_cast<__int128>(t) - start;
  if (d - events.back().first > kTapeEndTicks) return 0;
  std::size_t lo = 0, hi = events.size();  // first event later than d is in [lo, hi]
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (events[mid].first <= d) lo = mid + 1;
    else hi = mid;
  }
  if (lo == 0) return 0;
  return static_cast<std::uint8_t>((events[lo - 1].second & 1) << 1);
}

}  // namespace tessaron
