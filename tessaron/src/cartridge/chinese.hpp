#pragma once
// Boards of Chinese makers without a family of their own: the factory for
// all of them, and the Huang116 board, which carries three complete mapper
// chips (a VRC2, an MMC3 and an MMC1) and a register choosing the one that
// decodes. The other boards are in chinese_latch.hpp and chinese_irq.hpp.

#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"
#include "cartridge/mmc1.hpp"
#include "cartridge/mmc3.hpp"
#include "cartridge/vrc24.hpp"

namespace tessaron::chinese {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {14, 27, 107, 108, 112, 116, 117, 156, 177, 178, 190, 193, 240, 241, 244, 246, 328, 330, 417, 515, 518, 551};

// Mappers 14 (the SL1632 wiring) and 116. Each chip keeps its own copies of
// every cartridge memory, so switching chips keeps each one's registers
// and memories and switching back resumes it exactly. Only the MMC3's IRQ
// counter reaches the IRQ line; the VRC2 has none. Reads of the ROM and of
// PRG-RAM are the decoding chip's core, plain memory the short way reads
// directly; only the VRC2's latch at $6000 of a board without PRG-RAM is
// not, and the core offers no window there.
class Huang116 final : public BankedHolder<Huang116> {
 public:
  enum class Chip : std::uint8_t { Vrc2, Mmc3, Mmc1 };

  bool sl1632 = false;
  std::uint8_t submapper = 0;
  Vrc24 vrc2;
  Mmc3 mmc3;
  Mmc1 mmc1;
  std::uint8_t supervisor = 0;
  bool irq_line = false;

  Huang116() = default;
  Huang116(Cartridge cart, std::uint64_t cpu_cycle_ticks, bool sl1632);

  template <class A>
  void fields(A& a) {
    a(b, sl1632, submapper, vrc2, mmc3, mmc1, supervisor, irq_line);
  }
  Status validate() const;

  Chip active() const {
    if (sl1632) return (supervisor & 2) ? Chip::Mmc3 : Chip::Vrc2;
    switch (supervisor & 3) {
      case 0:
        return Chip::Vrc2;
      case 1:
        return Chip::Mmc3;
      default:
        return Chip::Mmc1;
    }
  }
  // The banking core of the chip that decodes.
  Banked& chip_core() { return const_cast<Banked&>(std::as_const(*this).chip_core()); }
  const Banked& chip_core() const {
    switch (active()) {
      case Chip::Vrc2:
        return vrc2.b;
      case Chip::Mmc3:
        return mmc3.b;
      default:
        return mmc1.b;
    }
  }

  // ---- the MMC3 core's hooks ----
  void sync_banks() { mmc3.sync_banks(); }
  void write_ram_control(std::uint8_t value) { mmc3.write_ram_control(value); }
  std::uint8_t& counter_cell() { return mmc3.counter; }
  void raise_irq() { mmc3.irq = true; }

  // ---- board operations ----
  bool wants_ppu_addresses() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void ppu_address(std::uint16_t addr, Time t) override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override { return chip_core().nametable(addr); }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time) override { chip_core().ppu_write(addr, value); }
  // The line is the MMC3's flag, whichever chip decodes: no CPU cycle
  // moves it. `irq_line` follows the flag after every write and PPU
  // address for the record.
  bool irq() const override { return mmc3.irq; }
  // Only a write can switch the chip or move its banks.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    chip_core().cpu_read_windows(windows);
  }
  // The MMC3's counter, clocked by rises of A12 while that chip decodes, is
  // the only thing the PPU moves that the CPU side sees; a clock can raise
  // the line only while IRQs are enabled and only when it brings the
  // counter to 0. The other chips look only at the CPU.
  PpuCoupling ppu_coupling() const override { return PpuCoupling::A12Rise; }
  bool cpu_reads_change_ppu() const override { return false; }
  std::uint32_t a12_rises_before_irq() const override {
    if (active() != Chip::Mmc3 || !mmc3.irq_enabled || mmc3.irq) return 0;
    if (mmc3.reload || mmc3.counter == 0) return mmc3.latch == 0 ? 1u : mmc3.latch + 1u;
    return mmc3.counter;
  }
  // The board's own PRG-RAM is never written by any chip, so the battery
  // carries the MMC3's, the chip these games start on and save with.
  std::optional<ByteView> battery_data() override { return mmc3.b.battery_data(); }
  void set_battery_ram(ByteView bytes) override { mmc3.b.set_battery_ram(bytes); }
  bool load_battery(ByteView bytes) override { return mmc3.b.load_battery(bytes); }

 private:
  void write_chip(std::uint16_t addr, std::uint8_t value, Time t);
};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::chinese
