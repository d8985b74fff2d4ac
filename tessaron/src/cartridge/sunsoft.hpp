#pragma once
// Sunsoft boards.

#include "cartridge/factory.hpp"

namespace tessaron::sunsoft {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 6> kMappers = {67, 68, 69, 89, 93, 184};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::sunsoft
