#pragma once
// A lean libretro host for the benchmarks: loads the built core with dlopen
// and plays a front-end that takes every frame and all the sound, and holds
// the pad's buttons in a pattern that changes from frame to frame.

#include <libretro.h>

#include <cstdint>
#include <string>
#include <vector>

struct CoreFunctions {
  void (*init)();
  void (*deinit)();
  void (*set_environment)(retro_environment_t);
  void (*set_video_refresh)(retro_video_refresh_t);
  void (*set_audio_sample)(retro_audio_sample_t);
  void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
  void (*set_input_poll)(retro_input_poll_t);
  void (*set_input_state)(retro_input_state_t);
  bool (*load_game)(const retro_game_info*);
  void (*unload_game)();
  void (*run)();
  size_t (*serialize_size)();
  bool (*serialize)(void*, size_t);
  bool (*unserialize)(const void*, size_t);
};

// What the host saw; the callbacks only count, so the host adds no work.
struct HostCounters {
  std::uint64_t frames = 0;
  std::uint64_t audio_frames = 0;
  std::uint64_t frame_checksum = 0;  // one pixel a frame, so the picture is used
  std::uint32_t pad = 0;
};

class BenchHost {
 public:
  // Loads the core and calls retro_init; `error()` says what failed.
  BenchHost();
  ~BenchHost();
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;

  const std::string& error() const { return error_; }
  bool load(const std::string& image_path);
  // Loads an image made in memory; `path` is the name the core is told.
  bool load(std::vector<std::uint8_t> image, const std::string& path);
  void run() { api_.run(); }
  const CoreFunctions& api() const { return api_; }
  static HostCounters counters;

 private:
  void* lib_ = nullptr;
  CoreFunctions api_{};
  std::vector<std::uint8_t> image_;
  bool loaded_ = false;
  std::string error_;
};
