#pragma once
// Bank-numbered cartridges and bus helpers for the board-family tests: each
// 8 KiB of PRG and each 1 KiB of CHR starts with its own bank number (low
// byte, then high byte), so a read shows which bank a window maps. Also the
// common state-record checks every board type goes through.

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"

namespace boardfix {

using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

// A record of `prg_kib` KiB of PRG and `chr_kib` KiB of CHR ROM (0: none),
// numbered, for `mapper` / `submapper`, with `prg_ram` bytes of PRG-RAM and
// horizontal mirroring.
tessaron::Cartridge cart(std::uint16_t mapper, std::uint8_t submapper = 0, std::uint64_t prg_kib = 256,
                         std::uint64_t chr_kib = 128, std::uint64_t prg_ram = 8192);

// The board the factory chain builds for the record (the test fails on
// refusal and gets an empty board).
tessaron::BoardPtr board(tessaron::Cartridge c);
template <class T>
T& as(tessaron::BoardPtr& b) {
  return dynamic_cast<T&>(*b);
}

// The byte at a CPU / PPU address, or -1 when the board does not drive it.
int cpu(tessaron::Board& b, std::uint16_t addr);
int ppu(tessaron::Board& b, std::uint16_t addr);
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

// Random bus traffic from one seed; `run` records what the board answered
// so two boards can be compared. Reads are followed by observe_read for a
// board that wants read values, nametable accesses go through `nametable`
// first as the PPU does.
class Traffic {
 public:
  explicit Traffic(std::uint32_t seed) : rng_(seed) {}
  std::vector<int> run(tessaron::Board& b, int steps);

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  std::mt19937 rng_;
  tessaron::Time t_ = 0;
};

// One board type under the common record checks: how it is built and how
// many record bytes follow its Banked core.
struct Kind {
  std::string name;
  std::function<tessaron::BoardPtr()> make;
  std::uint64_t extra;
};

// Record size, round trip, a restored board continuing exactly like the
// original under the same traffic, every cut of the record refused with the
// board unchanged, trailing bytes ignored.
void check_record(const Kind& k);

}  // namespace boardfix
