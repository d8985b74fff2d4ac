#pragma once
// The VRC6 (mappers 24 and 26): a 16 KiB and an 8 KiB switchable PRG bank,
// eight CHR registers read through four CHR layouts, PRG-RAM control, the
// VRC IRQ counter, and the chip's sound: two pulse channels and a sawtooth,
// stepped every CPU cycle and handed to the machine as expansion audio.

#include <array>
#include <cstdint>

#include "cartridge/banked.hpp"
#include "cartridge/vrc24.hpp"

namespace tessaron {

// A pulse channel ($9000-$9002, $A000-$A002).
struct Vrc6Pulse {
  std::uint8_t control = 0;  // bit 7 constant output, bits 4-6 duty, bits 0-3 volume
  std::uint16_t period = 0;  // 12 bits
  bool enabled = false;
  std::uint16_t counter = 0;
  std::uint8_t step = 15;  // counts down modulo 16

  template <class A>
  void fields(A& a) {
    a(control, period, enabled, counter, step);
  }
  // The channel's output level, 0-15.
  unsigned out() const {
    if (!enabled) return 0;
    if ((control & 0x80) || step <= ((control >> 4) & 7)) return control & 0x0F;
    return 0;
  }
};

// The sawtooth channel ($B000-$B002).
struct Vrc6Saw {
  std::uint8_t rate = 0;  // 6 bits
  std::uint16_t period = 0;
  bool enabled = false;
  std::uint16_t counter = 0;
  std::uint8_t step = 0;  // 0-13
  std::uint8_t accumulator = 0;

  template <class A>
  void fields(A& a) {
    a(rate, period, enabled, counter, step, accumulator);
  }
  unsigned out() const { return enabled ? accumulator >> 3 : 0; }
};

class Vrc6 final : public BankedHolder<Vrc6> {
 public:
  static constexpr double kGain = 0.010190416711661683;

  VrcIrq vrc_irq;
  bool swap_lines = false;   // register index from A1, A0 (mapper 26)
  std::uint8_t banking = 0;  // $B003 AND $3F
  std::array<std::uint8_t, 8> chr_registers{};
  std::array<Vrc6Pulse, 2> pulses{};
  Vrc6Saw saw;
  bool halt = false;
  std::uint32_t shift = 0;  // 0, 4 or 8
  double gain = kGain;
  double expansion = 0.0;

  Vrc6() = default;
  Vrc6(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, vrc_irq, swap_lines, banking, chr_registers, pulses, saw, halt, shift, gain, expansion);
  }
  // The windows, and the shift: it is a shift count, so it must stay below
  // 32.
  Status validate() const;

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // The IRQ counter and the sound run on CPU cycles; only register writes
  // change what the PPU fetches.
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  bool wants_cpu_clock() const override { return true; }
  void cpu_clock(Time) override {
    vrc_irq.clock();
    sound_step();
  }
  bool irq() const override { return vrc_irq.irq; }
  bool has_expansion_audio() const override { return true; }
  double audio_sample() const override { return expansion; }
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix* mix) override;
  std::uint64_t clocks_before_irq_change() const override { return vrc_irq.cycles_before_change(); }

  // One CPU cycle of the three channels.
  void sound_step();

 private:
  void sync_chr();
  void sound_write(unsigned channel, unsigned r, std::uint8_t value);
  void recompute() {
    expansion = gain * static_cast<double>(pulses[0].out() + pulses[1].out() + saw.out());
  }
};

}  // namespace tessaron
