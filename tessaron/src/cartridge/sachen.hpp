#pragma once
// Sachen boards: simple latches at $4100 or $8000 (mappers 133, 145, 148,
// 149), the register-file chips with an index register and eight 3-bit
// registers (the 8259 family, mappers 137, 138, 139, 141, and the 74LS374N,
// mappers 150 and 243), a latch that also shows in reads (mapper 533), and
// two boards that only answer fixed protection reads (143, 553).

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"
#include "cartridge/read_windows.hpp"
#include "state/codec.hpp"

namespace tessaron {

namespace sachen {

// How the Sachen boards see the PPU, stated once for the family: nothing on
// them looks at the PPU, and their reads of their own (register and
// protection answers) change nothing.
inline constexpr Coupling kCoupling = kCpuSideCoupling;

}  // namespace sachen

// Mappers 133, 145, 148, 149: one latch, written at $4100-style ports
// (133, 145) or over the ROM at $8000-$FFFF (148, 149).
class SachenLatch final : public BankedHolder<SachenLatch, sachen::kCoupling> {
 public:
  std::uint16_t kind = 0;  // the mapper number

  SachenLatch() = default;
  SachenLatch(Cartridge cart, std::uint64_t cpu_cycle_ticks, std::uint16_t mapper);
  template <class A>
  void fields(A& a) {
    a(b, kind);
  }
  Status validate() const;

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
};

// Which register-file chip a board carries, with the chip's wiring.
struct SachenVariant {
  enum Kind : std::uint32_t { Sachen8259, Sachen8259D, Sachen74LS374N };
  Kind kind = Sachen8259;
  std::uint32_t chr_shift = 0;  // Sachen8259: 0 (mapper 138), 1 (141), 2 (139)
  bool chr_rom = false;         // Sachen8259: the cartridge has CHR ROM
  bool layout243 = false;       // Sachen74LS374N: mapper 243's CHR wiring

  template <class A>
  void fields(A& a) {
    a(state::variant(kind, 3));
    if constexpr (std::is_same_v<A, state::Reader>) {
      if (!a.ok()) return;
    }
    if (kind == Sachen8259) a(chr_shift, chr_rom);
    if (kind == Sachen74LS374N) a(layout243);
  }
};

// Mappers 137, 138, 139, 141, 150, 243: an index register and eight 3-bit
// registers at $4100-$7FFF (A8 set; A0 picks index or data). Mirroring code
// "L-shaped" puts the nametables on the CIRAM pages of `l_pages`.
class SachenRegisterFile final : public BankedHolder<SachenRegisterFile, sachen::kCoupling> {
 public:
  SachenVariant variant;
  std::uint8_t index = 0;                // 0-7
  std::array<std::uint8_t, 8> regs{};    // R0-R7, each 0-7
  std::array<std::uint8_t, 4> l_pages{};  // CIRAM page per nametable when L-shaped
  bool l_shaped = false;

  SachenRegisterFile() = default;
  SachenRegisterFile(Cartridge cart, std::uint64_t cpu_cycle_ticks, SachenVariant v);
  template <class A>
  void fields(A& a) {
    a(b, variant, index, regs, l_pages, l_shaped);
  }
  Status validate() const;

  // The windows and mirroring from the registers.
  void sync_banks();
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // The core's windows, but on the 74LS374N not $6000-$7FFF, where its
  // register answers odd addresses.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
  std::optional<std::uint8_t> nametable(std::uint16_t addr) override {
    if (l_shaped) return l_pages[(addr >> 10) & 3];
    return b.nametable(addr);
  }
};

// Mapper 533: a latch written over the ROM whose upper bits select the CHR
// bank and show in the low nibble of reads at $E000-$EFFF.
class Sachen3014 final : public BankedHolder<Sachen3014, sachen::kCoupling> {
 public:
  std::uint8_t latch = 0;  // 0-15

  Sachen3014() = default;
  Sachen3014(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, latch);
  }
  Status validate() const;
  void keep_unsaved(const Sachen3014&) { refill_copy(); }

  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time) override { return answer(addr); }
  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  // $E000-$FFFF, which shows the latch, is a copy.
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;

 private:
  std::optional<std::uint16_t> answer(std::uint16_t addr) const;
  void refill_copy();
  WindowCopies<1> copy_{0xE000};
};

// Mapper 143: a fixed 32 KiB board whose $4100-style reads answer the
// inverted low address bits (bits 0-5).
class Board143 final : public BankedRecordBoard<Board143, sachen::kCoupling> {
 public:
  static constexpr bool kCoreReadsFrom6000 = true;
  Board143() = default;
  Board143(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
};

// Mapper 553: reads of $8000-$BFFF all answer $3A; $C000-$FFFF is ROM.
class Board553 final : public BankedRecordBoard<Board553, sachen::kCoupling> {
 public:
  Board553() = default;
  Board553(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  std::optional<std::uint16_t> cpu_read(std::uint16_t addr, Time t) override;
  void direct_read_windows(std::span<CpuReadWindow, 5> windows) const override;
};

namespace sachen {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {133, 137, 138, 139, 141, 143, 145, 148, 149, 150, 243, 533, 553};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace sachen

}  // namespace tessaron
