#pragma once
// The board kit for the multicart board tests, and their own helpers.

#include <cstdint>

#include "board_kit.hpp"

namespace mcfix {

using namespace kit;

// The 8 KiB bank numbers of one mirrored 16 KiB bank.
inline Prg prg16m(int n) { return prg16(n, n); }

// The same with the battery flag set.
inline tessaron::BoardPtr with_battery(std::uint16_t mapper, std::uint8_t sub, std::uint64_t prg_kib,
                                       std::uint64_t chr_kib) {
  tessaron::Cartridge c = cart(mapper, sub, prg_kib, chr_kib);
  c.info.battery = true;
  return board(std::move(c));
}

// Whether a pattern-table write is stored (the byte is put back after).
inline bool chr_takes_writes(tessaron::Board& b) {
  const int old = ppu(b, 0x0123);
  b.ppu_write(0x0123, static_cast<std::uint8_t>(old + 1), 0);
  const bool took = ppu(b, 0x0123) == static_cast<std::uint8_t>(old + 1);
  b.ppu_write(0x0123, static_cast<std::uint8_t>(old), 0);
  return took;
}

// The raw read answer (data and floating mask), -1 for none.
inline int raw(tessaron::Board& b, std::uint16_t addr) {
  auto v = b.cpu_read(addr, 0);
  return v ? *v : -1;
}

}  // namespace mcfix
