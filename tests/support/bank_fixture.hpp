#pragma once
// Bank-numbered cartridge images and small probes for board tests: each
// 8 KiB of PRG and each 1 KiB of CHR begins with its own bank number (low
// byte, high byte), so a read shows which bank a window maps.

#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"

namespace bankfix {

using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

tessaron::Cartridge cart(std::uint16_t mapper, std::uint8_t submapper = 0, std::uint64_t prg_kib = 256,
                         std::uint64_t chr_kib = 256, std::uint64_t prg_ram = 8192, bool battery = false);
// The board the factory chain builds (an empty board, with a test failure,
// when it refuses).
tessaron::BoardPtr board(tessaron::Cartridge c);

int cpu(tessaron::Board& b, std::uint16_t addr);       // -1 for open bus
std::array<int, 4> prg(tessaron::Board& b);            // bank number at $8000/$A000/$C000/$E000
std::array<int, 8> chr(tessaron::Board& b);            // 1 KiB bank number of each pattern window
std::array<int, 4> pages(tessaron::Board& b);          // CIRAM page of each nametable, -1 none
void write(tessaron::Board& b, const Writes& writes);
void clock(tessaron::Board& b, int n);

// Random bus traffic from one seed over the cartridge's CPU and PPU space;
// each step records what the board answered, so two boards can be compared.
class Traffic {
 public:
  explicit Traffic(std::uint32_t seed) : rng_(seed) {}
  std::vector<double> run(tessaron::Board& b, int steps);

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  std::mt19937 rng_;
  tessaron::Time t_ = 0;
};

}  // namespace bankfix
