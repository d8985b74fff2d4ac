#include "peripherals/robot.hpp"

#include <array>

namespace tessaron {

Rob::Rob(const Palette& palette) : bright(palette.entries.size()) {
  for (std::size_t i = 0; i < palette.entries.size(); ++i) {
    const Rgb& c = palette.entries[i];
    bright[i] = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b > 60.0;
  }
}

std::optional<std::string_view> Rob::observe(std::span<const std::uint16_t> frame) {
  // 16 x 10 points in the middle of the picture; a flash lights most of them.
  int lit = 0;
  for (std::size_t y = 80; y <= 152; y += 8) {
    for (std::size_t x = 64; x <= 184; x += 8) {
      std::size_t at = y * 256 + x;
      if (at >= frame.size()) continue;
      std::size_t v = frame[at] & 0x1FF;
      if (v < bright.size() && bright[v]) ++lit;
    }
  }
  std::uint32_t bit = lit > 80 ? 1 : 0;
  std::uint32_t old = shift & 0xFFF;
  shift = (old << 1) | bit;
  // The sync pattern around three data bits (bits 1, 3, 5 of the old value).
  if ((old & ~0x2Au & 0xFFF) != 0x155) return std::nullopt;
  int number = static_cast<int>(((old >> 5) & 1) << 3 | ((old >> 3) & 1) << 2 | ((old >> 1) & 1) << 1 | bit) - 1;
  static constexpr std::array<std::string_view, 13> kCommands = {
      "reset", "down 1", "", "left", "up 2", "close arms", "", "right", "LED on", "open arms", "", "up 1", "down 2"};
  if (number < 0 || number >= static_cast<int>(kCommands.size()) || kCommands[number].empty()) return std::nullopt;
  shift = 0;
  return kCommands[number];
}

}  // namespace tessaron
