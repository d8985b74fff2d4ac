#include "disk/disk_control.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "cartridge/fds.hpp"
#include "fds_auto/fds_auto.hpp"
#include "lib/core.hpp"

namespace korvane {

using tessaron::Fds;

namespace {

template <class R, class F>
R guarded(R fallback, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

// Runs `f` on the loaded game's drive under the core lock; `none` when no
// game is loaded or its board has no Disk System drive.
template <class R, class F>
R with_drive(R none, F&& f) noexcept {
  return guarded(none, [&]() -> R {
    CoreSlot& slot = core_slot();
    std::lock_guard<std::mutex> g(slot.lock);
    if (!slot.core || !slot.core->machine) return none;
    Fds* d = drive(*slot.core->machine);
    if (!d) return none;
    return f(*d);
  });
}

unsigned remembered_index() {
  DiskIndex& d = disk_index();
  std::lock_guard<std::mutex> g(d.lock);
  return d.index;
}

void remember_index(unsigned i) {
  DiskIndex& d = disk_index();
  std::lock_guard<std::mutex> g(d.lock);
  d.index = i;
}

bool RETRO_CALLCONV set_eject_state(bool ejected) {
  return with_drive(false, [&](Fds& d) {
    if (ejected) {
      if (d.side) remember_index(static_cast<unsigned>(*d.side));
      d.change_side(std::nullopt);
    } else if (!d.side && d.side_count() > 0) {
      const std::uint64_t last = d.side_count() - 1;
      d.change_side(std::min<std::uint64_t>(last, remembered_index()));
    }
    return true;
  });
}
bool RETRO_CALLCONV get_eject_state() {
  return with_drive(false, [](Fds& d) { return !d.side; });
}
unsigned RETRO_CALLCONV get_image_index() {
  return with_drive(0u, [](Fds& d) { return d.side ? static_cast<unsigned>(*d.side) : remembered_index(); });
}
bool RETRO_CALLCONV set_image_index(unsigned index) {
  return with_drive(false, [&](Fds& d) {
    if (d.side || index >= d.side_count()) return false;
    remember_index(index);
    return true;
  });
}
unsigned RETRO_CALLCONV get_num_images() {
  return with_drive(0u, [](Fds& d) { return static_cast<unsigned>(std::min<std::size_t>(d.side_count(), ~0u)); });
}
// The set of images is fixed by the loaded image.
bool RETRO_CALLCONV replace_image_index(unsigned, const retro_game_info*) { return false; }
bool RETRO_CALLCONV add_image_index() { return false; }
bool RETRO_CALLCONV get_image_label(unsigned index, char* label, size_t len) {
  if (!label || len == 0) return false;
  const std::size_t sides = with_drive(std::size_t{0}, [](Fds& d) { return d.side_count(); });
  if (index >= sides) return false;
  return guarded(false, [&] {
    const std::string text = tessaron::side_label(index);
    const std::size_t n = std::min(text.size(), len - 1);
    std::memcpy(label, text.data(), n);
    label[n] = '\0';
    return true;
  });
}

}  // namespace

const retro_disk_control_ext_callback kDiskControlCallbacks = {
    set_eject_state,     get_eject_state, get_image_index,   set_image_index, get_num_images,
    replace_image_index, add_image_index,
    // No initial image and no image paths: the sides are fixed by the loaded
    // image, and a host keeps its "last used disk" record only when both are
    // offered (an answer of false there reads as a disk that failed to load).
    nullptr, nullptr, get_image_label,
};

}  // namespace korvane
