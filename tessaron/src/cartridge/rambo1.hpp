#pragma once
// The RAMBO-1 boards (mappers 64 and 158): an MMC3-like chip with sixteen
// bank registers (three 8 KiB PRG banks, an optional 1 KiB mode for the
// first two CHR registers) and an interrupt counter clocked either by rises
// of PPU A12 or by the CPU clock divided by four. The interrupt is raised a
// cycle or two after the counter reaches zero. On mapper 158 bit 7 of the
// CHR bank in CHR window n picks the CIRAM page of nametable n.
//
// The board keeps an `Mmc3` core for its banking core, its interrupt
// fields and its A12 filter state, but decodes its registers itself; the
// core's own eight registers stay 0.

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/factory.hpp"
#include "cartridge/mmc3.hpp"

namespace tessaron {

class Rambo1 final : public Mmc3Holder<Rambo1> {
 public:
  // The mapper numbers this factory builds.
  static constexpr std::uint16_t kMappers[] = {64, 158};
  // Builds the board of one of kMappers; hands any other record back.
  static FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

  bool cycle_mode = false;      // the counter counts CPU cycles / 4 instead of A12 rises
  std::uint8_t prescaler = 0;   // 0-3: CPU cycles since the last counter step in cycle mode
  std::uint8_t irq_delay = 0;   // CPU cycles until a pending interrupt is raised; 0: none
  std::array<std::uint8_t, 16> registers{};  // R0-R15 (R10-R14 map nothing)
  // Mapper 158 only: the 1 KiB CHR bank number last placed in each window,
  // before it is reduced to the CHR size (bit 7 picks the CIRAM page). A
  // loaded state brings its own: with it the pages follow the banks, without
  // it the mirroring, whatever the cartridge's mapper number.
  std::optional<std::array<std::uint64_t, 8>> raw_banks;

  Rambo1() = default;
  Rambo1(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  template <class A>
  void fields(A& a) {
    a(m, cycle_mode, prescaler, irq_delay, registers, raw_banks);
  }
  Status validate() const;

  // PRG and CHR windows (and the mapper-158 bank record) from the registers.
  void sync_banks();
  // One step of the interrupt counter, the same in both modes.
  void clock_counter() {
    if (m.reload) {
      m.reload = false;
      m.counter = m.latch ? static_cast<std::uint8_t>(m.latch | 1) : 0;
    } else if (m.counter) {
      --m.counter;
    } else {
      m.counter = m.latch;
    }
    if (m.counter == 0 && m.irq_enabled) irq_delay = cycle_mode ? 1 : 2;
  }

  bool wants_cpu_clock() const override { return true; }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override {
    // A step scheduled on one cycle raises the line on the next.
    if (irq_delay && --irq_delay == 0) m.irq = true;
    if (cycle_mode) {
      prescaler = static_cast<std::uint8_t>((prescaler + 1) & 3);
      if (prescaler == 0) clock_counter();
    }
  }
  // The delay and the cycle mode's prescaler and counter never look at the
  // time, so they run in spans: in cycle mode the clocks one after the
  // other, without the virtual call; in A12 mode only the delay counts.
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override {
    if (cycle_mode) {
      for (std::uint32_t k = 0; k < n; ++k) Rambo1::cpu_clock(Time{});
    } else if (irq_delay) {
      if (n < irq_delay) {
        irq_delay = static_cast<std::uint8_t>(irq_delay - n);
      } else {
        irq_delay = 0;
        m.irq = true;
      }
    }
  }
  // A clock only ever raises the line: at the end of a delay, or one clock
  // after a cycle-mode step brings the counter to 0 with IRQs enabled.
  std::uint64_t clocks_before_irq_change() const override;
  void ppu_address(std::uint16_t addr, Time t) override;
  // In cycle mode no rise clocks the counter. In A12 mode the rises up to
  // the step to 0 count as for the core (a reload to latch | 1 only adds
  // rises), whether or not the line is already up: that step schedules the
  // raise, and the schedule then counts down with the CPU. The watcher acts
  // only on a change of A12 (in cycle mode on none).
  std::uint32_t a12_rises_before_irq() const override {
    if (cycle_mode || !m.irq_enabled) return 0;
    if (m.reload || m.counter == 0) return m.latch == 0 ? 1u : m.latch + 1u;
    return m.counter;
  }
  const std::uint8_t* a12_line() const override { return &m.a12; }
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override {
    if (raw_banks) return static_cast<std::uint8_t>(((*raw_banks)[(addr >> 10) & 3] >> 7) & 1);
    return m.b.nametable(addr);
  }
};

}  // namespace tessaron
