#pragma once
// Chinese boards whose state is a few bank registers beside the banking
// core, and six whose whole state is the core. None of them counts cycles,
// watches the PPU or raises an IRQ, and a console reset changes nothing.

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/chinese_common.hpp"

namespace tessaron::chinese {

// ---- boards whose record is the banking core alone ----

// Mapper 27: one bit, taken from the value at $8000 and from address bit 0
// elsewhere, picks the 4 KiB CHR bank of both pattern tables and the
// single-screen page.
class Board27 final : public BankedRecordBoard<Board27, kCoupling> {
 public:
  Board27() = default;
  Board27(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 107: one latch for a 32 KiB PRG bank and an 8 KiB CHR bank.
class Board107 final : public BankedRecordBoard<Board107, kCoupling> {
 public:
  Board107() = default;
  Board107(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 190: a 16 KiB bank at $8000 from two register ranges, bank 0 fixed
// at $C000, four 2 KiB CHR banks.
class Board190 final : public BankedRecordBoard<Board190, kCoupling> {
 public:
  Board190() = default;
  Board190(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 193: registers at $6000-$6004 for CHR banks of 4 and 2 KiB, the
// 8 KiB PRG bank at $8000 and the mirroring; the last three banks fixed.
class Board193 final : public BankedRecordBoard<Board193, kCoupling> {
 public:
  Board193() = default;
  Board193(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 240: a latch in $4100-$5FFF for a 32 KiB PRG and 8 KiB CHR bank.
class Board240 final : public BankedRecordBoard<Board240, kCoupling> {
 public:
  Board240() = default;
  Board240(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 244: banks chosen by the address written in two small ranges.
class Board244 final : public BankedRecordBoard<Board244, kCoupling> {
 public:
  Board244() = default;
  Board244(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// ---- boards with registers of their own ----

// Mapper 108: Disk System conversions with a switchable ROM bank at
// $6000-$7FFF and the last 32 KiB fixed at $8000; `submapper` tells which
// address range sets the $6000 bank and which the CHR bank. Every read is
// plain ROM.
class FdsConversion108 final : public ChineseBoard<FdsConversion108> {
 public:
  std::uint8_t submapper = 0;
  std::int64_t bank6000 = 0;

  FdsConversion108() = default;
  FdsConversion108(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, submapper, bank6000);
  }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;

 private:
  // Where in the PRG a read of $6000-$7FFF lands.
  std::uint64_t rom6000(std::uint16_t addr) const;
};

// Mapper 112: a register select at $8000 and its data at $A000, for two
// 8 KiB PRG banks, two 2 KiB and four 1 KiB CHR banks.
class Asder112 final : public ChineseBoard<Asder112> {
 public:
  std::uint8_t select = 0;

  Asder112() = default;
  Asder112(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, select);
  }
  Status validate() const;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 156: eight 9-bit 1 KiB CHR registers, a 16 KiB PRG bank and the
// mirroring, decoded on the whole address at $C000-$C014.
class Daou156 final : public ChineseBoard<Daou156> {
 public:
  std::array<std::uint16_t, 8> chr_regs{};

  Daou156() = default;
  Daou156(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, chr_regs);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mappers 178 and 551: four registers at $4800-$4FFF for the PRG layout,
// PRG-RAM page (mapper 178) or CHR bank (mapper 551); submapper 3 has solder
// pads that, once selected by a $6000-$7FFF write, read as 0 over the ROM.
// The registers are write-only, so every read is plain memory.
class Education178 final : public ChineseBoard<Education178> {
 public:
  bool jncota = false;
  bool solder_pads = false;
  bool pads_shown = false;
  std::array<std::uint8_t, 4> regs{};

  Education178() = default;
  Education178(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, jncota, solder_pads, pads_shown, regs);
  }
  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 246: registers at $6000-$6007 for four 8 KiB PRG and four 2 KiB
// CHR banks, 2 KiB of (battery-backed) RAM at $6800-$6FFF, and vectors read
// from a bank of their own. The short way reads $8000-$DFFF from the core
// and $E000-$FFFF from a copy of that bank with the vectors put in.
class Fengshenbang246 final : public ChineseBoard<Fengshenbang246> {
 public:
  Bytes ram;
  std::array<std::uint8_t, 4> prg_regs{};

  Fengshenbang246() = default;
  Fengshenbang246(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, ram, prg_regs);
  }
  Status validate() const;
  // The copy of the $E000 bank is derived from the record, not saved.
  void keep_unsaved(const Fengshenbang246&) { refresh_top(); }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  std::optional<ByteView> battery_data() override;
  void set_battery_ram(ByteView bytes) override;
  bool load_battery(ByteView bytes) override;

 private:
  // The byte a vector address reads: from PRG bank (register 3 | $10).
  std::optional<std::uint16_t> vector_byte(std::uint16_t addr) const {
    return b.prg_at(static_cast<std::uint64_t>((prg_regs[3] & 0x3F) | 0x10) * 8192 + (addr & 0x1FFF));
  }
  // Rebuilds top_ after a write to register 3, which moves both the
  // $E000 bank and the vector bank.
  void refresh_top();
  // $E000-$FFFF as cpu_read answers it, or nothing while the core's bank
  // there is not whole.
  Bytes top_;
};

// Mapper 328: a fixed layout and a protection port whose reads walk a
// 16-bit shift register. The port is mirrored into both windows of
// $C000-$FFFF, which therefore take every read's steps; the others are the
// core's.
class Rt01 final : public ChineseBoard<Rt01> {
 public:
  std::uint16_t lfsr = 0xACE1;

  Rt01() = default;
  Rt01(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, lfsr);
  }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// Mapper 515: a 16 KiB bank at $8000, counted from the internal ROM at the
// end of the image when bit 7 is set; the last 16 KiB fixed.
class Noraebang515 final : public ChineseBoard<Noraebang515> {
 public:
  std::int64_t internal_base = 0;

  Noraebang515() = default;
  Noraebang515(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, internal_base);
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

}  // namespace tessaron::chinese
