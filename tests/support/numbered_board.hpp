#pragma once
// Bank-numbered cartridges for board tests: each 8 KiB of PRG and each
// 1 KiB of CHR starts with its own bank number (low byte, then high byte),
// the other bytes a filler, so a read shows which bank a window maps.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"

namespace numbered {

using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

// A record of `prg_kib` KiB of PRG and `chr_kib` KiB of CHR ROM (0: none),
// numbered, for `mapper` / `submapper`, with `prg_ram` bytes of PRG-RAM.
tessaron::Cartridge numbered_cart(std::uint16_t mapper, std::uint8_t submapper, std::uint64_t prg_kib,
                                  std::uint64_t chr_kib, std::uint64_t prg_ram, std::uint8_t filler);

// The board the factory builds for the record (the test fails on refusal).
tessaron::BoardPtr board(tessaron::Cartridge c);
template <class T>
T& as(tessaron::BoardPtr& b) {
  return dynamic_cast<T&>(*b);
}

// The byte at a CPU address, or -1 when the board does not drive it.
int cpu(tessaron::Board& b, std::uint16_t addr);
// The bank numbers the windows show: PRG $8000/$A000/$C000/$E000 (8 KiB)
// and CHR $0000-$1C00 (1 KiB), read through the bus (-1: nothing there).
std::array<int, 4> prg(tessaron::Board& b);
std::array<int, 8> chr(tessaron::Board& b);
// The CIRAM page of each of the four nametables (-1 when the cartridge
// supplies it).
std::array<int, 4> pages(tessaron::Board& b);

// CPU writes, in order, each 8 CPU cycles after the previous one.
void write(tessaron::Board& b, const Writes& writes);
// `n` CPU cycles of the board's clock.
void clock(tessaron::Board& b, int n);

}  // namespace numbered
