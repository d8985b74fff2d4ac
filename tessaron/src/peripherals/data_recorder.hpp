#pragma once
// The cassette data recorder of the Family BASIC keyboard. The game writes
// the tape signal as latch bit 0 and reads it back on D1 of $4016; the tape
// is kept as a list of level changes stamped with master-clock time.

#include <cstdint>
#include <utility>
#include <vector>

#include "common/types.hpp"
#include "state/codec.hpp"

namespace tessaron {

enum class TapeMode : std::uint32_t { Stopped, Playing, Recording };

struct DataRecorder {
  // Silence after the last change reads as 0 once this many ticks passed.
  static constexpr std::int64_t kTapeEndTicks = 1000000;
  // A game toggling the signal without pause cannot fill the memory: the
  // tape holds at most this many changes (minutes of any real recording).
  // The tape file reader takes as many, so every tape written reads back.
  static constexpr std::size_t kMaxEvents = std::size_t{1} << 22;

  std::vector<std::pair<std::int64_t, std::uint8_t>> events;  // (ticks since `start`, level)
  TapeMode mode = TapeMode::Stopped;
  Time start = 0;
  std::int32_t last_level = -1;  // none recorded yet

  void start_recording(Time t);
  void start_playing(Time t) {
    mode = TapeMode::Playing;
    start = t;
  }
  void stop() { mode = TapeMode::Stopped; }
  // Latch bit 0 as the game writes it.
  void record(bool bit, Time t);
  // The tape level on D1 as the game reads it.
  std::uint8_t playback_bit(Time t) const;

  template <class A>
  void fields(A& a) {
    a(events, state::variant(mode, 3), start, last_level);
  }
  bool operator==(const DataRecorder&) const = default;
};

}  // namespace tessaron
