/*
 * Emulates a wavetable sound channel one CPU cycle at a time, with a faster route for stretches in
 * which little happens. Register writes set the state; clock() moves the envelopes, then the
 * modulation unit, then the wave position, and filters the result. run() produces the same samples
 * by asking quiet_cycles() how long nothing steps, handing that stretch to run_quiet() and giving
 * the eventful cycle to clock(). A change to the timing in clock() therefore has to be made in the
 * two quiet functions as well.
 */
#include "cartridge/fds_sound.hpp"

#include <algorithm>

#include "apu/apu.hpp"

namespace tessaron {

namespace {

constexpr double kLevels[4] = {1.0, 0.6666666666666666, 0.5, 0.4};
// Indexed by the 3-bit table entry. Entry 4 stands at 0 here because clock() treats it apart and
// resets the counter.
constexpr std::int64_t kModSteps[8] = {0, 1, 2, 4, 0, -4, -2, -1};
constexpr std::uint8_t kModReadback[8] = {0, 1, 2, 4, 12, 12, 14, 15};

// Bits 0-6 as a signed 7-bit number.
std::int64_t signed7(std::int64_t v) {
  // Sums wrap around: 63 + 1 is 0x40 and becomes -64, and -65 becomes 63.
  v &= 0x7F;
  return v >= 64 ? v - 128 : v;
}

// The modulation amount the wave step is multiplied by: 64 without
// modulation.
std::uint64_t pitch_factor(std::int64_t mod_counter, std::uint64_t gain) {
  const std::int64_t p = mod_counter * static_cast<std::int64_t>(gain);
  // Adding 1024 gives the neutral 64 after the shift by 4. When bit 11 of the product is clear and
  // its low four bits are not all zero, 32 more is added, which raises the result by 2: counter 5
  // with gain 3 gives 15 + 1056 = 1071, so 66, while a product of 16 gives 65.
  const std::int64_t k = ((p & 0x800) == 0 && (p & 0xF) != 0) ? p + 1056 : p + 1024;
  return (static_cast<std::uint32_t>(k) >> 4) & 0xFF;
}

void step_envelope(FdsEnvelope& e, std::int64_t step, std::int64_t period) {
  if (e.disabled) return;
  e.counter -= step;
  if (e.counter >= 1) return;
  // The period is added, not assigned, so an overshoot carries over: counter 2 less a step of 4 is
  // -2, and with a period of 16 the next count starts at 14.
  e.counter += period;
  if (e.increase) {
    // The ramp stops at 32, but a direct register write can set up to 63; such a gain stays put
    // when increasing and can still be ramped down.
    if (e.gain < 32) ++e.gain;
  } else if (e.gain > 0) {
    --e.gain;
  }
}

}  // namespace

void FdsSound::set_enabled(bool on) {
  enabled = on;
  // Switching on changes nothing but the flag. Switching off leaves the wave, the table and the
  // frequencies as they are.
  if (!on) {
    wave_position = 0;
    mod_counter = 0;
    volume_latch = 0;
    volume.gain = 0;
  }
}

void FdsSound::write(std::uint16_t addr, std::uint8_t v) {
  if (addr >= 0x4040 && addr <= 0x407F) {
    // Without the write enable from 0x4089 the byte is dropped.
    if (wave_write) wave[addr & 0x3F] = v & 0x3F;
    return;
  }
  switch (addr) {
    case 0x4080:
      if (!enabled) return;
      volume.speed = v & 0x3F;
      volume.increase = (v & 0x40) != 0;
      volume.disabled = (v & 0x80) != 0;
      if (volume.disabled) {
        volume.gain = v & 0x3F;
        // A gain of 0 takes effect at once; other gains wait until clock() finds the wave at step
        // 0.
        if (volume.gain == 0) volume_latch = 0;
      }
      // Computed after the speed is stored, so the count restarts with the new period.
      volume.counter = static_cast<std::int64_t>(envelope_period(volume));
      return;
    case 0x4082:
      wave_frequency = (wave_frequency & 0xF00) | v;
      return;
    case 0x4083:
      wave_frequency = (wave_frequency & 0xFF) | (static_cast<std::uint64_t>(v & 0x0F) << 8);
      wave_halt = (v & 0x80) != 0;
      envelope_halt = (v & 0x40) != 0;
      // Resetting the position puts the wave at step 0, where the latch follows the volume gain
      // for as long as the halt lasts.
      if (wave_halt) {
        wave_position = 0;
        wave_divider = 0;
      }
      if (envelope_halt) {
        volume.counter = static_cast<std::int64_t>(envelope_period(volume));
        modulation.counter = static_cast<std::int64_t>(envelope_period(modulation));
      }
      return;
    case 0x4084:
      modulation.speed = v & 0x3F;
      modulation.increase = (v & 0x40) != 0;
      modulation.disabled = (v & 0x80) != 0;
      if (modulation.disabled) modulation.gain = v & 0x3F;
      modulation.counter = static_cast<std::int64_t>(envelope_period(modulation));
      return;
    case 0x4085:
      if (enabled) mod_counter = signed7(v);
      return;
    case 0x4086:
      mod_frequency = (mod_frequency & 0xF00) | v;
      return;
    case 0x4087:
      mod_frequency = (mod_frequency & 0xFF) | (static_cast<std::uint64_t>(v & 0x0F) << 8);
      mod_halt = (v & 0x80) != 0;
      mod_step_always = (v & 0x40) != 0;
      // Keeps bits 13 to 17, the table index, and clears the fraction below them.
      if (mod_halt) mod_position &= 0x3E000;
      return;
    case 0x4088:
      // The table is filled through one address: a write stores an entry and moves on by 8192, one
      // index, so 32 writes go once round and return to the start.
      if (enabled && mod_halt) {
        mod_table[(mod_position >> 13) & 0x1F] = v & 7;
        mod_position = (mod_position + 8192) & 0x3FFFF;
      }
      return;
    case 0x4089:
      master_volume = v & 3;
      wave_write = (v & 0x80) != 0;
      return;
    case 0x408A:
      envelope_speed = v;
      return;
    default:
      return;
  }
}

std::optional<std::uint16_t> FdsSound::read(std::uint16_t addr) const {
  // While wave writing is off, the whole address range reads the sample now playing, not the
  // addressed one.
  if (addr >= 0x4040 && addr <= 0x407F) return static_cast<std::uint16_t>(0xC000 | (wave_write ? wave[addr & 0x3F] : sample()));
  switch (addr) {
    case 0x4090:
      return static_cast<std::uint16_t>(0xC000 | (volume.gain & 0x3F));
    case 0x4091:
      return static_cast<std::uint16_t>((wave_position >> 12) & 0xFF);
    case 0x4092:
      return static_cast<std::uint16_t>(0xC000 | (modulation.gain & 0x3F));
    case 0x4093:
      return static_cast<std::uint16_t>(0x8000 | ((mod_position >> 5) & 0x7F));
    case 0x4094: {
      const std::int64_t p = mod_counter * static_cast<std::int64_t>(modulation.gain);
      // The unsigned cast makes the shift well defined for a negative product: -16 reads as 0xFF.
      return static_cast<std::uint16_t>((static_cast<std::uint64_t>(p) >> 4) & 0xFF);
    }
    case 0x4095:
      return kModReadback[mod_table[(mod_position >> 13) & 0x1F] & 7];
    case 0x4096:
      // The 5-bit counter turns the latch into a duty cycle: a latch of 32 lets the sample through
      // in each of the 32 cycles, 8 in a quarter of them, 0 in none.
      return static_cast<std::uint16_t>(0xC000 | (pwm_counter >= volume_latch ? 0 : sample()));
    case 0x4097:
      return static_cast<std::uint16_t>(0x8000 | (static_cast<std::uint64_t>(mod_counter) & 0x7F));
    default:
      return std::nullopt;
  }
}

double FdsSound::clock() {
  pwm_counter = (pwm_counter + 1) & 0x1F;
  if (!enabled) {
    output = 0;
  } else {
    if (envelope_speed != 0 && !envelope_halt) {
      // With the wave halted the envelopes run four times as fast.
      const std::int64_t step = wave_halt ? 4 : 1;
      step_envelope(volume, step, static_cast<std::int64_t>(envelope_period(volume)));
      step_envelope(modulation, step, static_cast<std::int64_t>(envelope_period(modulation)));
    }
    if (!wave_halt) {
      // Modulation and wave advance once in 16 cycles, when the divider wraps to 0.
      wave_divider = (wave_divider + 1) & 0xF;
      if (wave_divider == 0) {
        if (!mod_halt) {
          const std::uint64_t s = mod_frequency + (mod_position & 0xFFF);
          mod_position = (mod_position & ~std::uint64_t{0xFFF}) | (s & 0xFFF);
          // The table moves on when the 12-bit fraction overflows. With a frequency of 0x800 that
          // is every second time, unless mod_step_always forces it.
          if (s >= 4096 || mod_step_always) {
            const std::uint8_t entry = mod_table[(mod_position >> 13) & 0x1F] & 7;
            mod_counter = entry == 4 ? 0 : signed7(mod_counter + kModSteps[entry]);
            // Half an index, so an entry is applied twice before the next one is reached.
            mod_position = (mod_position + 4096) & 0x3FFFF;
          }
        }
        // Taken after the counter has moved, so a modulation step bends the pitch in the same
        // cycle.
        const std::uint64_t m = pitch_factor(mod_counter, modulation.gain);
        // Unmodulated, a frequency of 1024 adds 64 * 1024 = 65536 per step; the 24-bit position
        // wraps after 256 steps, or 4096 cycles.
        wave_position = (wave_position + ((m * wave_frequency) & 0xFFFFF)) & 0xFFFFFF;
      }
    }
    // The volume is taken over only during wave step 0, so an envelope change does not show in the
    // middle of a wave.
    if (((wave_position >> 18) & 0x3F) == 0) volume_latch = std::min<std::uint64_t>(volume.gain, 32);
    // While the wave is open for writing the last output is held.
    if (!wave_write) output = volume_latch * sample();
  }
  // The output never exceeds 63 * 32: its conversion through 32 bits is exact.
  const double level = static_cast<double>(static_cast<std::uint32_t>(output));
  filtered += filter_coefficient * (kLevels[master_volume & 3] * level / 32.0 - filtered);
  return filtered;
}

std::uint32_t FdsSound::quiet_cycles() const {
  // The cap keeps the result within 32 bits even for an envelope counter near the 2^40 that
  // validate() allows.
  std::uint64_t quiet = std::uint64_t{1} << 30;
  if (!enabled) return static_cast<std::uint32_t>(quiet);
  if (envelope_speed != 0 && !envelope_halt) {
    // An envelope steps in the cycle its counter falls below 1.
    const std::int64_t step = wave_halt ? 4 : 1;
    for (const FdsEnvelope* e : {&volume, &modulation}) {
      if (e->disabled) continue;
      // The count of steps that leave the counter at 1 or more: from 10 in steps of 4 it is 9 / 4
      // = 2, leaving 2, and the third step would fire.
      quiet = std::min<std::uint64_t>(quiet, e->counter >= 1 ? static_cast<std::uint64_t>((e->counter - 1) / step) : 0);
    }
  }
  // A divider of 13 can count to 14 and 15 quietly; the cycle after that wraps it and belongs to
  // clock().
  if (!wave_halt) quiet = std::min<std::uint64_t>(quiet, 15 - wave_divider);
  return static_cast<std::uint32_t>(quiet);
}

// The latch and the output depend only on values that hold over the quiet
// cycles, so setting them once does what each cycle would.
void FdsSound::run_quiet(std::uint32_t n, SpanMix* mix, double gain, double& out) {
  pwm_counter = (pwm_counter + n) & 0x1F;
  if (!enabled) {
    output = 0;
  } else {
    if (envelope_speed != 0 && !envelope_halt) {
      const std::int64_t step = wave_halt ? 4 : 1;
      for (FdsEnvelope* e : {&volume, &modulation})
        if (!e->disabled) e->counter -= step * n;
    }
    // Needs no mask: quiet_cycles() holds n to 15 less the divider.
    if (!wave_halt) wave_divider += n;
    if (((wave_position >> 18) & 0x3F) == 0) volume_latch = std::min<std::uint64_t>(volume.gain, 32);
    if (!wave_write) output = volume_latch * sample();
  }
  const double level = static_cast<double>(static_cast<std::uint32_t>(output));
  const double target = kLevels[master_volume & 3] * level / 32.0;
  double f = filtered;
  if (mix) {
    double s = out;
    for (std::uint32_t k = 0; k < n; ++k) {
      mix->take(s);
      // The filter is still stepped cycle by cycle with the expression clock() uses; a closed form
      // would round differently and break the match.
      f += filter_coefficient * (target - f);
      s = f * gain;
    }
  } else {
    for (std::uint32_t k = 0; k < n; ++k) f += filter_coefficient * (target - f);
  }
  filtered = f;
  out = f * gain;
}

void FdsSound::run(std::uint32_t n, SpanMix* mix, double gain, double& out) {
  while (n != 0) {
    const std::uint32_t quiet = std::min(n, quiet_cycles());
    // When nothing is quiet the loop falls through to clock(), so each pass uses up at least one
    // cycle.
    if (quiet != 0) {
      run_quiet(quiet, mix, gain, out);
      n -= quiet;
      if (n == 0) return;
    }
    if (mix) mix->take(out);
    out = clock() * gain;
    --n;
  }
}

Status FdsSound::validate() const {
  auto envelope_ok = [](const FdsEnvelope& e) {
    return e.speed <= 0x3F && e.gain <= 63 && e.counter > -(std::int64_t{1} << 40) &&
           e.counter < (std::int64_t{1} << 40);
  };
  if (!envelope_ok(volume) || !envelope_ok(modulation)) return Error{"a state with a sound envelope out of range"};
  // The other functions rely on these ranges: a divider above 15, for one, would make the unsigned
  // subtraction in quiet_cycles() wrap.
  if (master_volume > 3 || envelope_speed > 0xFF || wave_frequency > 0xFFF || mod_frequency > 0xFFF ||
      wave_position > 0xFFFFFF || mod_position > 0x3FFFF || mod_counter < -64 || mod_counter > 63 ||
      wave_divider > 0xF || pwm_counter > 0x1F || volume_latch > 32 || output > 63 * 32)
    return Error{"a state with a sound register out of range"};
  for (std::uint8_t w : wave)
    if (w > 0x3F) return Error{"a state with a wave sample out of range"};
  return {};
}

}  // namespace tessaron
