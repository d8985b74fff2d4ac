#pragma once
// The colours of the picture: 512 RGB triples, one per 9-bit frame-buffer
// value (6-bit colour, 3 emphasis bits above it).

#include <array>
#include <cstdint>
#include <string>

#include "common/types.hpp"

namespace tessaron {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Palette {
  std::array<Rgb, 512> entries{};

  const Rgb& operator[](std::uint16_t value) const { return entries[value & 0x1FF]; }
  // XRGB8888 of a frame-buffer value.
  std::uint32_t xrgb(std::uint16_t value) const {
    const Rgb& c = entries[value & 0x1FF];
    return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
  }

  // Four grey levels by colour row; colours 13-15 of each row black.
  static Palette grey();
  bool operator==(const Palette&) const = default;
};

// Reads a ".pal" file: 64 or 512 raw RGB triples. With `swap_emphasis` the
// red and green emphasis bits are exchanged (the PAL picture processors
// wire them the other way round).
Result<Palette> load_palette(const std::string& path, bool swap_emphasis);

// The palette of the file, or the grey fallback when it cannot be loaded.
Palette load_palette_or_grey(const std::string& path, bool swap_emphasis);

// Builds a palette from the bytes of a ".pal" file; `name` is used in the
// error text.
Result<Palette> parse_palette(const std::string& name, ByteView bytes, bool swap_emphasis);

// The directory of the reference palettes and images.
std::string reference_palette_dir();

}  // namespace tessaron
