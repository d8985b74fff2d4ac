#pragma once
// The discrete boards: cartridges whose banking is a plain latch (or none)
// instead of a mapper chip. Each holds a `Banked` core `b`, sets its windows
// once when built and decodes its latch in `cpu_write`; a few also answer a
// read of their own.
//
// A bus conflict: on boards without a chip to isolate the ROM, the ROM drives
// the data bus during a write to $8000-$FFFF as well, and the latch sees the
// written value ANDed with the ROM byte at that address.

#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"

namespace tessaron {

// A board whose record is its core followed by its bus-conflict flag; its
// family's coupling is `kCoupling`.
template <class Self, Coupling kCoupling = Coupling{}>
class BusConflictBoard : public BankedHolder<Self, kCoupling> {
 public:
  bool bus_conflicts = false;

  BusConflictBoard() = default;
  BusConflictBoard(Banked core, bool conflicts)
      : BankedHolder<Self, kCoupling>(std::move(core)), bus_conflicts(conflicts) {}

  template <class A>
  void fields(A& a) {
    a(this->b, bus_conflicts);
  }

 protected:
  std::uint8_t latched(std::uint16_t addr, std::uint8_t value) const {
    return bus_conflicts ? this->b.bus_conflict(addr, value) : value;
  }
};

// Mapper 0: the bare core with its power-on layout (the first 32 KiB of PRG,
// the first 8 KiB of CHR, each modulo the memory length).
class Nrom final : public BankedRecordBoard<Nrom> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  Nrom() = default;
  Nrom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
};

// Mappers 2 and 517: a 16 KiB bank at $8000, the last 16 KiB fixed at $C000.
class UxRom final : public BusConflictBoard<UxRom> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  UxRom() = default;
  UxRom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 3: one 8 KiB CHR bank.
class CnRom final : public BusConflictBoard<CnRom> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  CnRom() = default;
  CnRom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 94: like UxROM, the bank taken from bits 2-4; conflicts always.
class Un1Rom final : public BusConflictBoard<Un1Rom> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  Un1Rom() = default;
  Un1Rom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 180: the first 16 KiB fixed at $8000, a 16 KiB bank at $C000.
class UnRom180 final : public BusConflictBoard<UnRom180> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  UnRom180() = default;
  UnRom180(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mappers 7 and 470: one 32 KiB PRG bank and one-screen mirroring; mapper
// 470 adds an outer 256 KiB bank at $5000-$5FFF that a console reset clears.
class AxRom final : public BankedHolder<AxRom> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  bool bus_conflicts = false;
  std::optional<std::uint64_t> outer;  // present on mapper 470 only
  std::uint64_t inner = 0;

  AxRom() = default;
  AxRom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, bus_conflicts, outer, inner);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;

 private:
  void map_prg();
};

// Mapper 13: 16 KiB of CHR-RAM, the upper 4 KiB window switchable.
class CpRom final : public BankedRecordBoard<CpRom> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  CpRom() = default;
  CpRom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 34 with at most 8 KiB of CHR (or submapper 2): one 32 KiB PRG bank.
class BnRom final : public BankedRecordBoard<BnRom> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  BnRom() = default;
  BnRom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 34 otherwise: registers at $7FFD-$7FFF that also reach PRG-RAM.
class Nina001 final : public BankedRecordBoard<Nina001> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  Nina001() = default;
  Nina001(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 66: 32 KiB PRG bank in bits 4-5, 8 KiB CHR bank in bits 0-1.
class GxRom final : public BankedRecordBoard<GxRom> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  GxRom() = default;
  GxRom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 87: an 8 KiB CHR bank written at $6000-$7FFF with its two bits
// swapped.
class Board87 final : public BankedRecordBoard<Board87> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  Board87() = default;
  Board87(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 185: CNROM whose CHR answers only after the right value is written.
class CnRomProtected final : public BankedHolder<CnRomProtected> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  std::optional<std::uint8_t> enabling;  // submapper - 4 for submappers 4-7
  bool chr_enabled = true;

  CnRomProtected() = default;
  CnRomProtected(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, enabling, chr_enabled);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
};

// Mapper 170: a one-bit protection latch written at $6502 / $7000 and read
// back as bit 7 at $7001 / $7777.
class Fujiya170 final : public BankedHolder<Fujiya170> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  std::uint8_t latch = 0;

  Fujiya170() = default;
  Fujiya170(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, latch);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // The core's windows but $6000-$7FFF, where the latch answers.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

}  // namespace tessaron
