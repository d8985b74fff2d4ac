#pragma once
// Disk System games converted to cartridges: boards that map PRG ROM at
// $6000-$7FFF where the Disk System had RAM, scatter their own RAM over odd
// address ranges, and on some a CPU-cycle counter for the IRQ the disk
// drive used to give.
//
// Every board holds the banking core, most through a `ConversionBoard` that
// adds the 8 KiB ROM bank shown at $6000. Reset does nothing on any of them.

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"
#include "cartridge/read_windows.hpp"

namespace tessaron {

namespace conversions {

// How the conversion boards' CPU side sees the PPU, stated once for the
// family: their counters run on the CPU clock and nothing on them looks at
// the PPU. Mapper 554, whose reads switch the CHR bank, says so itself.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

}  // namespace conversions

// The holder of every conversion board. A board whose window copies show
// its PRG-RAM (see WindowCopy) names them in `refill_copies`, which runs
// after a state load and a battery load.
template <class Self>
class ConversionHolder : public BankedHolder<Self, conversions::kCoupling> {
 public:
  using BankedHolder<Self, conversions::kCoupling>::BankedHolder;

  void keep_unsaved(const Self&) { refill(); }
  void set_battery_ram(ByteView bytes) override {
    this->b.set_battery_ram(bytes);
    refill();
  }
  bool load_battery(ByteView bytes) override {
    const bool loaded = this->b.load_battery(bytes);
    refill();
    return loaded;
  }

 private:
  void refill() {
    if constexpr (requires(Self& s) { s.refill_copies(); }) static_cast<Self&>(*this).refill_copies();
  }
};

// A board holding its core `b` and the 8 KiB PRG ROM bank it shows at
// $6000-$7FFF; its record starts with the two.
template <class Self>
class ConversionBoard : public ConversionHolder<Self> {
 public:
  std::uint64_t bank6000 = 0;

  using ConversionHolder<Self>::ConversionHolder;
  template <class A>
  void fields(A& a) {
    a(this->b, bank6000);
  }
  // $6000-$7FFF: the ROM bank; $8000-$FFFF: the windows; below: open bus.
  std::optional<std::uint16_t> read(std::uint16_t addr) const {
    if (addr >= 0x8000) return this->b.cpu_read(addr);
    if (addr >= 0x6000) return this->b.prg_at(bank6000 * 8192 + (addr & 0x1FFF));
    return std::nullopt;
  }
  // The windows of `read`: the ROM bank at $6000 and the core's above.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    this->b.cpu_read_windows(windows);
    windows[0] = prg_window(this->b, bank6000 * 8192);
  }
};

// A conversion board (on `Base`) whose IRQ counter runs on the CPU clock,
// in spans: the board counts a span at once (run_cycles) and says how many
// clocks certainly leave its line as it is.
template <class Base>
class ConversionIrqBoard : public Base {
 public:
  bool irq_line = false;

  using Base::Base;
  bool wants_cpu_clock() const override { return true; }
  bool clocks_in_spans() const override { return true; }
  bool irq() const override { return irq_line; }
};

// Mapper 415: a ROM bank at $6000 and mirroring from one latch; the last
// 32 KiB fixed at $8000; PRG-RAM takes writes at $6000 but is never read.
class Board415 final : public ConversionBoard<Board415> {
 public:
  Board415() = default;
  Board415(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return read(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 538: one register at $C000-$DFFF sets the $6000 bank and the bank
// at $8000.
class Board538 final : public ConversionBoard<Board538> {
 public:
  Board538() = default;
  Board538(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return read(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 539: 8 KiB of RAM laid over six address ranges, a switchable bank
// at $A000 and mirroring set by a write to $FFFF.
class Board539 final : public ConversionBoard<Board539> {
 public:
  Board539() = default;
  Board539(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  Status validate() const;
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return answer(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // The windows with RAM in them ($6000, $8000, $C000) are copies.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  void refill_copies();

 private:
  std::optional<std::uint16_t> answer(std::uint16_t addr) const;
  WindowCopies<3> copies_{0x6000, 0x8000, 0xC000};
};

// Mapper 549: the $6000 bank taken from the address lines of a write.
class Board549 final : public ConversionBoard<Board549> {
 public:
  Board549() = default;
  Board549(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return read(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 554: reads of a few program addresses switch the $6000 bank and
// the CHR bank (after the byte read was answered).
class Board554 final : public ConversionBoard<Board554> {
 public:
  Board554() = default;
  Board554(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  bool cpu_reads_change_ppu() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  // Only $8000-$BFFF: reads in $C000-$FFFF may switch, and the $6000 bank
  // moves on reads.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 368: the $6000 bank fixed, a bank at $C000 through a table, a
// readable latch and a 12-bit counter that raises the IRQ when it wraps.
class Yung08 final : public ConversionIrqBoard<ConversionBoard<Yung08>> {
 public:
  std::uint8_t latch = 0;
  std::uint16_t counter = 0;
  bool counting = false;

  Yung08() = default;
  Yung08(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, bank6000, latch, counter, counting, irq_line);
  }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  void run_cycles(std::uint32_t n, SpanMix*) override;
  std::uint64_t clocks_before_irq_change() const override;
};

// Mapper 535: 8 KiB of RAM at $B800-$D7FF, a $6000 bank register and an
// IRQ 7560 counted cycles after the counter starts.
class Lh53 final : public ConversionIrqBoard<ConversionBoard<Lh53>> {
 public:
  std::uint64_t counter = 0;
  bool counting = false;

  Lh53() = default;
  Lh53(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, bank6000, counter, counting, irq_line);
  }
  Status validate() const;
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return answer(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  void run_cycles(std::uint32_t n, SpanMix*) override;
  std::uint64_t clocks_before_irq_change() const override;
  // $A000-$DFFF show the RAM over the fixed ROM: copies.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  void refill_copies();

 private:
  std::optional<std::uint16_t> answer(std::uint16_t addr) const;
  WindowCopies<2> copies_{0xA000, 0xC000};
};

// Mapper 347 (KS-7030): a fixed 32 KiB seen through holes, two 4 KiB banks
// chosen by the address lines of writes, and 8 KiB of RAM in three pieces.
class Ks7030 final : public ConversionHolder<Ks7030> {
 public:
  std::uint64_t bank7000 = 0;
  std::uint64_t bank_c000 = 0;
  // PRG offset of the fixed 32 KiB: the PRG length minus 32 KiB, below
  // zero on a smaller PRG; every read reduces it modulo the length.
  std::int64_t fixed = 0;

  Ks7030() = default;
  Ks7030(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, bank7000, bank_c000, fixed);
  }
  Status validate() const;
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return answer(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // $8000 and $E000 show the fixed 32 KiB; the other windows, with RAM or
  // 4 KiB banks in them, are copies.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  void refill_copies();

 private:
  std::optional<std::uint16_t> answer(std::uint16_t addr) const;
  WindowCopies<3> copies_{0x6000, 0xA000, 0xC000};
};

// Mappers 418 and 557: an indexed register file for two 8 KiB banks and
// mirroring, whose mirroring bit differs between the two.
class Lh42 final : public ConversionHolder<Lh42> {
 public:
  std::uint8_t mirror_bit = 0;
  std::uint8_t select = 0;

  Lh42() = default;
  Lh42(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, mirror_bit, select);
  }
  Status validate() const;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 548 (CTC-15): a 16 KiB bank chosen through an address latch and a
// counter whose divide-by-640 output is decoded for the IRQ.
class Ctc15 final : public ConversionIrqBoard<ConversionHolder<Ctc15>> {
 public:
  std::uint64_t latch = 7;
  std::uint64_t counter = 0;
  bool counting = false;

  Ctc15() = default;
  Ctc15(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, latch, counter, counting, irq_line);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  void run_cycles(std::uint32_t n, SpanMix*) override;
  std::uint64_t clocks_before_irq_change() const override;
};

namespace conversions {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {347, 368, 415, 418, 535, 538, 539, 548, 549, 554, 557};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace conversions

}  // namespace tessaron
