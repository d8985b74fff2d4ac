#pragma once
// Taito boards: TC0190 (mapper 33), TC0690 (48, an MMC3-style scanline IRQ
// whose rise is held back four CPU cycles), X1-005 (80, and 207 with
// nametables chosen by the CHR registers) and X1-017 (82, and 552 with
// bit-reversed PRG bank numbers).

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"
#include "cartridge/down_counter.hpp"
#include "cartridge/factory.hpp"
#include "cartridge/mmc3.hpp"

namespace tessaron {

namespace taito {

// How the Taito boards see the PPU, stated once for the family: the X1-017
// counter runs on the CPU clock and nothing on them but mapper 48's
// scanline counter (which states its own) looks at the PPU; their reads of
// their own (board RAM) change nothing.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

}  // namespace taito

// Mapper 33: two 8 KiB PRG banks, two 2 KiB and four 1 KiB CHR banks.
class Taito33 final : public BankedRecordBoard<Taito33, taito::kCoupling> {
 public:
  Taito33() = default;
  Taito33(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 48: mapper 33's banking kept in the MMC3 register file, with the
// MMC3 scanline counter whose IRQ rises on the fourth CPU cycle after the
// counting A12 edge.
class Tc0690 final : public Mmc3Holder<Tc0690> {
 public:
  std::uint8_t irq_delay = 0;  // CPU cycles until a held-back IRQ rises; 0 none

  Tc0690() = default;
  Tc0690(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, irq_delay);
  }

  void sync_banks();
  void raise_irq() {
    if (!m.irq) irq_delay = 4;
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  bool wants_cpu_clock() const override { return true; }
  void cpu_clock(Time) override {
    if (irq_delay != 0 && --irq_delay == 0) m.irq = true;
  }
  // The wait runs in spans: the clock that ends it raises the line, no
  // other clock moves it.
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override { count_down_to_zero(irq_delay, m.irq, n); }
  std::uint64_t clocks_before_irq_change() const override { return clocks_before_zero(irq_delay, m.irq); }
  // The counter moves only on rises of A12, as on the MMC3; the held-back
  // rise of the line then counts CPU cycles.
  PpuCoupling ppu_coupling() const override { return PpuCoupling::A12Rise; }
  bool cpu_reads_change_ppu() const override { return false; }
};

// Mappers 80 and 207: registers at $7EF0-$7EFF (and $7E70-$7E7F) and 128
// bytes of RAM at $7F00-$7FFF behind an enable code.
class X1005 final : public BankedHolder<X1005, taito::kCoupling> {
 public:
  bool cart_nametables = false;  // mapper 207
  Bytes ram;                     // 128 bytes
  bool ram_enabled = false;
  std::array<std::uint8_t, 2> screens{};

  X1005() = default;
  X1005(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, cart_nametables, ram, ram_enabled, screens);
  }
  // The RAM is 128 bytes and each screen a CIRAM page (0 or 1).
  Status validate() const;

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // The RAM answers only $7F00-$7FFF and the rest of $6000-$7FFF floats, so
  // that window stays with cpu_read.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    b.rom_windows(windows);
  }
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override;
  std::optional<ByteView> battery_data() override;
  void set_battery_ram(ByteView bytes) override;
  bool load_battery(ByteView bytes) override;
};

// Mappers 82 and 552: 5 KiB of RAM in three separately enabled blocks at
// $6000-$73FF, registers at $7EF0-$7EFF, a CHR half swap and a CPU-cycle
// IRQ counter.
class X1017 final : public BankedHolder<X1017, taito::kCoupling> {
 public:
  bool reversed_prg = false;  // mapper 552
  Bytes ram;                  // 5120 bytes
  std::array<bool, 3> ram_enables{};
  std::array<std::uint8_t, 6> chr_registers{};
  std::uint8_t chr_mode = 0;  // 0 or 2
  std::uint8_t latch = 0;
  std::uint8_t control = 0;
  std::uint64_t counter = 0;
  bool irq_line = false;

  X1017() = default;
  X1017(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, reversed_prg, ram, ram_enables, chr_registers, chr_mode, latch, control, counter, irq_line);
  }
  // The RAM is 5120 bytes.
  Status validate() const;

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  bool wants_cpu_clock() const override { return true; }
  void cpu_clock(Time) override {
    if (counter != 0 && (control & 5) == 1 && --counter == 0 && (control & 2)) irq_line = true;
  }
  // The counter runs in spans, counted at once: it stops at 0, and the step
  // to 0 is the only one that can raise the line.
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override {
    if (counter == 0 || (control & 5) != 1) return;
    if (n < counter) {
      counter -= n;
    } else {
      counter = 0;
      if (control & 2) irq_line = true;
    }
  }
  std::uint64_t clocks_before_irq_change() const override {
    if (counter == 0 || (control & 7) != 3 || irq_line) return kIrqNeverChanges;
    return counter - 1;
  }
  // Its RAM blocks lie among addresses where the chip drives $00, so
  // $6000-$7FFF stays with cpu_read.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    b.rom_windows(windows);
  }
  bool irq() const override { return irq_line; }
  std::optional<ByteView> battery_data() override;
  void set_battery_ram(ByteView bytes) override;
  bool load_battery(ByteView bytes) override;

 private:
  void sync_chr();
};

namespace taito {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {33, 48, 80, 82, 207, 552};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace taito

}  // namespace tessaron
