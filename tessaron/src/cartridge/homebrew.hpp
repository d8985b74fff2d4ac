#pragma once
// Homebrew boards: the Action 53 multicart mapper (28), the one-latch UNROM
// variant with CHR-RAM banks (29), the 4 KiB PRG banking board (31), the
// self-flashing GTROM (111), the board without CHR memory (218), the board
// with a CPU-cycle IRQ and per-tile attributes (284) and the speech-ROM
// board with an A12 scanline counter (413).

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"
#include "cartridge/flash.hpp"
#include "cartridge/read_windows.hpp"

namespace tessaron {

namespace homebrew {

// How the homebrew boards see the PPU, stated once for the family: mapper
// 284's counter runs on the CPU clock and what its nametable fetches latch
// only steers later PPU fetches. Mapper 111, whose reads load its register,
// and mapper 413, whose counter PPU A12 clocks, say more themselves.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

}  // namespace homebrew

// Mapper 28: four registers behind a select port at $5000-$5FFF; 32 KiB or
// 16 KiB PRG modes with an outer bank and a game-size mask.
class Action53 final : public BankedHolder<Action53, homebrew::kCoupling> {
 public:
  std::uint8_t select = 0;
  // CHR bank, inner PRG bank, mode (mirroring, PRG mode, game size), outer PRG bank.
  std::array<std::uint8_t, 4> regs{0x00, 0x00, 0x02, 0xFF};

  Action53() = default;
  Action53(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, select, regs);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void sync_banks();
};

// Mapper 29: a 16 KiB PRG bank and an 8 KiB bank of 32 KiB CHR-RAM from one
// latch; its record is the core's.
class Board29 final : public BankedRecordBoard<Board29, homebrew::kCoupling> {
 public:
  Board29() = default;
  Board29(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 31: eight 4 KiB PRG windows, each set by a write to $5000-$5FFF.
class Board31 final : public BankedHolder<Board31, homebrew::kCoupling> {
 public:
  std::array<std::uint64_t, 8> prg_windows{};  // byte offsets in PRG

  Board31() = default;
  Board31(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, prg_windows);
  }
  Status validate() const;
  void keep_unsaved(const Board31&) { refill(0x8000, 0xFFFF); }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return answer(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // $8000-$FFFF, in 4 KiB windows, are copies.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;

 private:
  std::optional<std::uint16_t> answer(std::uint16_t addr) const;
  void refill(std::uint16_t first, std::uint16_t last);
  WindowCopies<4> copies_{0x8000, 0xA000, 0xC000, 0xE000};
};

// Mapper 111: PRG in a flash chip the game reprograms, 32 KiB of CHR-RAM
// holding the pattern tables and the nametables, and one register at
// $5000/$7000 that a write or a read (with the byte on the bus) loads.
class Gtrom final : public BankedHolder<Gtrom, homebrew::kCoupling> {
 public:
  Flash flash;
  std::uint8_t reg = 0;  // PRG bank bits 0-3, CHR half bit 4, nametable page bit 5
  std::uint64_t nametables = 0x4000;

  Gtrom() = default;
  Gtrom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, flash, reg, nametables);
  }
  Status validate() const;

  bool wants_read_values() const override { return true; }
  // A read of the register's address loads it, and with it the banks.
  bool cpu_reads_change_ppu() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void observe_read(std::uint16_t addr, std::uint8_t value, Time t) override;
  // $8000-$FFFF reads the flash through the register's bank, where no read
  // loads the register; not the window over the chip's IDs while it shows
  // them.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  std::optional<std::uint8_t> nametable(std::uint16_t) override { return std::nullopt; }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<ByteView> battery_data() override { return ByteView(b.prg); }
  void set_battery_ram(ByteView bytes) override;
  bool load_battery(ByteView bytes) override;

 private:
  void load_register(std::uint8_t value);
  // The flash offset a CPU address of $8000-$FFFF reaches through the
  // register's bank.
  std::uint64_t flash_offset(std::uint16_t addr) const;
};

// Mapper 218: no CHR memory; the 2 KiB nametable RAM answers every PPU
// access, one address line picking its 1 KiB half.
class MagicFloor final : public BankedHolder<MagicFloor, homebrew::kCoupling> {
 public:
  std::uint32_t a10_line = 10;  // 10 to 13
  Bytes ciram;

  MagicFloor() = default;
  MagicFloor(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, a10_line, ciram);
  }
  Status validate() const;

  std::optional<std::uint8_t> nametable(std::uint16_t) override { return std::nullopt; }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time) override { return ciram[ciram_index(addr)]; }
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time) override { ciram[ciram_index(addr)] = value; }

 private:
  std::size_t ciram_index(std::uint16_t addr) const { return ((addr >> a10_line) & 1) * 1024 + (addr & 0x3FF); }
};

// Mapper 284: a CPU-cycle IRQ down-counter and 2 KiB of two-bit attribute
// RAM that, when enabled, gives every tile a palette of its own.
class DripGame final : public BankedHolder<DripGame, homebrew::kCoupling> {
 public:
  std::uint8_t control = 0;  // bits 0-1 mirroring, bit 2 attributes from ext, bit 3 PRG-RAM writable
  std::uint64_t reload = 0;
  std::int64_t counter = 0;  // counts down; the step below 0 ends the count
  bool counting = false;
  Bytes ext;
  std::uint64_t last_tile = 0;  // CIRAM page * 1024 + offset of the last tile fetched
  bool irq_line = false;

  DripGame() = default;
  DripGame(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, control, reload, counter, counting, ext, last_tile, irq_line);
  }
  Status validate() const;

  // Its reads of its own lie below $6000.
  static constexpr bool kCoreReadsFrom6000 = true;
  bool wants_cpu_clock() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void cpu_clock(Time t) override;
  // The counter runs in spans, counted at once.
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override;
  std::uint64_t clocks_before_irq_change() const override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  bool irq() const override { return irq_line; }
};

// Mapper 413: a serially addressed speech-data ROM, PRG at $5000 and a PRG
// bank at $6000, and an A12 scanline IRQ counter.
class BatmapSrr final : public BankedHolder<BatmapSrr, homebrew::kCoupling> {
 public:
  Bytes speech;
  std::uint64_t pointer = 0;
  std::uint64_t bank6000 = 0;
  std::uint8_t counter = 0;
  std::uint8_t latch = 0;
  bool irq_enabled = false;
  std::uint8_t a12 = 0;  // the last A12 level seen, 0 or 1
  Time a12_ready = 0;    // a rise of A12 counts from this time on
  bool irq_line = false;

  BatmapSrr() = default;
  BatmapSrr(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, speech, pointer, bank6000, counter, latch, irq_enabled, a12, a12_ready, irq_line);
  }
  // The $6000 offset follows from bank6000 and is not saved.
  void keep_unsaved(const BatmapSrr&) { refresh(); }

  bool wants_ppu_addresses() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // The ROM bank at $6000 and the core's banks but $C000-$DFFF, where
  // reads step the speech ROM.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  void ppu_address(std::uint16_t addr, Time t) override;
  bool irq() const override { return irq_line; }

  // Only a rise of A12 clocks the counter, and the watcher acts only on a
  // change of the level. A clock raises the line only while IRQs are
  // enabled and only when it brings the counter to 0 (a clock at 0 reloads
  // the latch instead).
  PpuCoupling ppu_coupling() const override { return PpuCoupling::A12Rise; }
  const std::uint8_t* a12_line() const override { return &a12; }
  std::uint32_t a12_rises_before_irq() const override {
    if (!irq_enabled || irq_line) return 0;
    if (counter == 0) return latch == 0 ? 1u : latch + 1u;
    return counter;
  }

 private:
  void refresh() { offset6000_ = b.wrap_prg(bank6000 << 13); }
  std::uint64_t offset6000_ = 0;
};

namespace homebrew {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {28, 29, 31, 111, 218, 284, 413};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace homebrew

}  // namespace tessaron
