/*
 * Builds cartridges whose banks carry their own numbers and reads those numbers back through the
 * board's bus. A test makes a record, hands it to the factory, sends register writes or clock
 * cycles, then compares the numbers the windows show. The helpers keep no state of their own; all
 * of it lives in the board passed in.
 */
#include "numbered_board.hpp"

#include <gtest/gtest.h>

#include "cartridge/connector.hpp"

namespace numbered {

using namespace tessaron;

namespace {

// Bank 300 (0x12C) starts with 0x2C, 0x01, which the window readers join back into 300. Zero
// `bytes` leaves `out` empty.
void number(Bytes& out, std::uint64_t bytes, std::uint64_t unit, std::uint8_t filler) {
  out.assign(bytes, filler);
  for (std::uint64_t i = 0; i < bytes; i += unit) {
    out[i] = static_cast<std::uint8_t>(i / unit);
    if (i + 1 < bytes) out[i + 1] = static_cast<std::uint8_t>(i / unit >> 8);
  }
}

// Both bytes must be driven, or the window counts as empty. Only the low eight bits of each read
// count.
int bank_at(std::optional<std::uint16_t> lo, std::optional<std::uint16_t> hi) {
  if (!lo || !hi) return -1;
  return (*lo & 0xFF) | ((*hi & 0xFF) << 8);
}

}  // namespace

Cartridge numbered_cart(std::uint16_t mapper, std::uint8_t submapper, std::uint64_t prg_kib, std::uint64_t chr_kib,
                       std::uint64_t prg_ram, std::uint8_t filler) {
  Cartridge c;
  number(c.prg, prg_kib * 1024, 8192, filler);
  number(c.chr, chr_kib * 1024, 1024, filler);
  c.info.mapper = mapper;
  c.info.submapper = submapper;
  c.info.prg_ram = prg_ram;
  c.info.mirroring = 'H';
  return c;
}

BoardPtr board(Cartridge c) {
  auto r = connector::make_board(std::move(c), 12);
  EXPECT_TRUE(r.ok()) << r.error();
  // The expectation above does not stop the test, so a refused record still yields a board that
  // callers can dereference.
  if (!r.ok()) return std::make_unique<EmptyBoard>();
  return std::move(r).value();
}

int cpu(Board& b, std::uint16_t addr) {
  auto v = b.cpu_read(addr, 0);
  return v ? (*v & 0xFF) : -1;
}

std::array<int, 4> prg(Board& b) {
  std::array<int, 4> out{};
  for (unsigned w = 0; w < 4; ++w) {
    const auto a = static_cast<std::uint16_t>(0x8000 + w * 0x2000);
    out[w] = bank_at(b.cpu_read(a, 0), b.cpu_read(static_cast<std::uint16_t>(a + 1), 0));
  }
  return out;
}

std::array<int, 8> chr(Board& b) {
  std::array<int, 8> out{};
  for (unsigned w = 0; w < 8; ++w) {
    const auto a = static_cast<std::uint16_t>(w * 0x400);
    auto lo = b.ppu_read(a, 0);
    auto hi = b.ppu_read(static_cast<std::uint16_t>(a + 1), 0);
    out[w] = lo && hi ? (*lo | (*hi << 8)) : -1;
  }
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

void write(Board& b, const Writes& writes) {
  Time t = 0;
  for (auto [addr, value] : writes) {
    // Twelve time units make one CPU cycle, so writes land at 96, 192, 288; each call starts again
    // from 0.
    t += 8 * 12;
    b.cpu_write(addr, value, t);
  }
}

void clock(Board& b, int n) {
  for (int i = 0; i < n; ++i) b.cpu_clock(0);
}

}  // namespace numbered
