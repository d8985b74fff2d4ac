#pragma once
// Boards holding several mapper chips.

#include "cartridge/factory.hpp"

namespace tessaron::multiasic {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 3> kMappers = {351, 394, 446};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::multiasic
