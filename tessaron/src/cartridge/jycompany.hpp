#pragma once
// JY Company boards.

#include "cartridge/factory.hpp"

namespace tessaron::jycompany {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 5> kMappers = {35, 90, 91, 209, 211};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::jycompany
