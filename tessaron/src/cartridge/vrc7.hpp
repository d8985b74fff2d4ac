#pragma once
// The VRC7 (mapper 85): three 8 KiB PRG registers, eight 1 KiB CHR
// registers, mirroring and PRG-RAM control, the VRC IRQ counter, and the
// chip's FM sound: an OPLL in its six-melodic-channel variant, run in
// batches of CPU cycles, whose last pass of melody words gives the
// expansion-audio sample.

#include <cstdint>
#include <vector>

#include "cartridge/banked.hpp"
#include "cartridge/vrc24.hpp"
#include "chip/opll.hpp"

namespace tessaron {

class Vrc7 final : public BankedHolder<Vrc7> {
 public:
  static constexpr double kGain = 0.0011702956743776891;

  VrcIrq vrc_irq;
  std::uint16_t select = 0x18;  // the address bit(s) of the second register of each pair
  fmsynth::OPLL fm;
  std::uint32_t fm_pending = 0;  // CPU cycles not yet run on the synthesizer
  std::vector<std::int32_t> fm_words = std::vector<std::int32_t>(18, 0);
  bool sound_silenced = false;
  double expansion = 0.0;

  Vrc7() = default;
  Vrc7(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, vrc_irq, select, fm, fm_pending, fm_words, sound_silenced, expansion);
  }
  // The windows, the synthesizer's indices and shift counts, and a pending
  // count below one batch (a larger one would stall the next run).
  Status validate() const;

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // The IRQ counter and the sound run on CPU cycles; only register writes
  // change what the PPU fetches.
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  bool wants_cpu_clock() const override { return true; }
  void cpu_clock(Time) override {
    vrc_irq.clock();
    if (++fm_pending > 35) run_fm();
  }
  bool irq() const override { return vrc_irq.irq; }
  bool has_expansion_audio() const override { return true; }
  double audio_sample() const override { return expansion; }
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix* mix) override;
  std::uint64_t clocks_before_irq_change() const override { return vrc_irq.cycles_before_change(); }

  // Brings the synthesizer up to date with the counted CPU cycles (two
  // synthesizer cycles each); dropped while the sound is silenced.
  void run_fm();

 private:
  void control(std::uint8_t value);
};

}  // namespace tessaron
