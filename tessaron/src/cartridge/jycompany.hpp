#pragma once
// The JY Company boards.
//
// `JyCompany` is the JY Company ASIC: four PRG registers read in four PRG
// modes (one with bit-reversed values) and an optional PRG-ROM bank at
// $6000, eight 16-bit CHR registers in four CHR modes with a tile-fetch
// latch, four nametable registers that can put CHR pages into the
// nametables, an outer-bank register, a multiplier, an accumulator, a test
// register, a jumper read, and an IRQ counter with four clock sources, a 3-
// or 8-bit prescaler, a count direction and an XOR applied to its loads.
//
// The register decoding and the tile latch are templates over the holder of
// the chip, which places the banks through two hooks (the chip offers the
// standard ones, so a plain board passes the chip as its own holder):
//
//     void sync_banks();  // PRG, CHR and mirroring after a register write
//     void sync_chr();    // CHR alone, after the tile latch moved
//
// `JyCompanyBoard` (mappers 35, 90, 209, 211) is the chip on its own;
// `Jy830623c` (mapper 91) is a simpler JY board with 8 KiB PRG banks, 2 KiB
// CHR banks, an outer bank latched from the address bus and an IRQ counting
// PPU A12 rises or CPU cycles.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"

namespace tessaron {

struct JyCompany {
  Banked b;
  bool nametables_allowed = true;  // false on mapper 90
  std::array<std::uint8_t, 4> prg_regs{};
  std::array<std::uint16_t, 8> chr_regs{};
  std::array<std::uint16_t, 4> nt_regs{};
  // $D000: bits 0-1 PRG mode, 2 last bank from r3, 3-4 CHR mode, 5 ROM
  // nametables, 6 all nametables from ROM, 7 ROM at $6000.
  std::uint8_t mode = 0;
  // $D001: bits 0-1 mirroring, bit 3 per-page nametable selection.
  std::uint8_t arrangement = 0;
  // $D002: bit 6 CHR write enable, bit 7 the ROM / CIRAM compare bit.
  std::uint8_t ppu_config = 0;
  // $D003: bit 0 CHR 256 KiB bank, 1-2 PRG 512 KiB bank, 3-4 CHR 512 KiB
  // bank, 5 wide CHR registers, 7 CHR latch mode.
  std::uint8_t outer = 0;
  std::array<std::uint8_t, 2> latches{};  // tile latch of $0000 and $1000
  bool irq_enabled = false;
  // $C001: bits 0-1 clock source, bit 2 3-bit prescaler, bits 6-7 direction.
  std::uint8_t irq_mode = 0;
  std::uint8_t prescaler = 0;
  std::uint8_t counter = 0;
  std::uint8_t xor_value = 0;  // XORed into prescaler and counter loads
  std::uint8_t multiplicand = 0;
  std::uint8_t multiplier = 0;
  std::uint8_t accumulator = 0;
  std::uint8_t test = 0;
  std::uint16_t a12 = 0;  // PPU A12 at the last PPU address seen
  // The 8 KiB PRG-ROM bank at $6000-$7FFF, present while mode bit 7 is set.
  std::optional<std::int64_t> rom_bank_6000;
  bool irq = false;

  JyCompany() = default;
  // Every register 0 and one bank update: 32 KiB PRG mode with the fixed
  // last banks, CHR bank 0, vertical mirroring.
  JyCompany(Cartridge cart, std::uint64_t cpu_cycle_ticks, bool nametables_allowed);

  template <class A>
  void fields(A& a) {
    a(b, nametables_allowed, prg_regs, chr_regs, nt_regs, mode, arrangement, ppu_config, outer, latches, irq_enabled,
      irq_mode, prescaler, counter, xor_value, multiplicand, multiplier, accumulator, test, a12, rom_bank_6000, irq);
  }
  Status validate() const { return b.validate(); }

  // The 8 KiB PRG bank numbers of $8000, $A000, $C000, $E000 and $6000,
  // outer PRG bits included.
  std::array<std::uint64_t, 5> prg_banks() const;
  // The CHR register each window group shows: (first window, windows, value).
  struct ChrBank {
    unsigned window, count;
    std::uint16_t value;
  };
  // The banks of the current CHR mode (at most eight) and how many.
  unsigned chr_banks(std::array<ChrBank, 8>& out) const;

  // ---- the standard hooks ----
  void sync_banks();
  void sync_chr();

  // ---- IRQ counter ----
  void clock_irq() {
    if (!irq_enabled) return;
    const unsigned mask = (irq_mode & 4) ? 7 : 255;
    switch (irq_mode >> 6) {
      case 1:
        ++prescaler;
        if ((prescaler & mask) == 0 && ++counter == 0) irq = true;
        break;
      case 2:
        --prescaler;
        if ((prescaler & mask) == mask && --counter == 0xFF) irq = true;
        break;
      default:
        break;
    }
  }
  void cpu_clock() {
    if ((irq_mode & 3) == 0) clock_irq();
  }
  // `n` CPU cycles at once: counting them, the prescaler's low bits wrap
  // once every 8 or 256 and each wrap steps the counter, which raises the
  // IRQ when it wraps in turn.
  void run_cpu_cycles(std::uint32_t n);
  // How many clocks of the counter's source certainly leave the IRQ as it
  // is: 0 when the next may raise it, the maximum when none can (the line
  // already up, the counter off or stopped).
  std::uint64_t clocks_before_irq() const {
    const unsigned direction = irq_mode >> 6;
    if (!irq_enabled || irq || direction == 0 || direction == 3) return kNoIrqFromClocks;
    const std::uint64_t mask = (irq_mode & 4) ? 7 : 255;
    const std::uint64_t low = prescaler & mask;
    const std::uint64_t first = direction == 1 ? mask - low : low;
    const std::uint64_t steps = direction == 1 ? 255u - counter : counter;
    return first + steps * (mask + 1);
  }
  static constexpr std::uint64_t kNoIrqFromClocks = ~std::uint64_t{0};
  // The same for the CPU clock: counting anything else, it moves nothing.
  std::uint64_t cpu_clocks_before_irq() const {
    return (irq_mode & 3) == 0 ? clocks_before_irq() : kNoIrqFromClocks;
  }
  // The fewest rises of A12 after which the IRQ could rise. Counting A12
  // rises, the prescaler steps on each; counting PPU reads, any fetch may
  // step it; counting CPU cycles or writes, or not counting, no rise does.
  std::uint32_t a12_rises_before_irq() const {
    const std::uint64_t clocks = clocks_before_irq();
    if (clocks == kNoIrqFromClocks) return 0;
    switch (irq_mode & 3) {
      case 1:
        return static_cast<std::uint32_t>(clocks + 1);
      case 2:
        return Board::kAnyPpuFetch;
      default:
        return 0;
    }
  }
  // Where reads of $6000-$FFFF come from: the core's windows, with the
  // ROM bank at $6000 while it is there.
  void cpu_read_windows(std::span<CpuReadWindow, 5> windows) const;
  void ppu_address(std::uint16_t addr) {
    const std::uint16_t line = (addr >> 12) & 1;
    switch (irq_mode & 3) {
      case 1:
        if (line && !a12) clock_irq();
        break;
      case 2:
        clock_irq();
        break;
      default:
        break;
    }
    a12 = line;
  }

  // ---- bus ----
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr) const;
  // A CPU write, decoded through holder `h`'s hooks.
  template <class H>
  void write_register(H& h, std::uint16_t addr, std::uint8_t value);
  // The nametable register of a PPU address, and whether it shows CHR ROM
  // instead of a CIRAM page.
  std::uint16_t nt_reg(std::uint16_t addr) const { return nt_regs[(addr >> 10) & 3]; }
  bool rom_nametable(std::uint16_t n) const {
    return nametables_allowed && (mode & 0x20) && ((mode & 0x40) || ((n ^ ppu_config) & 0x80));
  }
  std::optional<std::uint8_t> nametable(std::uint16_t addr) const {
    if (nametables_allowed && (mode & 0x20)) {
      const std::uint16_t n = nt_reg(addr);
      if (rom_nametable(n)) return std::nullopt;
      return static_cast<std::uint8_t>(n & 1);
    }
    if (nametables_allowed && (arrangement & 8)) return static_cast<std::uint8_t>(nt_reg(addr) & 1);
    return b.nametable(addr);
  }
  // A PPU read through holder `h` (a pattern fetch may move the latch).
  template <class H>
  std::optional<std::uint8_t> ppu_read(H& h, std::uint16_t addr);
  void ppu_write(std::uint16_t addr, std::uint8_t value) {
    if (addr < 0x2000) {
      if (ppu_config & 0x40) b.chr_write(addr, value);
    } else if (b.four_screen && b.vram.size() >= 0x1000) {
      b.vram[addr & 0xFFF] = value;
    }
  }
};

template <class H>
void JyCompany::write_register(H& h, std::uint16_t addr, std::uint8_t value) {
  if ((irq_mode & 3) == 3) clock_irq();
  if (addr < 0x8000) {
    switch (addr & 0xF803) {
      case 0x5800:
        multiplicand = value;
        break;
      case 0x5801:
        multiplier = value;
        break;
      case 0x5802:
        accumulator = static_cast<std::uint8_t>(accumulator + value);
        break;
      case 0x5803:
        accumulator = 0;
        test = value;
        break;
      default:
        if (!rom_bank_6000 && addr >= 0x6000) b.cpu_write(addr, value);
        break;
    }
    return;
  }
  if ((addr & 0xF000) == 0xC000) {
    switch (addr & 7) {
      case 0:
        irq_enabled = value & 1;
        if (!irq_enabled) irq = false, prescaler = 0;
        break;
      case 1:
        irq_mode = value;
        break;
      case 2:
        irq_enabled = false, irq = false, prescaler = 0;
        break;
      case 3:
        irq_enabled = true;
        break;
      case 4:
        prescaler = value ^ xor_value;
        break;
      case 5:
        counter = value ^ xor_value;
        break;
      case 6:
        xor_value = value;
        break;
      default:
        break;
    }
    return;
  }
  if (addr & 0x0800) return;
  switch ((addr >> 12) & 7) {
    case 0:
      prg_regs[addr & 3] = value;
      break;
    case 1: {
      std::uint16_t& r = chr_regs[addr & 7];
      r = static_cast<std::uint16_t>((r & 0xFF00) | value);
      break;
    }
    case 2: {
      std::uint16_t& r = chr_regs[addr & 7];
      r = static_cast<std::uint16_t>((r & 0x00FF) | (value << 8));
      break;
    }
    case 3: {
      std::uint16_t& r = nt_regs[addr & 3];
      r = (addr & 4) ? static_cast<std::uint16_t>((r & 0x00FF) | (value << 8))
                     : static_cast<std::uint16_t>((r & 0xFF00) | value);
      break;
    }
    case 5:
      switch (addr & 3) {
        case 0:
          mode = value;
          break;
        case 1:
          arrangement = value;
          break;
        case 2:
          ppu_config = value;
          break;
        default:
          outer = value;
          break;
      }
      break;
    default:  // $E000, $F000: no register, the banks are placed again
      break;
  }
  h.sync_banks();
}

template <class H>
std::optional<std::uint8_t> JyCompany::ppu_read(H& h, std::uint16_t addr) {
  if (addr < 0x2000) {
    const std::optional<std::uint8_t> v = b.chr_read(addr);
    // The latch moves after the fetch of tile $FD or $FE, so the fetch that
    // moves it still sees the old bank.
    if (outer & 0x80) {
      const unsigned tile = addr & 0xFF8;
      if (tile == 0xFE8 || tile == 0xFD8) {
        latches[addr >> 12] = tile == 0xFE8;
        h.sync_chr();
      }
    }
    return v;
  }
  const std::uint16_t n = nt_reg(addr);
  if (rom_nametable(n)) {
    const std::uint64_t i = b.wrap_chr((std::uint64_t{n} << 10) | (addr & 0x3FF));
    if (i < b.chr.size()) return b.chr[i];
    return std::nullopt;
  }
  // Four-screen RAM answers here, so what ppu_write stores reads back.
  return b.ppu_read(addr);
}

// The chip's IRQ follows the PPU only through its A12 and PPU-read modes,
// and its reads change nothing: the PPU may run behind up to the fetch that
// could raise it.
class JyCompanyBoard final : public BankedBoard<JyCompanyBoard> {
 public:
  JyCompany jy;

  JyCompanyBoard() = default;
  JyCompanyBoard(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  Banked& core() { return jy.b; }
  const Banked& core() const { return jy.b; }
  template <class A>
  void fields(A& a) {
    a(jy);
  }
  Status validate() const { return jy.validate(); }

  void sync_banks() { jy.sync_banks(); }
  void sync_chr() { jy.sync_chr(); }

  PpuCoupling ppu_coupling() const override { return PpuCoupling::A12Rise; }
  bool cpu_reads_change_ppu() const override { return false; }
  std::uint32_t a12_rises_before_irq() const override { return jy.a12_rises_before_irq(); }
  bool wants_cpu_clock() const override { return true; }
  bool wants_ppu_addresses() const override { return true; }
  // The CPU clock only counts in the counter's CPU-cycle mode, which runs
  // in spans; in the PPU-read mode every PPU fetch may raise the IRQ, and
  // the PPU then catches up on every cycle (a12_rises_before_irq).
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override { jy.run_cpu_cycles(n); }
  std::uint64_t clocks_before_irq_change() const override { return jy.cpu_clocks_before_irq(); }
  // The multiplier, accumulator, test register and jumper at $5000-$5FFF
  // read without effects, so $6000-$FFFF reads as the chip's windows.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override { jy.cpu_read_windows(windows); }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return jy.cpu_read(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time) override { jy.write_register(*this, addr, value); }
  void cpu_clock(Time) override { jy.cpu_clock(); }
  void ppu_address(std::uint16_t addr, Time) override { jy.ppu_address(addr); }
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override { return jy.nametable(addr); }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time) override { return jy.ppu_read(*this, addr); }
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time) override { jy.ppu_write(addr, value); }
  bool irq() const override { return jy.irq; }
};

// Mapper 91: the 830623C board.
class Jy830623c final : public BankedHolder<Jy830623c, Coupling{PpuCoupling::A12Rise, false}> {
 public:
  // Submapper 1: the IRQ counts CPU cycles and $6004-$6007 exist; else it
  // counts PPU A12 rises and writes to $8000-$9FFF latch the outer bank.
  bool cycle_counter = false;
  std::uint16_t mask = 0xF003;  // register address decoding
  std::array<std::uint8_t, 4> chr_regs{};
  std::array<std::uint8_t, 2> prg_regs{};
  std::uint16_t outer = 0;  // A2-A0 of the last write to $8000-$9FFF
  std::int64_t counter = 0;
  bool counting = false;
  std::uint8_t prescaler = 0;  // CPU cycles modulo 4
  std::uint16_t a12 = 0;
  bool irq_line = false;  // the cartridge IRQ line

  Jy830623c() = default;
  Jy830623c(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  template <class A>
  void fields(A& a) {
    a(b, cycle_counter, mask, chr_regs, prg_regs, outer, counter, counting, prescaler, a12, irq_line);
  }

  void sync_banks();

  bool wants_cpu_clock() const override { return true; }
  bool wants_ppu_addresses() const override { return true; }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time) override;
  void cpu_clock(Time) override {
    if (!cycle_counter || !counting) return;
    prescaler = static_cast<std::uint8_t>((prescaler + 1) & 3);
    if (prescaler) return;
    // Unsigned steps: a restored counter of any value cannot overflow.
    counter = static_cast<std::int64_t>(static_cast<std::uint64_t>(counter) - 5);
    if (counter < 0) {
      counter &= 0xFFFF;
      counting = false;
      irq_line = true;
    }
  }
  // The cycle counter runs in spans, counted at once; counting rises, the
  // CPU clock moves nothing.
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override;
  std::uint64_t clocks_before_irq_change() const override;
  void ppu_address(std::uint16_t addr, Time) override {
    const std::uint16_t line = (addr >> 12) & 1;
    if (!cycle_counter && line && !a12 && counting) {
      counter = static_cast<std::int64_t>(static_cast<std::uint64_t>(counter) + 1);
      if (counter == 64) irq_line = true;
    }
    a12 = line;
  }
  // The counter interrupts when its count of rises reaches 64; counting CPU
  // cycles, rises change nothing.
  std::uint32_t a12_rises_before_irq() const override {
    if (cycle_counter || !counting || irq_line || counter >= 64) return 0;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(64 - counter, kAnyPpuFetch - 1));
  }
  bool irq() const override { return irq_line; }
};

namespace jycompany {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {35, 90, 91, 209, 211};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace jycompany

}  // namespace tessaron
