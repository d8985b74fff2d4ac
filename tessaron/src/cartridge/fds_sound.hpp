#pragma once
// The RAM adapter's sound channel: a 64-step wavetable of 6-bit samples,
// its pitch bent by a modulation unit that walks a 32-entry table of
// counter steps, with a volume envelope and a modulation-depth envelope,
// four master volumes and a one-pole low-pass at 2000 Hz.

#include <array>
#include <cstdint>
#include <optional>

#include "common/types.hpp"

namespace tessaron {

class SpanMix;

// One of the channel's two envelopes. Its period is
// (speed * 8 + 8) * (envelope_speed + 1) CPU cycles.
struct FdsEnvelope {
  std::uint64_t speed = 0;  // 6 bits
  bool increase = false;
  bool disabled = true;
  std::uint64_t gain = 0;  // 0-63
  std::int64_t counter = 0;

  template <class A>
  void fields(A& a) {
    a(speed, increase, disabled, gain, counter);
  }
};

struct FdsSound {
  bool enabled = false;
  std::array<std::uint8_t, 64> wave{};
  bool wave_write = false;
  std::uint64_t master_volume = 0;  // 0-3
  FdsEnvelope volume;
  FdsEnvelope modulation;
  std::uint64_t envelope_speed = 0;  // 8 bits
  std::uint64_t wave_frequency = 0;  // 12 bits
  bool wave_halt = true;
  bool envelope_halt = false;
  std::uint64_t wave_position = 0;  // 24 bits; bits 18-23 index the wave
  std::uint64_t mod_frequency = 0;  // 12 bits
  bool mod_halt = true;
  bool mod_step_always = false;
  std::uint64_t mod_position = 0;  // 18 bits; bits 13-17 index the table
  std::array<std::uint8_t, 32> mod_table{};
  std::int64_t mod_counter = 0;      // -64..63
  std::uint64_t wave_divider = 0;    // 4 bits
  std::uint64_t pwm_counter = 0;     // 5 bits
  std::uint64_t volume_latch = 0;    // 0-32
  std::uint64_t output = 0;
  double filtered = 0.0;
  double filter_coefficient = 0.006996619138125659;

  void write(std::uint16_t addr, std::uint8_t value);
  // The value with its open-bus mask in the high byte; absent for open bus.
  std::optional<std::uint16_t> read(std::uint16_t addr) const;
  // One CPU cycle; the filtered output (0 to 63).
  double clock();
  // `n` CPU cycles, exactly as n clock() calls with `out` set to the
  // filtered output times `gain` after each; with `mix`, each cycle hands
  // it `out` as it stands when the cycle begins.
  void run(std::uint32_t n, SpanMix* mix, double gain, double& out);
  // The $4023 sound enable; switching it off silences the wave.
  void set_enabled(bool on);

  std::uint64_t envelope_period(const FdsEnvelope& e) const { return (e.speed * 8 + 8) * (envelope_speed + 1); }
  std::uint8_t sample() const { return wave[(wave_position >> 18) & 0x3F]; }

  template <class A>
  void fields(A& a) {
    a(enabled, wave, wave_write, master_volume, volume, modulation, envelope_speed, wave_frequency, wave_halt,
      envelope_halt, wave_position, mod_frequency, mod_halt, mod_step_always, mod_position, mod_table, mod_counter,
      wave_divider, pwm_counter, volume_latch, output, filtered, filter_coefficient);
  }
  // Whether a decoded channel keeps every counter and index in its range.
  Status validate() const;

 private:
  // The cycles from now in which clock() only counts and filters: no
  // envelope step and no wave step.
  std::uint32_t quiet_cycles() const;
  void run_quiet(std::uint32_t n, SpanMix* mix, double gain, double& out);
};

}  // namespace tessaron
