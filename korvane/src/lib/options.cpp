/*
 * Declares the core's two options to the host and turns the strings it hands back into a
 * disk-changer flag and an expansion-device code.
 */
#include "lib/options.hpp"

namespace korvane {

// A libretro host takes the first value after the semicolon as the default, so enabled and auto
// must stay first.
const retro_variable kOptionDefinitions[3] = {
    {kAutoDiskKey, "FDS: change disk sides automatically; enabled|disabled"},
    {kDeviceKey,
     "Peripheral (applies when a game loads); auto|pads|four-score|famicom-four-players|zapper|two-zappers|"
     "power-pad|family-trainer|vaus|hyper-shot|keyboard|subor-keyboard|snes-mouse|snes-pads|turbo-file|rob"},
    {nullptr, nullptr},
};

// Each choice must be spelled as in the device list above, since device_code compares exactly.
const std::array<DeviceOption, 16> kDeviceOptions = {{
    {"auto", std::nullopt},
    {"pads", 1},
    {"four-score", 2},
    {"famicom-four-players", 3},
    {"zapper", 8},
    {"two-zappers", 9},
    {"power-pad", 12},
    {"family-trainer", 14},
    {"vaus", 15},
    {"hyper-shot", 18},
    {"keyboard", 35},
    {"subor-keyboard", 38},
    {"snes-mouse", 41},
    {"snes-pads", 43},
    {"turbo-file", 33},
    {"rob", 31},
}};

bool auto_disk_setting(const std::optional<std::string>& value) { return !(value && *value == "disabled"); }

std::optional<std::uint8_t> device_code(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  for (const DeviceOption& o : kDeviceOptions)
    if (*value == o.choice) return o.code;
  return std::nullopt;
}

}  // namespace korvane
