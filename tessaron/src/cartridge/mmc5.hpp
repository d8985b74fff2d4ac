#pragma once
// The MMC5 board.

#include "cartridge/factory.hpp"

namespace tessaron::mmc5 {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 1> kMappers = {5};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::mmc5
