#pragma once
// Konami boards: the plain VRC2/VRC4 boards (mappers 21, 22, 23, 25), VRC1
// (75), VRC3 (73), and the bootleg boards built on the VRC2/VRC4 core
// (mappers 183, 222, 266, 272, 298, 308, 530, 544); the VRC6 (24, 26) and
// the VRC7 (85) come from cartridge/vrc6.hpp and vrc7.hpp; the VRC4 with a
// serial EEPROM (529).

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "cartridge/banked.hpp"
#include "cartridge/eeprom.hpp"
#include "cartridge/factory.hpp"
#include "cartridge/vrc24.hpp"

namespace tessaron {

namespace konami {

// How the Konami boards outside the VRC2/VRC4 core (which states its own in
// vrc24.hpp) see the PPU: VRC1 has no IRQ, VRC3 counts CPU cycles.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

}  // namespace konami

// Mappers 21, 22, 23 and 25: the core with its standard hooks; its record is
// the core's.
class Vrc24Board final : public Vrc24Holder<Vrc24Board> {
 public:
  Vrc24Board() = default;
  Vrc24Board(Cartridge cart, std::uint64_t cpu_cycle_ticks);
};

// Mapper 298: a VRC4 (wired as mapper 25 submapper 1) whose acknowledge
// only clears the line and leaves the counter running.
class Board298 final : public Vrc24Holder<Board298> {
 public:
  Board298() = default;
  Board298(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void acknowledge() { v.vrc_irq.irq = false; }
};

// Mapper 530: a VRC4 (wired as mapper 23 submapper 1) behind an address
// remap, with PRG bank bits 1 and 3 and CHR bank bits 5 and 6 exchanged.
class Board530 final : public Vrc24Holder<Board530> {
 public:
  Board530() = default;
  Board530(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  void sync_prg();
  void set_chr(unsigned window, std::uint64_t bank);
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 529: a VRC4 (A2/A3) without PRG-RAM, with a 16 KiB PRG bank at
// $8000 and, on a cartridge that declares PRG-NVRAM, a three-wire serial
// EEPROM of 128 16-bit words whose pins sit at $8800-$8FFF (and every
// address with A15 and A11 set) and whose data-out line reads at $5000.
class Vrc24Eeprom final : public Vrc24Holder<Vrc24Eeprom> {
 public:
  std::optional<Microwire> eeprom;

  Vrc24Eeprom() = default;
  Vrc24Eeprom(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(v, eeprom);
  }
  // The core, and the chip the board builds: 128 words of 16 bits, 8
  // address bits, 256 bytes.
  Status validate() const;
  // Its one read of its own, the data-out line, lies below $6000.
  static constexpr bool kCoreReadsFrom6000 = true;

  // $8000-$BFFF bank R1, $C000-$FFFF the last 16 KiB.
  void sync_prg();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<ByteView> battery_data() override;
  void set_battery_ram(ByteView bytes) override;
  bool load_battery(ByteView bytes) override;
};

// Mapper 75: three switchable 8 KiB PRG banks and two 4 KiB CHR banks.
class Vrc1 final : public BankedHolder<Vrc1, konami::kCoupling> {
 public:
  std::array<std::uint8_t, 2> chr_registers{};

  Vrc1() = default;
  Vrc1(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, chr_registers);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;

 private:
  void sync_chr();
};

// Mapper 73: one 16 KiB PRG bank and a 16-bit (or 8-bit) CPU-cycle IRQ
// counter.
class Vrc3 final : public BankedHolder<Vrc3, konami::kCoupling> {
 public:
  std::uint32_t reload = 0;
  std::uint32_t counter = 0;
  std::uint8_t control = 0;  // bit 0 enable after acknowledge, bit 1 enable, bit 2 8-bit mode
  bool irq_line = false;

  Vrc3() = default;
  Vrc3(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, reload, counter, control, irq_line);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  bool wants_cpu_clock() const override { return true; }
  void cpu_clock(Time) override;
  bool irq() const override { return irq_line; }
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix* mix) override;
  std::uint64_t clocks_before_irq_change() const override;
};

// Mapper 183: a VRC4 (A2/A3) with an 8 KiB PRG ROM bank at $6000-$7FFF
// chosen by the low four address bits of a write there.
class ShuiGuan183 final : public Vrc24Holder<ShuiGuan183> {
 public:
  std::uint64_t bank6000 = 0;

  ShuiGuan183() = default;
  ShuiGuan183(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(v, bank6000);
  }
  // The $6000 offset is derived from bank6000, not saved.
  void keep_unsaved(const ShuiGuan183&) { refresh(); }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;

 private:
  void refresh() { offset6000_ = v.b.wrap_prg(bank6000 * 8192); }
  std::uint64_t offset6000_ = 0;
};

// Mapper 222: a VRC2 (A0/A1) with a two-nibble IRQ counter stepped every
// 128 CPU cycles; submapper 2 writes both CHR nibbles in one byte.
class Ninja222 final : public Vrc24Holder<Ninja222> {
 public:
  bool whole_chr = false;
  bool loading = true;
  std::uint8_t count = 0;
  std::uint16_t divider = 0;

  Ninja222() = default;
  Ninja222(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(v, whole_chr, loading, count, divider);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // The counter hooks of the holder.
  void clock_counter();
  void run_counter(std::uint32_t n);
  std::uint64_t counter_quiet() const;

 private:
  // The counter's step: the low nibble counts, the high one when the low
  // comes to 15, and both at 15 raise the line.
  void step();
};

// Mapper 266: a VRC4 (A2/A3) with one 32 KiB PRG bank and address lines 13
// and 14 exchanged above $A000.
class CityFighter266 final : public Vrc24Holder<CityFighter266> {
 public:
  std::uint64_t prg32 = 0;

  CityFighter266() = default;
  CityFighter266(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(v, prg32);
  }

  void sync_prg() { v.b.set_prg_bank(0, 32, prg32); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 272: a VRC2 (A0/A1) with its own mirroring register and an IRQ
// counting falls of PPU address line A13. Every nametable fetch makes one,
// which the machine cannot foresee, so the PPU catches up on every CPU
// cycle while the counter runs with the IRQ low; otherwise nothing the PPU
// does can change the IRQ and it stays behind.
class KidDracula272 final : public Vrc24Holder<KidDracula272, Coupling{PpuCoupling::A12Rise, false}> {
 public:
  Mirroring arrangement = Mirroring::Vertical;
  std::uint8_t extended = 0;
  std::uint16_t a13 = 0;
  std::uint32_t count = 0;
  bool running = false;

  KidDracula272() = default;
  KidDracula272(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(v, state::variant(arrangement, 4), extended, a13, count, running);
  }

  bool wants_ppu_addresses() const override { return true; }
  std::uint32_t a12_rises_before_irq() const override { return running && !v.vrc_irq.irq ? kAnyPpuFetch : 0; }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void ppu_address(std::uint16_t addr, Time t) override;
};

// Mapper 308: a VRC2 (A0/A1) with a 12-bit plus 4-bit CPU-cycle IRQ counter.
class Th2131 final : public Vrc24Holder<Th2131> {
 public:
  std::uint16_t low = 0;
  std::uint8_t high = 0;
  bool counting = false;

  Th2131() = default;
  Th2131(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(v, low, high, counting);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // The counter hooks of the holder.
  void clock_counter();
  void run_counter(std::uint32_t n);
  std::uint64_t counter_quiet() const;
};

// Mapper 544: a VRC4 (register index from A10 and A11) with a third PRG
// register at $C000, nametables chosen page by page, and 2 KiB of CHR-RAM
// that a range of CHR bank numbers selects (the range itself set by
// writes into ROM windows).
class Fs306 final : public Vrc24Holder<Fs306> {
 public:
  std::uint64_t prg_c000 = 0;
  Bytes rom;  // the CHR ROM
  Bytes chr_ram;
  std::array<bool, 8> chr_ram_window{};
  std::array<std::uint64_t, 8> chr_banks{};
  std::optional<std::pair<std::uint16_t, std::uint16_t>> ram_range;  // first bank number, count
  std::array<std::uint8_t, 4> ciram{};

  Fs306() = default;
  Fs306(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(v, prg_c000, rom, chr_ram, chr_ram_window, chr_banks, ram_range, ciram);
  }
  // The CHR-RAM is 2 KiB and every CIRAM page 0 or 1.
  Status validate() const;
  // A loaded board keeps each window's choice of CHR-RAM or ROM as saved;
  // only the offsets, derived from it and the banks, are not saved.
  void keep_unsaved(const Fs306&) { sync_offsets(); }

  void sync_prg();
  void set_chr(unsigned window, std::uint64_t bank) {
    chr_banks[window & 7] = bank;
    sync_chr();
  }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override { return ciram[(addr >> 10) & 3]; }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;

 private:
  // Which windows show CHR-RAM follows the banks and the range; then the
  // offsets follow from that.
  void sync_chr();
  void sync_offsets();
  // Byte offset of each window in chr_ram or rom; past the end when the
  // window has nothing to show (an empty ROM).
  std::array<std::uint64_t, 8> window_offsets_{};
};

namespace konami {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {21, 22, 23, 24, 25, 26, 73, 75, 85, 183, 222, 266, 272, 298, 308, 529, 530, 544};

// Builds the board of one of kMappers; hands any other record back, and
// also a VRC2/VRC4 record whose submapper has no wiring.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

// Why a record this factory claims cannot be built: a plain VRC2/VRC4
// (mapper 21, 22, 23 or 25) whose submapper VRC_WIRING does not list.
Status refusal(const CartridgeInfo& info);

}  // namespace konami

}  // namespace tessaron
