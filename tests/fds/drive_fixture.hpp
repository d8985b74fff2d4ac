#pragma once
// An adapter built from a test image, and helpers that drive it cycle by
// cycle.

#include <cstdint>

#include "cartridge/fds.hpp"
#include "fixture.hpp"

namespace fdsfix {

// A BIOS of our own: every byte its offset's low byte.
inline Bytes stand_in_bios() {
  Bytes b(8192);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

inline tessaron::Cartridge disk_record(const Bytes& image) {
  tessaron::Cartridge c;
  c.prg = stand_in_bios();
  c.misc = image;
  c.info.mapper = 20;
  c.info.mirroring = '1';
  c.info.prg_ram = 32768;
  c.info.chr_ram = 8192;
  return c;
}

inline tessaron::Fds make_drive(std::size_t sides = 2, std::uint64_t ticks = 12) {
  return tessaron::Fds(disk_record(fds_image(sides, true)), ticks);
}

// Clocks CPU cycles until `n` byte periods have passed.
inline void run_periods(tessaron::Fds& d, std::uint64_t n) {
  while (n) {
    const std::uint64_t before = d.byte_ticks;
    d.cpu_clock(0);
    if (d.byte_ticks < before + d.b.cpu_cycle_ticks) --n;
  }
}

// Clocks until the byte flag is set; false after `limit` cycles.
inline bool until_byte(tessaron::Fds& d, std::uint64_t limit = 2'000'000) {
  for (std::uint64_t i = 0; i < limit; ++i) {
    d.cpu_clock(0);
    if (d.byte_flag) return true;
  }
  return false;
}

inline std::uint8_t read8(tessaron::Fds& d, std::uint16_t addr) {
  auto v = d.cpu_read(addr, 0);
  return v ? static_cast<std::uint8_t>(*v) : 0;
}

}  // namespace fdsfix
