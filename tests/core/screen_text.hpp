#pragma once
// Reads the text a test program prints, from the picture alone: every 8x8
// cell of the frame is compared with the tiles of the image's CHR ROM (each
// pixel lit or not), and the matching tile number is the character.

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.hpp"

// The 30 lines of 32 characters on the screen; '?' for an unknown cell, ' '
// for an empty one.
inline std::vector<std::string> screen_text(const std::vector<std::uint32_t>& frame, const tessaron::Bytes& image) {
  std::vector<std::string> lines;
  if (image.size() < 16 || frame.size() < 256u * 240u) return lines;
  std::size_t prg = static_cast<std::size_t>(image[4]) * 16384, chr_at = 16 + ((image[6] & 4) ? 512 : 0) + prg;
  std::size_t tiles = std::min<std::size_t>(256, image.size() > chr_at ? (image.size() - chr_at) / 16 : 0);
  std::vector<std::uint64_t> masks(tiles);
  for (std::size_t t = 0; t < tiles; ++t)
    for (int y = 0; y < 8; ++y) {
      std::uint8_t row = image[chr_at + t * 16 + static_cast<std::size_t>(y)] |
                         image[chr_at + t * 16 + 8 + static_cast<std::size_t>(y)];
      for (int x = 0; x < 8; ++x)
        if (row & (0x80 >> x)) masks[t] |= std::uint64_t{1} << (y * 8 + x);
    }
  std::uint32_t backdrop = frame[0];
  for (int r = 0; r < 30; ++r) {
    std::string line;
    for (int c = 0; c < 32; ++c) {
      std::uint64_t m = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          if (frame[static_cast<std::size_t>((r * 8 + y) * 256 + c * 8 + x)] != backdrop)
            m |= std::uint64_t{1} << (y * 8 + x);
      char ch = m == 0 ? ' ' : '?';
      for (std::size_t t = 0; m && t < tiles; ++t)
        if (masks[t] == m && t >= 32 && t < 127) {
          ch = static_cast<char>(t);
          break;
        }
      line += ch;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}
