#pragma once
// Boards built around clones of the MMC3.

#include "cartridge/factory.hpp"

namespace tessaron::mmc3_clones {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 39> kMappers = {12, 45, 52, 114, 121, 123, 126, 134, 165, 182, 187, 189, 196, 197, 205, 208, 215, 219, 238, 245, 250, 254, 258, 260, 262, 263, 292, 313, 334, 399, 406, 412, 422, 451, 512, 513, 516, 534, 594};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::mmc3_clones
