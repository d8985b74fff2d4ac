/*
 * Turns the bytes of a game image into a Cartridge. The 16-byte header is decoded first into
 * mapper, mirroring, RAM and ROM sizes; then the body is cut, in file order, into trainer, PRG,
 * CHR and the remainder. ROM sizes claimed by the header stay wide until they are checked against
 * the bytes present, and only then are they narrowed and used for slicing.
 */
#include "cartridge/ines.hpp"

#include <algorithm>
#include <string>

namespace tessaron {

namespace {

// NES 2.0 sizes in exponent-multiplier form reach 7 << 63 bytes, beyond 64
// bits; they are kept in 128 bits and only ever compared with what the file
// holds.
using Size = unsigned __int128;

// Digits come out lowest first and are reversed at the end; zero is answered apart because the
// loop would leave an empty string.
std::string decimal(Size v) {
  if (v == 0) return "0";
  std::string s;
  while (v) {
    s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(s.begin(), s.end());
  return s;
}

// A shift of 0 means no RAM, not 64 bytes; a shift of 7 gives 64 << 7 = 8192.
std::uint64_t ram_size(unsigned shift) { return shift ? std::uint64_t{64} << shift : 0; }

}  // namespace

Result<Cartridge> parse_ines(ByteView b) {
  const std::size_t n = b.size();
  if (n < 16 || b[0] != 'N' || b[1] != 'E' || b[2] != 'S' || b[3] != 0x1A)
    return Error{"not an iNES file (no NES<EOF> magic)"};

  Cartridge c;
  CartridgeInfo& info = c.info;
  info.mirroring = (b[6] & 0x08) ? '4' : (b[6] & 0x01) ? 'V' : 'H';
  info.battery = (b[6] & 0x02) != 0;
  info.console = b[7] & 3;
  c.nes2 = (b[7] & 0x0C) == 0x08;

  Size prg_size, chr_size;
  if (c.nes2) {
    info.mapper = static_cast<std::uint16_t>((b[6] >> 4) | (b[7] & 0xF0) | ((b[8] & 0x0F) << 8));
    info.submapper = b[8] >> 4;
    // In the exponent form a low byte of 0x45 means multiplier 2 x 1 + 1 = 3 and exponent 17, so 3
    // << 17 = 393216 bytes.
    if ((b[9] & 0x0F) == 0x0F)
      prg_size = static_cast<Size>(2 * (b[4] & 3) + 1) << (b[4] >> 2);
    else
      prg_size = static_cast<Size>(((b[9] & 0x0F) << 8) | b[4]) * 16384;
    if ((b[9] >> 4) == 0x0F)
      chr_size = static_cast<Size>(2 * (b[5] & 3) + 1) << (b[5] >> 2);
    else
      chr_size = static_cast<Size>(((b[9] >> 4) << 8) | b[5]) * 8192;
    info.prg_ram = ram_size(b[10] & 0x0F);
    info.prg_nvram = ram_size(b[10] >> 4);
    info.chr_ram = ram_size(b[11] & 0x0F);
    info.chr_nvram = ram_size(b[11] >> 4);
    info.timing = b[12] & 3;
    info.expansion = b[15] & 0x3F;
  } else {
    // A header with junk in its last four bytes keeps only the low nibble.
    bool junk = b[12] || b[13] || b[14] || b[15];
    info.mapper = static_cast<std::uint16_t>(junk ? (b[6] >> 4) : ((b[6] >> 4) | (b[7] & 0xF0)));
    prg_size = static_cast<Size>(b[4]) * 16384;
    chr_size = static_cast<Size>(b[5]) * 8192;
    info.prg_ram = info.battery ? 0 : 8192;
    info.prg_nvram = info.battery ? 8192 : 0;
    info.chr_ram = b[5] == 0 ? 8192 : 0;
    info.chr_nvram = 0;
    info.timing = b[9] & 1;
    info.submapper = 0;
    info.expansion = 0;
  }

  std::size_t pos = 16;
  if (b[6] & 0x04) {
    // A file that ends inside the trainer yields a shorter one, leaving no bytes for PRG.
    std::size_t t = std::min<std::size_t>(512, n - 16);
    c.trainer.assign(b.begin() + 16, b.begin() + 16 + t);
    pos += t;
  }
  // Each size is compared with the bytes that remain, never summed first.
  const std::size_t rest = n - pos;
  // The subtraction runs only once the PRG size is known to fit, so it cannot wrap.
  if (prg_size > rest || chr_size > rest - static_cast<std::size_t>(prg_size))
    return Error{"file too short: header says " + decimal(prg_size) + " PRG + " + decimal(chr_size) +
                 " CHR bytes, file has " + std::to_string(rest)};
  const std::size_t prg_n = static_cast<std::size_t>(prg_size), chr_n = static_cast<std::size_t>(chr_size);
  c.prg.assign(b.begin() + pos, b.begin() + pos + prg_n);
  pos += prg_n;
  c.chr.assign(b.begin() + pos, b.begin() + pos + chr_n);
  pos += chr_n;
  c.misc.assign(b.begin() + pos, b.end());
  c.header.assign(b.begin(), b.begin() + 16);
  return c;
}

}  // namespace tessaron
