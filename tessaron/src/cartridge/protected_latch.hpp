#pragma once
// Latch boards with copy-protection registers.

#include "cartridge/factory.hpp"

namespace tessaron {

class ProtectedLatch {
 public:
  // The mapper numbers this factory builds.
  static constexpr std::array<std::uint16_t, 6> kMappers = {36, 132, 136, 147, 172, 173};
  // Builds the board of one of kMappers; hands any other record back.
  static FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);
};

}  // namespace tessaron
