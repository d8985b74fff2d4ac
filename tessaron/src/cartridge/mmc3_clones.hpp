#pragma once
// Boards built around clones of the MMC3: multicarts that confine the MMC3's
// banks to an outer block, boards with rewired or scrambled register buses.
//
// Every type holds the core in `m` (see mmc3.hpp) and supplies its own
// `sync_banks`, which recomputes all twelve windows from the core's
// registers and the type's own fields; the type's `cpu_write` takes the
// addresses it decodes and hands the rest to `Mmc3::write_register`.

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/factory.hpp"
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
};

// ---- multicarts with other outer-bank selection ----

// Mapper 260: mode, PRG and CHR outer registers at $5000, NROM / CNROM modes.
class Hpxx260 final : public Mmc3Holder<Hpxx260> {
 public:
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
};

namespace mmc3_clones {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 39> kMappers = {12, 45, 52, 114, 121, 123, 126, 134, 165, 182, 187, 189, 196, 197, 205, 208, 215, 219, 238, 245, 250, 254, 258, 260, 262, 263, 292, 313, 334, 399, 406, 412, 422, 451, 512, 513, 516, 534, 594};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace mmc3_clones

}  // namespace tessaron
