#pragma once
// Konami boards (VRC1, VRC2/VRC4, VRC3, VRC6, VRC7).

#include "cartridge/factory.hpp"

namespace tessaron::konami {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 18> kMappers = {21, 22, 23, 24, 25, 26, 73, 75, 85, 183, 222, 266, 272, 298, 308, 529, 530, 544};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::konami
