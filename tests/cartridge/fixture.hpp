#pragma once
// Game images built in code for the cartridge tests: each 8 KiB of PRG and
// each 1 KiB of CHR filled with its own bank number, so every window shows
// which bank it maps.

#include <cstdint>

#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"

namespace fixture {

struct Image {
  std::uint16_t mapper = 0;
  std::uint8_t submapper = 0;
  std::uint64_t prg_kib = 32;  // whole 16 KiB units
  std::uint64_t chr_kib = 8;   // whole 8 KiB units; 0 for CHR-RAM
  std::uint8_t flags6 = 0;     // mirroring, battery, trainer, four-screen bits
  bool nes2 = true;
  std::uint8_t prg_ram_shift = 7;  // NES 2.0 byte 10 low nibble
  std::uint8_t prg_nvram_shift = 0;
  std::uint8_t chr_ram_shift = 0;
};

// A whole image file: header, then the numbered PRG and CHR.
tessaron::Bytes image(const Image& img);
// The same image parsed into a record.
tessaron::Cartridge cartridge(const Image& img);
// A board built by the factory from the image; fails the test when the
// factory refuses.
tessaron::BoardPtr board(const Image& img);

// A record with numbered PRG and CHR of exact byte lengths and the given
// information (header left empty).
tessaron::Cartridge numbered(std::uint64_t prg_bytes, std::uint64_t chr_bytes, tessaron::CartridgeInfo info = {});

// Reads the byte a CPU address shows (0x100 + open-bus marker when undriven).
int cpu(tessaron::Board& b, std::uint16_t addr);
int ppu(tessaron::Board& b, std::uint16_t addr);

}  // namespace fixture
