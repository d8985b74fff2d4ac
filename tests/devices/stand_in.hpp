#pragma once
// A picture processor standing in for the real one: the devices only look
// at its time, its line and dot and its picture, which a test sets.

#include <cstdint>
#include <vector>

#include "board/console_model.hpp"
#include "ppu/ppu.hpp"
#include "video/palette.hpp"

namespace devices_test {

struct StandIn {
  tessaron::Ppu ppu = tessaron::Ppu::placeholder(tessaron::ConsoleTiming::ntsc());

  StandIn& at(tessaron::Time t) {
    ppu.time = t;
    return *this;
  }
  StandIn& beam(std::uint32_t line, std::uint32_t dot) {
    ppu.line = line;
    ppu.dot = dot;
    return *this;
  }
  void fill(std::uint16_t value) { ppu.picture.assign(256 * 240, value); }
  void set_pixel(unsigned x, unsigned y, std::uint16_t value) { ppu.picture[y * 256 + x] = value; }
};

// A palette whose luminance rises with the colour row and is black in
// columns $D-$F, like the console's own.
inline tessaron::Palette test_palette() {
  tessaron::Palette p;
  static const std::uint8_t levels[4] = {0x60, 0xA0, 0xF0, 0xFF};
  for (std::size_t i = 0; i < 512; ++i) {
    std::uint8_t v = (i & 0xF) >= 0xD ? 0 : levels[(i >> 4) & 3];
    p.entries[i] = {v, v, v};
  }
  return p;
}

// Reads of an expansion device after each latch value, on `port`, masked.
}  // namespace devices_test
