#pragma once
// Sachen boards.

#include "cartridge/factory.hpp"

namespace tessaron::sachen {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 13> kMappers = {133, 137, 138, 139, 141, 143, 145, 148, 149, 150, 243, 533, 553};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::sachen
