/*
 * Names the host keys the core polls and translates them into the key labels of the emulated
 * keyboards. A KeyMap is an ordered list of pairs, host name first and device label second, built
 * from letters, digits and extra pairs. The host names must be spelled as in key_names(), because
 * the set of held keys is filled from that list and matched by exact text. held_device_keys and
 * update_device_keys then turn that set into held labels, the first as a new set and the second in
 * place.
 */
#include "lib/key_names.hpp"

namespace korvane {

namespace {

std::vector<KeyName> build_key_names() {
  std::vector<KeyName> k;
  // The codes are libretro's key numbers, where letters and digits equal their ASCII codes: K_a is
  // 97 and K_0 is 48. The keypad digits start at 256.
  for (char c = 'a'; c <= 'z'; ++c) k.push_back({std::string("K_") + c, static_cast<std::uint32_t>(c)});
  for (int d = 0; d <= 9; ++d) {
    k.push_back({"K_" + std::to_string(d), static_cast<std::uint32_t>(48 + d)});
    k.push_back({"K_KP" + std::to_string(d), static_cast<std::uint32_t>(256 + d)});
  }
  // F1 is 282 and F12 is 293, hence the offset of 281.
  for (int i = 1; i <= 12; ++i) k.push_back({"K_F" + std::to_string(i), static_cast<std::uint32_t>(281 + i)});
  // K_NUMLOCK and K_NUMLOCKCLEAR share code 300 on purpose of lookup: a map may use either name
  // and both are reported held.
  static const KeyName named[] = {
      {"K_BACKSPACE", 8},      {"K_TAB", 9},         {"K_RETURN", 13},        {"K_PAUSE", 19},
      {"K_SPACE", 32},         {"K_QUOTE", 39},      {"K_COMMA", 44},         {"K_MINUS", 45},
      {"K_PERIOD", 46},        {"K_SLASH", 47},      {"K_SEMICOLON", 59},     {"K_EQUALS", 61},
      {"K_LEFTBRACKET", 91},   {"K_BACKSLASH", 92},  {"K_RIGHTBRACKET", 93},  {"K_BACKQUOTE", 96},
      {"K_DELETE", 127},       {"K_KP_PERIOD", 266}, {"K_KP_DIVIDE", 267},    {"K_KP_MULTIPLY", 268},
      {"K_KP_MINUS", 269},     {"K_KP_PLUS", 270},   {"K_KP_ENTER", 271},     {"K_UP", 273},
      {"K_DOWN", 274},         {"K_RIGHT", 275},     {"K_LEFT", 276},         {"K_INSERT", 277},
      {"K_HOME", 278},         {"K_END", 279},       {"K_PAGEUP", 280},       {"K_PAGEDOWN", 281},
      {"K_NUMLOCK", 300},      {"K_NUMLOCKCLEAR", 300}, {"K_CAPSLOCK", 301},  {"K_RSHIFT", 303},
      {"K_LSHIFT", 304},       {"K_RCTRL", 305},     {"K_LCTRL", 306},        {"K_RALT", 307},
      {"K_LALT", 308},
  };
  for (const KeyName& n : named) k.push_back(n);
  return k;
}

void add_pairs(KeyMap& m, std::initializer_list<std::pair<const char*, const char*>> pairs) {
  for (const auto& [host, label] : pairs) m.emplace_back(host, label);
}

void add_function_keys(KeyMap& m, int last) {
  for (int i = 1; i <= last; ++i) {
    const std::string number = std::to_string(i);
    m.emplace_back(std::string("K_F").append(number), std::string("F").append(number));
  }
}

}  // namespace

const std::vector<KeyName>& key_names() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid and polling does not rebuild the list.
  static const std::vector<KeyName> names = build_key_names();
  return names;
}

// Only the host name is lowered, to match the spelling in key_names(): 'A' gives K_a with the
// label A.
std::pair<std::string, std::string> letter_key_name(char c) {
  char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return {std::string("K_") + lower, std::string(1, c)};
}

KeyMap build_key_map(const std::string& letters, bool with_digits) {
  KeyMap m;
  for (char c : letters) m.push_back(letter_key_name(c));
  if (with_digits)
    for (int d = 0; d <= 9; ++d) m.emplace_back("K_" + std::to_string(d), std::to_string(d));
  return m;
}

// The number keys 1 to 5 carry the calls here, so the map is built without the digit labels.
KeyMap mahjong_key_map() {
  KeyMap m = build_key_map("ABCDEFGHIJKLMN", false);
  add_pairs(m, {{"K_1", "KAN"}, {"K_2", "PON"}, {"K_3", "CHII"}, {"K_4", "RIICHI"}, {"K_5", "RON"},
                {"K_RETURN", "START"}, {"K_RSHIFT", "SELECT"}});
  return m;
}

KeyMap family_basic_key_map() {
  KeyMap m = build_key_map("ABCDEFGHIJKLMNOPQRSTUVWXYZ", true);
  add_function_keys(m, 8);
  // The pairs go by key, not by the character printed on the host's key: the left bracket key
  // gives @ and the right one gives [. Delete and Backspace both give DEL.
  add_pairs(m, {{"K_MINUS", "-"},       {"K_EQUALS", "^"},     {"K_BACKQUOTE", "YEN"},  {"K_END", "STOP"},
                {"K_LEFTBRACKET", "@"}, {"K_RIGHTBRACKET", "["}, {"K_RETURN", "RETURN"}, {"K_SEMICOLON", ";"},
                {"K_QUOTE", ":"},       {"K_BACKSLASH", "]"},  {"K_RALT", "KANA"},      {"K_COMMA", ","},
                {"K_PERIOD", "."},      {"K_SLASH", "/"},      {"K_RCTRL", "_"},        {"K_LSHIFT", "LSHIFT"},
                {"K_RSHIFT", "RSHIFT"}, {"K_LCTRL", "CTR"},    {"K_LALT", "GRPH"},      {"K_SPACE", "SPACE"},
                {"K_HOME", "CLR"},      {"K_INSERT", "INS"},   {"K_DELETE", "DEL"},     {"K_BACKSPACE", "DEL"},
                {"K_PAUSE", "ESC"},     {"K_UP", "UP"},        {"K_DOWN", "DOWN"},      {"K_LEFT", "LEFT"},
                {"K_RIGHT", "RIGHT"}});
  return m;
}

KeyMap subor_key_map() {
  KeyMap m = build_key_map("ABCDEFGHIJKLMNOPQRSTUVWXYZ", true);
  add_function_keys(m, 12);
  for (int d = 0; d <= 9; ++d) m.emplace_back("K_KP" + std::to_string(d), "KP" + std::to_string(d));
  // Both shift keys give LSHIFT, and both num lock names give NUMLOCK, so these labels have two
  // host names each.
  add_pairs(m, {{"K_KP_MINUS", "KP-"},     {"K_KP_PLUS", "KP+"},       {"K_KP_MULTIPLY", "KP*"},
                {"K_KP_DIVIDE", "KP/"},    {"K_KP_PERIOD", "KP."},     {"K_NUMLOCK", "NUMLOCK"},
                {"K_NUMLOCKCLEAR", "NUMLOCK"}, {"K_MINUS", "-"},       {"K_EQUALS", "="},
                {"K_LEFTBRACKET", "["},    {"K_RIGHTBRACKET", "]"},    {"K_BACKSLASH", "\\"},
                {"K_SEMICOLON", ";"},      {"K_QUOTE", "'"},           {"K_COMMA", ","},
                {"K_PERIOD", "."},         {"K_SLASH", "/"},           {"K_BACKQUOTE", "`"},
                {"K_RETURN", "ENTER"},     {"K_SPACE", "SPACE"},       {"K_BACKSPACE", "BACKSPACE"},
                {"K_TAB", "TAB"},          {"K_CAPSLOCK", "CAPSLOCK"}, {"K_LSHIFT", "LSHIFT"},
                {"K_RSHIFT", "LSHIFT"},    {"K_LCTRL", "LCTRL"},       {"K_LALT", "LALT"},
                {"K_INSERT", "INSERT"},    {"K_DELETE", "DELETE"},     {"K_HOME", "HOME"},
                {"K_END", "END"},          {"K_PAGEUP", "PAGEUP"},     {"K_PAGEDOWN", "PAGEDOWN"},
                {"K_PAUSE", "PAUSE"},      {"K_UP", "UP"},             {"K_DOWN", "DOWN"},
                {"K_LEFT", "LEFT"},        {"K_RIGHT", "RIGHT"}});
  return m;
}

// Host keys that share a label merge into one entry, since the result is a set; held keys missing
// from the map are ignored.
std::set<std::string> held_device_keys(const std::set<std::string>& held, const KeyMap& map) {
  std::set<std::string> out;
  for (const auto& [host, label] : map)
    if (held.count(host)) out.insert(label);
  return out;
}

// Ends with the same set as held_device_keys but edits the old one, so a label that stays held
// keeps its entry.
void update_device_keys(std::set<std::string>& out, const std::set<std::string>& held, const KeyMap& map) {
  // Searches the whole map because several host keys can share a label. With Delete released and
  // Backspace still held, DEL must stay; judging by the Delete pair alone would drop it.
  const auto label_held = [&](const std::string& label) {
    for (const auto& [host, l] : map)
      if (l == label && held.count(host)) return true;
    return false;
  };
  // Released labels go first, and a label not in this map is dropped as well. erase returns the
  // next position, which keeps the walk valid after a removal.
  for (auto it = out.begin(); it != out.end();) it = label_held(*it) ? std::next(it) : out.erase(it);
  for (const auto& [host, label] : map)
    if (held.count(host) && !out.count(label)) out.insert(label);
}

}  // namespace korvane
