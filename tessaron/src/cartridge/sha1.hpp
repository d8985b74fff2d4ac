#pragma once
// The digest that identifies a game image: SHA-1 written as 40 uppercase
// hexadecimal digits. The game database and the save-state header both use
// it, so there is one routine.

#include <array>
#include <cstdint>
#include <string>

#include "cartridge/cartridge.hpp"
#include "common/types.hpp"

namespace tessaron {

// The SHA-1 block function: runs every whole 64-byte block of `blocks`
// through the five state words (a trailing partial block is ignored).
void sha1_compress(std::array<std::uint32_t, 5>& state, ByteView blocks);
// Appends each byte as two uppercase hexadecimal digits, high digit first.
void push_hex(std::string& out, ByteView bytes);
// The digest text of `bytes`.
std::string sha1_hex(ByteView bytes);
// The digest of a cartridge's ROM contents: PRG, CHR and the trailing bytes,
// in that order (header and trainer are not part of it).
std::string rom_sha1(const Cartridge& cart);

}  // namespace tessaron
