#pragma once
// Multicarts that take their banks from the values written: data latches
// and small register files, often an outer bank from one register and an
// inner bank from another, some seen through bus conflicts or through the
// values the CPU reads.

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/multicart_common.hpp"

namespace tessaron::multicart {

// ---- boards whose whole state is the core ----

// Mapper 15: four PRG modes chosen by A1-A0, the bank by the value.
struct Wiring15 : LatchDefaults {
  static void write(Banked& b, std::uint16_t a, std::uint8_t v);
  static void power_on(Banked& b);
  static void reset(Banked& b) { power_on(b); }
};
// Mapper 122: two 4 KiB CHR halves, the PRG fixed; both halves start on
// 4 KiB bank 0.
struct Wiring122 : LatchDefaults {
  static constexpr bool kRamWrites = false;
  static void write(Banked& b, std::uint16_t a, std::uint8_t v);
  static void power_on(Banked& b);
};
struct Wiring299 : LatchDefaults {
  static void write(Banked& b, std::uint16_t a, std::uint8_t v);
  static void power_on(Banked& b) { b.mirroring = Mirroring::Horizontal; }
};
// Mapper 319: registers at $6000-$7FFF and $E000-$FFFF, a jumper in bit 6
// of $5FF0.
struct Wiring319 : LatchDefaults {
  static constexpr bool kRamWrites = false;
  static bool decodes(std::uint16_t a) { return (a & 0x6000) == 0x6000; }
  static void write(Banked& b, std::uint16_t a, std::uint8_t v);
  static void power_on(Banked& b);
  static std::optional<std::uint16_t> read(const Banked& b, std::uint16_t a);
};

using Board15 = LatchBoard<Wiring15>;
using Board122 = LatchBoard<Wiring122>;
using Board299 = LatchBoard<Wiring299>;
using Board319 = LatchReadBoard<Wiring319>;

// ---- boards with registers of their own ----

// Mapper 234: an outer and an inner register at the top of the ROM, loaded
// by writes (through a bus conflict) and by reads alike; the outer one locks
// itself once written with any of bits 0-5 set.
class Maxi15 final : public BankedRecordBoard<Maxi15, kCoupling> {
 public:
  std::uint8_t outer = 0;
  std::uint8_t inner = 0;
  bool disabled = false;

  Maxi15() = default;
  Maxi15(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, outer, inner, disabled);
  }

  bool wants_read_values() const override { return true; }
  // A read of a register address switches the banks.
  bool cpu_reads_change_ppu() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void observe_read(std::uint16_t addr, std::uint8_t value, Time) override { latch(addr, value); }
  // The core's windows but $E000-$FFFF, where the register reads lie, and
  // none over a disabled ROM.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  void reset(Time t) override;

 private:
  void latch(std::uint16_t addr, std::uint8_t value);
  void sync();
};

// Mapper 314: four registers at $5000-$5FFF and a latch in ROM space.
class NoRepeat314 final : public BankedRecordBoard<NoRepeat314, kCoupling> {
 public:
  std::array<std::uint8_t, 4> regs{};
  std::uint16_t register_mask = 0;  // the address bits that choose a register
  std::uint8_t latch = 0;

  NoRepeat314() = default;
  NoRepeat314(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, regs, register_mask, latch);
  }
  // The register mask indexes the four registers.
  Status validate() const;

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;

 private:
  void sync();
};

// Mapper 289: mode and outer registers at $6000-$7FFF, an inner latch in
// ROM space.
class Champion289 final : public BankedRecordBoard<Champion289, kCoupling> {
 public:
  std::uint8_t mode = 0;
  std::uint8_t outer = 0;
  std::uint8_t latch = 0;

  Champion289() = default;
  Champion289(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, mode, outer, latch);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // $6000-$7FFF reads as open bus but for two bits; the ROM reads as the core.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override { b.rom_windows(windows); }

 private:
  void sync();
};

// Mapper 332: two registers at $6000-$7FFF and a CHR latch in ROM space.
class Ws332 final : public BankedRecordBoard<Ws332, kCoupling> {
 public:
  std::array<std::uint8_t, 2> regs{};
  std::uint8_t latch = 0;

  Ws332() = default;
  Ws332(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, regs, latch);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;

 private:
  void sync();
};

// Mapper 396: an outer 128 KiB register and an inner UNROM latch.
class Yy850437c final : public BankedRecordBoard<Yy850437c, kCoupling> {
 public:
  std::uint8_t submapper = 0;
  std::uint64_t outer = 0;
  std::uint64_t inner = 0;

  Yy850437c() = default;
  Yy850437c(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, submapper, outer, inner);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;

 private:
  void sync() { prg16(b, outer * 8 + inner, outer * 8 + 7); }
};

// Mapper 400: UNROM with separate outer banks for $8000 and $C000.
class RetroUsb400 final : public BankedRecordBoard<RetroUsb400, kCoupling> {
 public:
  std::uint8_t low_outer = 0;
  std::uint8_t high_outer = 0x1F;
  std::uint8_t inner = 0;

  RetroUsb400() = default;
  RetroUsb400(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, low_outer, high_outer, inner);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;

 private:
  void sync();
};

// Mapper 493: an outer register at $6000-$7FFF and an inner latch with bus
// conflicts.
class Maxivision493 final : public BankedRecordBoard<Maxivision493, kCoupling> {
 public:
  std::uint8_t outer = 0;
  std::uint8_t inner = 0;

  Maxivision493() = default;
  Maxivision493(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, outer, inner);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 57: two registers told apart by A11.
class Board57 final : public BankedRecordBoard<Board57, kCoupling> {
 public:
  std::array<std::uint8_t, 2> r{};

  Board57() = default;
  Board57(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, r[0], r[1]);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 226: two registers told apart by A0.
class Board226 final : public BankedRecordBoard<Board226, kCoupling> {
 public:
  std::array<std::uint8_t, 2> r{};

  Board226() = default;
  Board226(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, r[0], r[1]);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;

 private:
  void sync();
};

// Mapper 285: one data latch, its outer-bank bits placed by the submapper.
class Board285 final : public BankedRecordBoard<Board285, kCoupling> {
 public:
  bool wide = false;  // submapper 1

  Board285() = default;
  Board285(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, wide);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

}  // namespace tessaron::multicart
