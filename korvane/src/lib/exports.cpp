// The libretro API functions. Every one of them catches whatever the work
// behind it throws, so no failure travels into the host.

#include <libretro.h>

#include <cstring>
#include <mutex>

#include "disk/disk_control.hpp"
#include "lib/core.hpp"
#include "lib/game.hpp"
#include "lib/host.hpp"
#include "lib/options.hpp"

using namespace korvane;

namespace {

// Runs f and hands back its result, or the fallback when anything is thrown; noexcept because the
// callers are C functions the host calls, and an exception must not unwind into them. R is deduced
// from the fallback alone, so callers cast it to the exact return type: a bare 0 would make R an
// int and narrow a size_t result.
template <class R, class F>
R guarded(R fallback, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

// The form for work without a result, chosen when only the callable is passed. A throw ends the
// work where it stood, and steps already done are not undone.
template <class F>
void guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

// The frame rate of a console model's timing.
double frame_rate(const tessaron::ConsoleModel& m) {
  const tessaron::ConsoleTiming& t = m.timing;
  // The clock over the divider gives dots per second, and a frame has 341 dots on each scanline.
  // With 262 scanlines, a divider of 4 and a clock of 21477272 Hz this is 21477272 / 357368, about
  // 60.1 frames per second.
  return t.master_clock_hz / (static_cast<double>(t.scanlines) * 341.0 * static_cast<double>(t.ppu_divider));
}

}  // namespace

extern "C" {

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

RETRO_API void retro_init(void) {}

// Unloading here too means that the Turbo File and tape are written even if the host never called
// retro_unload_game; with an empty slot it does nothing.
RETRO_API void retro_deinit(void) { guarded([] { unload_game(); }); }

RETRO_API void retro_set_environment(retro_environment_t cb) {
  guarded([cb] {
    set_environment(cb);
    // A null callback is still stored, which clears the old one, but no command can be sent
    // through it.
    if (!cb) return;
    cb(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(kOptionDefinitions));
    auto* disk = const_cast<retro_disk_control_ext_callback*>(&kDiskControlCallbacks);
    // The extended disk interface is offered first. A host that refuses it gets the older one from
    // the same structure, whose leading members have the same layout in both versions.
    if (!cb(RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE, disk))
      cb(RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE, disk);
  });
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { guarded([cb] { set_video_refresh(cb); }); }
// Sound leaves only through the batch callback, so the single-sample one is not kept.
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) {
  guarded([cb] { set_audio_sample_batch(cb); });
}
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { guarded([cb] { set_input_poll(cb); }); }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { guarded([cb] { set_input_state(cb); }); }
// The host's device choice has no effect: load_game picks the devices from the core option or,
// without a usable one, from the cartridge.
RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_get_system_info(retro_system_info* info) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  info->library_name = "korvane";
  info->library_version = "0.1.0";
  info->valid_extensions = "nes|fds|qd";
  // The host passes the file contents in memory, and load_game refuses a game without them; the
  // path is optional there.
  info->need_fullpath = false;
  info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
  if (!info) return;
  guarded([info] {
    // Zero stands for no loaded game. The slot is locked only while the model is read, and the
    // Famicom's rate then fills in.
    double fps = 0;
    {
      CoreSlot& slot = core_slot();
      std::lock_guard<std::mutex> g(slot.lock);
      if (slot.core) fps = frame_rate(model_of(*slot.core->machine));
    }
    if (fps == 0) fps = frame_rate(tessaron::ConsoleModel::famicom());
    std::memset(info, 0, sizeof *info);
    // The largest size equals the base size because the picture never changes its dimensions. The
    // 44100 below must match the rate load_game sets on the machine.
    info->geometry = {kWidth, kHeight, kWidth, kHeight, 4.0f / 3.0f};
    info->timing = {fps, 44100.0};
  });
}

RETRO_API unsigned retro_get_region(void) {
  return guarded(static_cast<unsigned>(RETRO_REGION_NTSC), [] {
    CoreSlot& slot = core_slot();
    std::lock_guard<std::mutex> g(slot.lock);
    // The scanline count decides the region: 262 reports NTSC, and another count, such as 312,
    // reports PAL.
    if (slot.core && model_of(*slot.core->machine).timing.scanlines != 262)
      return static_cast<unsigned>(RETRO_REGION_PAL);
    return static_cast<unsigned>(RETRO_REGION_NTSC);
  });
}

RETRO_API bool retro_load_game(const retro_game_info* game) {
  // An exception counts as a failed load. The core in the slot is replaced only as load_game's
  // last step, so until then a failure leaves the previous game there.
  return guarded(false, [game] { return load_game(game); });
}
RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }
RETRO_API void retro_unload_game(void) { guarded([] { unload_game(); }); }
RETRO_API void retro_run(void) { guarded([] { run_frame(); }); }
RETRO_API void retro_reset(void) { guarded([] { reset_game(); }); }

RETRO_API size_t retro_serialize_size(void) {
  return guarded(static_cast<size_t>(0), [] {
    CoreSlot& slot = core_slot();
    std::lock_guard<std::mutex> g(slot.lock);
    // The size is fixed once at load, so the host sees the same value for as long as the game
    // stays loaded; it is 0 without a game.
    return slot.core ? static_cast<size_t>(slot.core->state_size) : static_cast<size_t>(0);
  });
}
RETRO_API bool retro_serialize(void* data, size_t size) {
  return guarded(false, [=] { return serialize(data, size); });
}
RETRO_API bool retro_unserialize(const void* data, size_t size) {
  return guarded(false, [=] { return unserialize(data, size); });
}

RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

RETRO_API void* retro_get_memory_data(unsigned id) {
  return guarded(static_cast<void*>(nullptr), [id]() -> void* {
    CoreSlot& slot = core_slot();
    std::lock_guard<std::mutex> g(slot.lock);
    // A cartridge without battery data gives a null pointer, matching the size of 0 from
    // retro_get_memory_size.
    if (id != RETRO_MEMORY_SAVE_RAM || !slot.core || slot.core->save_ram.empty()) return nullptr;
    // The host keeps this pointer after the lock is released, so save_ram must not be resized
    // while the game is loaded. run_frame copies into it in place, and hands what the host wrote
    // there to the board on the first frame.
    return slot.core->save_ram.data();
  });
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
  return guarded(static_cast<size_t>(0), [id] {
    CoreSlot& slot = core_slot();
    std::lock_guard<std::mutex> g(slot.lock);
    if (id != RETRO_MEMORY_SAVE_RAM || !slot.core) return static_cast<size_t>(0);
    return slot.core->save_ram.size();
  });
}

}  // extern "C"
