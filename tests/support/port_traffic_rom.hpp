#pragma once
// A game image that talks to its port devices all frame long: every frame,
// after vertical blank starts, 256 rounds of a latch write taken from a
// table (offset by the frame count, so each frame writes another
// sequence), a read of $4016 kept at `store` + i and a read of $4017 kept at
// `store` + $100 + i. The latch table holds runs of strobe-low writes long
// enough to shift whole reports out, strobe pulses, and bits 1 and 2
// toggling to clock the keyboards, the storage cartridge and the tablet.
//
// The image is NES 2.0 NROM with 8 KiB of battery-backed PRG-RAM at $6000
// and the default expansion device `device_code` (0-63) in its header.

#include <algorithm>
#include <cstdint>
#include <random>

#include "common/types.hpp"

namespace testroms {

inline tessaron::Bytes port_traffic_rom(std::uint16_t store, std::uint8_t device_code) {
  const auto lo = static_cast<std::uint8_t>(store), hi = static_cast<std::uint8_t>(store >> 8);
  const tessaron::Bytes code = {
      0x78,                    // SEI
      0xD8,                    // CLD
      0xA2, 0xFF,              // LDX #$FF
      0x9A,                    // TXS
      0xA9, 0x00,              // LDA #0
      0x8D, 0x00, 0x20,        // STA $2000
      0x8D, 0x01, 0x20,        // STA $2001
      0x85, 0x00,              // STA $00       frame count
      0x2C, 0x02, 0x20,        // frame: BIT $2002
      0x10, 0xFB,              // BPL frame
      0xA6, 0x00,              // LDX $00
      0xA0, 0x00,              // LDY #0
      0xBD, 0x00, 0x90,        // loop: LDA $9000,X
      0x8D, 0x16, 0x40,        // STA $4016
      0xAD, 0x16, 0x40,        // LDA $4016
      0x99, lo, hi,            // STA store,Y
      0xAD, 0x17, 0x40,        // LDA $4017
      0x99, lo, static_cast<std::uint8_t>(hi + 1),  // STA store+$100,Y
      0xE8,                    // INX
      0xC8,                    // INY
      0xD0, 0xEA,              // BNE loop
      0xE6, 0x00,              // INC $00
      0x4C, 0x0F, 0x80,        // JMP frame
  };
  // NES 2.0: 2 x 16 KiB PRG, 1 x 8 KiB CHR, battery, 8 KiB PRG-NVRAM.
  tessaron::Bytes image = {'N', 'E', 'S', 0x1A, 2, 1, 0x02, 0x08, 0, 0, 0x70, 0, 0, 0, 0,
                           static_cast<std::uint8_t>(device_code & 0x3F)};
  tessaron::Bytes prg(32768, 0xEA);
  std::copy(code.begin(), code.end(), prg.begin());
  std::mt19937 rng(4016);
  for (std::size_t i = 0; i < 256; ++i) {
    auto v = static_cast<std::uint8_t>(rng() & 6);
    if (i % 37 == 0 || rng() % 23 == 0) v |= 1;
    prg[0x1000 + i] = v;
  }
  for (std::size_t v = 0x7FFA; v < 0x8000; v += 2) {
    prg[v] = 0x00;
    prg[v + 1] = 0x80;
  }
  image.insert(image.end(), prg.begin(), prg.end());
  image.insert(image.end(), 8192, 0);
  return image;
}

}  // namespace testroms
