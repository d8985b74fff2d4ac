#pragma once
// Bank-numbered cartridges for the MMC3-clone board tests: each 8 KiB of
// PRG and each 1 KiB of CHR starts with its own bank number (low byte, then
// high byte), so a read shows which bank a window maps.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "cartridge/board.hpp"
#include "cartridge/cartridge.hpp"
#include "cartridge/connector.hpp"
#include "common/types.hpp"

namespace clonefix {

// A CPU write; address 0 stands for a press of the console's reset button.
using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;
inline constexpr std::uint16_t kReset = 0;

inline void number(tessaron::Bytes& out, std::uint64_t bytes, std::uint64_t unit) {
  out.assign(bytes, 0xEE);
  for (std::uint64_t i = 0; i < bytes; i += unit) {
    out[i] = static_cast<std::uint8_t>(i / unit);
    if (i + 1 < bytes) out[i + 1] = static_cast<std::uint8_t>(i / unit >> 8);
  }
}

// A record of `prg_kib` KiB of PRG and `chr_kib` KiB of CHR ROM (0: none).
inline tessaron::Cartridge cart(std::uint16_t mapper, std::uint8_t submapper, std::uint64_t prg_kib,
                                std::uint64_t chr_kib, std::uint64_t prg_ram = 8192) {
  tessaron::Cartridge c;
  number(c.prg, prg_kib * 1024, 8192);
  number(c.chr, chr_kib * 1024, 1024);
  c.info.mapper = mapper;
  c.info.submapper = submapper;
  c.info.prg_ram = prg_ram;
  c.info.mirroring = 'H';
  return c;
}

// The board the connector builds for the record (the test fails on refusal).
inline tessaron::BoardPtr board(tessaron::Cartridge c) {
  auto r = tessaron::connector::make_board(std::move(c), 12);
  EXPECT_TRUE(r.ok()) << r.error();
  if (!r.ok()) return std::make_unique<tessaron::EmptyBoard>();
  return std::move(r).value();
}

template <class T>
T& as(tessaron::BoardPtr& b) {
  return dynamic_cast<T&>(*b);
}

// The byte at a CPU address, or -1 when the board does not drive it.
inline int cpu(tessaron::Board& b, std::uint16_t addr) {
  auto v = b.cpu_read(addr, 0);
  return v ? (*v & 0xFF) : -1;
}

inline int bank_at(std::optional<std::uint16_t> lo, std::optional<std::uint16_t> hi) {
  if (!lo || !hi) return -1;
  return (*lo & 0xFF) | ((*hi & 0xFF) << 8);
}

// The bank numbers the windows show: PRG $8000/$A000/$C000/$E000 (8 KiB)
// and CHR $0000-$1C00 (1 KiB), read through the bus (-1: nothing there).
inline std::array<int, 4> prg(tessaron::Board& b) {
  std::array<int, 4> out{};
  for (unsigned w = 0; w < 4; ++w) {
    const auto a = static_cast<std::uint16_t>(0x8000 + w * 0x2000);
    out[w] = bank_at(b.cpu_read(a, 0), b.cpu_read(static_cast<std::uint16_t>(a + 1), 0));
  }
  return out;
}
inline std::array<int, 8> chr(tessaron::Board& b) {
  std::array<int, 8> out{};
  for (unsigned w = 0; w < 8; ++w) {
    const auto a = static_cast<std::uint16_t>(w * 0x400);
    auto lo = b.ppu_read(a, 0);
    auto hi = b.ppu_read(static_cast<std::uint16_t>(a + 1), 0);
    out[w] = lo && hi ? (*lo | (*hi << 8)) : -1;
  }
  return out;
}

// CPU writes (and resets), in order, each 8 CPU cycles after the previous.
inline void write(tessaron::Board& b, const Writes& writes) {
  tessaron::Time t = 0;
  for (auto [addr, value] : writes) {
    t += 8 * 12;
    if (addr == kReset)
      b.reset(t);
    else
      b.cpu_write(addr, value, t);
  }
}

}  // namespace clonefix
