#pragma once
// Bank-numbered cartridges for the MMC5 tests: each 8 KiB of PRG and each
// 1 KiB of CHR starts with its own bank number (low byte, then high byte).

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "cartridge/mmc5.hpp"

namespace mmc5fix {

using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

inline void number(tessaron::Bytes& out, std::uint64_t bytes, std::uint64_t unit) {
  out.assign(bytes, 0xEE);
  for (std::uint64_t i = 0; i < bytes; i += unit) {
    out[i] = static_cast<std::uint8_t>(i / unit);
    if (i + 1 < bytes) out[i + 1] = static_cast<std::uint8_t>(i / unit >> 8);
  }
}

inline tessaron::Cartridge cart(std::uint64_t prg_kib = 1024, std::uint64_t chr_kib = 1024,
                                std::uint64_t prg_ram = 65536) {
  tessaron::Cartridge c;
  number(c.prg, prg_kib * 1024, 8192);
  number(c.chr, chr_kib * 1024, 1024);
  c.info.mapper = 5;
  c.info.prg_ram = prg_ram;
  c.info.mirroring = 'H';
  return c;
}

inline std::unique_ptr<tessaron::Mmc5> board(tessaron::Cartridge c = cart()) {
  auto r = tessaron::mmc5::make_board(5, std::move(c), 12);
  auto* p = std::get_if<tessaron::BoardPtr>(&r);
  if (!p) return nullptr;
  return std::unique_ptr<tessaron::Mmc5>(static_cast<tessaron::Mmc5*>(p->release()));
}

inline int cpu(tessaron::Board& b, std::uint16_t addr) {
  auto v = b.cpu_read(addr, 0);
  return v ? (*v & 0xFF) : -1;
}

inline void write(tessaron::Board& b, const Writes& w) {
  for (auto [a, v] : w) b.cpu_write(a, v, 0);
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
