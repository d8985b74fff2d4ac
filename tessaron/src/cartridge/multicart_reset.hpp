#pragma once
// Multicarts that change game only on the console's reset button: each
// reset moves a game counter on, and the counter selects a fixed slice of
// the ROM. Mapper 60 is built here; mapper 374 is the MMC1 core of the
// reset-multicart kind (cartridge/mmc1.hpp).

#include <cstdint>

#include "cartridge/multicart_common.hpp"

namespace tessaron::multicart {

// Mapper 60: four NROM games of 16 KiB PRG and 8 KiB CHR each.
class ResetMulticart60 final : public BankedRecordBoard<ResetMulticart60, kCoupling> {
 public:
  std::uint64_t game = 0;  // 0-3

  ResetMulticart60() = default;
  ResetMulticart60(Cartridge cart, std::uint64_t cpu_cycle_ticks);
  template <class A>
  void fields(A& a) {
    a(b, game);
  }
  // The game counter has two bits.
  Status validate() const;

  void reset(Time t) override;
};

}  // namespace tessaron::multicart
