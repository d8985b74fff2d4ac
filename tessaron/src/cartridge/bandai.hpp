#pragma once
// Bandai boards: the FCG / LZ93D50 family with its serial EEPROMs and
// CPU-cycle IRQ counter (mappers 16, 153, 157, 159), the latch boards of
// mappers 70 and 152, the drawing-tablet board whose lower CHR bank follows
// the nametable fetches (96) and the karaoke board with an expansion ROM
// slot (188). The barcode reader and microphone these cartridges carry are
// not emulated.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "cartridge/banked.hpp"
#include "cartridge/eeprom.hpp"
#include "cartridge/factory.hpp"

namespace tessaron {

namespace bandai {

// How the Bandai boards see the PPU, stated once for the family: the FCG
// counter runs on the CPU clock, what mapper 96 takes from the nametable
// fetches only steers later pattern fetches, and their reads of their own
// (the EEPROM data line, the microphone port) change nothing.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

}  // namespace bandai

enum class BandaiKind : std::uint8_t {
  Mapper16,
  Mapper153,  // 512 KiB of PRG in two halves, PRG-RAM instead of an EEPROM
  Mapper159,
  Mapper157,  // the barcode board: a second EEPROM clocked through registers 0-3
};

// Mappers 16, 153, 157 and 159.
class BandaiFcg final : public BankedHolder<BandaiFcg, bandai::kCoupling> {
 public:
  BandaiKind kind = BandaiKind::Mapper16;
  std::uint64_t outer_bank = 0;  // Mapper153: the 256 KiB half
  std::uint64_t prg_bank = 0;    // Mapper153: the 16 KiB bank inside it
  bool lz93d50 = true;           // IRQ latch registers and the EEPROM port
  bool ports_low = false;        // registers at $6000-$7FFF
  bool ports_high = true;        // registers at $8000-$FFFF
  std::vector<Eeprom> eeproms;
  std::uint8_t scl = 1;  // lines last written to register 13 (the low bit is the level)
  std::uint8_t sda = 1;
  bool releasing = false;
  std::uint16_t counter = 0;
  std::uint16_t latch = 0;
  bool counting = false;
  bool irq_line = false;

  BandaiFcg() = default;
  BandaiFcg(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, state::variant(kind, 4));
    if (kind == BandaiKind::Mapper153) a(outer_bank, prg_bank);
    a(lz93d50, ports_low, ports_high, eeproms, scl, sda, releasing, counter, latch, counting, irq_line);
  }
  // Each EEPROM and the Mapper153 banks in range.
  Status validate() const;

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  bool wants_cpu_clock() const override { return true; }
  void cpu_clock(Time) override {
    if (!counting) return;
    if (counter == 0) irq_line = true;
    --counter;
  }
  bool irq() const override { return irq_line; }
  // The counter runs in spans: the clock that finds it at 0 raises the
  // line, and it counts on through the wrap.
  bool clocks_in_spans() const override { return true; }
  void run_cycles(std::uint32_t n, SpanMix*) override {
    if (!counting) return;
    if (n > counter) irq_line = true;
    counter = static_cast<std::uint16_t>(counter - n);
  }
  std::uint64_t clocks_before_irq_change() const override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  std::optional<ByteView> battery_data() override;
  void set_battery_ram(ByteView bytes) override;
  bool load_battery(ByteView bytes) override;

 private:
  void sync_153();
  // The data line as the EEPROMs see it: the board's level (1 while it
  // releases the line) pulled low by any chip.
  std::uint8_t data_line() const;
  std::uint64_t battery_size() const;
  Bytes battery_image_;  // the EEPROM memories one after another
};

// Mappers 70 and 152: one latch (with bus conflicts) for the 16 KiB PRG
// bank and the 8 KiB CHR bank; on mapper 152 also one-screen mirroring.
class Bandai70 final : public BankedHolder<Bandai70, bandai::kCoupling> {
 public:
  bool one_screen = false;  // mapper 152

  Bandai70() = default;
  Bandai70(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, one_screen);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Mapper 96: 32 KiB of CHR-RAM in two halves; the 4 KiB page at
// $0000-$0FFF follows which nametable the PPU last began fetching from.
class OekaKids final : public BankedHolder<OekaKids, bandai::kCoupling> {
 public:
  std::uint64_t outer = 0;  // the 16 KiB half
  std::uint64_t inner = 0;  // the 4 KiB page at $0000
  bool in_nametables = false;

  OekaKids() = default;
  OekaKids(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, outer, inner, in_nametables);
  }
  // The half 0 or 1 and the page 0-3.
  Status validate() const;

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  bool wants_ppu_addresses() const override { return true; }
  void ppu_address(std::uint16_t addr, Time t) override;

 private:
  void sync_chr();
};

// Mapper 188: up to 128 KiB of internal ROM and an expansion ROM slot
// behind it; $6000-$7FFF reads the microphone port.
class Karaoke final : public BankedHolder<Karaoke, bandai::kCoupling> {
 public:
  std::uint64_t internal_banks = 1;
  bool has_expansion = false;
  bool from_expansion = false;

  Karaoke() = default;
  Karaoke(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, internal_banks, has_expansion, from_expansion);
  }
  // At least one internal bank.
  Status validate() const;

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

namespace bandai {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {16, 70, 96, 152, 153, 157, 159, 188};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace bandai

}  // namespace tessaron
