#pragma once
// Boards built around clones of the MMC3: multicarts that confine the MMC3's
// banks to an outer block, boards with rewired or scrambled register buses.
//
// Every type holds the core in `m` (see mmc3.hpp) and supplies its own
// `sync_banks`, which recomputes all twelve windows from the core's
// registers and the type's own fields; the type's `cpu_write` takes the
// addresses it decodes and hands the rest to `Mmc3::write_register`. They
// keep the core's counter and the family's coupling: their own reads answer
// protection values, jumpers, RAM and ROM, and change no bank (mapper 292's
// excepted). Each offers the short way the windows of $6000-$FFFF that read
// as plain memory: the core's, through kCoreReadsFrom6000 or
// kCoreReadsFrom8000, or its own direct_read_windows.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "cartridge/factory.hpp"
#include "cartridge/flash.hpp"
#include "cartridge/mmc3.hpp"

namespace tessaron {

// ---- plain variants: a different bank mapping or a rewired register bus ----

// Mapper 245: PRG bank bit 6 from bit 1 of R0 (R2 with the CHR halves
// exchanged); the first 8 KiB of CHR memory mapped linearly.
class Board245 final : public Mmc3Holder<Board245> {
 public:
  Board245() = default;
  Board245(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void sync_banks();
};

// Mapper 250: register address from A10, register value from the address's
// low byte.
class Board250 final : public Mmc3Holder<Board250> {
 public:
  Board250() = default;
  Board250(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 263: register address from A12, value bits permuted.
class Board263 final : public Mmc3Holder<Board263> {
 public:
  Board263() = default;
  Board263(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 513: outer PRG bits from R0 (or R2), 32 KiB of battery-backable
// CHR-RAM.
class Board513 final : public Mmc3Holder<Board513> {
 public:
  Board513() = default;
  Board513(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void sync_banks();
  std::optional<ByteView> battery_data() override;
  void set_battery_ram(ByteView bytes) override;
  bool load_battery(ByteView bytes) override;
};

// ---- multicarts with outer registers at $6000-$7FFF ----

// Mapper 52: one outer register, locked by its bit 7.
class Outer52 final : public Mmc3Holder<Outer52> {
 public:
  std::uint8_t outer = 0;
  std::uint8_t ram_control = 0x80;

  Outer52() = default;
  Outer52(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, outer, ram_control);
  }
  void sync_banks();
  void write_ram_control(std::uint8_t value) {
    ram_control = value;
    m.write_ram_control(value);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
};

// Mapper 412: three outer registers with NROM modes.
class Henggedianzi412 final : public Mmc3Holder<Henggedianzi412> {
 public:
  std::array<std::uint8_t, 3> outer{};
  std::uint8_t ram_control = 0x80;

  Henggedianzi412() = default;
  Henggedianzi412(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, outer, ram_control);
  }
  void sync_banks();
  void write_ram_control(std::uint8_t value) {
    ram_control = value;
    m.write_ram_control(value);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
};

// Mapper 134: three outer registers, NROM and CNROM modes, a PRG mute.
class Board134 final : public Mmc3Holder<Board134> {
 public:
  std::array<std::uint8_t, 3> outer{};

  Board134() = default;
  Board134(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, outer);
  }
  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mappers 126, 422 and 534: four outer registers, PRG modes, a CNROM mode,
// redirected register addresses.
class Ing003c final : public Mmc3Holder<Ing003c> {
 public:
  std::array<std::uint8_t, 4> outer{};
  std::uint8_t ram_control = 0x80;
  std::uint16_t kind = 126;

  Ing003c() = default;
  Ing003c(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, outer, ram_control, kind);
  }
  void sync_banks();
  void write_ram_control(std::uint8_t value) {
    ram_control = value;
    m.write_ram_control(value);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
};

// Mapper 45: four outer registers filled in turn through one address.
class Ga23c final : public Mmc3Holder<Ga23c> {
 public:
  std::array<std::uint8_t, 4> outer{0, 0, 0x0F, 0};
  std::uint64_t next_register = 0;
  bool chr_rom = false;

  Ga23c() = default;
  Ga23c(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, outer, next_register, chr_rom);
  }
  Status validate() const;
  void sync_banks();
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
};

// Mapper 205: one of four fixed PRG / CHR blocks.
class Jc016 final : public Mmc3Holder<Jc016> {
 public:
  std::uint64_t block = 0;

  Jc016() = default;
  Jc016(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, block);
  }
  Status validate() const;
  void sync_banks();
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 334: a 32 KiB PRG bank register opened by $A001.
class Multicart334 final : public Mmc3Holder<Multicart334> {
 public:
  std::uint64_t bank32 = 0;
  bool registers_open = false;

  Multicart334() = default;
  Multicart334(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, bank32, registers_open);
  }
  void sync_banks();
  void write_ram_control(std::uint8_t value) { registers_open = (value & 0xC0) == 0x80; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// ---- multicarts with other outer-bank selection ----

// Mapper 260: mode, PRG and CHR outer registers at $5000, NROM / CNROM modes.
class Hpxx260 final : public Mmc3Holder<Hpxx260> {
 public:
  static constexpr bool kCoreReadsFrom6000 = true;
  std::array<std::uint8_t, 3> outer{};
  std::uint8_t cnrom_latch = 0;

  Hpxx260() = default;
  Hpxx260(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, outer, cnrom_latch);
  }
  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 516: outer blocks from the address lines of $8000 writes.
class Cocoma516 final : public Mmc3Holder<Cocoma516> {
 public:
  std::uint8_t outer = 0;

  Cocoma516() = default;
  Cocoma516(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, outer);
  }
  void sync_banks();
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 313: four games, the next one chosen by each console reset.
class ResetTxRom final : public Mmc3Holder<ResetTxRom> {
 public:
  std::array<std::uint64_t, 3> sizes{1, 1, 1};  // PRG game 0, PRG games 1-3, CHR; 128 KiB units
  std::uint64_t game = 0;

  ResetTxRom() = default;
  ResetTxRom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, sizes, game);
  }
  Status validate() const;
  void sync_banks();
  void reset(Time t) override;
};

// Mapper 197: CHR windows rewired to 2 KiB steps of chosen MMC3 windows.
class Rewired197 final : public Mmc3Holder<Rewired197> {
 public:
  std::array<std::uint64_t, 8> wiring{};
  std::uint8_t outer = 0;
  std::uint8_t ram_control = 0x80;
  std::array<std::int64_t, 8> mmc3_banks{};

  Rewired197() = default;
  Rewired197(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, wiring, outer, ram_control, mmc3_banks);
  }
  Status validate() const;
  void sync_banks();
  void write_ram_control(std::uint8_t value) {
    ram_control = value;
    m.write_ram_control(value);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mappers 189 and 196: a 32 KiB PRG bank replacing the MMC3's PRG windows.
class Prg32Override final : public Mmc3Holder<Prg32Override> {
 public:
  std::optional<std::uint64_t> bank32;
  std::optional<std::uint8_t> mrcm196;  // mapper 196: the submapper

  Prg32Override() = default;
  Prg32Override(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, bank32, mrcm196);
  }
  void sync_banks();
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 594: three outer layouts chosen at $B000, PRG ROM at $6000.
class Rinco594 final : public Mmc3Holder<Rinco594> {
 public:
  std::uint64_t mode = 0;
  std::uint8_t extra = 0;

  Rinco594() = default;
  Rinco594(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, mode, extra);
  }
  Status validate() const;
  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// ---- the SuperGame family ----

// Mappers 114, 182, 123, 187, 215 and 258: scrambled register addresses and
// bank-select values, NROM modes and outer banks at $5000-$7FFF, and
// protection reads. `kind` is 114 (also 182), 123, 187 or 215 (also 258).
class SuperGame final : public Mmc3Holder<SuperGame> {
 public:
  static constexpr bool kCoreReadsFrom6000 = true;
  std::uint16_t kind = 114;
  std::uint8_t submapper = 0;
  std::uint8_t mode = 0;
  std::uint8_t chr_outer = 0;
  std::uint8_t outer = 0;
  std::uint8_t pattern = 0;
  bool big_chr = false;
  std::optional<std::uint8_t> row;  // mapper 258: the protection table row

  SuperGame() = default;
  SuperGame(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, kind, submapper, mode, chr_outer, outer, pattern, big_chr, row);
  }
  Status validate() const;
  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
};

// ---- CHR extensions ----

// Mapper 12: CHR A18 for each pattern-table half from a register at $4100.
class Sl5020b final : public Mmc3Holder<Sl5020b> {
 public:
  static constexpr bool kCoreReadsFrom6000 = true;
  std::uint8_t chr_high = 0;

  Sl5020b() = default;
  Sl5020b(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, chr_high);
  }
  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 262: CHR A18 per 2 KiB from a register at $4100, a CHR-RAM mode,
// four-screen nametables.
class SachenShero final : public Mmc3Holder<SachenShero> {
 public:
  static constexpr bool kCoreReadsFrom6000 = true;
  std::uint8_t high = 0;
  Bytes chr_ram;

  SachenShero() = default;
  SachenShero(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, high, chr_ram);
  }
  Status validate() const;
  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 165: MMC2-style tile latches choosing 4 KiB CHR banks, bank 0 being
// a 4 KiB CHR-RAM.
class Latched165 final : public Mmc3Holder<Latched165> {
 public:
  std::array<std::uint8_t, 2> latches{};  // per half: 0 after tile $FD, 1 after tile $FE
  std::array<bool, 2> ram_half{};
  Bytes rom;
  Bytes chr_ram;

  Latched165() = default;
  Latched165(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, latches, ram_half, rom, chr_ram);
  }
  void sync_banks();
  void ppu_address(std::uint16_t addr, Time t) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;

  // A loaded board keeps the halves as saved and only works out the ROM
  // offsets they imply.
  void keep_unsaved(const Latched165&) { sync_offsets(); }

 private:
  // Which half shows the RAM follows the registers and latches; then the
  // offsets follow from that.
  void sync_chr();
  void sync_offsets();
  std::array<unsigned, 2> half_banks() const;
  std::array<std::uint64_t, 2> half_offset_{};  // into `rom` per half (0 for RAM)
};

// Mapper 292: CHR registers loaded from the data bus by $6000 reads, so a
// read the board answers may change what the PPU fetches.
class Bmw8544 final : public Mmc3Holder<Bmw8544, Coupling{PpuCoupling::A12Rise, true}> {
 public:
  static constexpr bool kCoreReadsFrom8000 = true;
  std::array<std::uint8_t, 2> extra{};
  std::uint8_t data_latch = 0;
  std::uint8_t index = 0;
  std::uint8_t ram_control = 0x80;

  Bmw8544() = default;
  Bmw8544(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, extra, data_latch, index, ram_control);
  }
  void sync_banks();
  void write_ram_control(std::uint8_t value) {
    ram_control = value;
    m.write_ram_control(value);
  }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 399: PRG and CHR registers of its own at $8000-$9FFF.
class Batmap399 final : public Mmc3Holder<Batmap399> {
 public:
  std::array<std::uint8_t, 2> chr4{};
  std::array<std::uint8_t, 2> prg8{};

  Batmap399() = default;
  Batmap399(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, chr4, prg8);
  }
  void sync_banks();
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 512: a mode register for four-screen nametables and a CHR-RAM.
class Zhongguo512 final : public Mmc3Holder<Zhongguo512> {
 public:
  std::uint8_t mode = 0;
  Bytes chr_ram;

  Zhongguo512() = default;
  Zhongguo512(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, mode, chr_ram);
  }
  void write_ram_control(std::uint8_t) {}
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// ---- protection and extended registers ----

// Mapper 208: a 32 KiB PRG register and a protection file with an XOR table.
class Gouder208 final : public Mmc3Holder<Gouder208> {
 public:
  static constexpr bool kCoreReadsFrom6000 = true;
  bool prg_mode = false;     // submapper 1: PRG from R6, no protection file
  std::uint8_t plain = 0x11;  // the $4800 register
  std::uint8_t index = 0;
  std::array<std::uint8_t, 4> protection{};

  Gouder208() = default;
  Gouder208(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, prg_mode, plain, index, protection);
  }
  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 238: a two-bit protection read at $4020-$7FFF.
class ContraFighter238 final : public Mmc3Holder<ContraFighter238> {
 public:
  static constexpr bool kCoreReadsFrom8000 = true;
  std::uint64_t protection = 0;

  ContraFighter238() = default;
  ContraFighter238(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, protection);
  }
  Status validate() const;
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 254: PRG-RAM reads XOR-ed until the game's first $8000 write.
class XorRam254 final : public Mmc3Holder<XorRam254> {
 public:
  std::uint8_t xor_mask = 0;
  bool scrambling = true;

  XorRam254() = default;
  XorRam254(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, xor_mask, scrambling);
  }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 121: PRG overrides set by protection commands at $8003, a
// constant read at $5000.
class A9711 final : public Mmc3Holder<A9711> {
 public:
  static constexpr bool kCoreReadsFrom6000 = true;
  std::array<std::optional<std::uint64_t>, 4> overrides{};
  std::uint8_t array_index = 0;        // the last $8003 command (low six bits)
  std::uint8_t protection_value = 0;
  std::uint64_t protection_index = 0;  // which constant $5000 reads return
  std::uint8_t outer = 0;
  bool big_chr = false;
  bool big_prg = false;

  A9711() = default;
  A9711(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, overrides, array_index, protection_value, protection_index, outer, big_chr, big_prg);
  }
  Status validate() const;
  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 219: extended per-window PRG and CHR registers and a 128 KiB outer
// block.
class A9461 final : public Mmc3Holder<A9461> {
 public:
  bool extended = false;
  std::uint8_t outer = 3;
  std::array<std::optional<std::uint64_t>, 4> prg_banks{};
  std::array<std::optional<std::uint64_t>, 8> chr_banks{};
  std::uint8_t chr_latch = 0;

  A9461() = default;
  A9461(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, extended, outer, prg_banks, chr_banks, chr_latch);
  }
  void sync_banks();
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// ---- flash PRG-ROM ----

// The battery operations of a board whose PRG memory is a flash chip: the
// whole PRG image is the battery data, whatever the cartridge's flag says.
template <class Self>
class FlashHolder : public Mmc3Holder<Self> {
 public:
  Flash flash;

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return flash.cpu_read(this->m.b, addr); }
  // The core's windows; in the identification mode the IDs answer at PRG
  // offsets 0 and 1, and a window over them is left to cpu_read.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    this->m.b.cpu_read_windows(windows);
    if (!flash.id_mode) return;
    for (std::size_t k = 0; k < 4; ++k)
      if (this->m.b.prg_offsets[k] == 0) windows[1 + k] = {};
  }
  std::optional<ByteView> battery_data() override { return ByteView(this->m.b.prg); }
  void set_battery_ram(ByteView bytes) override {
    if (bytes.size() == this->m.b.prg.size()) std::copy(bytes.begin(), bytes.end(), this->m.b.prg.begin());
  }
  bool load_battery(ByteView bytes) override {
    if (bytes.size() != this->m.b.prg.size()) return false;
    std::copy(bytes.begin(), bytes.end(), this->m.b.prg.begin());
    return true;
  }
  Status validate() const {
    if (Status s = flash.validate(); !s) return s;
    return this->m.validate();
  }

 protected:
  // Every $8000-$FFFF write goes to the chip first, at the PRG offset the
  // address maps to.
  void hand_to_flash(std::uint16_t addr, std::uint8_t value) {
    flash.write(this->m.b.prg, this->m.b.prg_offsets[(addr >> 13) & 3] + (addr & 0x1FFF), value);
  }
  void init_flash(std::uint8_t manufacturer, std::uint8_t device) {
    flash.manufacturer_id = manufacturer;
    flash.device_id = device;
    flash.unlock_mask = 0x7FF;
    flash.sector_size = 64 * 1024;
  }
};

// Mapper 406: MMC3 registers with rewired address lines over a flash chip.
class Haradius406 final : public FlashHolder<Haradius406> {
 public:
  std::uint8_t rewired = 0;

  Haradius406() = default;
  Haradius406(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, rewired, flash);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 451: banks and the IRQ latch set by the address of writes, over a
// flash chip.
class Haratyler451 final : public FlashHolder<Haratyler451> {
 public:
  std::uint8_t bank = 0;

  Haratyler451() = default;
  Haratyler451(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(m, bank, flash);
  }
  Status validate() const;
  void sync_banks();
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

namespace mmc3_clones {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {12, 45, 52, 114, 121, 123, 126, 134, 165, 182, 187, 189, 196, 197, 205, 208, 215, 219, 238, 245, 250, 254, 258, 260, 262, 263, 292, 313, 334, 399, 406, 412, 422, 451, 512, 513, 516, 534, 594};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace mmc3_clones

}  // namespace tessaron
