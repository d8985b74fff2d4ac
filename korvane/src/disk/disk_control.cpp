#include "disk/disk_control.hpp"

#include <mutex>

#include "lib/core.hpp"

namespace korvane {

namespace {

// The Disk System drive of the loaded game. The drive itself is reached
// once the Disk System adapter exists; until then every game is a
// cartridge, which has none.
struct Drive {};
Drive* drive(std::optional<Core>&) { return nullptr; }

template <class R, class F>
R guarded(R fallback, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

template <class R, class F>
R with_drive(R none, F&& f) noexcept {
  return guarded(none, [&]() -> R {
    CoreSlot& slot = core_slot();
    std::lock_guard<std::mutex> g(slot.lock);
    Drive* d = drive(slot.core);
    if (!d) return none;
    return f(*d);
  });
}

bool RETRO_CALLCONV set_eject_state(bool) {
  return with_drive(false, [](Drive&) { return true; });
}
bool RETRO_CALLCONV get_eject_state() {
  return with_drive(false, [](Drive&) { return false; });
}
unsigned RETRO_CALLCONV get_image_index() {
  return with_drive(0u, [](Drive&) { return 0u; });
}
bool RETRO_CALLCONV set_image_index(unsigned) {
  return with_drive(false, [](Drive&) { return false; });
}
unsigned RETRO_CALLCONV get_num_images() {
  return with_drive(0u, [](Drive&) { return 0u; });
}
// The set of images is fixed by the loaded image.
bool RETRO_CALLCONV replace_image_index(unsigned, const retro_game_info*) { return false; }
bool RETRO_CALLCONV add_image_index() { return false; }
bool RETRO_CALLCONV set_initial_image(unsigned, const char*) { return false; }
bool RETRO_CALLCONV get_image_path(unsigned, char*, size_t) { return false; }
bool RETRO_CALLCONV get_image_label(unsigned, char* label, size_t len) {
  if (!label || len == 0) return false;
  return with_drive(false, [](Drive&) { return false; });
}

}  // namespace

const retro_disk_control_ext_callback kDiskControlCallbacks = {
    set_eject_state,     get_eject_state, get_image_index,   set_image_index, get_num_images,
    replace_image_index, add_image_index, set_initial_image, get_image_path,  get_image_label,
};

}  // namespace korvane
