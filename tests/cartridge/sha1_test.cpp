/*
 * Compares SHA-1 digests, written as upper-case hex, with known values, then checks the hex writer
 * and the hash that identifies a ROM. The ROM checks use `sha1_hex` as their reference, so they
 * mean something only while the digest tests pass.
 */
#include "cartridge/sha1.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tessaron;

namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(Sha1, PublishedExamples) {
  EXPECT_EQ(sha1_hex({}), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
  EXPECT_EQ(sha1_hex(text("abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(sha1_hex(text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
  EXPECT_EQ(sha1_hex(text("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
                          "mnopqrstnopqrstu")),
            "A49B2446A02C645BF419F995B67091253A04A259");
  // 1000000 bytes are exactly 15625 blocks of 64, so the padding fills a block of its own.
  EXPECT_EQ(sha1_hex(Bytes(1000000, 'a')), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

TEST(Sha1, LengthsAroundTheFinalBlock) {
  struct Case {
    std::size_t n;
    const char* digest;
  };
  // 55 bytes leave room for the length in one final block, 56 do not; the
  // 64-byte digest starts with a zero byte.
  const Case cases[] = {
      {55, "C1C8BBDC22796E28C0E15163D20899B65621D65A"}, {56, "C2DB330F6083854C99D4B5BFB6E8F29F201BE699"},
      {63, "03F09F5B158A7A8CDAD920BDDC29B81C18A551F5"}, {64, "0098BA824B5C16427BD7A1122A5A442A25EC644D"},
      {65, "11655326C708D70319BE2610E8A57D9A5B959D3B"}, {119, "EE971065AAA017E0632A8CA6C77BB3BF8B1DFC56"},
      {120, "F34C1488385346A55709BA056DDD08280DD4C6D6"},
  };
  // 119 and 120 are 64 + 55 and 64 + 56: the same edge again after one full block.
  for (const Case& c : cases) EXPECT_EQ(sha1_hex(Bytes(c.n, 'a')), c.digest) << c.n << " bytes";
}

TEST(Sha1, HexAndRomIdentity) {
  std::string s = "x";
  // Appends to the string, so the "x" stays, and bytes below 0x10 keep their leading zero.
  push_hex(s, Bytes{0x00, 0x0F, 0xA5, 0xFF});
  EXPECT_EQ(s, "x000FA5FF");

  Cartridge c;
  // Header and trainer are filled so that hashing either would change the result. Only PRG, CHR
  // and misc count, joined in that order without separators: "ab" + "c" + "d".
  c.header = Bytes(16, 1);
  c.trainer = Bytes(512, 2);
  c.prg = text("ab");
  c.chr = text("c");
  EXPECT_EQ(rom_sha1(c), sha1_hex(text("abc")));
  c.misc = text("d");
  EXPECT_EQ(rom_sha1(c), sha1_hex(text("abcd")));
}
