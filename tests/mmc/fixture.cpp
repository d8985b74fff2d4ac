/*
 * Builds boards on bank-numbered ROM, drives them with timed CPU writes, and reads each window's
 * first byte to learn which bank is mapped there.
 */
#include "fixture.hpp"

#include <gtest/gtest.h>

#include "cartridge/connector.hpp"

namespace mmcfix {

using namespace tessaron;

Cartridge cart(std::uint16_t mapper, std::uint8_t submapper, std::uint64_t prg_kib, std::uint64_t chr_kib,
               std::uint64_t prg_ram) {
  Cartridge c;
  // The number is one byte, so it wraps after 256 banks: CHR offset 0x40000 is bank 256 and stores
  // 0.
  for (std::uint64_t i = 0; i < prg_kib * 1024; ++i) c.prg.push_back(static_cast<std::uint8_t>(i / 8192));
  for (std::uint64_t i = 0; i < chr_kib * 1024; ++i) c.chr.push_back(static_cast<std::uint8_t>(i / 1024));
  c.info.mapper = mapper;
  c.info.submapper = submapper;
  c.info.prg_ram = prg_ram;
  c.info.mirroring = 'H';
  return c;
}

BoardPtr board(Cartridge c) {
  auto r = connector::make_board(std::move(c), 12);
  EXPECT_TRUE(r.ok()) << r.error();
  // EXPECT_TRUE doesn't stop the test, so callers still need a board they can use.
  if (!r.ok()) return std::make_unique<EmptyBoard>();
  return std::move(r).value();
}

int cpu(Board& b, std::uint16_t addr) {
  auto v = b.cpu_read(addr, 0);
  // Masks off the open-bus bits above the data byte; -1 can't collide with banks 0-255.
  return v ? (*v & 0xFF) : -1;
}

int ppu(Board& b, std::uint16_t addr) {
  auto v = b.ppu_read(addr, 0);
  return v ? *v : -1;
}

std::array<int, 4> prg(Board& b) {
  std::array<int, 4> out{};
  for (unsigned w = 0; w < 4; ++w) out[w] = cpu(b, static_cast<std::uint16_t>(0x8000 + w * 0x2000));
  return out;
}

std::array<int, 8> chr(Board& b) {
  std::array<int, 8> out{};
  for (unsigned w = 0; w < 8; ++w) out[w] = ppu(b, static_cast<std::uint16_t>(w * 0x400));
  return out;
}

std::array<int, 4> pages(Board& b) {
  std::array<int, 4> out{};
  for (unsigned n = 0; n < 4; ++n) {
    auto p = b.nametable(static_cast<std::uint16_t>(0x2000 + n * 0x400));
    out[n] = p ? *p : -1;
  }
  return out;
}

void write(Board& b, const std::vector<std::pair<std::uint16_t, std::uint8_t>>& writes, Time& t) {
  for (auto [addr, value] : writes) {
    // Advances the caller's clock before each write, so times keep rising across calls: from 0,
    // two writes land at 96 and 192.
    t += 8 * 12;
    b.cpu_write(addr, value, t);
  }
}

}  // namespace mmcfix
