#pragma once
// Chinese boards that need more than bank registers: IRQ counters clocked
// by PPU A12 (mapper 117) or by the CPU (330, 417), and boards that bank
// CHR by what the PPU is fetching (177/241 with CHR-RAM, 518). A console
// reset changes nothing on any of them.

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/chinese_common.hpp"

namespace tessaron::chinese {

// Mapper 117: three 8 KiB PRG and eight 1 KiB CHR registers, and a down
// counter clocked by rises of PPU A12 that fires once on reaching 0.
class FutureMedia117 final : public ChineseBoard<FutureMedia117> {
 public:
  std::uint8_t counter = 0;
  std::uint8_t latch = 0;
  bool irq_enabled = false;
  std::uint8_t a12 = 0;
  Time a12_ready = 0;
  bool irq_line = false;

  FutureMedia117() = default;
  FutureMedia117(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, counter, latch, irq_enabled, a12, a12_ready, irq_line);
  }
  bool wants_ppu_addresses() const override { return true; }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void ppu_address(std::uint16_t addr, Time t) override;
  bool irq() const override { return irq_line; }

  // Only a rise of A12 moves the counter, and the watcher acts only on a
  // change of the level; the line can rise no sooner than the rise that
  // brings the counter to 0.
  PpuCoupling ppu_coupling() const override { return PpuCoupling::A12Rise; }
  const std::uint8_t* a12_line() const override { return &a12; }
  std::uint32_t a12_rises_before_irq() const override {
    return irq_enabled && latch != 0 && !irq_line ? counter : 0;
  }
};

// Mapper 330: 1 KiB CHR and 8 KiB PRG registers, a CIRAM page per
// nametable and a 15-bit CPU-cycle up-counter that fires on wrapping. The
// counter runs in spans, counted at once.
class Sangokushi330 final : public ChineseBoard<Sangokushi330> {
 public:
  std::array<std::uint8_t, 4> nametables{};
  std::uint16_t counter = 0;
  bool counting = false;
  bool irq_line = false;

  Sangokushi330() = default;
  Sangokushi330(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, nametables, counter, counting, irq_line);
  }
  Status validate() const;
  bool wants_cpu_clock() const override { return true; }
  bool clocks_in_spans() const override { return true; }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  void run_cycles(std::uint32_t n, SpanMix* mix) override;
  std::uint64_t clocks_before_irq_change() const override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override { return nametables[(addr >> 10) & 3]; }
  bool irq() const override { return irq_line; }
};

// Mapper 417: PRG and CHR registers, a CIRAM page per nametable and a
// free-running CPU-cycle counter whose wrap fires the IRQ while enabled;
// submapper 1 takes the pages from the CHR writes and counts to 4096. The
// counter runs in spans, counted at once.
class FineStudio417 final : public ChineseBoard<FineStudio417> {
 public:
  bool robocop = false;
  std::array<std::uint8_t, 4> ciram{};
  std::uint16_t counter = 0;
  bool irq_enabled = false;
  bool irq_line = false;

  FineStudio417() = default;
  FineStudio417(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, robocop, ciram, counter, irq_enabled, irq_line);
  }
  Status validate() const;
  bool wants_cpu_clock() const override { return true; }
  bool clocks_in_spans() const override { return true; }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time) override;
  void run_cycles(std::uint32_t n, SpanMix* mix) override;
  std::uint64_t clocks_before_irq_change() const override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override { return ciram[(addr >> 10) & 3]; }
  bool irq() const override { return irq_line; }
};

// Mappers 177 and 241: a latch for the 32 KiB PRG bank (177: also the
// PRG-RAM page and the mirroring). Mapper 177 submapper 1 has 16 KiB of
// CHR-RAM and shows at $0000-$0FFF the 4 KiB chosen by the quarter of the
// nametable the PPU last fetched from.
class Hengge final : public ChineseBoard<Hengge> {
 public:
  bool mirroring_control = false;
  bool chr_ram_mode = false;
  std::uint8_t latch = 0;

  Hengge() = default;
  Hengge(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, mirroring_control, chr_ram_mode, latch);
  }
  // Only the CHR-RAM board looks at the PPU address bus.
  bool wants_ppu_addresses() const override { return chr_ram_mode; }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void ppu_address(std::uint16_t addr, Time t) override;
};

// Mapper 518: PRG and mode registers at $5000 / $5200 and 8 KiB of CHR-RAM
// whose $0000-$0FFF half can follow the CIRAM page of the nametable the
// PPU last entered.
class Dance2000 final : public ChineseBoard<Dance2000> {
 public:
  std::uint8_t prg_reg = 0;
  std::uint8_t mode = 0;
  std::uint16_t a13 = 0;
  std::uint8_t latched_a10 = 0;

  Dance2000() = default;
  Dance2000(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, prg_reg, mode, a13, latched_a10);
  }
  Status validate() const;
  bool wants_ppu_addresses() const override { return true; }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void ppu_address(std::uint16_t addr, Time t) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;

 private:
  void sync();
};

}  // namespace tessaron::chinese
