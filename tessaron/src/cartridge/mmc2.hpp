#pragma once
// The MMC2 and MMC4 boards.

#include "cartridge/factory.hpp"

namespace tessaron::mmc2 {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 2> kMappers = {9, 10};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::mmc2
