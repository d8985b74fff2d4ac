/*
 * Generates the expansion audio level from two pulse channels and a PCM byte. Register writes set
 * up channel state, clock advances it one CPU cycle at a time, and both refresh the cached output
 * through update_output. PCM bytes arrive by register or from CPU reads, and the owner must
 * re-evaluate its interrupt line after either.
 */
#include "cartridge/mmc5_sound.hpp"

#include "apu/apu.hpp"

namespace tessaron {

std::uint8_t Mmc5Pulse::level() const {
  if (length == 0 || kDutySequences[duty & 3][step & 7] == 0) return 0;
  return constant ? volume : decay;
}

void Mmc5Sound::update_output() {
  const double pulses_sum = static_cast<double>(pulses[0].level()) + static_cast<double>(pulses[1].level());
  // With the default gains, full pulses and PCM reach about -(0.335 + 0.779) = -1.114.
  output = -(pulse_gain * pulses_sum + pcm_gain * static_cast<double>(pcm));
}

void Mmc5Sound::clock() {
  const bool skip = odd_cycle;
  odd_cycle = !odd_cycle;
  bool changed = false;
  // Timers run on every second cycle, so period P advances the duty step every 2 * (P + 1) cycles.
  if (!skip) {
    for (Mmc5Pulse& p : pulses) {
      if (p.timer != 0) {
        --p.timer;
      } else {
        p.timer = p.period;
        p.step = (p.step - 1) & 7;
        changed = true;
      }
    }
  }
  if (--frame_divider == 0) {
    frame_divider = kFramePeriod;
    for (Mmc5Pulse& p : pulses) {
      // A restart waits for this tick. Afterwards the decay drops once every volume + 1 ticks.
      if (p.start) {
        p.start = false;
        p.decay = 15;
        p.divider = p.volume;
      } else if (p.divider != 0) {
        --p.divider;
      } else {
        p.divider = p.volume;
        if (p.decay != 0) {
          --p.decay;
        } else if (p.halt) {
          p.decay = 15;
        }
      }
      if (p.length != 0 && !p.halt) --p.length;
    }
    changed = true;
  }
  if (changed) update_output();
}

void Mmc5Sound::write_register(std::uint16_t addr, std::uint8_t value) {
  switch (addr) {
    case 0x5000:
    case 0x5004: {
      Mmc5Pulse& p = pulses[(addr >> 2) & 1];
      p.duty = value >> 6;
      p.halt = (value & 0x20) != 0;
      p.constant = (value & 0x10) != 0;
      p.volume = value & 0x0F;
      break;
    }
    case 0x5002:
    case 0x5006: {
      Mmc5Pulse& p = pulses[(addr >> 2) & 1];
      p.period = static_cast<std::uint16_t>((p.period & 0x700) | value);
      break;
    }
    case 0x5003:
    case 0x5007: {
      Mmc5Pulse& p = pulses[(addr >> 2) & 1];
      p.period = static_cast<std::uint16_t>((p.period & 0xFF) | ((value & 7) << 8));
      // A disabled channel ignores the length load, so it stays silent until it is enabled and
      // this register is written again.
      if (p.enabled) p.length = kLengthValues[value >> 3];
      p.step = 0;
      p.start = true;
      break;
    }
    case 0x5010:
      pcm_read_mode = (value & 1) != 0;
      pcm_irq_enabled = (value & 0x80) != 0;
      break;
    case 0x5011:
      if (!pcm_read_mode) pcm_read(value);
      break;
    case 0x5015:
      for (int i = 0; i < 2; ++i) {
        pulses[i].enabled = ((value >> i) & 1) != 0;
        if (!pulses[i].enabled) pulses[i].length = 0;
      }
      break;
    default:
      break;
  }
  update_output();
}

void Mmc5Sound::pcm_read(std::uint8_t byte) {
  // Zero keeps the old level and raises the interrupt flag; any other byte becomes the level and
  // clears it.
  if (byte != 0) {
    pcm = byte;
    pcm_irq = false;
  } else {
    pcm_irq = true;
  }
  update_output();
}

Status Mmc5Sound::validate() const {
  for (const Mmc5Pulse& p : pulses) {
    if (p.duty > 3) return Error{"MMC5 sound: duty row out of range"};
    if (p.step > 7) return Error{"MMC5 sound: duty step out of range"};
  }
  return {};
}

}  // namespace tessaron
