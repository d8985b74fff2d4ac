#pragma once
// Shared helpers of the multicart board tests: expected window layouts in
// bank numbers and a board built from a bank-numbered image.

#include <array>
#include <cstdint>

#include "board_kit.hpp"

namespace mcfix {

using Prg = std::array<int, 4>;
using Chr = std::array<int, 8>;
using Pages = std::array<int, 4>;

constexpr Pages kVertical{0, 1, 0, 1}, kHorizontal{0, 0, 1, 1}, kOne0{0, 0, 0, 0}, kOne1{1, 1, 1, 1};

// The 8 KiB bank numbers of a 32 KiB bank, of two 16 KiB banks, of one
// mirrored 16 KiB bank; the 1 KiB numbers of an 8 KiB CHR bank.
inline Prg prg32(int k) { return {4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3}; }
inline Prg prg16(int lo, int hi) { return {2 * lo, 2 * lo + 1, 2 * hi, 2 * hi + 1}; }
inline Prg prg16m(int n) { return prg16(n, n); }
inline Chr chr8(int k) {
  Chr c{};
  for (int i = 0; i < 8; ++i) c[i] = 8 * k + i;
  return c;
}

inline tessaron::BoardPtr make(std::uint16_t mapper, std::uint8_t sub = 0, std::uint64_t prg_kib = 256,
                               std::uint64_t chr_kib = 128) {
  return kit::board(kit::cart(mapper, sub, prg_kib, chr_kib));
}

// The same with the battery flag set.
inline tessaron::BoardPtr with_battery(std::uint16_t mapper, std::uint8_t sub, std::uint64_t prg_kib,
                                       std::uint64_t chr_kib) {
  tessaron::Cartridge c = kit::cart(mapper, sub, prg_kib, chr_kib);
  c.info.battery = true;
  return kit::board(std::move(c));
}

// Whether a pattern-table write is stored (the byte is put back after).
inline bool chr_takes_writes(tessaron::Board& b) {
  const int old = kit::ppu(b, 0x0123);
  b.ppu_write(0x0123, static_cast<std::uint8_t>(old + 1), 0);
  const bool took = kit::ppu(b, 0x0123) == static_cast<std::uint8_t>(old + 1);
  b.ppu_write(0x0123, static_cast<std::uint8_t>(old), 0);
  return took;
}

// The raw read answer (data and floating mask), -1 for none.
inline int raw(tessaron::Board& b, std::uint16_t addr) {
  auto v = b.cpu_read(addr, 0);
  return v ? *v : -1;
}

}  // namespace mcfix
