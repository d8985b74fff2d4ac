/*
 * Turns a mapper number and sizes into a cartridge, has the connector build its board, and reads
 * that board back through its bus calls. The bank numbers stamped by cart() are joined again from
 * two bytes by prg() and chr(), so both sides must keep the same layout. Traffic keeps its clock
 * and generator between runs, so equal seeds and step counts put two boards through the same
 * accesses.
 */
#include "bank_fixture.hpp"

#include <gtest/gtest.h>

#include "cartridge/connector.hpp"

namespace bankfix {

using namespace tessaron;

namespace {

// Bank 300 of CHR starts with $2C $01; the bytes after the number stay $EE.
void number(Bytes& out, std::uint64_t bytes, std::uint64_t unit) {
  out.assign(bytes, 0xEE);
  for (std::uint64_t i = 0; i < bytes; i += unit) {
    out[i] = static_cast<std::uint8_t>(i / unit);
    if (i + 1 < bytes) out[i + 1] = static_cast<std::uint8_t>(i / unit >> 8);
  }
}

int bank_at(std::optional<std::uint16_t> lo, std::optional<std::uint16_t> hi) {
  if (!lo || !hi) return -1;
  // A CPU read is wider than a byte, so the upper part is masked off before the two halves are
  // joined.
  return (*lo & 0xFF) | ((*hi & 0xFF) << 8);
}

}  // namespace

Cartridge cart(std::uint16_t mapper, std::uint8_t submapper, std::uint64_t prg_kib, std::uint64_t chr_kib,
               std::uint64_t prg_ram, bool battery) {
  Cartridge c;
  number(c.prg, prg_kib * 1024, 8192);
  number(c.chr, chr_kib * 1024, 1024);
  c.info.mapper = mapper;
  c.info.submapper = submapper;
  // The same size goes to either the battery-backed or the plain RAM field, never to both.
  if (battery) {
    c.info.prg_nvram = prg_ram;
    c.info.battery = true;
  } else {
    c.info.prg_ram = prg_ram;
  }
  c.info.mirroring = 'H';
  return c;
}

BoardPtr board(Cartridge c) {
  auto r = connector::make_board(std::move(c), 12);
  EXPECT_TRUE(r.ok()) << r.error();
  // The failure is already recorded; an empty board lets the calling test go on without a null
  // pointer.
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
    t += 8 * 12;
    b.cpu_write(addr, value, t);
  }
}

void clock(Board& b, int n) {
  for (int i = 0; i < n; ++i) b.cpu_clock(0);
}

std::vector<double> Traffic::run(Board& b, int steps) {
  std::vector<double> seen;
  for (int i = 0; i < steps; ++i) {
    t_ += 12 * (1 + pick(8));
    const unsigned op = pick(100);
    if (op < 35) {
      const auto addr = static_cast<std::uint16_t>(0x4020 + pick(0xBFE0));
      // About a quarter of the values are forced to $F0-$FF, so high register values turn up more
      // often than an even draw gives.
      b.cpu_write(addr, static_cast<std::uint8_t>(pick(4) ? pick(256) : 0xF0 | pick(16)), t_);
    } else if (op < 55) {
      auto v = b.cpu_read(static_cast<std::uint16_t>(0x4020 + pick(0xBFE0)), t_);
      seen.push_back(v ? *v : -1);
    } else if (op < 80) {
      const auto addr = static_cast<std::uint16_t>(pick(0x3000));
      b.ppu_address(addr, t_);
      auto nt = b.nametable(addr);
      auto v = b.ppu_read(addr, t_);
      // Adding 1000 keeps a CIRAM page number apart from a data byte (0-255) and from -1.
      seen.push_back(addr >= 0x2000 && nt ? 1000 + *nt : (v ? *v : -1));
    } else if (op < 85) {
      b.ppu_write(static_cast<std::uint16_t>(pick(0x3000)), static_cast<std::uint8_t>(pick(256)), t_);
    } else {
      for (unsigned k = pick(400); k > 0; --k) {
        b.cpu_clock(t_);
        // One sample in 16 clocks is kept, which limits the length of the answer list.
        if (k % 16 == 0) seen.push_back(b.audio_sample());
      }
    }
    seen.push_back(b.irq());
  }
  return seen;
}

}  // namespace bankfix
