#pragma once
// A libretro host of our own: loads the built core with dlopen, serves the
// environment commands the core uses and records everything the core hands
// over (commands, option definitions, input descriptors, messages, frames,
// sound and input queries).
//
// The core is loaded once per process; each TestHost hands it fresh
// callbacks and unloads any game when it goes away.

#include <libretro.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/types.hpp"

struct CoreApi {
  unsigned (*api_version)();
  void (*init)();
  void (*deinit)();
  void (*set_environment)(retro_environment_t);
  void (*set_video_refresh)(retro_video_refresh_t);
  void (*set_audio_sample)(retro_audio_sample_t);
  void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
  void (*set_input_poll)(retro_input_poll_t);
  void (*set_input_state)(retro_input_state_t);
  void (*set_controller_port_device)(unsigned, unsigned);
  void (*get_system_info)(retro_system_info*);
  void (*get_system_av_info)(retro_system_av_info*);
  unsigned (*get_region)();
  bool (*load_game)(const retro_game_info*);
  bool (*load_game_special)(unsigned, const retro_game_info*, size_t);
  void (*unload_game)();
  void (*run)();
  void (*reset)();
  size_t (*serialize_size)();
  bool (*serialize)(void*, size_t);
  bool (*unserialize)(const void*, size_t);
  void (*cheat_reset)();
  void (*cheat_set)(unsigned, bool, const char*);
  void* (*get_memory_data)(unsigned);
  size_t (*get_memory_size)(unsigned);
};

// The core's functions; null when the core library is missing.
const CoreApi* core_api();

struct Descriptor {
  unsigned port, device, index, id;
  std::string description;
  bool operator==(const Descriptor&) const = default;
};

class TestHost {
 public:
  // `connect` hands the core the environment and the other callbacks.
  explicit TestHost(bool connect = true);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  const CoreApi& api() const { return *api_; }
  void connect();

  // ---- what the host answers ----
  bool accept_pixel_format = true;
  bool accept_disk_ext = true;
  std::optional<std::filesystem::path> system_dir, save_dir;
  std::map<std::string, std::string> variables;
  bool variable_update = false;
  bool variable_update_answer = true;  // what GET_VARIABLE_UPDATE returns
  std::size_t audio_accept = SIZE_MAX;  // frames taken per batch call
  std::function<std::int16_t(unsigned port, unsigned device, unsigned index, unsigned id)> input;
  // Called at the start of every environment command.
  std::function<void(unsigned cmd)> on_environment;
  // Joypad buttons held per port (bit = libretro joypad id).
  std::array<std::uint32_t, 4> joypad{};

  // ---- what the core did ----
  std::vector<unsigned> commands;
  std::vector<std::pair<std::string, std::string>> variable_definitions;
  std::vector<Descriptor> descriptors;
  std::optional<retro_disk_control_ext_callback> disk;
  std::vector<unsigned> disk_commands;
  std::vector<std::string> messages;
  std::vector<std::string> variables_asked;
  std::vector<std::uint32_t> frame;
  unsigned width = 0, height = 0;
  std::size_t pitch = 0;
  int frames = 0;
  std::vector<std::int16_t> audio;       // the last frame's sound
  std::vector<std::size_t> batch_sizes;  // frames offered per call, last frame
  std::vector<std::array<unsigned, 4>> input_queries;
  int polls = 0;

  // A temporary folder removed with the host.
  const std::filesystem::path& temp() const { return temp_; }

  bool load(const tessaron::Bytes& image, const char* path = nullptr);
  void run(int n = 1);
  std::span<std::uint8_t> save_ram();

  static TestHost* current;
  bool environment(unsigned cmd, void* data);

 private:
  const CoreApi* api_;
  std::filesystem::path temp_;
};

// Skips the test when the core library was not built.
#define REQUIRE_CORE()                                   \
  if (!core_api()) GTEST_SKIP() << "the core library is missing"
