#pragma once
// Bank-numbered cartridges for the Konami board tests (filler byte $EE).

#include "numbered_board.hpp"

namespace vrcfix {

using numbered::as;
using numbered::board;
using numbered::chr;
using numbered::clock;
using numbered::cpu;
using numbered::pages;
using numbered::prg;
using numbered::write;
using numbered::Writes;

inline tessaron::Cartridge cart(std::uint16_t mapper, std::uint8_t submapper, std::uint64_t prg_kib = 256,
                                std::uint64_t chr_kib = 512, std::uint64_t prg_ram = 8192) {
  return numbered::numbered_cart(mapper, submapper, prg_kib, chr_kib, prg_ram, 0xEE);
}

}  // namespace vrcfix
