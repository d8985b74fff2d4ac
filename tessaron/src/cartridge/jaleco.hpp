#pragma once
// Jaleco boards.

#include "cartridge/factory.hpp"

namespace tessaron::jaleco {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 6> kMappers = {18, 72, 78, 86, 92, 140};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::jaleco
