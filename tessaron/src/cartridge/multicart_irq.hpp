#pragma once
// Multicarts that raise interrupts: an MMC3-like ASIC with its own register
// map and a counter of CPU cycles or of filtered PPU A12 rises, and a
// one-latch board interrupting on every fall of PPU A12.

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/mmc3.hpp"
#include "cartridge/multicart_common.hpp"

namespace tessaron::multicart {

// Mappers 359 and 540: 8 KiB PRG banks inside a selectable outer bank, an
// 8 KiB ROM bank at $6000, 1 KiB (or, for 540, 2 KiB) CHR banks, and one
// interrupt counter. The MMC3 core supplies the banking core, the A12
// filter and the IRQ flags; its own registers stay unused.
class Sb5013 final : public Mmc3Holder<Sb5013> {
 public:
  bool two_kib = false;  // mapper 540: four 2 KiB CHR windows
  std::array<std::uint8_t, 4> prg8{};  // $8000, $A000, $C000, $6000
  std::array<std::uint8_t, 8> chr1{};
  std::uint8_t prg_outer = 0;  // 128 KiB units
  std::uint8_t prg_size = 0;   // index of the PRG mask
  std::uint8_t chr_outer = 0;
  std::uint8_t chr_wide = 0;    // 0 or 0x40
  bool a12_source = false;      // counts PPU A12 rises instead of CPU cycles
  bool auto_enable = false;     // counter writes also enable and disable the IRQ
  std::uint32_t counter = 0;

  Sb5013() = default;
  Sb5013(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, two_kib, prg8, chr1, prg_outer, prg_size, chr_outer, chr_wide, a12_source, auto_enable, counter);
  }
  // The PRG mask index has two bits.
  Status validate() const;
  // The $6000 offset is derived from the registers, not saved.
  void keep_unsaved(const Sb5013&) { refresh_6000(); }

  // ---- MMC3 core hooks ----
  void sync_banks();
  std::uint32_t& counter_cell() { return counter; }

  bool wants_cpu_clock() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time t) override;
  // The CPU-cycle counter runs in spans; the reads have no effects, and
  // the ROM at $6000 is a window of its own.
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix* mix) override;
  std::uint64_t clocks_before_irq_change() const override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  void ppu_address(std::uint16_t addr, Time t) override {
    if (a12_source) m.watch_a12(*this, addr, t);
  }
  // The core's count on the board's own counter; none while it counts CPU
  // cycles, when the watcher also ignores every notice.
  std::uint32_t a12_rises_before_irq() const override {
    if (!a12_source || !m.irq_enabled || m.irq) return 0;
    if (m.reload || counter == 0) return m.latch == 0 ? 1u : m.latch + 1u;
    return counter;
  }
  const std::uint8_t* a12_line() const override { return &m.a12; }

 private:
  void refresh_6000();
  std::uint64_t offset6000_ = 0;
};

// Mapper 471: a 32 KiB PRG and 8 KiB CHR latch whose write also acknowledges
// the interrupt that every fall of PPU A12 raises. While A12 is low a rise
// must come first, so the PPU may stay behind until the next one; while it
// is high any fetch may be the fall, and the PPU catches up on every cycle.
class ImpactSoft471 final : public BankedRecordBoard<ImpactSoft471, Coupling{PpuCoupling::A12Rise, false}> {
 public:
  bool a12 = false;
  bool irq_line = false;

  ImpactSoft471() = default;
  ImpactSoft471(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, a12, irq_line);
  }

  bool wants_ppu_addresses() const override { return true; }
  std::uint32_t a12_rises_before_irq() const override {
    if (irq_line) return 0;
    return a12 ? kAnyPpuFetch : 1;
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void ppu_address(std::uint16_t addr, Time) override {
    const bool high = addr & 0x1000;
    if (a12 && !high) irq_line = true;
    a12 = high;
  }
  bool irq() const override { return irq_line; }
};

}  // namespace tessaron::multicart
