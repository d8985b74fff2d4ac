#pragma once
// Cartridges for the Kaiser and conversion board tests: the bank-numbered
// images of the board fixture, and images whose every PRG byte is a hash of
// its offset, for boards that map pieces smaller than 8 KiB.

#include <array>
#include <cstdint>

#include "board_kit.hpp"

namespace kfix {

using kit::as;
using kit::chr;
using kit::clock;
using kit::cpu;
using kit::pages;
using kit::ppu;
using kit::prg;
using kit::write;
using kit::Writes;

using Prg = std::array<int, 4>;
using Chr = std::array<int, 8>;
using Pages = std::array<int, 4>;

inline constexpr Pages kVertical{0, 1, 0, 1}, kHorizontal{0, 0, 1, 1};

inline Chr chr8(int k) {
  Chr c{};
  for (int i = 0; i < 8; ++i) c[i] = 8 * k + i;
  return c;
}

inline tessaron::BoardPtr make(std::uint16_t mapper, std::uint8_t sub = 0, std::uint64_t prg_kib = 256,
                               std::uint64_t chr_kib = 128, std::uint64_t prg_ram = 8192) {
  return kit::board(kit::cart(mapper, sub, prg_kib, chr_kib, prg_ram));
}

// The byte a hashed image holds at a PRG offset.
inline int hashed(std::uint64_t offset) { return static_cast<int>(((offset + 1) * 2654435761u) >> 24 & 0xFF); }

// A board whose PRG bytes are hashed(offset).
inline tessaron::BoardPtr make_hashed(std::uint16_t mapper, std::uint64_t prg_kib = 256, std::uint64_t prg_ram = 8192) {
  tessaron::Cartridge c = kit::cart(mapper, 0, prg_kib, 128, prg_ram);
  for (std::size_t i = 0; i < c.prg.size(); ++i) c.prg[i] = static_cast<std::uint8_t>(hashed(i));
  return kit::board(std::move(c));
}

// The 8 KiB bank number shown at $6000-$7FFF (-1: not driven).
inline int bank6000(tessaron::Board& b) {
  const int lo = cpu(b, 0x6000), hi = cpu(b, 0x6001);
  return lo < 0 || hi < 0 ? -1 : lo | hi << 8;
}

// The IRQ line after each of `n` further CPU cycles, as the cycle counts
// (1-based) at which it changed.
inline std::vector<int> edges(tessaron::Board& b, int n) {
  std::vector<int> out;
  bool level = b.irq();
  for (int i = 1; i <= n; ++i) {
    b.cpu_clock(0);
    if (b.irq() != level) {
      level = b.irq();
      out.push_back(i);
    }
  }
  return out;
}

}  // namespace kfix
