#pragma once
// Kaiser boards.

#include "cartridge/factory.hpp"

namespace tessaron::kaiser {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 24> kMappers = {40, 42, 43, 50, 56, 103, 106, 120, 125, 142, 302, 303, 304, 305, 306, 307, 309, 312, 326, 346, 521, 522, 525, 526};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::kaiser
