#pragma once
// Boards of Chinese makers without a family of their own.

#include "cartridge/factory.hpp"

namespace tessaron::chinese {

// The mapper numbers this factory builds.
inline constexpr std::array<std::uint16_t, 22> kMappers = {14, 27, 107, 108, 112, 116, 117, 156, 177, 178, 190, 193, 240, 241, 244, 246, 328, 330, 417, 515, 518, 551};

// Builds the board of one of kMappers; hands any other record back.
FactoryResult make_board(std::uint16_t mapper, Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::chinese
