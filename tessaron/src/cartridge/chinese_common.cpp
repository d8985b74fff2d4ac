/*
 * Bounds two kinds of page number, wrapping one and refusing the other.
 */
#include "cartridge/chinese_common.hpp"

#include <string>

namespace tessaron::chinese {

void place_ram8(Banked& b, std::uint64_t page) {
  const std::uint64_t pages = b.prg_ram.size() / 8192;
  // With 32 KiB, page 5 wraps to page 1. RAM under 8 KiB has no whole page, and the test avoids
  // dividing by 0.
  b.prg_ram_offset = pages ? (page % pages) * 8192 : 0;
}

Status check_pages(const std::array<std::uint8_t, 4>& pages) {
  for (std::uint8_t p : pages)
    if (p > 1) return Error{"a state with nametable page " + std::to_string(p)};
  return {};
}

}  // namespace tessaron::chinese
