/*
 * Wraps a state container for the host's buffer and recovers it, the stored length telling
 * container bytes from padding.
 */
#include "lib/savestate.hpp"

#include <cstdint>
#include <cstring>

namespace korvane {

bool frame_state(const tessaron::Bytes& container, void* data, std::size_t size) {
  std::uint64_t n = container.size();
  // Testing for 4 bytes first keeps size - 4 from wrapping; a 10-byte buffer then takes at most 6
  // container bytes.
  if (!data || n > 0xFFFFFFFFu || static_cast<std::uint64_t>(size) < 4 ||
      n > static_cast<std::uint64_t>(size) - 4)
    return false;
  auto* out = static_cast<std::uint8_t*>(data);
  // Shifting keeps the layout independent of the processor's byte order: 300 is stored as 2C 01 00
  // 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
  if (n) std::memcpy(out + 4, container.data(), container.size());
  std::memset(out + 4 + n, 0, size - 4 - static_cast<std::size_t>(n));
  return true;
}

std::optional<tessaron::ByteView> unframe_state(const void* data, std::size_t size) {
  if (!data || size < 4) return std::nullopt;
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::uint64_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  if (n > static_cast<std::uint64_t>(size) - 4) return std::nullopt;
  return tessaron::ByteView(in + 4, static_cast<std::size_t>(n));
}

}  // namespace korvane
