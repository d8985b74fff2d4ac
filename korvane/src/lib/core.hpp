#pragma once
// The loaded game and the guarded globals that keep it between calls.
//
// Lock order: the core lock may be held while the disk-index lock is taken,
// never the reverse; the callbacks lock (lib/host.hpp) is never held while
// either is taken.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "common/types.hpp"
#include "lib/console.hpp"
#include "peripherals/peripheral_set.hpp"
#include "storage/storage.hpp"

namespace korvane {

inline constexpr unsigned kWidth = 256, kHeight = 240;

struct Core {
  MachinePtr machine;
  tessaron::Palette palette;
  std::array<std::uint32_t, 512> xrgb{};     // the palette as XRGB8888, by frame-buffer value
  std::vector<std::uint32_t> video;          // 256 x 240, rewritten every frame
  std::vector<std::int16_t> audio;           // left, right, ...
  InputFrame input;                          // the last poll, updated in place
  std::vector<double> samples;               // the frame's sound before conversion
  tessaron::Bytes save_ram;                  // the host's save-RAM region; fixed length
  Storage storage;
  tessaron::PeripheralSet peripherals;
  std::uint64_t state_size = 0;
  // The host's save RAM has been handed to the board (on the first frame, or
  // by a state restored before it).
  bool sram_restored = false;
};

// The loaded game, if any, behind its lock.
struct CoreSlot {
  std::mutex lock;
  std::optional<Core> core;
};
CoreSlot& core_slot();

// The disk side remembered while the drive is empty.
struct DiskIndex {
  std::mutex lock;
  unsigned index = 0;
};
DiskIndex& disk_index();

}  // namespace korvane
