#pragma once
// The files the expansion-port storage devices keep outside the cartridge:
// the Turbo File image shared by every game and the data-recorder tape
// named after the game.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/types.hpp"
#include "lib/input.hpp"
#include "peripherals/device.hpp"

namespace korvane {

struct Storage {
  tessaron::Bytes saved_turbo;  // the Turbo File contents as last read or written
  std::optional<std::filesystem::path> turbo_path;
  std::optional<std::filesystem::path> tape_path;
  std::uint32_t frame_count = 0;  // frames since the last Turbo File check
  bool f9_held = false, f10_held = false;
  // False when the file existed at load but could not be read (no
  // permission, a directory, a device, more changes than a tape holds): it
  // is then never overwritten.
  bool turbo_writable = true, tape_writable = true;
};

// The tape file's text: "[[time, level], ...]".
std::string format_tape_events(const std::vector<std::pair<std::int64_t, std::uint8_t>>& events);
// The whole text of a tape file; none when it is malformed.
std::optional<std::vector<std::pair<std::int64_t, std::uint8_t>>> parse_tape_text(std::string_view text);

// Works out the two paths (the save directory, else the game's directory)
// and fills the plugged devices from the files.
Storage load_storage(tessaron::DevicePorts& ports, const std::optional<std::string>& save_dir,
                     const std::optional<std::string>& game_path);
// Writes both files as far as their devices are plugged.
void flush(Storage& storage, tessaron::DevicePorts& ports);
// Where the name of the temporary file a write goes through comes from: a
// random draw, which a test may replace to plant something at the very name
// a write is about to use.
using TemporaryNameSource = std::uint64_t (*)();
std::uint64_t random_temporary_name();
extern TemporaryNameSource temporary_name_source;

// The per-frame work: the tape keys and the Turbo File check. Returns the
// message to show, if any.
std::optional<std::string> tick(Storage& storage, tessaron::DevicePorts& ports, tessaron::Time now,
                                const InputFrame& frame);

}  // namespace korvane
