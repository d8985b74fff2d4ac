#pragma once
// Multicarts whose banks are taken from the bits of the address written:
// a write anywhere in $8000-$FFFF (or a narrower range) latches A, and the
// PRG and CHR banks and the mirroring are read off its bits.

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/multicart_common.hpp"

namespace tessaron::multicart {

// ---- boards whose whole state is the core ----

struct Wiring58 : LatchDefaults {  // mappers 58, 213
  static void write(Banked& b, std::uint16_t a, std::uint8_t v);
};
struct Wiring62 : LatchDefaults {
  static void write(Banked& b, std::uint16_t a, std::uint8_t v);
};
struct Wiring81 : LatchDefaults {
  static constexpr bool kRamWrites = false;
  static void write(Banked& b, std::uint16_t a, std::uint8_t v);
  static void power_on(Banked& b);
};
// Reads of $6000-$7FFF show bit 7 as the inverse of the read address's A4;
// the PRG-RAM stays off.
struct Wiring212 : LatchDefaults {
  static constexpr bool kRamWrites = false;
  static constexpr bool kReads6000 = true;
  static void write(Banked& b, std::uint16_t a, std::uint8_t v);
  static void power_on(Banked& b);
  static std::optional<std::uint16_t> read(const Banked& b, std::uint16_t a);
};
struct Wiring229 : LatchDefaults {
  static void write(Banked& b, std::uint16_t a, std::uint8_t v);
};
// Four 8 KiB PRG windows and four 2 KiB CHR windows, each its own register.
struct Wiring286 : LatchDefaults {
  static bool decodes(std::uint16_t a) { return a >= 0x8000 && a < 0xC000; }
  static void write(Banked& b, std::uint16_t a, std::uint8_t v);
  static void power_on(Banked& b);
};
struct Wiring290 : LatchDefaults {
  static void write(Banked& b, std::uint16_t a, std::uint8_t v);
};
struct Wiring409 : LatchDefaults {
  static constexpr bool kRamWrites = false;
  static bool decodes(std::uint16_t a) { return (a & 0xF000) == 0xC000; }
  static void write(Banked& b, std::uint16_t a, std::uint8_t v);
  static void power_on(Banked& b);
};
struct Wiring541 : LatchDefaults {
  static constexpr bool kRamWrites = false;
  static bool decodes(std::uint16_t a) { return a >= 0xC000; }
  static void write(Banked& b, std::uint16_t a, std::uint8_t v);
  static void power_on(Banked& b);
};

using Board58 = LatchBoard<Wiring58>;
using Board62 = LatchBoard<Wiring62>;
using Board81 = LatchBoard<Wiring81>;
using Board212 = LatchReadBoard<Wiring212>;
using Board229 = LatchBoard<Wiring229>;
using Board286 = LatchBoard<Wiring286>;
using Board290 = LatchBoard<Wiring290>;
using Board409 = LatchBoard<Wiring409>;
using Board541 = LatchBoard<Wiring541>;

// ---- boards with fields of their own ----

// Mappers 227, 242 and 301: an outer 128 KiB bank, NROM or UNROM mode, a
// second 128 KiB chip on 640 KiB boards, CHR-RAM protection in NROM mode and
// solder pads read through the low address bits.
class AddressLatch242 final : public BankedRecordBoard<AddressLatch242, kCoupling> {
 public:
  bool wide = false;  // mapper 227
  std::uint8_t submapper = 0;
  bool rpg = false;  // every write selects NROM mode
  bool two_chips = false;
  bool chr_ram = false;
  bool protects = false;  // CHR-RAM is write-protected in NROM mode
  std::uint16_t latch = 0;
  bool pads_shown = false;

  AddressLatch242() = default;
  AddressLatch242(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, wide, submapper, rpg, two_chips, chr_ram, protects, latch, pads_shown);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    windows_through_lines(b, rom_lines(), windows);
  }

 private:
  // The address lines a read of $8000-$FFFF reaches the ROM with: the low
  // ones held at 0 while the pads are shown.
  std::uint16_t rom_lines() const { return !pads_shown ? 0xFFFF : wide ? 0xFFF0 : 0xFFE0; }
};

// Mapper 59: a latch that a write with A9 set locks until a console reset,
// and a jumper read in place of the ROM.
class AddressLatch59 final : public BankedRecordBoard<AddressLatch59, kCoupling> {
 public:
  bool locked = false;
  bool jumper_read = false;

  AddressLatch59() = default;
  AddressLatch59(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, locked, jumper_read);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time) override { locked = false; }
  // While the jumper is read, $8000-$FFFF holds no memory.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    if (jumper_read)
      window_6000_only(b, windows);
    else
      b.cpu_read_windows(windows);
  }
};

// Mapper 61.
class Latch61 final : public BankedRecordBoard<Latch61, kCoupling> {
 public:
  bool wide_chr = false;  // submapper 1
  bool rom_chr = false;

  Latch61() = default;
  Latch61(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, wide_chr, rom_chr);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 63: two 16 KiB banks from one latch; a bank past the ROM reads as
// open bus.
class Powerful63 final : public BankedRecordBoard<Powerful63, kCoupling> {
 public:
  bool narrow = false;  // submapper 1
  std::array<std::uint64_t, 2> banks{};

  Powerful63() = default;
  Powerful63(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, narrow, banks);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // The windows of a half without a chip read as open bus.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;

 private:
  // Whether the 16 KiB bank of the half at $8000 (0) or $C000 (1) has a chip.
  bool has_chip(unsigned half) const;
};

// Mapper 221: a mode latch at $8000-$BFFF and an inner latch at
// $C000-$FFFF.
class N625092 final : public BankedRecordBoard<N625092, kCoupling> {
 public:
  std::uint16_t mode = 0;
  std::uint16_t inner = 0;

  N625092() = default;
  N625092(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, mode, inner);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;

 private:
  void sync();
};

// Mapper 380: a latch with solder pads read in place of the ROM.
class Latch380 final : public BankedRecordBoard<Latch380, kCoupling> {
 public:
  std::uint8_t submapper = 0;
  bool pads_replace = false;

  Latch380() = default;
  Latch380(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, submapper, pads_replace);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    windows_through_lines(b, rom_lines(), windows);
  }

 private:
  // The address lines a read of $8000-$FFFF reaches the ROM with: A0-A3
  // held at 0 while the pads replace them.
  std::uint16_t rom_lines() const { return pads_replace ? 0xFFF0 : 0xFFFF; }
};

// Mapper 389: three latches by address range.
class Caltron389 final : public BankedRecordBoard<Caltron389, kCoupling> {
 public:
  std::uint16_t outer = 0;
  std::uint16_t mode = 0;
  std::uint16_t inner = 0;

  Caltron389() = default;
  Caltron389(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, outer, mode, inner);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 519: a latch that locks itself, except for the two low CHR bits.
class Latch519 final : public BankedRecordBoard<Latch519, kCoupling> {
 public:
  std::uint16_t address = 0;
  std::uint8_t value = 0;
  bool locked = false;

  Latch519() = default;
  Latch519(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, address, value, locked);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    windows_through_lines(b, rom_lines(), windows);
  }

 private:
  // The address lines a read of $8000-$FFFF reaches the ROM with: A0-A3
  // held at 0 while latched A6 shows the pads.
  std::uint16_t rom_lines() const { return bit(address, 6) ? 0xFFF0 : 0xFFFF; }
};

// Mappers 225 and 255: the address latch and four nibbles of RAM at
// $5800-$5FFF.
class Board225 final : public BankedRecordBoard<Board225, kCoupling> {
 public:
  std::array<std::uint8_t, 4> ram{};
  // The nibbles lie below $6000; the rest reads as the core.
  static constexpr bool kCoreReadsFrom6000 = true;

  Board225() = default;
  Board225(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, ram);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 235: a bank past the ROM leaves the whole of $8000-$FFFF undriven.
class Board235 final : public BankedRecordBoard<Board235, kCoupling> {
 public:
  bool disabled = false;

  Board235() = default;
  Board235(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, disabled);
  }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void reset(Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    if (disabled)
      window_6000_only(b, windows);
    else
      b.cpu_read_windows(windows);
  }
};

}  // namespace tessaron::multicart
