// The controller-reading test programs, driven through the host: they print
// their prompts and results, read back from the picture.

#include <gtest/gtest.h>

#include <map>

#include "screen_text.hpp"
#include "test_host.hpp"
#include "testroms.hpp"

namespace {

// The last non-empty line without its leading spaces. Trailing spaces stay, so comparisons with
// the result are exact; if no line has text the result is empty.
std::string last_line(const std::vector<std::string>& lines) {
  std::string t;
  for (const std::string& l : lines)
    if (!l.empty()) t = l;
  t.erase(0, t.find_first_not_of(' '));
  return t;
}

bool shows(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Runs until a line contains `text` or the budget runs out; presses what
// `press` asks for the screen shown.
std::vector<std::string> run_until(TestHost& host, const tessaron::Bytes& rom, const std::string& text, int frames,
                                   const std::function<std::uint32_t(int, const std::vector<std::string>&)>& press =
                                       nullptr) {
  // The screen of the last frame run is returned even when the text never came, so callers must
  // check it themselves.
  std::vector<std::string> lines;
  for (int f = 0; f < frames; ++f) {
    host.run();
    lines = screen_text(host.frame, rom);
    if (shows(lines, text)) break;
    // Set after the frame, so a press chosen from this screen reaches the program in the next one.
    // Leaving the loop on a match keeps the pad as it was.
    host.joypad[0] = press ? press(f, lines) : 0;
  }
  return lines;
}

// Presses the button the program names on its last line, in bursts of ten
// frames with ten frames released between them; `wrong` presses B for Select.
std::function<std::uint32_t(int, const std::vector<std::string>&)> follow_prompts(bool wrong) {
  // The frame number decides between press and release: frame 25 gives 25 % 20 = 5 and presses,
  // frame 35 gives 15 and releases. A last line that is not exactly a button name presses nothing.
  return [wrong](int f, const std::vector<std::string>& lines) -> std::uint32_t {
    static const std::map<std::string, unsigned> ids = {
        {"A", RETRO_DEVICE_ID_JOYPAD_A},         {"B", RETRO_DEVICE_ID_JOYPAD_B},
        {"Select", RETRO_DEVICE_ID_JOYPAD_SELECT}, {"Start", RETRO_DEVICE_ID_JOYPAD_START},
        {"Up", RETRO_DEVICE_ID_JOYPAD_UP},       {"Down", RETRO_DEVICE_ID_JOYPAD_DOWN},
        {"Left", RETRO_DEVICE_ID_JOYPAD_LEFT},   {"Right", RETRO_DEVICE_ID_JOYPAD_RIGHT}};
    auto it = ids.find(last_line(lines));
    if (f % 20 >= 10 || it == ids.end()) return 0;
    if (wrong && it->first == "Select") return 1u << RETRO_DEVICE_ID_JOYPAD_B;
    return 1u << it->second;
  };
}

}  // namespace

TEST(ReadJoy3, TestButtonsPassesWhenThePromptedButtonsArePressed) {
  REQUIRE_CORE();
  LOAD_TEST_ROM_OR_SKIP(rom, "read_joy3/test_buttons.nes");
  {
    TestHost host;
    ASSERT_TRUE(host.load(rom));
    // The prompts are answered until the program's name appears, and the same screen must still
    // show them for the checks below.
    auto lines = run_until(host, rom, "test_buttons", 600, follow_prompts(false));
    for (const char* prompt : {"Press indicated buttons", "Select", "Right"}) EXPECT_TRUE(shows(lines, prompt)) << prompt;
    // No press function here, so the pad is released after the first of these frames while the
    // result line gets time to appear.
    lines = run_until(host, rom, "Passed", 10);
    EXPECT_EQ(last_line(lines), "Passed");
  }
  {
    // A new host starts the program afresh, so nothing from the passing run carries over.
    TestHost host;
    ASSERT_TRUE(host.load(rom));
    auto lines = run_until(host, rom, "test_buttons", 600, follow_prompts(true));
    lines = run_until(host, rom, "Failed", 10);
    EXPECT_EQ(last_line(lines), "Failed");
  }
}

TEST(ReadJoy3, ThoroughTestPasses) {
  REQUIRE_CORE();
  LOAD_TEST_ROM_OR_SKIP(rom, "read_joy3/thorough_test.nes");
  TestHost host;
  ASSERT_TRUE(host.load(rom));
  // Runs with no button pressed throughout.
  auto lines = run_until(host, rom, "thorough_test", 1200);
  lines = run_until(host, rom, "Passed", 10);
  EXPECT_EQ(last_line(lines), "Passed");
}

TEST(ReadJoy3, ErrorCountsAreReported) {
  REQUIRE_CORE();
  for (auto [name, label] : {std::pair{"read_joy3/count_errors.nes", "Conflicts: "},
                            std::pair{"read_joy3/count_errors_fast.nes", "Errors: "}}) {
    SCOPED_TRACE(name);
    LOAD_TEST_ROM_OR_SKIP(rom, name);
    TestHost host;
    ASSERT_TRUE(host.load(rom));
    auto lines = run_until(host, rom, "/1000", 1200);
    // Stops here if the count never appeared, as the label check would then say nothing about the
    // report. The number of errors itself is not compared.
    ASSERT_TRUE(shows(lines, "/1000"));
    EXPECT_TRUE(shows(lines, label));
  }
}
