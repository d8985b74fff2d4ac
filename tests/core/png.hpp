/*
 * Turns a PNG held in memory into packed colours, or gives nullopt for data it cannot decode. One
 * pass over the chunks takes the size and channel count from IHDR and gathers the IDAT payloads,
 * which zlib then inflates as one stream. The row filters are undone from top to bottom, because a
 * row can depend on the finished row above it.
 */
#pragma once
// Reads the 8-bit RGB and RGBA PNG files a host writes as screenshots.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/types.hpp"

struct Image {
  unsigned width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB
  std::uint32_t at(unsigned x, unsigned y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline std::optional<Image> read_png(const tessaron::Bytes& f) {
  static const std::uint8_t magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (f.size() < 8 || !std::equal(magic, magic + 8, f.begin())) return std::nullopt;
  auto be32 = [&](std::size_t p) {
    return static_cast<std::uint32_t>(f[p] << 24 | f[p + 1] << 16 | f[p + 2] << 8 | f[p + 3]);
  };
  Image img;
  unsigned channels = 0;
  tessaron::Bytes idat;
  for (std::size_t p = 8; p + 8 <= f.size();) {
    std::uint32_t len = be32(p);
    // The 12 bytes around the payload are length, type and CRC, four each.
    if (p + 12 + len > f.size()) return std::nullopt;
    std::string type(f.begin() + static_cast<long>(p) + 4, f.begin() + static_cast<long>(p) + 8);
    std::size_t d = p + 8;
    if (type == "IHDR") {
      img.width = be32(d);
      img.height = be32(d + 4);
      if (f[d + 8] != 8 || f[d + 12] != 0) return std::nullopt;  // 8-bit, not interlaced
      channels = f[d + 9] == 2 ? 3 : f[d + 9] == 6 ? 4 : 0;
      if (!channels || img.width > 8192 || img.height > 8192) return std::nullopt;
    } else if (type == "IDAT") {
      idat.insert(idat.end(), f.begin() + static_cast<long>(d), f.begin() + static_cast<long>(d + len));
    } else if (type == "IEND") {
      break;
    }
    p += 12 + len;
  }
  if (!channels) return std::nullopt;
  std::size_t stride = static_cast<std::size_t>(img.width) * channels;
  // Each row has one filter byte ahead of its samples: 256x240 RGB needs (768 + 1) * 240 = 184560
  // bytes, and any other inflated size is refused.
  tessaron::Bytes raw((stride + 1) * img.height);
  uLongf out_len = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &out_len, idat.data(), static_cast<uLong>(idat.size())) != Z_OK ||
      out_len != raw.size())
    return std::nullopt;
  tessaron::Bytes prev(stride, 0), cur(stride);
  img.pixels.resize(static_cast<std::size_t>(img.width) * img.height);
  for (unsigned y = 0; y < img.height; ++y) {
    const std::uint8_t* row = raw.data() + y * (stride + 1);
    std::uint8_t filter = row[0];
    for (std::size_t i = 0; i < stride; ++i) {
      // The same channel one pixel left, above, and above left; outside the picture they count as
      // 0.
      int a = i >= channels ? cur[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      int x = row[1 + i], v;
      switch (filter) {
        case 0: v = x; break;
        case 1: v = x + a; break;
        case 2: v = x + b; break;
        case 3: v = x + (a + b) / 2; break;
        case 4: {
          int pp = a + b - c, pa = std::abs(pp - a), pb = std::abs(pp - b), pc = std::abs(pp - c);
          // Ties go to a, then b, as the format requires: a=10, b=20, c=15 gives distances 5, 5
          // and 0, so c is added.
          v = x + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
          break;
        }
        default: return std::nullopt;
      }
      // Filter sums wrap modulo 256: 200 + 100 is stored as 44.
      cur[i] = static_cast<std::uint8_t>(v);
    }
    for (unsigned x = 0; x < img.width; ++x) {
      const std::uint8_t* px = cur.data() + static_cast<std::size_t>(x) * channels;
      img.pixels[static_cast<std::size_t>(y) * img.width + x] =
          static_cast<std::uint32_t>(px[0] << 16 | px[1] << 8 | px[2]);
    }
    std::swap(prev, cur);
  }
  return img;
}
