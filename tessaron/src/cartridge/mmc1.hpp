#pragma once
// The MMC1 boards: mapper 1 (the plain chip), 105 (the event board with its
// timer) and 155 (the MMC1A).

#include <cstdint>

#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"

namespace tessaron::mmc1 {

// The MMC1 board of the record's mapper (1, 105 or 155).
Result<BoardPtr> make_board(Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::mmc1
