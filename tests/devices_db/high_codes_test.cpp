// The device codes above 63 do not fit the cartridge header: they reach the
// core through the game database only. The database is read once per
// process, so every image these tests load gets its entry before the first
// load.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "host_support.hpp"

using namespace devices_test;

namespace {

const HostInput kMoving = mouse(5, -3, true);
const std::vector<Step> kRising = {latch(0), latch(1), latch(0), reads(27)};
const std::vector<Step> kKeyboardRow0 = {latch(0b101), reads(1), latch(0b110), reads(1)};
std::vector<Step> three_strobes() {
  std::vector<Step> s;
  for (int i = 0; i < 3; ++i) {
    s.push_back(latch(1));
    s.push_back(latch(0));
    s.push_back(reads(8));
  }
  return s;
}
HostInput trackball_input() {
  HostInput in = kMoving;
  in.joypad[0] = kA | pad_bit(RETRO_DEVICE_ID_JOYPAD_RIGHT);
  return in;
}
HostInput gun_input() {
  HostInput in;
  in.gun = {{gun_x(60), gun_y(230)}};
  in.gun_trigger = true;
  return in;
}

// Yuxing mouse, sent inverted.
const std::vector<int> kYuxing =
    invert({0, 1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1});

const LineCase kCases[] = {
    {"16-bit mouse, port 2", {"auto", 72}, kMoving, strobe_then(32), true, 0, msb_first({0x00, 0x41, 0x83, 0x05})},
    {"Mega Book mouse", {"auto", 79}, kMoving, three_strobes(), true, 0, msb_first({0x92, 0x25, 0x33})},
    {"Yuxing mouse", {"auto", 67}, kMoving, kRising, false, 0, kYuxing},
    {"Yuxing mouse with keyboard", {"auto", 68}, kMoving, {latch(0), latch(5), latch(4), reads(27)}, false, 0,
     kYuxing},
    // Pad buttons bit 0 first; NOT(((-h) & 15) << 4 | (v & 15)); switches; 0 1 0 0 0 0.
    {"trackball", {"auto", 80}, trackball_input(), strobe_then(25), false, 1,
     cat(cat(lsb_first(0x81), msb_first({0x42})), {0, 0, 0, 1, 0, 0, 0, 0, 1})},
    // Light and the trigger on D3 (clear) and D4 of $4016.
    {"light gun in port 1, light", {"auto", 73}, gun_input(), {latch(1), latch(0), reads(1)}, false, 3, {0}},
    {"light gun in port 1, trigger", {"auto", 73}, gun_input(), {latch(1), latch(0), reads(1)}, false, 4, {1}},
    // Subor keyboard row 0: "F" in the low half (D3), "5" in the high half (D3).
    {"Subor keyboard with a Yuxing mouse", {"auto", 68}, keys({RETROK_f}), kKeyboardRow0, true, 3, {0, 1}},
    {"Subor keyboard with a Mega Book mouse", {"auto", 79}, keys({RETROK_5}), kKeyboardRow0, true, 3, {1, 0}},
};

// Writes the database with an entry for every image above and points the
// core at it, before any game is loaded in this process.
class Database : public testing::Environment {
 public:
  void SetUp() override {
    std::string text = "<?xml version=\"1.0\"?>\n<nes20db>\n";
    for (const LineCase& c : kCases) text += database_entry(script_program(c.script), *c.plug.code);
    text += "</nes20db>\n";
    path_ = std::filesystem::temp_directory_path() / ("korvane-nes20db-" + std::to_string(getpid()) + ".xml");
    std::ofstream(path_) << text;
    setenv("KORVANE_NES20DB", path_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }

 private:
  std::filesystem::path path_;
};
const auto* const kDatabase = testing::AddGlobalTestEnvironment(new Database);

}  // namespace

TEST(HostHighCodes, DevicesOfTheDatabaseTakeTheirHostInput) {
  REQUIRE_CORE();
  for (const LineCase& c : kCases) check(c);
}
