#pragma once
// Irem boards.

#include "cartridge/factory.hpp"

namespace tessaron::irem {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 4> kMappers = {32, 65, 77, 97};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::irem
