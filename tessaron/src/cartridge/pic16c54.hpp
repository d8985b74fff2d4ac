#pragma once
// The board driven by a PIC16C54 microcontroller.

#include "cartridge/factory.hpp"

namespace tessaron::pic16c54 {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 1> kMappers = {355};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::pic16c54
