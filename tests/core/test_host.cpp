/*
 * Routes the core's plain C callbacks, which carry no user pointer, to one C++ object: free
 * functions look up TestHost::current and either record into it or answer from it. core_api()
 * resolves the exports once; the constructor publishes current, connect() registers the callbacks
 * and initialises the core, and load() and run() then drive it while it calls back. The destructor
 * shuts the core down before clearing current, so callbacks made on the way out still find their
 * host. Since current is a single pointer, hosts must live one after another.
 */
#include "test_host.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

namespace {

// F is deduced from the field, so the cast follows the signature declared in CoreApi. A missing
// export fails the test but leaves the slot null and lets the remaining names bind.
template <class F>
void bind(void* lib, F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
  if (!slot) ADD_FAILURE() << "the core does not export " << name;
}

bool RETRO_CALLCONV env_cb(unsigned cmd, void* data) {
  return TestHost::current && TestHost::current->environment(cmd, data);
}

void RETRO_CALLCONV video_cb(const void* data, unsigned w, unsigned h, size_t pitch) {
  TestHost* t = TestHost::current;
  if (!t) return;
  ++t->frames;
  t->width = w;
  t->height = h;
  t->pitch = pitch;
  // Sized and zeroed before the null check: libretro passes null to repeat a picture, which here
  // counts as a frame and leaves all-zero pixels.
  t->frame.assign(static_cast<std::size_t>(w) * h, 0);
  if (!data) return;
  // Rows are copied singly because pitch counts bytes and may exceed w * 4: at width 256 each row
  // gives 1024 bytes, whatever padding follows.
  for (unsigned y = 0; y < h; ++y)
    std::memcpy(t->frame.data() + static_cast<std::size_t>(y) * w,
                static_cast<const std::uint8_t*>(data) + y * pitch, w * 4);
}

size_t RETRO_CALLCONV audio_batch_cb(const int16_t* data, size_t frames) {
  TestHost* t = TestHost::current;
  if (!t) return 0;
  t->batch_sizes.push_back(frames);
  // A frame is a left and right pair. With audio_accept 100 and 700 frames offered, batch_sizes
  // gets 700, audio gains 200 samples and the core is told 100.
  std::size_t n = std::min(frames, t->audio_accept);
  t->audio.insert(t->audio.end(), data, data + 2 * n);
  return n;
}

void RETRO_CALLCONV input_poll_cb() {
  if (TestHost::current) ++TestHost::current->polls;
}

int16_t RETRO_CALLCONV input_state_cb(unsigned port, unsigned device, unsigned index, unsigned id) {
  TestHost* t = TestHost::current;
  if (!t) return 0;
  t->input_queries.push_back({port, device, index, id});
  // An input function replaces the joypad masks entirely, for every device and port.
  if (t->input) return t->input(port, device, index, id);
  if (device == RETRO_DEVICE_JOYPAD && port < 4 && index == 0 && id < 32) return (t->joypad[port] >> id) & 1;
  return 0;
}

}  // namespace

const CoreApi* core_api() {
  // The initialiser runs once per process, so a null result is kept too and a failed load is
  // reported only once.
  static const CoreApi* api = [] () -> const CoreApi* {
    const char* path = KORVANE_CORE_PATH;
    if (!*path) return nullptr;
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
      return nullptr;
    }
    static CoreApi a;
    bind(lib, a.api_version, "retro_api_version");
    bind(lib, a.init, "retro_init");
    bind(lib, a.deinit, "retro_deinit");
    bind(lib, a.set_environment, "retro_set_environment");
    bind(lib, a.set_video_refresh, "retro_set_video_refresh");
    bind(lib, a.set_audio_sample, "retro_set_audio_sample");
    bind(lib, a.set_audio_sample_batch, "retro_set_audio_sample_batch");
    bind(lib, a.set_input_poll, "retro_set_input_poll");
    bind(lib, a.set_input_state, "retro_set_input_state");
    bind(lib, a.set_controller_port_device, "retro_set_controller_port_device");
    bind(lib, a.get_system_info, "retro_get_system_info");
    bind(lib, a.get_system_av_info, "retro_get_system_av_info");
    bind(lib, a.get_region, "retro_get_region");
    bind(lib, a.load_game, "retro_load_game");
    bind(lib, a.load_game_special, "retro_load_game_special");
    bind(lib, a.unload_game, "retro_unload_game");
    bind(lib, a.run, "retro_run");
    bind(lib, a.reset, "retro_reset");
    bind(lib, a.serialize_size, "retro_serialize_size");
    bind(lib, a.serialize, "retro_serialize");
    bind(lib, a.unserialize, "retro_unserialize");
    bind(lib, a.cheat_reset, "retro_cheat_reset");
    bind(lib, a.cheat_set, "retro_cheat_set");
    bind(lib, a.get_memory_data, "retro_get_memory_data");
    bind(lib, a.get_memory_size, "retro_get_memory_size");
    return &a;
  }();
  return api;
}

TestHost* TestHost::current = nullptr;

TestHost::TestHost(bool connect_now) : api_(core_api()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvane-host-XXXXXX").string();
  if (mkdtemp(pattern.data())) temp_ = pattern;
  system_dir = temp_ / "system";
  save_dir = temp_ / "save";
  std::filesystem::create_directories(*system_dir);
  std::filesystem::create_directories(*save_dir);
  // Must precede connect(), since a core may issue environment commands from within
  // retro_set_environment.
  current = this;
  if (api_ && connect_now) connect();
}

void TestHost::connect() {
  // libretro wants the environment callback before retro_init.
  api_->set_environment(env_cb);
  api_->set_video_refresh(video_cb);
  api_->set_audio_sample(nullptr);
  api_->set_audio_sample_batch(audio_batch_cb);
  api_->set_input_poll(input_poll_cb);
  api_->set_input_state(input_state_cb);
  api_->init();
}

TestHost::~TestHost() {
  if (api_) {
    api_->unload_game();
    api_->deinit();
  }
  current = nullptr;
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!temp_.empty()) std::filesystem::remove_all(temp_, ec);
}

bool TestHost::environment(unsigned cmd, void* data) {
  commands.push_back(cmd);
  // Runs before the switch, so a hook can still change the answer to this very command.
  if (on_environment) on_environment(cmd);
  switch (cmd) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      return accept_pixel_format && *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
      descriptors.clear();
      for (auto* d = static_cast<const retro_input_descriptor*>(data); d->description; ++d)
        descriptors.push_back({d->port, d->device, d->index, d->id, d->description});
      return true;
    case RETRO_ENVIRONMENT_SET_VARIABLES:
      variable_definitions.clear();
      for (auto* v = static_cast<const retro_variable*>(data); v->key; ++v)
        variable_definitions.emplace_back(v->key, v->value ? v->value : "");
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* v = static_cast<retro_variable*>(data);
      variables_asked.push_back(v->key);
      auto it = variables.find(v->key);
      if (it == variables.end()) return false;
      // Lends the map's own string, so the entry must stay unchanged while the core reads it.
      v->value = it->second.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = variable_update;
      // One-shot: a change is reported to one query, then the flag drops. The return value is set
      // separately.
      variable_update = false;
      return variable_update_answer;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY: {
      // Static because the core receives only a pointer; the next directory query of either kind
      // overwrites the text.
      static std::string answer;
      auto& dir = cmd == RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY ? system_dir : save_dir;
      if (!dir) return false;
      answer = dir->string();
      *static_cast<const char**>(data) = answer.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_SET_MESSAGE:
      messages.emplace_back(static_cast<const retro_message*>(data)->msg);
      return true;
    case RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE:
      disk_commands.push_back(cmd);
      if (!accept_disk_ext) return false;
      disk = *static_cast<const retro_disk_control_ext_callback*>(data);
      return true;
    case RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE: {
      disk_commands.push_back(cmd);
      retro_disk_control_ext_callback d{};
      // The basic struct is the leading part of the extended one, so the copy fills the shared
      // callbacks and the extended ones stay null.
      std::memcpy(&d, data, sizeof(retro_disk_control_callback));
      disk = d;
      return true;
    }
    default:
      return false;
  }
}

bool TestHost::load(const tessaron::Bytes& image, const char* path) {
  retro_game_info info{path, image.data(), image.size(), nullptr};
  return api_->load_game(&info);
}

void TestHost::run(int n) {
  for (int i = 0; i < n; ++i) {
    // These hold one frame only: after run(3), audio is the third frame's, while frames and polls
    // keep accumulating.
    audio.clear();
    batch_sizes.clear();
    input_queries.clear();
    api_->run();
  }
}

std::span<std::uint8_t> TestHost::save_ram() {
  auto* p = static_cast<std::uint8_t*>(api_->get_memory_data(RETRO_MEMORY_SAVE_RAM));
  return {p, p ? api_->get_memory_size(RETRO_MEMORY_SAVE_RAM) : 0};
}
