#pragma once
// Bandai boards (FCG, LZ93D50 with their serial EEPROMs, and relatives).

#include "cartridge/factory.hpp"

namespace tessaron::bandai {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 8> kMappers = {16, 70, 96, 152, 153, 157, 159, 188};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::bandai
