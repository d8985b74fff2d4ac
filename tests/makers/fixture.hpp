#pragma once
// Bank-numbered cartridges for the maker board tests: each 8 KiB of PRG
// and each 1 KiB of CHR starts with its own bank number (low byte, then
// high byte), the other bytes $FF so that bus conflicts elsewhere leave a
// written value alone.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"

namespace makers {

using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

// A record of `prg_kib` KiB of PRG and `chr_kib` KiB of CHR ROM (0: none),
// numbered, for `mapper` / `submapper`, with `prg_ram` bytes of PRG-RAM.
tessaron::Cartridge cart(std::uint16_t mapper, std::uint8_t submapper = 0, std::uint64_t prg_kib = 512,
                         std::uint64_t chr_kib = 256, std::uint64_t prg_ram = 8192);

// The board the factory builds for the record (the test fails on refusal).
tessaron::BoardPtr board(tessaron::Cartridge c);
inline tessaron::BoardPtr board(std::uint16_t mapper, std::uint8_t submapper = 0) {
  return board(cart(mapper, submapper));
}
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

}  // namespace makers

namespace makers {

// One layout case: the windows a board shows after some writes. Absent
// expectations are not checked.
struct Layout {
  const char* name;
  std::uint16_t mapper;
  std::uint8_t submapper;
  Writes writes;
  std::optional<std::array<int, 4>> prg;
  std::optional<std::array<int, 8>> chr = std::nullopt;
  std::optional<std::array<int, 4>> pages = std::nullopt;
};

// Builds each case's board from the default numbered record and checks it.
void check_layouts(const std::vector<Layout>& rows);

}  // namespace makers
