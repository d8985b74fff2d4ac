#pragma once
// The board kit for the MMC5 tests: the board built on bank-numbered images
// of 1 MiB of PRG and CHR and 64 KiB of PRG-RAM unless a test says
// otherwise, and the PPU's fetch patterns the MMC5 watches.

#include <cstdint>
#include <memory>
#include <utility>

#include "board_kit.hpp"
#include "cartridge/mmc5.hpp"

namespace mmc5fix {

using kit::cpu;
using kit::write;
using kit::Writes;

inline tessaron::Cartridge cart(std::uint64_t prg_kib = 1024, std::uint64_t chr_kib = 1024,
                                std::uint64_t prg_ram = 65536) {
  return kit::cart(5, 0, prg_kib, chr_kib, prg_ram);
}

inline std::unique_ptr<tessaron::Mmc5> board(tessaron::Cartridge c = cart()) {
  auto r = tessaron::mmc5::make_board(5, std::move(c), 12);
  auto* p = std::get_if<tessaron::BoardPtr>(&r);
  if (!p) return nullptr;
  return std::unique_ptr<tessaron::Mmc5>(static_cast<tessaron::Mmc5*>(p->release()));
}

// The 16-bit number at the start of the 1 KiB CHR window of `addr`, read
// through pattern fetches (which also run the fetch observer).
inline int chr_bank(tessaron::Board& b, std::uint16_t addr) {
  auto lo = b.ppu_read(addr & 0x1C00, 0);
  auto hi = b.ppu_read((addr & 0x1C00) | 1, 0);
  if (!lo || !hi) return -1;
  return *lo | (*hi << 8);
}

// Runs the PPU's end-of-line pattern: the same nametable address read
// three times, then a different one; the board recognises a line start.
inline void line(tessaron::Board& b) {
  for (int i = 0; i < 3; ++i) (void)b.nametable(0x2000);
  (void)b.nametable(0x23C0);
}

}  // namespace mmc5fix
