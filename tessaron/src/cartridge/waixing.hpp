#pragma once
// Waixing boards: MMC3 clones that mix CHR ROM with a CHR-RAM of their own
// (74, 191, 192, 194, 195), the FK23C with its outer-bank register file
// (176, 523), an MMC3 in an 80-bank PRG space (198), a CHR-RAM MMC3 with
// RAM from $5000 (199), an MMC3 with permuted address lines (249), and a
// VRC4 clone with 2 KiB of CHR-RAM (252, 253).
//
// The boards with a CHR-RAM beside their CHR ROM keep the RAM in `chr_ram`
// and mark, per 1 KiB pattern window, whether the window shows it
// (`chr_ram_window`); the window's offset in the core's `chr_offsets` then
// points into `chr_ram` instead of the core's `chr`.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "cartridge/factory.hpp"
#include "cartridge/mmc3.hpp"
#include "cartridge/vrc24.hpp"

namespace tessaron::waixing {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {74, 176, 191, 192, 194, 195, 198, 199, 249, 252, 253, 523};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

// ---- pattern windows over CHR ROM or a separate CHR-RAM ----

using RamWindows = std::array<bool, 8>;

inline std::optional<std::uint8_t> split_chr_read(const Banked& b, const Bytes& ram, const RamWindows& on,
                                                  std::uint16_t addr) {
  const unsigned w = (addr >> 10) & 7;
  const Bytes& mem = on[w] ? ram : b.chr;
  const std::uint64_t i = b.chr_offsets[w] + (addr & 0x3FF);
  if (i < mem.size()) return mem[i];
  return std::nullopt;
}
// Pattern writes reach only windows that show the RAM.
inline void split_chr_write(Banked& b, Bytes& ram, const RamWindows& on, std::uint16_t addr, std::uint8_t value) {
  const unsigned w = (addr >> 10) & 7;
  if (!on[w]) return;
  const std::uint64_t i = b.chr_offsets[w] + (addr & 0x3FF);
  if (i < ram.size()) ram[i] = value;
}
// The core's checks with each pattern window measured against the memory
// it shows.
Status validate_split(const Banked& b, const Bytes& ram, const RamWindows& on);

// ---- mappers 176 and 523 ----

// An MMC3 with a register file at $5000-$5FFF (address bit 4 set): PRG
// modes (three MMC3 block sizes, 16 KiB, 32 KiB and a latch mode), outer
// PRG and CHR banks, a discrete CHR mode, a CHR-RAM select, and on some
// submappers twelve bank registers and a RAM configuration register. Its
// banks are kept in `registers`; the core's own eight stay 0.
class Fk23c final : public Mmc3Holder<Fk23c> {
 public:
  bool jncota = false;  // mapper 523: 2 KiB-spaced CHR, mirroring fixed horizontal
  std::uint8_t submapper = 0;
  bool wide_mmc3 = false;  // submappers 1 and 3: 8-bit MMC3 PRG registers
  std::uint8_t mode = 0;
  std::uint8_t prg_base = 0;
  std::uint8_t chr_base = 0;
  bool extended = false;  // R8-R11 in use
  std::uint8_t prg_high = 0;
  std::uint8_t chr_high = 0;
  std::uint8_t discrete_latch = 0;  // the last value written to $8000-$FFFF
  std::uint8_t ram_config = 0;      // submapper 2
  bool has_rom = false;
  Bytes chr_ram;
  RamWindows chr_ram_window{};
  std::array<std::uint8_t, 12> registers{};

  Fk23c() = default;
  Fk23c(Cartridge cart, std::uint64_t cpu_cycle_ticks, bool jncota);

  template <class A>
  void fields(A& a) {
    a(m, jncota, submapper, wide_mmc3, mode, prg_base, chr_base, extended, prg_high, chr_high, discrete_latch,
      ram_config, has_rom, chr_ram, chr_ram_window, registers);
  }
  Status validate() const { return validate_split(m.b, chr_ram, chr_ram_window); }

  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time) override {
    if (addr < 0x2000) return split_chr_read(m.b, chr_ram, chr_ram_window, addr);
    return m.b.ppu_read(addr);
  }
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time) override {
    if (addr < 0x2000)
      split_chr_write(m.b, chr_ram, chr_ram_window, addr, value);
    else
      m.b.ppu_write(addr, value);
  }

 private:
  bool ram_mode() const { return submapper == 2 && (ram_config & 0x20); }
  void write_outer(std::uint16_t addr, std::uint8_t value);
};

// ---- mappers 74, 191, 192, 194, 195 ----

// An MMC3 whose chosen CHR bank numbers show CHR-RAM instead of CHR ROM.
// Mapper 195 moves that range when the game writes to a pattern window
// holding a bank with bit 7 set; mapper 191's Dushen boards add an outer
// PRG register at $90AA.
class MixedChr final : public Mmc3Holder<MixedChr> {
 public:
  std::uint16_t kind = 0;  // the mapper number
  std::optional<std::pair<std::uint64_t, std::uint64_t>> window;  // first bank, count
  std::uint8_t outer = 0;
  bool dushen_outer = false;
  Bytes chr_ram;
  RamWindows chr_ram_window{};
  std::array<std::uint64_t, 8> window_banks{};
  std::optional<Bytes> low_ram;  // 4 KiB at $5000-$5FFF

  MixedChr() = default;
  MixedChr(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  template <class A>
  void fields(A& a) {
    a(m, kind, window, outer, dushen_outer, chr_ram, chr_ram_window, window_banks, low_ram);
  }
  Status validate() const;
  // Its one read of its own, the low RAM, lies below $6000.
  static constexpr bool kCoreReadsFrom6000 = true;

  void sync_banks();
  void set_chr_banks(unsigned first, unsigned count, std::uint64_t bank);
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time) override {
    if (addr < 0x2000) return split_chr_read(m.b, chr_ram, chr_ram_window, addr);
    return m.b.ppu_read(addr);
  }
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// ---- mapper 198 ----

// An MMC3 whose PRG banks sit in a 640 KiB space with the ROM's last two
// banks at 78 and 79; 4 KiB of RAM at $5000-$5FFF.
class Xiangfeng198 final : public Mmc3Holder<Xiangfeng198> {
 public:
  Bytes low_ram;

  Xiangfeng198() = default;
  Xiangfeng198(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  template <class A>
  void fields(A& a) {
    a(m, low_ram);
  }
  Status validate() const;
  // Its one read of its own, the low RAM, lies below $6000.
  static constexpr bool kCoreReadsFrom6000 = true;

  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// ---- mapper 199 ----

// An MMC3 with unbanked 8 KiB of CHR and at least 32 KiB of PRG-RAM, of
// which $5000-$7FFF shows the first 12 KiB without enable bits.
class Board199 final : public Mmc3Holder<Board199> {
 public:
  Board199() = default;
  Board199(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  Status validate() const;
  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

// ---- mapper 249 ----

// An MMC3 whose PRG and CHR address lines pass through one of several
// permutations chosen at $5000-$5FFF.
class T9552 final : public Mmc3Holder<T9552> {
 public:
  std::uint8_t pattern = 0;

  T9552() = default;
  T9552(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  template <class A>
  void fields(A& a) {
    a(m, pattern);
  }

  void sync_banks();
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// ---- mappers 252 and 253 ----

// A VRC4 (register index from A2 and A3) whose CHR register values matching
// `ram_match` under `ram_mask` show a 2 KiB CHR-RAM page; pattern writes
// through windows holding a few magic values change that rule.
class WaixingVrc4 final : public Vrc24Holder<WaixingVrc4> {
 public:
  std::uint64_t ram_mask = 0xFE;
  std::uint64_t ram_match = 0;
  Bytes chr_ram;
  RamWindows chr_ram_window{};
  std::array<std::uint64_t, 8> banks{};

  WaixingVrc4() = default;
  WaixingVrc4(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  template <class A>
  void fields(A& a) {
    a(v, ram_mask, ram_match, chr_ram, chr_ram_window, banks);
  }
  Status validate() const;

  // The CHR hook of the core: register `index` now holds `value`.
  void set_chr(unsigned index, std::uint64_t value);
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time) override {
    if (addr < 0x2000) return split_chr_read(v.b, chr_ram, chr_ram_window, addr);
    return v.b.ppu_read(addr);
  }
  void ppu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

}  // namespace tessaron::waixing
