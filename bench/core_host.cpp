/*
 * Opens the built core as a shared library, fills a table with its entry points and answers its
 * callbacks as a front-end would. The callbacks carry no host pointer, so what they see goes into
 * one static set of counters, which a new host does not reset. The frame count kept by the video
 * callback also decides which buttons the next poll holds. A recorded error makes later loads fail
 * at once.
 */
#include "core_host.hpp"

#include <dlfcn.h>

#include <fstream>
#include <iterator>

HostCounters BenchHost::counters;

namespace {

// Looks up one symbol and stores it in the slot, which becomes null when the name is missing. An
// error already recorded is kept, so a chain of calls reports a single name.
template <class F>
bool bind(void* lib, F& slot, const char* name, std::string& error) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
  if (!slot && error.empty()) error = std::string("the core does not export ") + name;
  return slot != nullptr;
}

bool RETRO_CALLCONV environment(unsigned cmd, void* data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      // The video callback reads pixels as 32-bit words, so no other format is accepted.
      return *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = false;
      return true;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_SET_VARIABLES:
    case RETRO_ENVIRONMENT_SET_MESSAGE:
      return true;
    default:
      return false;
  }
}

void RETRO_CALLCONV video(const void* data, unsigned w, unsigned h, size_t pitch) {
  HostCounters& c = BenchHost::counters;
  ++c.frames;
  // Null data means a repeated picture, which still counts as a frame. The pitch is in bytes: at
  // 256 by 240 with a pitch of 1024, the index is 120 * 256 + 128 = 30848.
  if (data && w && h)
    c.frame_checksum += static_cast<const std::uint32_t*>(data)[(h / 2) * (pitch / 4) + w / 2];
}

size_t RETRO_CALLCONV audio_batch(const int16_t* data, size_t frames) {
  HostCounters& c = BenchHost::counters;
  c.audio_frames += frames;
  if (frames) c.frame_checksum += static_cast<std::uint16_t>(data[0]);
  return frames;
}

void RETRO_CALLCONV input_poll() {
  // A held button changes every few frames: A, then Right, then nothing.
  HostCounters& c = BenchHost::counters;
  static const std::uint32_t pattern[4] = {1u << RETRO_DEVICE_ID_JOYPAD_A, 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT, 0,
                                           (1u << RETRO_DEVICE_ID_JOYPAD_A) | (1u << RETRO_DEVICE_ID_JOYPAD_B)};
  // Frames 0 to 7 give A, 8 to 15 Right, 16 to 23 nothing, 24 to 31 A with B, and 32 starts over.
  c.pad = pattern[(c.frames / 8) % 4];
}

int16_t RETRO_CALLCONV input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
  // An id of 32 or more would shift the 32-bit pad by its full width, which is undefined.
  if (port != 0 || device != RETRO_DEVICE_JOYPAD || index != 0 || id >= 32) return 0;
  return static_cast<int16_t>((BenchHost::counters.pad >> id) & 1);
}

}  // namespace

BenchHost::BenchHost() {
  lib_ = dlopen(KORVANE_CORE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!lib_) {
    error_ = std::string("dlopen: ") + dlerror();
    return;
  }
  // With & instead of &&, every lookup runs even after one has failed, so no slot is skipped.
  bool ok = bind(lib_, api_.init, "retro_init", error_) & bind(lib_, api_.deinit, "retro_deinit", error_) &
            bind(lib_, api_.set_environment, "retro_set_environment", error_) &
            bind(lib_, api_.set_video_refresh, "retro_set_video_refresh", error_) &
            bind(lib_, api_.set_audio_sample, "retro_set_audio_sample", error_) &
            bind(lib_, api_.set_audio_sample_batch, "retro_set_audio_sample_batch", error_) &
            bind(lib_, api_.set_input_poll, "retro_set_input_poll", error_) &
            bind(lib_, api_.set_input_state, "retro_set_input_state", error_) &
            bind(lib_, api_.load_game, "retro_load_game", error_) &
            bind(lib_, api_.unload_game, "retro_unload_game", error_) & bind(lib_, api_.run, "retro_run", error_) &
            bind(lib_, api_.serialize_size, "retro_serialize_size", error_) &
            bind(lib_, api_.serialize, "retro_serialize", error_) &
            bind(lib_, api_.unserialize, "retro_unserialize", error_);
  if (!ok) return;
  // libretro requires the environment callback to be set before retro_init.
  api_.set_environment(environment);
  api_.set_video_refresh(video);
  api_.set_audio_sample(nullptr);
  api_.set_audio_sample_batch(audio_batch);
  api_.set_input_poll(input_poll);
  api_.set_input_state(input_state);
  api_.init();
}

BenchHost::~BenchHost() {
  if (!error_.empty() && !api_.deinit) return;
  if (loaded_) api_.unload_game();
  if (api_.deinit) api_.deinit();
  // The core stays mapped: the process ends soon, and static destructors may
  // still run inside it.
}

bool BenchHost::load(const std::string& image_path) {
  if (!error_.empty()) return false;
  std::ifstream in(image_path, std::ios::binary);
  if (!in) {
    error_ = "cannot read " + image_path;
    return false;
  }
  return load(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              image_path);
}

bool BenchHost::load(std::vector<std::uint8_t> image, const std::string& path) {
  if (!error_.empty()) return false;
  // The core gets a pointer to these bytes, so the member keeps them alive beyond this call.
  image_ = std::move(image);
  retro_game_info info{path.c_str(), image_.data(), image_.size(), nullptr};
  loaded_ = api_.load_game(&info);
  if (!loaded_) error_ = "the core refused " + path;
  return loaded_;
}
