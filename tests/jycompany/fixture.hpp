#pragma once
// The board kit for the JY Company board tests, whose images hold 512 KiB
// of PRG and of CHR and no PRG-RAM unless a test says otherwise.

#include "board_kit.hpp"

namespace jyfix {

using kit::as;
using kit::board;
using kit::Chr;
using kit::chr;
using kit::clock;
using kit::cpu;
using kit::Pages;
using kit::pages;
using kit::Prg;
using kit::prg;
using kit::write;
using kit::Writes;

inline tessaron::Cartridge cart(std::uint16_t mapper, std::uint8_t submapper = 0, std::uint64_t prg_kib = 512,
                                std::uint64_t chr_kib = 512, std::uint64_t prg_ram = 0) {
  return kit::cart(mapper, submapper, prg_kib, chr_kib, prg_ram);
}

inline tessaron::BoardPtr make(std::uint16_t mapper, std::uint8_t submapper = 0, std::uint64_t prg_kib = 512,
                               std::uint64_t chr_kib = 512, std::uint64_t prg_ram = 0) {
  return board(cart(mapper, submapper, prg_kib, chr_kib, prg_ram));
}

}  // namespace jyfix
