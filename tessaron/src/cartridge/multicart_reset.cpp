/*
 * Steps through four games, one per reset, mapping each game's 16 KiB PRG bank into both halves
 * together with the CHR bank of the same number.
 */
#include "cartridge/multicart_reset.hpp"

#include <string>

namespace tessaron::multicart {

ResetMulticart60::ResetMulticart60(Cartridge cart, std::uint64_t ticks)
    : BankedRecordBoard(Banked(std::move(cart), ticks)) {
  b.map_identity();
  prg16_mirrored(b, 0);
}

Status ResetMulticart60::validate() const {
  if (game > 3) return Error{"a state with game " + std::to_string(game) + " of 4"};
  return b.validate();
}

void ResetMulticart60::reset(Time) {
  // Game 3 wraps to game 0.
  game = (game + 1) & 3;
  prg16_mirrored(b, game);
  chr8(b, game);
}

}  // namespace tessaron::multicart
