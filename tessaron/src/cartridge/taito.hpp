#pragma once
// Taito boards.

#include "cartridge/factory.hpp"

namespace tessaron::taito {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 6> kMappers = {33, 48, 80, 82, 207, 552};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::taito
