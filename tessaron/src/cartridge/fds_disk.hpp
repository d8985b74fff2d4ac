#pragma once
// Disk System disk images: the two image layouts ("fds": blocks back to
// back in 65500-byte sides, behind an optional 16-byte header; "qd": 65536-
// byte sides with each block's CRC stored after it), and the raw side the
// drive head sees (lead-in gap, gap-end marks, blocks, CRC bytes, gaps).

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/types.hpp"

namespace tessaron {

inline constexpr std::size_t kFdsSideBytes = 65500;
inline constexpr std::size_t kQdSideBytes = 65536;
inline constexpr std::size_t kFdsLeadIn = 3537;

using FdsBlock = Bytes;
using FdsCrc = std::array<std::uint8_t, 2>;
using SideId = std::array<std::uint8_t, 10>;

// The CRC-16 step of the drive: reflected polynomial 0x8408, one byte.
std::uint16_t fds_crc_step(std::uint16_t crc, std::uint8_t byte);

// Every raw side of an image, in image order (all-zero pieces dropped).
std::vector<Bytes> split_disk_image(ByteView image);
// How many sides split_disk_image finds, without converting them.
std::size_t disk_side_count(ByteView image);
// The blocks of a packed side, up to the first that breaks the grammar or
// does not fit.
std::vector<FdsBlock> parse_fds_blocks(ByteView side);
// The blocks of a "qd" side with the CRC bytes stored after each.
std::vector<std::pair<FdsBlock, FdsCrc>> parse_qd_blocks(ByteView side);
// The CRC of each block (over its bytes, the gap-end mark included).
std::vector<FdsCrc> block_crcs(const std::vector<FdsBlock>& blocks);
// The raw side of blocks with their CRC bytes.
Bytes raw_side(const std::vector<std::pair<FdsBlock, FdsCrc>>& blocks);
Bytes fds_side_to_raw(ByteView packed);
// A raw side back in the packed form: exactly 65500 bytes.
Bytes pack_side(ByteView raw);
// Bytes 15-24 of the side's disk-information block; zeros without one.
SideId side_id(ByteView raw);
// The indices of the sides whose flag is set, ascending.
std::vector<std::size_t> written_sides(const std::vector<bool>& written);

}  // namespace tessaron
