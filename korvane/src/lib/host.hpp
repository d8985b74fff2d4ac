#pragma once
// The host's callbacks and the environment commands issued through them.
//
// The callbacks live behind their own lock. Every use copies them out and
// releases that lock before anything else happens, so the lock is never
// held while a host function runs or another lock is taken.

#include <libretro.h>

#include <optional>
#include <string>

namespace korvane {

struct Callbacks {
  retro_environment_t environment = nullptr;
  retro_video_refresh_t video_refresh = nullptr;
  retro_audio_sample_batch_t audio_sample_batch = nullptr;
  retro_input_poll_t input_poll = nullptr;
  retro_input_state_t input_state = nullptr;
};

// A copy of the callbacks as they stand now.
Callbacks callbacks();
void set_environment(retro_environment_t cb);
void set_video_refresh(retro_video_refresh_t cb);
void set_audio_sample_batch(retro_audio_sample_batch_t cb);
void set_input_poll(retro_input_poll_t cb);
void set_input_state(retro_input_state_t cb);

// Issues one environment command; false without an environment callback.
bool environment(unsigned command, void* data);
bool environment(retro_environment_t cb, unsigned command, void* data);

// The system (GET_SYSTEM_DIRECTORY) or save (GET_SAVE_DIRECTORY) directory
// the host names, invalid UTF-8 replaced.
std::optional<std::string> get_directory(unsigned command);
// The value of a core option (GET_VARIABLE).
std::optional<std::string> get_variable(const char* key);

// Shows a message for 180 frames; a text with a NUL inside is skipped.
void show_message(retro_environment_t cb, const std::string& text);

// The host's bytes as text, invalid UTF-8 sequences replaced by U+FFFD.
std::string text_from_host(const char* s);

}  // namespace korvane
