#include "storage/storage.hpp"

namespace korvane {

Storage load_storage(tessaron::DevicePorts&, const std::optional<std::string>& save_dir,
                     const std::optional<std::string>& game_path) {
  Storage s;
  std::optional<std::filesystem::path> base;
  if (save_dir) {
    base = std::filesystem::path(*save_dir);
  } else if (game_path && std::filesystem::path(*game_path).has_parent_path()) {
    base = std::filesystem::path(*game_path).parent_path();
  }
  if (!base) return s;
  s.turbo_path = *base / "turbo-file.sav";
  if (game_path) {
    std::filesystem::path name = std::filesystem::path(*game_path).filename();
    if (!name.empty()) s.tape_path = *base / name.stem().concat(".tape");
  }
  // The Turbo File and the data recorder are read here once they exist.
  return s;
}

void flush(Storage&, tessaron::DevicePorts&) {
  // Nothing to write while neither the Turbo File nor the recorder exists.
}

std::optional<std::string> tick(Storage& storage, tessaron::DevicePorts& ports, tessaron::Time,
                                const InputFrame& frame) {
  if (frame.keys.empty()) {
    storage.f9_held = storage.f10_held = false;
  } else {
    storage.f9_held = frame.keys.count("K_F9") != 0;
    storage.f10_held = frame.keys.count("K_F10") != 0;
  }
  if (++storage.frame_count >= 60) {
    storage.frame_count = 0;
    (void)ports;
  }
  return std::nullopt;
}

}  // namespace korvane
