#pragma once
// Host keyboard keys by name ("K_" plus the host's key identifier), and the
// maps from held host keys to the key labels of the emulated keyboards.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

struct KeyName {
  std::string name;
  std::uint32_t code;  // the host's key code
};

// The 99 keys asked for every frame, built once on first use.
const std::vector<KeyName>& key_names();

// {host key name, device key label}
using KeyMap = std::vector<std::pair<std::string, std::string>>;

std::pair<std::string, std::string> letter_key_name(char c);
KeyMap build_key_map(const std::string& letters, bool with_digits);
KeyMap mahjong_key_map();
KeyMap family_basic_key_map();
KeyMap subor_key_map();

// The labels whose host key is held; each label once.
std::set<std::string> held_device_keys(const std::set<std::string>& held, const KeyMap& map);
// Makes `out` the labels held_device_keys gives, changing only what differs.
void update_device_keys(std::set<std::string>& out, const std::set<std::string>& held, const KeyMap& map);

}  // namespace korvane
