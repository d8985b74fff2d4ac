#pragma once
// The iNES / NES 2.0 game-image parser.

#include "cartridge/cartridge.hpp"
#include "common/types.hpp"

namespace tessaron {

// Splits an image into header, trainer, PRG ROM, CHR ROM and trailing bytes
// and reads the header's description of the board. Fails with
// "not an iNES file (no NES<EOF> magic)" or
// "file too short: header says {} PRG + {} CHR bytes, file has {}".
Result<Cartridge> parse_ines(ByteView file);

}  // namespace tessaron
