#pragma once
// The MMC5's expansion sound: two pulse channels like the console's without
// sweep units, a frame divider clocking their envelopes and length counters
// every 7424 CPU cycles, and an 8-bit PCM level written at $5011 or taken
// from CPU reads of $8000-$BFFF.

#include <array>
#include <cstdint>

#include "common/types.hpp"

namespace tessaron {

struct Mmc5Pulse {
  std::uint64_t duty = 0;  // 0-3
  bool halt = false;       // also loops the envelope
  bool constant = false;
  std::uint8_t volume = 0;  // constant volume or envelope period
  std::uint16_t period = 0;  // 11 bits
  std::uint16_t timer = 0;
  std::uint64_t step = 0;  // 0-7, counts down
  std::uint8_t length = 0;
  bool enabled = false;
  bool start = false;
  std::uint8_t divider = 0;
  std::uint8_t decay = 0;

  // The channel's current level (0-15).
  std::uint8_t level() const;
  template <class A>
  void fields(A& a) {
    a(duty, halt, constant, volume, period, timer, step, length, enabled, start, divider, decay);
  }
};

struct Mmc5Sound {
  static constexpr std::uint32_t kFramePeriod = 7424;

  std::array<Mmc5Pulse, 2> pulses{};
  bool pcm_read_mode = false;
  bool pcm_irq_enabled = false;
  bool pcm_irq = false;
  std::uint8_t pcm = 0;
  bool odd_cycle = false;
  std::uint32_t frame_divider = kFramePeriod;
  double output = 0.0;
  double pulse_gain = 0.011173569733950171;
  double pcm_gain = 0.003054099799531779;

  // One CPU cycle.
  void clock();
  // A write of $5000-$5015.
  void write_register(std::uint16_t addr, std::uint8_t value);
  // A byte the CPU read from $8000-$BFFF while in PCM read mode.
  void pcm_read(std::uint8_t byte);
  // Recomputes `output` from the channels.
  void update_output();
  // The PCM interrupt is raised and enabled.
  bool pcm_irq_line() const { return pcm_irq && pcm_irq_enabled; }

  template <class A>
  void fields(A& a) {
    a(pulses, pcm_read_mode, pcm_irq_enabled, pcm_irq, pcm, odd_cycle, frame_divider, output, pulse_gain, pcm_gain);
  }
  // Whether a decoded unit keeps its table indices in range.
  Status validate() const;
};

}  // namespace tessaron
