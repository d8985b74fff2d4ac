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
#include <span>
#include <variant>

#include "cartridge/factory.hpp"
#include "cartridge/host.hpp"
#include "cartridge/irem.hpp"
#include "cartridge/jycompany.hpp"
#include "cartridge/mmc1.hpp"
#include "cartridge/mmc3.hpp"
#include "cartridge/multicart_common.hpp"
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

  // The chip's own span and windows: its counter runs in spans while it
  // counts CPU cycles (the clock does nothing to the other sources), and
  // its reads of $6000-$FFFF are memory.
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override { jy.run_cpu_cycles(n); }
  std::uint64_t clocks_before_irq_change() const override { return jy.cpu_clocks_before_irq(); }
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override { jy.cpu_read_windows(windows); }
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

// The base of the three boards: the chip that decodes (`Self::decoder()`,
// null while none does and the board's own core answers) gets the reads,
// the PPU's accesses and addresses and, when it asks for it, the CPU clock,
// and the board's IRQ line takes up the chip's after each of its notices
// and clocks. The clock runs in spans through the chip, with the chip's
// spans and promise where it has them (a chip the clock does not reach
// promises every clock, one clocked without spans none), and the short way
// reads the chip's windows.
template <class Self>
class MultiChipBoard : public BankedHolder<Self, kMultiAsicCoupling> {
 public:
  bool irq_line = false;

  bool wants_cpu_clock() const override { return true; }
  bool wants_ppu_addresses() const override { return true; }
  bool irq() const override { return irq_line; }
  // Without a chip nothing raises the IRQ, and no rise of A12 moves the
  // line of a chip whose IRQ never looks at the PPU.
  std::uint32_t a12_rises_before_irq() const override {
    const Board* c = this->self().decoder();
    if (!c || c->ppu_coupling() == PpuCoupling::CpuSide) return 0;
    return c->a12_rises_before_irq();
  }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override {
    if (Board* c = this->self().decoder()) return c->cpu_read(addr, t);
    return this->b.cpu_read(addr);
  }
  void cpu_clock(Time t) override {
    if (Board* c = this->self().decoder()) {
      if (c->wants_cpu_clock()) c->cpu_clock(t);
      irq_line = c->irq();
    }
  }
  void ppu_address(std::uint16_t addr, Time t) override {
    if (Board* c = this->self().decoder()) {
      c->ppu_address(addr, t);
      irq_line = c->irq();
    }
  }
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override {
    if (Board* c = this->self().decoder()) return c->nametable(addr);
    return this->b.nametable(addr);
  }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override {
    if (Board* c = this->self().decoder()) return c->ppu_read(addr, t);
    return this->b.ppu_read(addr);
  }
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override {
    if (Board* c = this->self().decoder()) return c->ppu_write(addr, value, t);
    this->b.ppu_write(addr, value);
  }

  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix* mix) override;
  std::uint64_t clocks_before_irq_change() const override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// A chip that runs in spans runs its span; one clocked without them runs
// its clocks (no chip's clock looks at the time); one not clocked stands.
template <class Self>
void MultiChipBoard<Self>::run_cycles(std::uint32_t n, SpanMix* mix) {
  Board* c = this->self().decoder();
  if (!c || n == 0) return;
  if (c->clocks_in_spans()) {
    c->run_cycles(n, mix);
  } else if (c->wants_cpu_clock()) {
    for (std::uint32_t k = 0; k < n; ++k) c->cpu_clock(Time{});
  }
  irq_line = c->irq();
}

// After a change of chip the board's line may still be the old chip's: the
// next clock takes up the new one's.
template <class Self>
std::uint64_t MultiChipBoard<Self>::clocks_before_irq_change() const {
  const Board* c = this->self().decoder();
  if (!c) return kIrqNeverChanges;
  if (c->irq() != irq_line) return 0;
  if (c->clocks_in_spans()) return c->clocks_before_irq_change();
  return c->wants_cpu_clock() ? 0 : kIrqNeverChanges;
}

template <class Self>
void MultiChipBoard<Self>::direct_read_windows(std::span<CpuReadWindow, 5> windows) const {
  const Board* c = this->self().decoder();
  if (!c) {
    this->b.cpu_read_windows(windows);
  } else if (const Banked* core = c->plain_cpu_reads()) {
    core->cpu_read_windows(windows);
  } else {
    c->direct_read_windows(windows);
  }
}

// Mapper 351: registers at $5000-$5002 choose one of three chips and its
// outer banks; CHR comes from the CHR ROM or from 8 KiB of CHR-RAM shared
// by the chips.
class Techline351 final : public MultiChipBoard<Techline351> {
 public:
  Bytes rom;      // the cartridge's CHR ROM
  Bytes chr_ram;  // 8 KiB
  bool shared = false;
  std::array<std::uint8_t, 3> registers{};
  std::uint8_t selected = 0;
  Asic mmc3, mmc1, vrc4;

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
  Board* decoder() { return &chip().board(); }
  const Board* decoder() const { return &chip().board(); }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
};

// Mapper 394: a mode register at $5009 chooses the MMC3, the JY Company chip
// or no chip (one 32 KiB PRG bank, one 8 KiB CHR bank); with $500B it gives
// the outer banks.
class Hsk007 final : public MultiChipBoard<Hsk007> {
 public:
  std::uint8_t submapper = 0;
  std::uint8_t mode_register = 0;
  std::uint8_t outer = 0;
  std::array<Asic, 2> asics{};
  std::optional<std::uint64_t> active;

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
  Board* decoder() { return active ? &asics[*active & 1].board() : nullptr; }
  const Board* decoder() const { return active ? &asics[*active & 1].board() : nullptr; }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 446: registers at $5000-$5006 (until bit 7 of $5000 locks them)
// build one chip on demand and give its outer banks; without a chip the
// board shows 8 KiB PRG banks of its own over 256 KiB of CHR-RAM.
class Mindkids446 final : public MultiChipBoard<Mindkids446> {
 public:
  std::uint8_t submapper = 0;
  std::uint16_t outer = 0;
  std::uint8_t mask = 0;
  std::uint8_t flags = 0;
  std::uint8_t protect = 0;  // 0 or 4
  std::uint8_t chr_outer = 0;
  bool locked = false;
  std::optional<Asic> asic;

  Mindkids446() = default;
  Mindkids446(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, submapper, outer, mask, flags, protect, chr_outer, locked, asic, irq_line);
  }
  Status validate() const;
  Board* decoder() { return asic ? &asic->board() : nullptr; }
  const Board* decoder() const { return asic ? &asic->board() : nullptr; }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time) override { locked = false; }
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
