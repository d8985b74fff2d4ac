#pragma once
// The board kit for the MMC board tests, on images whose every byte of a
// bank holds its bank number (a fetch anywhere, such as the MMC2's latch
// rows, shows the bank).

#include "board_kit.hpp"

namespace mmcfix {

using kit::board;
using kit::chr;
using kit::cpu;
using kit::pages;
using kit::ppu;
using kit::prg;
using kit::write;

inline tessaron::Cartridge cart(std::uint16_t mapper, std::uint8_t submapper, std::uint64_t prg_kib,
                                std::uint64_t chr_kib, std::uint64_t prg_ram = 8192) {
  return kit::cart(mapper, submapper, prg_kib, chr_kib, prg_ram, kit::kOwnNumber);
}

}  // namespace mmcfix
