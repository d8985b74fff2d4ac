#pragma once
// Homebrew boards.

#include "cartridge/factory.hpp"

namespace tessaron::homebrew {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 7> kMappers = {28, 29, 31, 111, 218, 284, 413};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::homebrew
