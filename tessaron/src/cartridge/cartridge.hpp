#pragma once
// A parsed game image and what one source (header, database or override)
// says about the board it came from.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.hpp"

namespace tessaron {

struct CartridgeInfo {
  std::uint16_t mapper = 0;
  std::uint8_t submapper = 0;
  char mirroring = 'H';  // 'H', 'V', '4'; '1' for the Disk System
  bool battery = false;
  std::uint64_t prg_ram = 0;
  std::uint64_t prg_nvram = 0;
  std::uint64_t chr_ram = 0;
  std::uint64_t chr_nvram = 0;
  std::uint8_t timing = 0;  // 0 NTSC, 1 PAL, 2 multiple-region, 3 Dendy
  std::uint8_t console = 0;
  std::uint8_t expansion = 0;  // NES 2.0 default expansion device

  bool operator==(const CartridgeInfo&) const = default;

  // One note per field on which `other` (from the source named `label`)
  // disagrees with `chosen`, in field order: "{field}: {label} says {other},
  // using {chosen}". An unspecified expansion device (0) never disagrees.
  static std::vector<std::string> diff_notes(const CartridgeInfo& chosen, const CartridgeInfo& other,
                                             std::string_view label);
};

struct Cartridge {
  Bytes header;   // the 16 header bytes (empty for a Disk System image)
  Bytes trainer;  // up to 512 bytes
  Bytes prg;      // PRG ROM (the BIOS for a Disk System image)
  Bytes chr;      // CHR ROM, empty with CHR-RAM
  Bytes misc;     // every byte after PRG and CHR (the whole disk image)
  CartridgeInfo info;
  bool nes2 = false;

  Cartridge clone() const { return *this; }
  bool operator==(const Cartridge&) const = default;
};

}  // namespace tessaron
