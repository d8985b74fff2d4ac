#pragma once
// The board kit for the Konami board tests, whose images hold 256 KiB of
// PRG and 512 KiB of CHR unless a test says otherwise.

#include "board_kit.hpp"

namespace vrcfix {

using namespace kit;

inline tessaron::Cartridge cart(std::uint16_t mapper, std::uint8_t submapper, std::uint64_t prg_kib = 256,
                                std::uint64_t chr_kib = 512, std::uint64_t prg_ram = 8192) {
  return kit::cart(mapper, submapper, prg_kib, chr_kib, prg_ram);
}

}  // namespace vrcfix
