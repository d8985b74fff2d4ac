#pragma once
// The RAMBO-1 boards.

#include "cartridge/factory.hpp"

namespace tessaron {

class Rambo1 {
 public:
  // The mapper numbers this factory builds.
  static constexpr std::array<std::uint16_t, 2> kMappers = {64, 158};
  // Builds the board of one of kMappers; hands any other record back.
  static FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);
};

}  // namespace tessaron
