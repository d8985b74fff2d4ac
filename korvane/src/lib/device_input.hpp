#pragma once
// The rows of the input mapping for the devices beyond the pads: which
// host input each plugged device takes, and how.

#include <array>
#include <cstdint>
#include <vector>

#include "common/types.hpp"
#include "lib/input.hpp"

namespace korvane {

// Whether the device reads the host keyboard itself (the keyboards and the
// mahjong controller); the pad fallback and the microphone then leave the
// keys alone.
bool reads_keys(const InputDevice& device);

// Writes the frame into every listed device that takes pointer, mouse or
// key input; `pads` are the standard-pad bytes of host ports 0-3 and `now`
// the picture processor's time.
void apply_device_rows(const std::vector<InputDevice>& devices, const InputFrame& frame,
                       const std::array<std::uint8_t, 4>& pads, bool keyboard_present, int paddle_offset,
                       tessaron::Time now);

}  // namespace korvane
