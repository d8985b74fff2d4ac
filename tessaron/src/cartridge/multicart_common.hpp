#pragma once
// What the multicart boards share: the bank placements their registers
// describe (32 KiB banks, 16 KiB banks, the UNROM layout, 8 KiB CHR banks),
// the short way's windows of the boards with reads of their own, and the
// board type of the many multicarts whose whole state is the banking core,
// their registers decoded straight into window offsets.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "cartridge/banked.hpp"
#include "cartridge/cartridge.hpp"
#include "cartridge/down_counter.hpp"
#include "common/types.hpp"

namespace tessaron::multicart {

// Bit n of an address or value.
constexpr bool bit(std::uint32_t x, unsigned n) { return (x >> n) & 1; }

// 32 KiB bank n in all four PRG windows.
inline void prg32(Banked& b, std::uint64_t n) { b.set_prg_bank(0, 32, n); }
// 16 KiB bank `low` at $8000 and `high` at $C000 (the UNROM layout when
// `high` is the fixed bank).
inline void prg16(Banked& b, std::uint64_t low, std::uint64_t high) {
  b.set_prg_bank(0, 16, low);
  b.set_prg_bank(2, 16, high);
}
// 16 KiB bank n at both $8000 and $C000.
inline void prg16_mirrored(Banked& b, std::uint64_t n) { prg16(b, n, n); }
// 8 KiB CHR bank n in all eight pattern windows.
inline void chr8(Banked& b, std::uint64_t n) { b.set_chr_bank(0, 8, n); }
// Vertical mirroring when the selecting bit is clear, horizontal when set.
inline void mirror_vh(Banked& b, bool horizontal) {
  b.mirroring = horizontal_if(horizontal);
}
// The last 16 KiB bank: the PRG size rounded down to 16 KiB, less 16 KiB.
inline std::uint64_t last16(const Banked& b) { return b.last_prg_bank(16); }
// Whether the image brought CHR ROM (CHR-RAM stands in otherwise).
inline bool has_chr_rom(const Banked& b) { return !b.cartridge.chr.empty(); }
// A read answer of `data` in the bits outside `floating`, the bits in
// `floating` taken from the open-bus byte.
inline std::uint16_t partial(std::uint8_t data, std::uint8_t floating) {
  return static_cast<std::uint16_t>((data & ~floating & 0xFF) | (floating << 8));
}

// The short way's windows of a board that answers $6000-$FFFF as its core
// does, except that its reads of $8000-$FFFF reach the ROM with only the
// address bits of `lines` (solder pads that hold the low lines at 0): the
// core's windows, the ROM ones indexed by fewer bits.
inline void windows_through_lines(const Banked& b, std::uint16_t lines, std::span<CpuReadWindow, 5> windows) {
  b.cpu_read_windows(windows);
  for (std::size_t k = 1; k < 5; ++k) windows[k].mask &= lines;
}
// The core's window at $6000 alone, for a board whose $8000-$FFFF reads
// answer no memory (a jumper, a bank past the ROM).
inline void window_6000_only(const Banked& b, std::span<CpuReadWindow, 5> windows) {
  b.cpu_read_windows(windows);
  std::fill(windows.begin() + 1, windows.end(), CpuReadWindow{});
}

// How the multicarts without a mapper chip see the PPU, stated once for
// the family: nothing on them looks at the PPU, and their reads of their
// own (solder pads, jumpers, missing chips) change nothing. Mapper 234,
// whose reads load its registers, and mapper 471, whose IRQ follows PPU
// A12, say otherwise themselves.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

// The decoding of most registers: every write to $8000-$FFFF.
inline bool rom_space(std::uint16_t addr) { return addr >= 0x8000; }

// A board whose state is its `Banked` core alone. `Wiring` supplies, as
// static members (those of `LatchDefaults` unless it hides them):
//
//     static bool decodes(std::uint16_t addr);  // the writes the board takes
//     static void write(Banked&, std::uint16_t addr, std::uint8_t value);
//     static void power_on(Banked&);            // after the identity layout
//     static constexpr bool kRamWrites;         // other writes reach PRG-RAM
//     static void reset(Banked&);               // optional: console reset
//     static std::optional<std::uint16_t> read(const Banked&, std::uint16_t);
//                                               // LatchReadBoard only
//     static constexpr bool kReads6000;         // LatchReadBoard: read
//                                               // answers $6000-$7FFF
template <class Self, class Wiring>
class LatchBase : public BankedRecordBoard<Self, kCoupling> {
 public:
  LatchBase() = default;
  LatchBase(Cartridge cart, std::uint64_t cpu_cycle_ticks)
      : BankedRecordBoard<Self, kCoupling>(Banked(std::move(cart), cpu_cycle_ticks)) {
    this->b.map_identity();
    Wiring::power_on(this->b);
  }

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time) override {
    if (Wiring::decodes(addr)) {
      Wiring::write(this->b, addr, value);
    } else if constexpr (Wiring::kRamWrites) {
      this->b.cpu_write(addr, value);
    }
  }
  void reset(Time) override {
    if constexpr (requires(Banked& b) { Wiring::reset(b); }) Wiring::reset(this->b);
  }
};

// The latch board that reads like its core.
template <class Wiring>
class LatchBoard final : public LatchBase<LatchBoard<Wiring>, Wiring> {
 public:
  using LatchBase<LatchBoard<Wiring>, Wiring>::LatchBase;
};

// The latch board with reads of its own. They all lie below $8000, where
// the ROM reads as the core has it, and change nothing: the short way
// reads the core's windows, the one at $6000 only where the wiring leaves
// those reads to the core.
template <class Wiring>
class LatchReadBoard final : public LatchBase<LatchReadBoard<Wiring>, Wiring> {
 public:
  using LatchBase<LatchReadBoard<Wiring>, Wiring>::LatchBase;
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return Wiring::read(this->b, addr); }
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override {
    if constexpr (Wiring::kReads6000)
      this->b.rom_windows(windows);
    else
      this->b.cpu_read_windows(windows);
  }
};

// What most latch boards share: registers in $8000-$FFFF, PRG-RAM below,
// vertical mirroring at power-on.
struct LatchDefaults {
  static constexpr bool kRamWrites = true;
  static constexpr bool kReads6000 = false;
  static bool decodes(std::uint16_t a) { return rom_space(a); }
  static void power_on(Banked& b) { b.mirroring = Mirroring::Vertical; }
};

}  // namespace tessaron::multicart
