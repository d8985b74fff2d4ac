#pragma once
// Bank-numbered cartridges for the JY Company and Cony board tests (filler
// byte $EE).

#include "numbered_board.hpp"

namespace jyfix {

using numbered::as;
using numbered::board;
using numbered::chr;
using numbered::clock;
using numbered::cpu;
using numbered::pages;
using numbered::prg;
using numbered::write;
using numbered::Writes;
using Prg = std::array<int, 4>;
using Chr = std::array<int, 8>;
using Pages = std::array<int, 4>;

inline tessaron::Cartridge cart(std::uint16_t mapper, std::uint8_t submapper = 0, std::uint64_t prg_kib = 512,
                                std::uint64_t chr_kib = 512, std::uint64_t prg_ram = 0) {
  return numbered::numbered_cart(mapper, submapper, prg_kib, chr_kib, prg_ram, 0xEE);
}

inline tessaron::BoardPtr make(std::uint16_t mapper, std::uint8_t submapper = 0, std::uint64_t prg_kib = 512,
                               std::uint64_t chr_kib = 512, std::uint64_t prg_ram = 0) {
  return board(cart(mapper, submapper, prg_kib, chr_kib, prg_ram));
}

}  // namespace jyfix
