#pragma once
// One frame of host input, read from the host and written into the plugged
// devices.

#include <libretro.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "common/types.hpp"
#include "peripherals/device.hpp"
#include "peripherals/paddles.hpp"
#include "peripherals/peripheral_set.hpp"

namespace korvane {

// One host joypad with its left analog stick.
struct PadInput {
  std::int32_t stick_x = 0, stick_y = 0;
  bool up = false, down = false, left = false, right = false;
  bool b = false, a = false, x = false, select = false, start = false, l = false, r = false;
};

struct InputFrame {
  std::array<PadInput, 4> pads{};
  std::set<std::string> keys;  // names of the held keyboard keys
  std::int64_t pointer_x = 0, pointer_y = 0;
  std::int64_t mouse_dx = 0, mouse_dy = 0;
  bool on_screen = false;
  bool trigger = false;
  bool second_button = false;
};

InputFrame poll_input(retro_input_state_t input_state);
// The same into a frame kept from the last poll: the key set changes only
// where a key went down or up, so a steady frame allocates nothing.
void poll_input(retro_input_state_t input_state, InputFrame& f);

// The standard-pad bytes of host ports 0-3 (bit 0 A ... bit 7 Right), with
// the keyboard standing in for the first pad when `keyboard_present` is false.
std::array<std::uint8_t, 4> pad_bytes(const InputFrame& frame, bool keyboard_present);

// A device that takes pointer, mouse or key input.
// A paddle is listed by itself (a port or expansion device may hold one or
// two); the robot is listed but takes no input.
using InputDevice =
    std::variant<tessaron::Device*, tessaron::ExpansionDevice*, tessaron::Vaus*, const tessaron::Rob*>;
std::vector<InputDevice> collect_input_devices(tessaron::DevicePorts& ports,
                                               const tessaron::PeripheralSet& peripherals);

// Writes the frame into the devices; `now` is the picture processor's
// current time, `microphone` the console's microphone line.
void apply_input(tessaron::DevicePorts& ports, const tessaron::PeripheralSet& peripherals,
                 const InputFrame& frame, int paddle_offset, tessaron::Time now, bool& microphone);

}  // namespace korvane
