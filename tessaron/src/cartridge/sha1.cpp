/*
 * Hashes a byte sequence with SHA-1 and spells the result as hex text. Whole 64-byte blocks are
 * read in place, then the remainder and its padding go through the same block function from a
 * small stack buffer. The five state words link the two passes, so the tail must come second. A
 * cartridge's ROM parts are joined into one buffer first and hashed as a single message.
 */
#include "cartridge/sha1.hpp"

#include <bit>
#include <cstring>

namespace tessaron {

void sha1_compress(std::array<std::uint32_t, 5>& state, ByteView blocks) {
  std::uint32_t w[80];
  for (std::size_t base = 0; base + 64 <= blocks.size(); base += 64) {
    const std::uint8_t* p = blocks.data() + base;
    for (int i = 0; i < 16; ++i)
      w[i] = (std::uint32_t{p[4 * i]} << 24) | (std::uint32_t{p[4 * i + 1]} << 16) |
             (std::uint32_t{p[4 * i + 2]} << 8) | std::uint32_t{p[4 * i + 3]};
    // Each word needs words up to 16 places back, so the schedule is filled in ascending order.
    for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      // t needs the old values of all five variables, so it is computed before they shift; the
      // shift runs from e back to a so that none is overwritten before it is copied.
      std::uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = std::rotl(b, 30);
      b = a;
      a = t;
    }
    // The block's result is added to the state, not stored over it, which chains each block to
    // those before.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

void push_hex(std::string& out, ByteView bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  for (std::uint8_t v : bytes) {
    out.push_back(digits[v >> 4]);
    out.push_back(digits[v & 15]);
  }
}

std::string sha1_hex(ByteView bytes) {
  std::array<std::uint32_t, 5> state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const std::size_t whole = bytes.size() / 64 * 64;
  sha1_compress(state, bytes.first(whole));

  // The tail, the 0x80 marker, zeros and the 64-bit big-endian bit length
  // fill one final block, or two when fewer than 9 bytes are left free.
  std::uint8_t tail[128] = {};
  const std::size_t left = bytes.size() - whole;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (left) std::memcpy(tail, bytes.data() + whole, left);
  tail[left] = 0x80;
  // With 55 bytes left, 55 + 9 = 64 fits one block; with 56 the sum is 65 and a second block is
  // needed.
  const std::size_t total = left + 9 <= 64 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[total - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  sha1_compress(state, ByteView(tail, total));

  std::uint8_t digest[20];
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * j));
  std::string out;
  out.reserve(40);
  push_hex(out, ByteView(digest, 20));
  return out;
}

std::string rom_sha1(const Cartridge& cart) {
  Bytes all;
  all.reserve(cart.prg.size() + cart.chr.size() + cart.misc.size());
  all.insert(all.end(), cart.prg.begin(), cart.prg.end());
  all.insert(all.end(), cart.chr.begin(), cart.chr.end());
  all.insert(all.end(), cart.misc.begin(), cart.misc.end());
  return sha1_hex(all);
}

}  // namespace tessaron
