#pragma once
// Mapper-355 cartridges for the board and record tests: bank-numbered PRG
// and CHR, and an extra ROM holding the microcontroller's program.

#include <random>

#include "asm.hpp"
#include "board_kit.hpp"

namespace fix355 {

inline tessaron::Cartridge cart(tessaron::Bytes extra_rom, std::uint64_t prg_kib = 32, std::uint64_t chr_kib = 8) {
  tessaron::Cartridge c = kit::cart(355, 0, prg_kib, chr_kib, 0);
  c.misc = std::move(extra_rom);
  return c;
}

inline tessaron::BoardPtr board(tessaron::Bytes extra_rom, std::uint64_t prg_kib = 32, std::uint64_t chr_kib = 8) {
  return kit::board(cart(std::move(extra_rom), prg_kib, chr_kib));
}

// Raises the IRQ while CPU address line 14 is high: the line set up as an
// output driven high, then a wait for port B bit 7, the IRQ, a wait for the
// bit to fall, and the release.
inline picasm::Code watcher() {
  using namespace picasm;
  return program({{0,
                   {bsf(PORTA, 0), movlw(0x0E), tris(5), btfss(PORTB, 7), goto_(3), bcf(PORTA, 0), btfsc(PORTB, 7),
                    goto_(6), bsf(PORTA, 0), goto_(3)}}});
}

// 512 random words (no SLEEP, so the program keeps running).
inline picasm::Code random_program(std::uint32_t seed) {
  std::mt19937 rng(seed);
  picasm::Code words(512);
  for (auto& w : words) {
    do {
      w = static_cast<picasm::Word>(rng() & 0xFFF);
    } while (w == picasm::sleep());
  }
  return words;
}

}  // namespace fix355
