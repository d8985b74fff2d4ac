#pragma once
// Disk sides and images built in code for the Disk System tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cartridge/fds_disk.hpp"
#include "common/types.hpp"

namespace fdsfix {

using tessaron::Bytes;

// The disk-information block of side `side_number` of disk `disk_number`;
// its id (bytes 15-24) starts with the maker code 0x01 and the name "TEST".
inline Bytes info_block(std::uint8_t side_number, std::uint8_t disk_number = 0) {
  Bytes b(56, 0);
  b[0] = 1;
  std::memcpy(b.data() + 1, "*NINTENDO-HVC*", 14);
  b[15] = 0x01;
  std::memcpy(b.data() + 16, "TEST", 4);
  b[20] = ' ';
  b[21] = 0;
  b[22] = side_number;
  b[23] = disk_number;
  b[24] = 0;
  return b;
}

// A file's header (block 3) and data (block 4).
inline std::vector<Bytes> file_blocks(std::uint8_t number, const Bytes& data) {
  Bytes header(16, 0);
  header[0] = 3;
  header[1] = number;
  header[2] = number;
  std::memcpy(header.data() + 3, "FILE    ", 8);
  header[11] = 0x00;
  header[12] = 0x60;
  header[13] = static_cast<std::uint8_t>(data.size());
  header[14] = static_cast<std::uint8_t>(data.size() >> 8);
  Bytes body{4};
  body.insert(body.end(), data.begin(), data.end());
  return {header, body};
}

// The blocks of a side holding the given files.
inline std::vector<Bytes> side_blocks(std::uint8_t side_number, const std::vector<Bytes>& files) {
  std::vector<Bytes> blocks{info_block(side_number), Bytes{2, static_cast<std::uint8_t>(files.size())}};
  for (std::size_t i = 0; i < files.size(); ++i)
    for (Bytes& b : file_blocks(static_cast<std::uint8_t>(i), files[i])) blocks.push_back(b);
  return blocks;
}

// A packed ("fds") side of exactly 65500 bytes.
inline Bytes packed_side(const std::vector<Bytes>& blocks) {
  Bytes out;
  for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
  out.resize(tessaron::kFdsSideBytes, 0);
  return out;
}

// A "qd" side: each block followed by its CRC (or `crcs` when given).
inline Bytes qd_side(const std::vector<Bytes>& blocks, std::vector<tessaron::FdsCrc> crcs = {}) {
  if (crcs.empty()) crcs = tessaron::block_crcs(blocks);
  Bytes out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    out.insert(out.end(), blocks[i].begin(), blocks[i].end());
    out.push_back(crcs[i][0]);
    out.push_back(crcs[i][1]);
  }
  out.resize(tessaron::kQdSideBytes, 0);
  return out;
}

inline const Bytes kHello = {'H', 'E', 'L', 'L', 'O'};

// An "fds" image of `n` sides (side i holds one file "HELLO"), with or
// without the 16-byte header.
inline Bytes fds_image(std::size_t n, bool header) {
  Bytes out;
  if (header) {
    out.assign(16, 0);
    out[0] = 'F', out[1] = 'D', out[2] = 'S', out[3] = 0x1A, out[4] = static_cast<std::uint8_t>(n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    Bytes s = packed_side(side_blocks(static_cast<std::uint8_t>(i & 1), {kHello}));
    s[23] = static_cast<std::uint8_t>(i / 2);  // disk number: sides differ in their id
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

}  // namespace fdsfix
