#pragma once
// The work behind the larger exported functions: loading a game, running
// one frame, and the save-state exchange.

#include <libretro.h>

#include <cstddef>
#include <cstdint>

namespace korvane {

bool load_game(const retro_game_info* info);
void unload_game();
void run_frame();
void reset_game();
bool serialize(void* data, std::size_t size);
bool unserialize(const void* data, std::size_t size);

// A filtered sample (nominally -1 .. 1) as a 16-bit value: scaled by 32767,
// rounded to nearest with ties to even, limited; NaN gives 0.
std::int16_t to_sample(double x);

}  // namespace korvane
