#pragma once
// The two core options: automatic Disk System side changes, and the
// peripheral plugged when a game loads.

#include <libretro.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

inline constexpr const char* kAutoDiskKey = "korvane_auto_disk";
inline constexpr const char* kDeviceKey = "korvane_device";

// The definitions declared with SET_VARIABLES, ended by a pair of nulls.
extern const retro_variable kOptionDefinitions[3];

struct DeviceOption {
  const char* choice;
  std::optional<std::uint8_t> code;  // absent for "auto": the cartridge's own device
};
extern const std::array<DeviceOption, 16> kDeviceOptions;

// The automatic disk changer is off exactly for the value "disabled".
bool auto_disk_setting(const std::optional<std::string>& value);
// The NES 2.0 expansion-device code a `korvane_device` value names, compared
// exactly; absent for "auto", an unknown value or no value.
std::optional<std::uint8_t> device_code(const std::optional<std::string>& value);

}  // namespace korvane
