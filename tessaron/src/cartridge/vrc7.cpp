/*
 * Turns CPU writes into bank, mirroring, interrupt and FM sound changes, and CPU time into sound
 * samples. Elapsed cycles gather in fm_pending, singly or in spans, and run_fm spends them on the
 * synthesizer and refreshes the held sample. Writes that touch the synthesizer or its silencing
 * call run_fm first, so that cycles before the write are played under the old register values.
 */
#include "cartridge/vrc7.hpp"

#include <string>

#include "apu/apu.hpp"

namespace tessaron {

Vrc7::Vrc7(Cartridge cart, std::uint64_t ticks)
    : BankedHolder(std::move(cart), ticks), fm(*fmsynth::OpllVariant::by_name("DS1001")) {
  switch (b.cartridge.info.submapper) {
    case 1: select = 0x08; break;
    case 2: select = 0x10; break;
    default: select = 0x18; break;
  }
  b.prg_ram_enabled = false;
  for (unsigned w = 0; w < 3; ++w) b.set_prg_bank(w, 8, 0);
  b.set_prg_bank(3, 8, b.last_prg_bank(8));
  for (unsigned w = 0; w < 8; ++w) b.set_chr_bank(w, 1, 0);
}

Status Vrc7::validate() const {
  if (const char* e = fm.check()) return Error{std::string("a state with ") + e};
  if (fm_pending > 35) return Error{"a state with " + std::to_string(fm_pending) + " pending VRC7 sound cycles"};
  return b.validate();
}

void Vrc7::run_fm() {
  const std::uint32_t n = fm_pending;
  fm_pending = 0;
  if (n == 0 || sound_silenced) return;
  fm.run(2 * std::uint64_t{n});
  const auto& out = fm.output;
  if (fm_words.size() == 18 && out.size() >= 18) {
    // A whole pass or more: the words are the last pass's.
    for (std::size_t i = 0; i < 18; ++i) fm_words[i] = out[out.size() - 18 + i].first;
  } else {
    // A run cut short by a register write can yield fewer words. They join the end and the oldest
    // leave the front, so 18 held words plus 5 new ones lose the first 5.
    for (const auto& [melody, rhythm] : out) fm_words.push_back(melody);
    if (fm_words.size() > 18) fm_words.erase(fm_words.begin(), fm_words.end() - 18);
  }
  fm.output.clear();
  std::int64_t sum = 0;
  for (std::int32_t w : fm_words) sum += w;
  expansion = kGain * static_cast<double>(sum);
}

// The synthesizer runs every 36 cycles, as cpu_clock runs it; the output
// holds in between.
void Vrc7::run_cycles(std::uint32_t n, SpanMix* mix) {
  vrc_irq.run(n);
  while (n != 0) {
    // With 10 cycles pending and n at 40, the first 26 are mixed at the old level, then run_fm
    // sets a new one and the other 14 stay pending.
    const std::uint32_t to_run = 36 - fm_pending;  // the cycle that runs it is the last of these
    if (n < to_run) {
      fm_pending += n;
      if (mix) mix->hold(n, expansion);
      return;
    }
    if (mix) mix->hold(to_run, expansion);
    n -= to_run;
    fm_pending = 36;
    run_fm();
  }
}

void Vrc7::control(std::uint8_t value) {
  b.prg_ram_enabled = (value & 0x80) && !b.prg_ram.empty();
  run_fm();
  const bool silence = value & 0x40;
  // Only the change to silence resets the chip. The flag is stored last because run_fm above must
  // still see the old one.
  if (silence && !sound_silenced) {
    fm.reset();
    fm_words.assign(18, 0);
    expansion = 0.0;
  }
  b.mirroring = mirroring_of(value);
  sound_silenced = silence;
}

void Vrc7::cpu_write(std::uint16_t addr, std::uint8_t value, Time) {
  if (addr < 0x8000) {
    b.cpu_write(addr, value);
    return;
  }
  const bool second = addr & select;
  switch (addr & 0xF000) {
    case 0x8000:
      b.set_prg_bank(second ? 1 : 0, 8, value & 0x3F);
      break;
    case 0x9000:
      // $9030 also has bit 4 set, so the data port is tested before the second-register case,
      // which could otherwise take it for the address port.
      if (!second && (addr & 0x30) == 0) {
        b.set_prg_bank(2, 8, value & 0x3F);
      } else if (addr & 0x20) {
        run_fm();
        fm.write_data(value);
      } else if (second) {
        run_fm();
        fm.write_address(value);
      }
      break;
    case 0xA000:
    case 0xB000:
    case 0xC000:
    case 0xD000:
      b.set_chr_bank(2 * ((addr >> 12) - 0xA) + (second ? 1 : 0), 1, value);
      break;
    case 0xE000:
      if (second)
        vrc_irq.latch = value;
      else
        control(value);
      break;
    default:  // $F000
      if (second)
        vrc_irq.acknowledge();
      else
        vrc_irq.write_control(value);
      break;
  }
}

}  // namespace tessaron
