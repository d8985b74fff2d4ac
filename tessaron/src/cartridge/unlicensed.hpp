#pragma once
// Unlicensed boards without a family of their own.

#include "cartridge/factory.hpp"

namespace tessaron::unlicensed {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 15> kMappers = {11, 38, 41, 46, 71, 79, 104, 113, 144, 167, 168, 216, 228, 232, 487};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::unlicensed
