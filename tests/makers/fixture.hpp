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

#include "board_kit.hpp"

namespace makers {

using kit::as;
using kit::board;
using kit::chr;
using kit::clock;
using kit::cpu;
using kit::pages;
using kit::prg;
using kit::write;
using kit::Writes;

// A numbered record (filler $FF) for `mapper` / `submapper`.
inline tessaron::Cartridge cart(std::uint16_t mapper, std::uint8_t submapper = 0, std::uint64_t prg_kib = 512,
                                std::uint64_t chr_kib = 256, std::uint64_t prg_ram = 8192) {
  return kit::cart(mapper, submapper, prg_kib, chr_kib, prg_ram, 0xFF);
}
inline tessaron::BoardPtr board(std::uint16_t mapper, std::uint8_t submapper = 0) {
  return kit::board(cart(mapper, submapper));
}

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
