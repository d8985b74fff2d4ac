#pragma once
// The robot accessory. It is wired to no port: it watches the screen, where
// games command it by flashing the whole picture bright or dark once per
// frame in a fixed pattern.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "video/palette.hpp"

namespace tessaron {

struct Rob {
  std::vector<bool> bright;  // per palette entry: seen as a flash
  std::uint32_t shift = 0;   // the flashes seen, newest in bit 0

  Rob() = default;
  explicit Rob(const Palette& palette);

  // One finished picture (256 x 240 frame-buffer values): shifts in its
  // flash bit and returns the name of a command it completes.
  std::optional<std::string_view> observe(std::span<const std::uint16_t> frame);
};

}  // namespace tessaron
