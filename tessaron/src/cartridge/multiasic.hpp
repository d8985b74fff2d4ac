#pragma once
// Boards holding several mapper chips, one of which decodes the cartridge at
// a time under outer-bank registers of the board's own: mapper 351 (an
// MMC3, an MMC1 and a VRC4 side by side), mapper 394 (an MMC3 and a JY
// Company chip, or no chip) and mapper 446 (no chip at first, then one chip
// built on demand as an MMC1, an MMC3 or an H3001).
//
// Each chip is a complete board on a private banking core with private
// copies of PRG, CHR and PRG-RAM. Instead of turning bank numbers into
// window offsets itself it hands them to its copy of the board's outer
// registers (`Host`), which combines them with the outer bank. The board
// forwards the bus operations to the decoding chip and pushes a fresh copy
// of its outer registers into the chips whenever they change.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "cartridge/factory.hpp"
#include "cartridge/host.hpp"
#include "cartridge/irem.hpp"
#include "cartridge/jycompany.hpp"
#include "cartridge/mmc1.hpp"
#include "cartridge/mmc3.hpp"
#include "cartridge/vrc24.hpp"

namespace tessaron {

// ---- the chips ----

// The MMC3 register file and A12 counter, banks placed through the host.
class HostMmc3 final : public Mmc3Holder<HostMmc3> {
 public:
  tessaron::Host host;

  HostMmc3() = default;
  // The power-on MMC3 of the cartridge with `host`, its banks laid out.
  HostMmc3(Cartridge cart, std::uint64_t cpu_cycle_ticks, const tessaron::Host& host);
  template <class A>
  void fields(A& a) {
    a(m, host);
  }
  void sync_banks();
};

// The JY Company chip, banks placed through the host (the $6000 ROM bank
// without it).
class HostJy final : public BankedBoard<HostJy> {
 public:
  JyCompany jy;
  tessaron::Host host;

  HostJy() = default;
  HostJy(Cartridge cart, std::uint64_t cpu_cycle_ticks, const tessaron::Host& host);
  Banked& core() { return jy.b; }
  const Banked& core() const { return jy.b; }
  template <class A>
  void fields(A& a) {
    a(jy, host);
  }
  Status validate() const { return jy.validate(); }

  void sync_banks();
  void sync_chr();

  std::uint32_t a12_rises_before_irq() const override { return jy.a12_rises_before_irq(); }
  bool wants_cpu_clock() const override { return true; }
  bool wants_ppu_addresses() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return jy.cpu_read(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time) override { jy.write_register(*this, addr, value); }
  void cpu_clock(Time) override { jy.cpu_clock(); }
  void ppu_address(std::uint16_t addr, Time) override { jy.ppu_address(addr); }
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override { return jy.nametable(addr); }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time) override { return jy.ppu_read(*this, addr); }
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time) override { jy.ppu_write(addr, value); }
  bool irq() const override { return jy.irq; }
};

// The H3001, which remembers the 8 KiB PRG bank last asked for in each
// window so that a change of the outer registers can place them again.
class HostH3001 final : public H3001Holder<HostH3001> {
 public:
  tessaron::Host host;
  std::array<std::optional<std::int64_t>, 4> prg_banks{};

  HostH3001() = default;
  // A fresh chip with `host`, its power-on PRG layout placed through it.
  HostH3001(Cartridge cart, std::uint64_t cpu_cycle_ticks, const tessaron::Host& host);
  template <class A>
  void fields(A& a) {
    a(h, host, prg_banks);
  }
  void set_prg(unsigned window, std::int64_t bank);
  void set_chr(unsigned window, std::uint64_t bank) { host.set_chr_banks(h.b, window & 7, 1, bank); }
};

// The VRC4, banks placed through the host.
class HostVrc4 final : public Vrc24Holder<HostVrc4> {
 public:
  tessaron::Host host;

  HostVrc4() = default;
  // The VRC4 of the cartridge wired as on mapper 21 submapper 1, its PRG
  // windows laid out.
  HostVrc4(Cartridge cart, std::uint64_t cpu_cycle_ticks, const tessaron::Host& host);
  template <class A>
  void fields(A& a) {
    a(v, host);
  }
  void sync_prg();
  void set_chr(unsigned window, std::uint64_t bank) { host.set_chr_banks(v.b, window & 7, 1, bank); }
};

// One chip of a multi-chip board.
struct Asic {
  std::variant<HostMmc3, Mmc1, HostJy, HostH3001, HostVrc4> chip;

  Board& board() {
    return std::visit([](auto& c) -> Board& { return c; }, chip);
  }
  const Board& board() const {
    return std::visit([](const auto& c) -> const Board& { return c; }, chip);
  }
  // The chip's banking core.
  Banked& core();
  // A fresh copy of the board's outer registers (an MMC1 also becomes the
  // host kind).
  void set_host(const Host& host);
  // The chip's windows from its registers and its host copy.
  void sync_banks();
  Status validate() const;

  template <class A>
  void fields(A& a) {
    std::uint32_t index = static_cast<std::uint32_t>(chip.index());
    a(state::variant(index, 5));
    if constexpr (std::is_same_v<A, state::Reader>) {
      if (!a.ok()) return;
      switch (index) {
        case 0:
          chip.template emplace<0>();
          break;
        case 1:
          chip.template emplace<1>();
          break;
        case 2:
          chip.template emplace<2>();
          break;
        case 3:
          chip.template emplace<3>();
          break;
        default:
          chip.template emplace<4>();
          break;
      }
    }
    std::visit([&a](auto& c) { a(c); }, chip);
  }
};

// ---- the boards ----

// The boards take their IRQ from the chip that decodes, after its PPU
// notices and CPU cycles, and their reads from the chip too, whose reads
// change no bank: the PPU may run behind up to the rise the chip names.
inline constexpr Coupling kMultiAsicCoupling{PpuCoupling::A12Rise, false};

// Mapper 351: registers at $5000-$5002 choose one of three chips and its
// outer banks; CHR comes from the CHR ROM or from 8 KiB of CHR-RAM shared
// by the chips.
class Techline351 final : public BankedHolder<Techline351, kMultiAsicCoupling> {
 public:
  Bytes rom;      // the cartridge's CHR ROM
  Bytes chr_ram;  // 8 KiB
  bool shared = false;
  std::array<std::uint8_t, 3> registers{};
  std::uint8_t selected = 0;
  Asic mmc3, mmc1, vrc4;
  bool irq_line = false;

  Techline351() = default;
  Techline351(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, state::rom_bytes(rom, state::RomKind::Chr), chr_ram, shared, registers, selected, mmc3, mmc1, vrc4,
      irq_line);
  }
  Status validate() const;

  // Hands PRG and CHR to the three chips and selects one.
  void select_asic();
  Asic& chip() {
    const unsigned s = selected > 3 ? 3 : selected;
    return s == 2 ? mmc1 : s == 3 ? vrc4 : mmc3;
  }
  const Asic& chip() const { return const_cast<Techline351&>(*this).chip(); }

  bool wants_cpu_clock() const override { return true; }
  bool wants_ppu_addresses() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override { return chip().board().cpu_read(addr, t); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
  void cpu_clock(Time t) override;
  void ppu_address(std::uint16_t addr, Time t) override;
  std::uint32_t a12_rises_before_irq() const override { return chip().board().a12_rises_before_irq(); }
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override { return chip().board().nametable(addr); }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override { return chip().board().ppu_read(addr, t); }
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override { chip().board().ppu_write(addr, value, t); }
  bool irq() const override { return irq_line; }
};

// Mapper 394: a mode register at $5009 chooses the MMC3, the JY Company chip
// or no chip (one 32 KiB PRG bank, one 8 KiB CHR bank); with $500B it gives
// the outer banks.
class Hsk007 final : public BankedHolder<Hsk007, kMultiAsicCoupling> {
 public:
  std::uint8_t submapper = 0;
  std::uint8_t mode_register = 0;
  std::uint8_t outer = 0;
  std::array<Asic, 2> asics{};
  std::optional<std::uint64_t> active;
  bool irq_line = false;

  Hsk007() = default;
  Hsk007(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, submapper, mode_register, outer, asics, active, irq_line);
  }
  // The active index names one of the two chips.
  Status validate() const;

  // The chip the mode register chooses, and its banks.
  void select();
  Board* chip() { return active ? &asics[*active & 1].board() : nullptr; }
  // Without a chip nothing raises the IRQ.
  std::uint32_t a12_rises_before_irq() const override {
    return active ? asics[*active & 1].board().a12_rises_before_irq() : 0;
  }

  bool wants_cpu_clock() const override { return true; }
  bool wants_ppu_addresses() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time t) override;
  void ppu_address(std::uint16_t addr, Time t) override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  bool irq() const override { return irq_line; }
};

// Mapper 446: registers at $5000-$5006 (until bit 7 of $5000 locks them)
// build one chip on demand and give its outer banks; without a chip the
// board shows 8 KiB PRG banks of its own over 256 KiB of CHR-RAM.
class Mindkids446 final : public BankedHolder<Mindkids446, kMultiAsicCoupling> {
 public:
  std::uint8_t submapper = 0;
  std::uint16_t outer = 0;
  std::uint8_t mask = 0;
  std::uint8_t flags = 0;
  std::uint8_t protect = 0;  // 0 or 4
  std::uint8_t chr_outer = 0;
  bool locked = false;
  std::optional<Asic> asic;
  bool irq_line = false;

  Mindkids446() = default;
  Mindkids446(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, submapper, outer, mask, flags, protect, chr_outer, locked, asic, irq_line);
  }
  Status validate() const;

  bool wants_cpu_clock() const override { return true; }
  bool wants_ppu_addresses() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time) override { locked = false; }
  void cpu_clock(Time t) override;
  std::uint32_t a12_rises_before_irq() const override { return asic ? asic->board().a12_rises_before_irq() : 0; }
  void ppu_address(std::uint16_t addr, Time t) override;
  bool irq() const override { return irq_line; }
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<ByteView> battery_data() override;
  void set_battery_ram(ByteView bytes) override;
  bool load_battery(ByteView bytes) override;

 private:
  Host host_copy() const;
  // A fresh host copy, CHR write protection and banks for a present chip.
  void refresh_chip();
  void select_chip(std::uint8_t value);
  void install(Asic fresh);
};

namespace multiasic {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {351, 394, 446};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace multiasic

}  // namespace tessaron
