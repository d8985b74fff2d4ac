#pragma once
// Waixing boards.

#include "cartridge/factory.hpp"

namespace tessaron::waixing {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 12> kMappers = {74, 176, 191, 192, 194, 195, 198, 199, 249, 252, 253, 523};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::waixing
