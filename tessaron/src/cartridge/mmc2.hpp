#pragma once
// The MMC2 (mapper 9) and MMC4 (mapper 10): each 4 KiB half of the pattern
// tables has two CHR bank registers and a latch choosing between them, and
// the PPU flips the latch itself when it fetches the pattern bytes of tile
// $FD or $FE, so a game switches CHR banks mid-frame without CPU work.

#include <array>
#include <cstdint>
#include <optional>

#include "cartridge/banked.hpp"
#include "cartridge/factory.hpp"

namespace tessaron {

class Mmc2 final : public BankedHolder<Mmc2> {
 public:
  PpuCoupling ppu_coupling() const override { return PpuCoupling::CpuSide; }
  std::uint64_t prg_bank_kib = 8;    // the switchable bank at $8000: 8 KiB (MMC2) or 16 KiB (MMC4)
  std::uint16_t latch0_range = 1;    // fetches $0FD8 + n / $0FE8 + n with n below this flip latch 0
  std::array<std::uint8_t, 4> chr_registers{};  // lower half $FD, $FE; upper half $FD, $FE
  std::array<std::uint64_t, 2> latches{1, 1};   // 0 = $FD, 1 = $FE

  Mmc2() = default;
  // Mapper 9 or 10 at power-on.
  Mmc2(Cartridge cart, std::uint64_t cpu_cycle_ticks);

  template <class A>
  void fields(A& a) {
    a(b, prg_bank_kib, latch0_range, chr_registers, latches);
  }
  Status validate() const;

  void cpu_write(std::uint16_t addr, std::uint8_t value, Time t) override;
  std::optional<std::uint8_t> ppu_read(std::uint16_t addr, Time t) override;

 private:
  void sync_chr();
};

namespace mmc2 {

// The mapper numbers this factory builds.
inline constexpr std::uint16_t kMappers[] = {9, 10};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace mmc2

}  // namespace tessaron
