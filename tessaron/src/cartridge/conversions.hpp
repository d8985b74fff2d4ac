#pragma once
// Disk System games converted to cartridges.

#include "cartridge/factory.hpp"

namespace tessaron::conversions {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 11> kMappers = {347, 368, 415, 418, 535, 538, 539, 548, 549, 554, 557};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::conversions
