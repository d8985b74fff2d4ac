#pragma once
// Nanjing boards (mappers 162, 163, 164, 558): 32 KiB (on 164 also
// 16 KiB) PRG banks from four registers at $5000-$53FF, unbanked CHR-RAM
// whose 4 KiB half can follow the raster (the nametable row the PPU last
// moved to), and per board a protection latch (163) or a serial EEPROM
// reached through $5200 and $5500 (164, 558). One board type serves all
// four; `NanjingVariant` says which it is.

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"
#include "cartridge/eeprom.hpp"
#include "cartridge/factory.hpp"

namespace tessaron::nanjing {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {162, 163, 164, 558};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

// Which board, with its extra hardware; saved as the index and the payload.
struct NanjingVariant {
  enum Kind : std::uint32_t { Nanjing163, Nanjing162, Nanjing164, Nanjing558 };
  Kind kind = Nanjing162;
  std::uint8_t latch = 0;           // Nanjing163: the protection bit (bit 0)
  std::optional<Microwire> eeprom;  // Nanjing164 always, Nanjing558 optionally

  template <class A>
  void fields(A& a) {
    a(state::variant(kind, 4));
    if constexpr (std::is_same_v<A, state::Reader>) {
      if (!a.ok()) return;
      if (kind == Nanjing164) eeprom.emplace();
    }
    if (kind == Nanjing163) a(latch);
    if (kind == Nanjing164) a(*eeprom);
    if (kind == Nanjing558) a(eeprom);
  }
};

// The board has no IRQ, and what it takes from the PPU's addresses only
// steers its own pattern reads: the PPU may run behind it. Its reads of its
// own (the latch, the EEPROM) lie at $5000-$5FFF.
class NanjingAsic final : public BankedHolder<NanjingAsic, Coupling{PpuCoupling::CpuSide, false}> {
 public:
  static constexpr bool kCoreReadsFrom6000 = true;
  NanjingVariant variant;
  std::array<std::uint8_t, 4> regs{};
  std::uint8_t a13 = 0;         // PPU A13 at the last PPU address
  std::uint8_t latched_a9 = 0;  // A9 of the first nametable address after a pattern address
  std::uint8_t latched_a0 = 0;  // A0 of that address

  NanjingAsic() = default;
  NanjingAsic(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  template <class A>
  void fields(A& a) {
    a(b, variant, regs, a13, latched_a9, latched_a0);
  }
  Status validate() const;

  void sync_banks();
  bool wants_ppu_addresses() const override { return true; }
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void ppu_address(std::uint16_t addr, Time) override {
    const std::uint8_t high = (addr >> 13) & 1;
    if (high && !a13) {
      latched_a0 = addr & 1;
      latched_a9 = (addr >> 9) & 1;
    }
    a13 = high;
  }
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time) override {
    if (addr >= 0x2000) return b.ppu_read(addr);
    const std::uint64_t q = chr_index(addr);
    if (q < b.chr.size()) return b.chr[q];
    return std::nullopt;
  }
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time) override {
    if (addr >= 0x2000) {
      b.ppu_write(addr, value);
      return;
    }
    const std::uint64_t q = chr_index(addr);
    if (q < b.chr.size()) b.chr[q] = value;
  }
  std::optional<ByteView> battery_data() override;
  void set_battery_ram(ByteView bytes) override;
  bool load_battery(ByteView bytes) override;

 private:
  // The CHR-RAM byte a pattern address reaches: with register 0 bit 7 the
  // latched A9 picks the 4 KiB half for both pattern tables.
  std::uint64_t chr_index(std::uint16_t p) const {
    if (variant.kind == NanjingVariant::Nanjing558 || !(regs[0] & 0x80)) return p;
    const std::uint64_t half = std::uint64_t{latched_a9 & 1u} * 0x1000;
    if (variant.kind == NanjingVariant::Nanjing164) return half | (p & 0xFF7) | ((latched_a0 & 1u) * 8);
    return half | (p & 0xFFF);
  }
};

}  // namespace tessaron::nanjing
