#include "cartridge/chinese_common.hpp"

#include <string>

namespace tessaron::chinese {

namespace {

std::uint64_t signed_wrap(__int128 x, std::size_t length) {
  if (length < 2) return 0;
  __int128 r = x % static_cast<__int128>(length);
  if (r < 0) r += length;
  return static_cast<std::uint64_t>(r);
}

}  // namespace

void place_prg8(Banked& b, unsigned w, std::int64_t bank) {
  b.prg_offsets[w & 3] = signed_wrap(static_cast<__int128>(bank) * 8192, b.prg.size());
}

void place_prg16(Banked& b, unsigned w, std::int64_t bank) {
  for (unsigned k = 0; k < 2 && w + k < 4; ++k)
    b.prg_offsets[w + k] = signed_wrap(static_cast<__int128>(bank) * 16384 + k * 8192, b.prg.size());
}

std::optional<std::uint16_t> prg_at(const Banked& b, std::int64_t offset) {
  const std::size_t n = b.prg.size();
  if (n == 0) return std::nullopt;
  // Two's complement wraps consistently with any power-of-two length.
  if ((n & (n - 1)) == 0) return b.prg[static_cast<std::uint64_t>(offset) & (n - 1)];
  return b.prg[signed_wrap(offset, n)];
}

void place_ram8(Banked& b, std::uint64_t page) {
  const std::uint64_t pages = b.prg_ram.size() / 8192;
  b.prg_ram_offset = pages ? (page % pages) * 8192 : 0;
}

Status check_pages(const std::array<std::uint8_t, 4>& pages) {
  for (std::uint8_t p : pages)
    if (p > 1) return Error{"a state with nametable page " + std::to_string(p)};
  return {};
}

}  // namespace tessaron::chinese
