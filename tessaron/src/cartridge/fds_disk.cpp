/*
 * Converts disk images between the packed form, where blocks lie close together, and the raw form
 * with gaps, marks and CRC bytes. An image is first cut into side pieces by for_each_side_piece;
 * each piece is parsed into blocks by next_block, which carries its position in the block order in
 * a Grammar, and raw_side lays the blocks out. pack_side goes the other way by walking the raw
 * bytes, and side_id builds on it. Parsing stops quietly at the first block that does not fit, so
 * damaged input gives fewer blocks, not an error.
 */
#include "cartridge/fds_disk.hpp"

#include <algorithm>
#include <cstring>

namespace tessaron {

namespace {

// Entry i is the register after shifting the eight bits of i through it, lowest bit first. For i =
// 1 the first shift gives 0x8408 and the other seven bring it to 0x1189.
constexpr std::array<std::uint16_t, 256> make_crc_table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i);
    for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>((c & 1) ? (c >> 1) ^ 0x8408 : c >> 1);
    t[i] = c;
  }
  return t;
}
constexpr std::array<std::uint16_t, 256> kCrcTable = make_crc_table();

// Where the walk over a side's blocks stands: the next block must be of
// type `expected` (1, 2, then 3 and 4 alternating).
struct Grammar {
  std::uint8_t expected = 1;
  // Set by a type 3 block and used for the length of the type 4 block that follows it.
  std::size_t file_size = 0;
};

// The length of the block at `at` when it is the next in the grammar and it
// (with `extra` bytes after it) fits in the side; else 0.
std::size_t next_block(ByteView side, std::size_t at, std::size_t extra, Grammar& g) {
  if (at >= side.size()) return 0;
  const std::uint8_t type = side[at];
  if (type != g.expected) return 0;
  // Lengths include the type byte, hence the 1 added to the file size. An empty file still has a
  // block of length 1, so a return of 0 can only mean the end of the walk.
  const std::size_t len = type == 1 ? 56 : type == 2 ? 2 : type == 3 ? 16 : g.file_size + 1;
  // Written as subtractions from what is left, which cannot wrap: `at` is below the size here, and
  // the second test runs only if the block itself fits.
  if (side.size() - at < len || side.size() - at - len < extra) return 0;
  // The size is little-endian: bytes 0x00 and 0x20 give 0x2000, so the next block is 8193 bytes
  // long.
  if (type == 3) g.file_size = side[at + 13] | (side[at + 14] << 8);
  g.expected = type == 1 ? 2 : type == 3 ? 4 : 3;
  return len;
}

bool all_zero(ByteView b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// Calls `f(piece, qd)` for each piece of the image that is a side, in image
// order: the image's layout decides the pieces, and all-zero pieces are no
// sides.
template <class F>
void for_each_side_piece(ByteView image, F&& f) {
  const std::size_t n = image.size();
  const bool fds_header = n >= 4 && std::memcmp(image.data(), "FDS\x1A", 4) == 0;
  // The signature sits at offset 1, behind the type byte of the first block. A length that divides
  // evenly by both side sizes is taken as "fds".
  const bool qd = n != 0 && n % kQdSideBytes == 0 && n >= 15 &&
                  std::memcmp(image.data() + 1, "*NINTENDO-HVC*", 14) == 0 && n % kFdsSideBytes != 0 && !fds_header;
  if (qd) {
    for (std::size_t at = 0; at < n; at += kQdSideBytes) {
      ByteView piece = image.subspan(at, kQdSideBytes);
      if (!all_zero(piece)) f(piece, true);
    }
    return;
  }
  // An image of 4 to 15 bytes can carry the signature without a whole header, so the cut is held
  // to its length.
  ByteView rest = fds_header ? image.subspan(std::min<std::size_t>(16, n)) : image;
  for (std::size_t at = 0; at < rest.size(); at += kFdsSideBytes) {
    ByteView piece = rest.subspan(at, std::min(kFdsSideBytes, rest.size() - at));
    if (!all_zero(piece)) f(piece, false);
  }
}

}  // namespace

std::uint16_t fds_crc_step(std::uint16_t crc, std::uint8_t byte) {
  // The low byte of the register, combined with the data byte, picks the table entry; the high
  // byte moves down eight bits.
  return static_cast<std::uint16_t>(kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8));
}

std::vector<FdsBlock> parse_fds_blocks(ByteView side) {
  std::vector<FdsBlock> out;
  Grammar g;
  std::size_t at = 0;
  while (std::size_t len = next_block(side, at, 0, g)) {
    out.emplace_back(side.begin() + at, side.begin() + at + len);
    at += len;
  }
  return out;
}

std::vector<std::pair<FdsBlock, FdsCrc>> parse_qd_blocks(ByteView side) {
  std::vector<std::pair<FdsBlock, FdsCrc>> out;
  Grammar g;
  std::size_t at = 0;
  // Asking for 2 extra bytes guarantees that the stored CRC lies inside the side. It is kept as
  // found, not compared with the data.
  while (std::size_t len = next_block(side, at, 2, g)) {
    out.emplace_back(FdsBlock(side.begin() + at, side.begin() + at + len), FdsCrc{side[at + len], side[at + len + 1]});
    at += len + 2;
  }
  return out;
}

std::vector<FdsCrc> block_crcs(const std::vector<FdsBlock>& blocks) {
  std::vector<FdsCrc> out;
  out.reserve(blocks.size());
  for (const FdsBlock& b : blocks) {
    // The register starts as it is after the 0x80 gap-end mark.
    std::uint16_t crc = 0x8408;
    // Stepping a zero register over 0x80 gives kCrcTable[0x80], which is 0x8408; starting there
    // counts the mark without having it in the block.
    for (std::uint8_t x : b) crc = fds_crc_step(crc, x);
    // Low byte first, the order in which raw_side writes the pair.
    out.push_back({static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)});
  }
  return out;
}

Bytes raw_side(const std::vector<std::pair<FdsBlock, FdsCrc>>& blocks) {
  std::size_t total = kFdsLeadIn;
  for (const auto& [b, c] : blocks) total += 1 + b.size() + 2 + 122;
  // 125 is the overhead of a block: 1 mark, 2 CRC bytes and 122 of gap. 69037 is the lead-in of
  // 3537 plus 65500, so even a side with few blocks gets the length of a full one. A single
  // 56-byte block needs 3718 bytes but gets 69162.
  const std::size_t minimum = 125 * blocks.size() + 69037;
  Bytes out(std::max(total, minimum), 0);
  std::size_t at = kFdsLeadIn;
  for (const auto& [b, c] : blocks) {
    out[at++] = 0x80;
    std::memcpy(out.data() + at, b.data(), b.size());
    at += b.size();
    out[at++] = c[0];
    out[at++] = c[1];
    // The gap needs no writing, as the buffer was filled with zeros.
    at += 122;
  }
  return out;
}

Bytes fds_side_to_raw(ByteView packed) {
  std::vector<FdsBlock> blocks = parse_fds_blocks(packed);
  // The CRCs must be computed before the loop below moves the blocks away.
  std::vector<FdsCrc> crcs = block_crcs(blocks);
  std::vector<std::pair<FdsBlock, FdsCrc>> both;
  both.reserve(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) both.emplace_back(std::move(blocks[i]), crcs[i]);
  return raw_side(both);
}

std::vector<Bytes> split_disk_image(ByteView image) {
  std::vector<Bytes> sides;
  for_each_side_piece(image, [&](ByteView piece, bool qd) {
    if (qd) {
      sides.push_back(raw_side(parse_qd_blocks(piece)));
      return;
    }
    Bytes padded(piece.begin(), piece.end());
    // A short last piece is filled with zeros, so a file block cut off by the end of the image is
    // completed instead of dropped.
    padded.resize(kFdsSideBytes, 0);
    sides.push_back(fds_side_to_raw(padded));
  });
  return sides;
}

std::size_t disk_side_count(ByteView image) {
  std::size_t n = 0;
  for_each_side_piece(image, [&](ByteView, bool) { ++n; });
  return n;
}

Bytes pack_side(ByteView raw) {
  Bytes out;
  out.reserve(kFdsSideBytes);
  std::size_t at = 0;
  std::size_t file_size = 0;
  bool after_header = false;
  const std::size_t n = raw.size();
  while (at < n) {
    while (at < n && raw[at] == 0) ++at;
    // After the gap the walk needs a 0x80 mark and at least one byte behind it; otherwise the side
    // ends here.
    if (at >= n || raw[at] != 0x80 || at + 1 >= n) break;
    ++at;
    const std::uint8_t type = raw[at];
    std::size_t len;
    if (type == 1) {
      len = 56;
    } else if (type == 2) {
      len = 2;
    } else if (type == 3) {
      // A block type decides its length as in next_block, but types 1 to 3 are accepted in
      // whatever order they come; type 4 must directly follow a header, as its length comes from
      // there.
      len = 16;
    } else if (type == 4 && after_header) {
      len = file_size + 1;
    } else {
      break;
    }
    const std::size_t take = std::min(len, n - at);
    // With fewer than 15 bytes left the size at offsets 13 and 14 is not there to read, so the
    // fragment is kept and the walk ends.
    if (type == 3 && take < 15) {
      out.insert(out.end(), raw.begin() + at, raw.begin() + at + take);
      break;
    }
    if (type == 3) file_size = raw[at + 13] | (raw[at + 14] << 8);
    after_header = type == 3;
    out.insert(out.end(), raw.begin() + at, raw.begin() + at + take);
    if (out.size() >= kFdsSideBytes) break;
    at += take;
    // The two CRC bytes are stepped over, since a nonzero one would otherwise be read as the mark
    // of the next block.
    at = n - at < 2 ? n : at + 2;
  }
  // Pads a short side with zeros and cuts off what the last block wrote past 65500 bytes.
  out.resize(kFdsSideBytes, 0);
  return out;
}

SideId side_id(ByteView raw) {
  SideId id{};
  Bytes packed = pack_side(raw);
  std::vector<FdsBlock> blocks = parse_fds_blocks(packed);
  // The first block the grammar accepts is of type 1 and 56 bytes long, so offsets 15 to 24 exist.
  if (!blocks.empty()) std::memcpy(id.data(), blocks[0].data() + 15, id.size());
  return id;
}

std::vector<std::size_t> written_sides(const std::vector<bool>& written) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < written.size(); ++i)
    if (written[i]) out.push_back(i);
  return out;
}

}  // namespace tessaron
