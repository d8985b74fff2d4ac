#pragma once
// Namco boards (163, 108 family, mapper 210).

#include "cartridge/factory.hpp"

namespace tessaron::namco {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 7> kMappers = {19, 76, 88, 95, 154, 206, 210};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::namco
