#pragma once
// The work behind the larger exported functions: loading a game, running
// one frame, and the save-state exchange.

#include <libretro.h>

#include <cstddef>

namespace korvane {

bool load_game(const retro_game_info* info);
void unload_game();
void run_frame();
void reset_game();
bool serialize(void* data, std::size_t size);
bool unserialize(const void* data, std::size_t size);

}  // namespace korvane
