#pragma once
// The MMC3 boards the factory builds itself: mapper 4 (MMC3, MMC6, MC-ACC)
// and the MMC3-based boards of mappers 37, 47, 115, 118, 119, 224, 268, 555.

#include <cstdint>

#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"

namespace tessaron::mmc3 {

// Mapper 4: submapper 1 the MMC6, submapper 3 the MC-ACC, else the MMC3.
Result<BoardPtr> make_board(Cartridge cart, std::uint64_t cpu_cycle_ticks);
// The MMC3-family board of the record's mapper (37, 47, 115, 118, 119, 224,
// 268 or 555).
Result<BoardPtr> make_family_board(Cartridge cart, std::uint64_t cpu_cycle_ticks);

}  // namespace tessaron::mmc3
