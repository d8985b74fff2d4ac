/*
 * Turns CPU writes from $8000 up into bank switches, IRQ control and sound settings, and advances
 * the sound channels with the CPU clock. CHR and layout writes store their register first and then
 * call sync_chr(), which derives all eight CHR windows again. Sound writes, and steps that move a
 * channel, end in recompute(), so expansion holds the current mix. Clocks arrive one at a time
 * through sound_step() or in batches through run_cycles(), which skips the stretches where no
 * channel steps.
 */
#include "cartridge/vrc6.hpp"

#include <algorithm>
#include <string>

#include "apu/apu.hpp"

namespace tessaron {

Vrc6::Vrc6(Cartridge cart, std::uint64_t ticks) : BankedHolder(std::move(cart), ticks) {
  swap_lines = b.cartridge.info.mapper == 26;
  b.prg_ram_enabled = false;
  b.set_prg_bank(0, 16, 0);
  b.set_prg_bank(2, 8, 0);
  b.set_prg_bank(3, 8, b.last_prg_bank(8));
  sync_chr();
}

Status Vrc6::validate() const {
  if (shift > 31) return Error{"VRC6 frequency shift " + std::to_string(shift) + " is out of range"};
  return b.validate();
}

void Vrc6::sync_chr() {
  const auto& r = chr_registers;
  const unsigned mode = banking & 3;
  const bool wide = banking & 0x20;
  // A 2 KiB bank k covers the 1 KiB banks 2k and 2k + 1.
  auto two = [&](unsigned window, std::uint8_t k) {
    const std::uint64_t base = std::uint64_t{k & 0x7Fu} * 2;
    b.set_chr_bank(window, 1, base);
    b.set_chr_bank(window + 1, 1, base + 1);
  };
  auto one = [&](unsigned window, std::uint8_t k) { b.set_chr_bank(window, 1, k); };
  if (mode == 0) {
    for (unsigned w = 0; w < 8; ++w) one(w, r[w]);
  } else if (mode == 1) {
    for (unsigned i = 0; i < 4; ++i) {
      if (wide) {
        // Halving here and doubling in two() drop bit 0 of the register: 0x0B gives k = 5 and so
        // banks 10 and 11. Without the wide bit, both windows show bank 11.
        two(2 * i, static_cast<std::uint8_t>(r[i] >> 1));
      } else {
        one(2 * i, r[i]);
        one(2 * i + 1, r[i]);
      }
    }
  } else {
    for (unsigned w = 0; w < 4; ++w) one(w, r[w]);
    for (unsigned i = 0; i < 2; ++i) {
      if (wide) {
        two(4 + 2 * i, static_cast<std::uint8_t>(r[4 + i] >> 1));
      } else {
        one(4 + 2 * i, r[4 + i]);
        one(5 + 2 * i, r[4 + i]);
      }
    }
  }
}

void Vrc6::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  // Swapped lines exchange registers 1 and 2, so $9001 selects register 2; 0 and 3 stay the same.
  const unsigned r = swap_lines ? ((addr & 1) << 1) | ((addr >> 1) & 1) : addr & 3;
  switch ((addr >> 12) & 7) {
    case 0:  // $8000
      b.set_prg_bank(0, 16, value & 0x0F);
      break;
    case 1:  // $9000
      if (r == 3) {
        halt = value & 1;
        // Bit 2 wins over bit 1. The shift applies when a counter reloads: period 0x7FF reloads
        // 0x7F at shift 4 and 7 at shift 8. A count already under way is not shortened.
        shift = (value & 4) ? 8 : (value & 2) ? 4 : 0;
      } else {
        sound_write(0, r, value);
      }
      break;
    case 2:  // $A000
      sound_write(1, r, value);
      break;
    case 3:  // $B000
      if (r == 3) {
        banking = value & 0x3F;
        b.prg_ram_enabled = (value & 0x80) && !b.prg_ram.empty();
        b.mirroring = mirroring_of((value >> 2) & 3);
        sync_chr();
      } else {
        sound_write(2, r, value);
      }
      break;
    case 4:  // $C000
      b.set_prg_bank(2, 8, value & 0x1F);
      break;
    case 5:  // $D000
      chr_registers[r] = value;
      sync_chr();
      break;
    case 6:  // $E000
      chr_registers[4 + r] = value;
      sync_chr();
      break;
    default:  // $F000
      switch (r) {
        case 0:
          vrc_irq.latch = value;
          break;
        case 1:
          vrc_irq.write_control(value);
          break;
        case 2:
          vrc_irq.acknowledge();
          break;
        default:
          break;
      }
      break;
  }
}

// Channel 0 and 1 are the pulses, 2 the saw; register 3 of the second pulse
// acts as its register 2.
void Vrc6::sound_write(unsigned channel, unsigned r, std::uint8_t value) {
  if (channel < 2) {
    Vrc6Pulse& p = pulses[channel];
    if (r == 0) {
      p.control = value;
    } else if (r == 1) {
      p.period = static_cast<std::uint16_t>((p.period & 0x0F00) | value);
    } else {
      p.period = static_cast<std::uint16_t>((p.period & 0x00FF) | ((value & 0x0F) << 8));
      p.enabled = value & 0x80;
      // Disabling rewinds the duty cycle but leaves the counter, which stands still until the
      // pulse is enabled again.
      if (!p.enabled) p.step = 15;
    }
  } else {
    if (r == 0) {
      saw.rate = value & 0x3F;
    } else if (r == 1) {
      saw.period = static_cast<std::uint16_t>((saw.period & 0x0F00) | value);
    } else {
      saw.period = static_cast<std::uint16_t>((saw.period & 0x00FF) | ((value & 0x0F) << 8));
      saw.enabled = value & 0x80;
      if (!saw.enabled) {
        saw.step = 0;
        saw.accumulator = 0;
      }
    }
  }
  recompute();
}

void Vrc6::sound_step() {
  if (halt) return;
  bool changed = false;
  for (Vrc6Pulse& p : pulses) {
    if (!p.enabled) continue;
    if (p.counter == 0) {
      // Reloading takes a cycle of its own, so a pulse steps every (period >> shift) + 1 cycles.
      p.counter = static_cast<std::uint16_t>(p.period >> shift);
      p.step = (p.step - 1) & 0x0F;
      changed = true;
    } else {
      --p.counter;
    }
  }
  // Unlike a pulse, the saw keeps counting while disabled; run_cycles() relies on this too.
  if (saw.counter == 0) {
    saw.counter = static_cast<std::uint16_t>(saw.period >> shift);
    if (saw.enabled) {
      if (saw.step == 13) {
        saw.step = 0;
        saw.accumulator = 0;
        changed = true;
      } else {
        // Only odd steps add the rate, six times in a round of 14 steps: rate 8 climbs to 48, an
        // output of 6, before step 13 clears it. The sum wraps at 8 bits, so rates above 42
        // overflow within a round.
        const bool odd = saw.step & 1;
        ++saw.step;
        if (odd) {
          saw.accumulator = static_cast<std::uint8_t>(saw.accumulator + saw.rate);
          changed = true;
        }
      }
    }
  } else {
    --saw.counter;
  }
  if (changed) recompute();
}

// Between the cycles in which a running channel's counter reaches zero the
// counters only count down and the output holds.
void Vrc6::run_cycles(std::uint32_t n, SpanMix* mix) {
  vrc_irq.run(n);
  // With n = 10, the saw counter at 3, its period 4, shift 0 and both pulses off, the rounds take
  // 4, 5 and 1 cycles and leave the counter at 3, as ten single steps would.
  while (n != 0) {
    std::uint32_t quiet = n;
    if (!halt) {
      // Taking the smallest running counter keeps the subtractions below from going under zero.
      quiet = std::min<std::uint32_t>(quiet, saw.counter);
      for (const Vrc6Pulse& p : pulses)
        if (p.enabled) quiet = std::min<std::uint32_t>(quiet, p.counter);
      for (Vrc6Pulse& p : pulses)
        if (p.enabled) p.counter = static_cast<std::uint16_t>(p.counter - quiet);
      saw.counter = static_cast<std::uint16_t>(saw.counter - quiet);
    }
    if (quiet == n) {
      if (mix) mix->hold(n, expansion);
      return;
    }
    // The quiet cycles and the one that steps a channel begin with the same output.
    if (mix) mix->hold(quiet + 1, expansion);
    n -= quiet + 1;
    // Must follow the hold above, since it may change expansion for the cycles after this one.
    sound_step();
  }
}

}  // namespace tessaron
