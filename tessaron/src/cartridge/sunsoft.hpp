#pragma once
// Sunsoft boards: the FME-7 (mapper 69), Sunsoft-3 (67), Sunsoft-4 (68,
// with the internal / external ROM pair of submapper 1), Sunsoft-2 (89 and
// 93) and the Sunsoft-1 board of mapper 184. The FME-7's sound chip is not
// emulated: its registers are ignored and the board offers no expansion
// audio.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"

namespace tessaron {

namespace sunsoft {

// How the Sunsoft boards see the PPU, stated once for the family: the
// counters and mapper 68's external-ROM timer run on the CPU clock and
// nothing on them looks at the PPU; their reads change nothing.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

}  // namespace sunsoft

// Mapper 69: a command register at $8000 and its parameter at $A000, four
// 8 KiB PRG windows (one of them a ROM-or-RAM window at $6000) and a
// 16-bit down-counter clocked by the CPU.
class Fme7 final : public BankedHolder<Fme7, sunsoft::kCoupling> {
 public:
  std::uint8_t command = 0;
  std::uint8_t low_bank = 0;  // bits 0-5 bank, bit 6 RAM instead of ROM, bit 7 RAM enabled
  std::uint16_t counter = 0;
  bool counting = false;
  bool irq_enabled = false;
  bool irq_line = false;

  Fme7() = default;
  Fme7(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, command, low_bank, counter, counting, irq_enabled, irq_line);
  }
  // The $6000 ROM offset is derived from low_bank, not saved.
  void keep_unsaved(const Fme7&) { refresh(); }

  bool wants_cpu_clock() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override {
    if (!counting) return;
    if (counter-- == 0 && irq_enabled) irq_line = true;
  }
  bool irq() const override { return irq_line; }
  // The counter runs in spans: the clock that finds it at 0 raises the
  // line when enabled, and it counts on through the wrap.
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override {
    if (!counting) return;
    if (n > counter && irq_enabled) irq_line = true;
    counter = static_cast<std::uint16_t>(counter - n);
  }
  std::uint64_t clocks_before_irq_change() const override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;

 private:
  void refresh() { rom6000_ = b.wrap_prg(std::uint64_t{low_bank & 0x3Fu} * 8192); }
  std::uint64_t rom6000_ = 0;
};

// Mapper 67: 2 KiB CHR banks, one 16 KiB PRG bank and a 16-bit IRQ
// down-counter loaded high byte first in two writes.
class Sunsoft3 final : public BankedHolder<Sunsoft3, sunsoft::kCoupling> {
 public:
  std::uint16_t counter = 0;
  bool counting = false;
  bool high_next = true;
  bool irq_line = false;

  Sunsoft3() = default;
  Sunsoft3(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, counter, counting, high_next, irq_line);
  }

  bool wants_cpu_clock() const override { return true; }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override {
    if (!counting) return;
    if (counter-- == 0) {
      counting = false;
      irq_line = true;
    }
  }
  bool irq() const override { return irq_line; }
  // The counter runs in spans: the clock that finds it at 0 stops it at
  // $FFFF and raises the line.
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override {
    if (!counting) return;
    if (n > counter) {
      counter = 0xFFFF;
      counting = false;
      irq_line = true;
    } else {
      counter = static_cast<std::uint16_t>(counter - n);
    }
  }
  std::uint64_t clocks_before_irq_change() const override;
};

// The second PRG ROM of a Sunsoft-4 submapper 1 cartridge, which answers
// only for a while after each write to $6000-$7FFF.
struct DualCartridge {
  std::uint64_t internal_banks = 0;  // 16 KiB banks of the internal ROM
  std::uint64_t external_banks = 0;  // 16 KiB banks beyond it
  bool external = false;             // the external ROM is selected at $8000
  std::uint32_t timer = 0;           // CPU cycles left during which it answers

  template <class A>
  void fields(A& a) {
    a(internal_banks, external_banks, external, timer);
  }
};

// Mapper 68: 2 KiB CHR banks, nametables optionally taken from CHR ROM, one
// 16 KiB PRG bank.
class Sunsoft4 final : public BankedHolder<Sunsoft4, sunsoft::kCoupling> {
 public:
  // CPU cycles the external ROM answers after a $6000-$7FFF write.
  static constexpr std::uint32_t kExternalWindow = 107520;

  bool rom_nametables = false;
  std::array<std::uint64_t, 2> nametable_banks{128, 128};
  std::optional<DualCartridge> dual;

  Sunsoft4() = default;
  Sunsoft4(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, rom_nametables, nametable_banks, dual);
  }
  // The nametable offsets are derived from nametable_banks, not saved.
  void keep_unsaved(const Sunsoft4&) { refresh(); }

  bool wants_cpu_clock() const override { return dual.has_value(); }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override {
    if (dual && dual->timer > 0) --dual->timer;
  }
  // The external ROM's timer runs in spans; it moves no IRQ line.
  bool clocks_in_spans() const override { return dual.has_value(); }
  void run_cycles(std::uint32_t n, SpanMix*) override {
    if (dual) dual->timer -= std::min(dual->timer, n);
  }
  std::uint64_t clocks_before_irq_change() const override { return kIrqNeverChanges; }
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;

 private:
  void refresh();
  std::array<std::uint64_t, 2> nametable_offsets_{};
};

// Mappers 89 and 93: one latch register with bus conflicts selecting the
// 16 KiB PRG bank at $8000 and (89) the CHR bank and one-screen page or
// (93) the CHR enable.
class Sunsoft2 final : public BankedHolder<Sunsoft2, sunsoft::kCoupling> {
 public:
  bool sunsoft_3r = false;
  bool chr_enabled = true;

  Sunsoft2() = default;
  Sunsoft2(Cartridge cart, std::uint64_t cpu_cycle_ticks, bool sunsoft_3r);
  template <class A>
  void fields(A& a) {
    a(b, sunsoft_3r, chr_enabled);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time) override {
    if (addr < 0x2000 && !chr_enabled) return std::nullopt;
    return b.ppu_read(addr);
  }
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time) override {
    if (addr < 0x2000 && !chr_enabled) return;
    b.ppu_write(addr, value);
  }
};

// Mapper 184: two 4 KiB CHR banks set by a write to $6000-$7FFF.
class Sunsoft184 final : public BankedRecordBoard<Sunsoft184, sunsoft::kCoupling> {
 public:
  Sunsoft184() = default;
  Sunsoft184(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

namespace sunsoft {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {67, 68, 69, 89, 93, 184};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace sunsoft

}  // namespace tessaron
