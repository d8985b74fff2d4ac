/*
 * Builds cartridges for the tests and reads bytes back from boards. board() calls cartridge(),
 * which calls image(), so such a board has gone through the real header parser and factory;
 * numbered() skips both and fills a record directly. A refusal is recorded as a test failure, and
 * the caller still gets an empty record or an EmptyBoard to go on with.
 */
#include "fixture.hpp"

#include <gtest/gtest.h>

#include "cartridge/connector.hpp"
#include "cartridge/ines.hpp"

namespace fixture {

tessaron::Bytes image(const Image& s) {
  tessaron::Bytes out(16, 0);
  out[0] = 'N', out[1] = 'E', out[2] = 'S', out[3] = 0x1A;
  // Division rounds down, so a size that is not a whole unit would make the header disagree with
  // the body written below.
  const std::uint64_t prg_units = s.prg_kib / 16, chr_units = s.chr_kib / 8;
  out[4] = static_cast<std::uint8_t>(prg_units & 0xFF);
  out[5] = static_cast<std::uint8_t>(chr_units & 0xFF);
  out[6] = static_cast<std::uint8_t>((s.flags6 & 0x0F) | ((s.mapper & 0x0F) << 4));
  out[7] = static_cast<std::uint8_t>(s.mapper & 0xF0);
  // Without NES 2.0 only mapper bits 0 to 7 reach the header. With it, mapper 0x114 is split into
  // 4 in byte 6, 1 in the high nibble of byte 7 and 1 in byte 8.
  if (s.nes2) {
    out[7] |= 0x08;
    out[8] = static_cast<std::uint8_t>(((s.mapper >> 8) & 0x0F) | (s.submapper << 4));
    out[9] = static_cast<std::uint8_t>(((prg_units >> 8) & 0x0F) | (((chr_units >> 8) & 0x0F) << 4));
    out[10] = static_cast<std::uint8_t>(s.prg_ram_shift | (s.prg_nvram_shift << 4));
    out[11] = s.chr_ram_shift;
  }
  out.reserve(16 + 512 + (s.prg_kib + s.chr_kib) * 1024);
  if (s.flags6 & 0x04) out.resize(out.size() + 512, 0xEE);
  // Bank numbers wrap at 256, so PRG beyond 2 MiB repeats them, as does CHR beyond 256 KiB.
  for (std::uint64_t i = 0; i < s.prg_kib * 1024; ++i) out.push_back(static_cast<std::uint8_t>(i / 8192));
  for (std::uint64_t i = 0; i < s.chr_kib * 1024; ++i) out.push_back(static_cast<std::uint8_t>(i / 1024));
  return out;
}

tessaron::Cartridge cartridge(const Image& s) {
  auto r = tessaron::parse_ines(image(s));
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? std::move(r).value() : tessaron::Cartridge{};
}

tessaron::BoardPtr board(const Image& s) {
  auto r = tessaron::connector::make_board(cartridge(s), 12);
  EXPECT_TRUE(r.ok()) << r.error();
  if (!r.ok()) return std::make_unique<tessaron::EmptyBoard>();
  return std::move(r).value();
}

tessaron::Cartridge numbered(std::uint64_t prg_bytes, std::uint64_t chr_bytes, tessaron::CartridgeInfo info) {
  tessaron::Cartridge c;
  for (std::uint64_t i = 0; i < prg_bytes; ++i) c.prg.push_back(static_cast<std::uint8_t>(i / 8192));
  for (std::uint64_t i = 0; i < chr_bytes; ++i) c.chr.push_back(static_cast<std::uint8_t>(i / 1024));
  c.info = info;
  return c;
}

int cpu(tessaron::Board& b, std::uint16_t addr) {
  auto v = b.cpu_read(addr, 0);
  // 0x100 lies outside the byte range, so an undriven read cannot be mistaken for data.
  return v ? *v : 0x100;
}

int ppu(tessaron::Board& b, std::uint16_t addr) {
  auto v = b.ppu_read(addr, 0);
  return v ? *v : 0x100;
}

}  // namespace fixture
