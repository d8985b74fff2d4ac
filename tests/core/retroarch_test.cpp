// The built core in the real front-end: RetroArch runs a test program for a
// number of frames under a virtual X server and writes a screenshot, which
// must show the program's picture. RetroArch finds the core's info file
// beside the core and names the core by it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "board/console_model.hpp"
#include "png.hpp"
#include "programs.hpp"
#include "testroms.hpp"

namespace fs = std::filesystem;

namespace {

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string read_text(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// What one run of RetroArch left behind.
struct FrontEndRun {
  std::optional<Image> shot;
  std::string log;      // the last 4000 characters of its output
  std::string history;  // the content history it wrote
};

class RetroArch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "a sanitized core cannot be loaded into an unsanitized front-end";
    if (std::string(KORVANE_CORE_PATH).empty()) GTEST_SKIP() << "the core library is missing";
    if (!on_path("retroarch") || !on_path("xvfb-run")) {
      if (testroms::in_ci()) FAIL() << "retroarch or xvfb-run is missing";
      GTEST_SKIP() << "retroarch or xvfb-run is missing (scripts/setup retroarch xvfb xauth libgl1-mesa-dri)";
    }
    std::string pattern = (fs::temp_directory_path() / "korvane-retroarch-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    for (const char* sub : {"system/korvane", "saves", "states", "screenshots", "home"})
      fs::create_directories(dir_ / sub);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Copies the palettes built with the core into the system directory.
  void ship_palettes() {
    for (const tessaron::ConsoleTiming* t : {&tessaron::ConsoleTiming::ntsc(), &tessaron::ConsoleTiming::pal()})
      fs::copy_file(fs::path(KORVANE_PALETTE_DIR) / t->palette_file, dir_ / "system/korvane" / t->palette_file,
                    fs::copy_options::overwrite_existing);
  }

  // RetroArch with the core, its info file beside it, and `image` for 120
  // frames; the screenshot is of the last frame.
  FrontEndRun run(const tessaron::Bytes& image) {
    const fs::path core = KORVANE_CORE_PATH;
    const fs::path rom = dir_ / "program.nes";
    std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                               static_cast<std::streamsize>(image.size()));
    const fs::path config = dir_ / "retroarch.cfg";
    {
      std::ofstream c(config);
      c << "config_save_on_exit = \"false\"\n"
        << "audio_driver = \"null\"\n"
        << "input_driver = \"null\"\n"
        << "joypad_driver = \"null\"\n"
        << "menu_driver = \"null\"\n"
        << "video_driver = \"gl\"\n"
        << "video_gpu_screenshot = \"false\"\n"
        << "video_smooth = \"false\"\n"
        << "video_fullscreen = \"false\"\n"
        << "video_vsync = \"false\"\n"
        << "pause_nonactive = \"false\"\n"
        << "savestate_auto_load = \"false\"\n"
        << "savestate_auto_save = \"false\"\n"
        << "notification_show_autoconfig = \"false\"\n"
        << "history_list_enable = \"true\"\n"
        << "core_info_cache_enable = \"false\"\n"
        << "libretro_directory = \"" << core.parent_path().string() << "\"\n"
        << "libretro_info_path = \"" << core.parent_path().string() << "\"\n"
        << "system_directory = \"" << (dir_ / "system").string() << "\"\n"
        << "savefile_directory = \"" << (dir_ / "saves").string() << "\"\n"
        << "savestate_directory = \"" << (dir_ / "states").string() << "\"\n"
        << "screenshot_directory = \"" << (dir_ / "screenshots").string() << "\"\n"
        << "core_options_path = \"" << (dir_ / "core-options.cfg").string() << "\"\n";
    }
    const fs::path shot = dir_ / "screenshots" / "frame.png";
    const fs::path log = dir_ / "retroarch.log";
    std::string cmd = "cd '" + dir_.string() + "' && HOME='" + (dir_ / "home").string() +
                      "' XDG_CONFIG_HOME='" + (dir_ / "home").string() +
                      "' LIBGL_ALWAYS_SOFTWARE=1 timeout 120 xvfb-run -a -s '-screen 0 640x480x24' retroarch"
                      " --verbose --config '" + config.string() + "' -L '" + core.string() + "' '" + rom.string() +
                      "' --max-frames=120 --max-frames-ss --max-frames-ss-path='" + shot.string() + "' >'" +
                      log.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());

    FrontEndRun r;
    r.log = "retroarch exit " + std::to_string(rc) + "\n" + read_text(log);
    if (r.log.size() > 4000) r.log = r.log.substr(r.log.size() - 4000);
    const std::string png = read_text(shot);
    r.shot = read_png(tessaron::Bytes(png.begin(), png.end()));
    // RetroArch keeps its content history beside its configuration file.
    r.history = read_text(dir_ / "content_history.lpl");
    return r;
  }

  fs::path dir_;
};

// The value of `key = "value"` in the core's info file.
std::string info_value(const std::string& key) {
  std::ifstream f(std::string(KORVANE_SOURCE_DIR) + "/korvane/korvane_libretro.info");
  for (std::string line; std::getline(f, line);) {
    if (line.rfind(key + " = \"", 0) != 0) continue;
    const std::size_t start = key.size() + 4, end = line.rfind('"');
    if (end > start) return line.substr(start, end - start);
  }
  return {};
}

}  // namespace

// Without palette files the picture is the grey fallback: $20 white, $0F black.
TEST_F(RetroArch, ShowsTheProgramsPicture) {
  const FrontEndRun r = run(programs::half_picture());
  ASSERT_TRUE(r.shot) << "no screenshot, or not a PNG this test reads\n" << r.log;
  ASSERT_GE(r.shot->width, 256u);
  ASSERT_GE(r.shot->height, 240u);
  // Sample the middle of each half, scaled to whatever size the shot has.
  const unsigned y = r.shot->height / 2;
  EXPECT_EQ(r.shot->at(r.shot->width / 4, y), 0xFFFFFFu);
  EXPECT_EQ(r.shot->at(r.shot->width * 3 / 4, y), 0x000000u);
}

// The content history records the core under the name its info file gives;
// without the file RetroArch knows the core by its file name only.
TEST_F(RetroArch, NamesTheCoreByItsInfoFile) {
  const std::string name = info_value("display_name");
  ASSERT_FALSE(name.empty()) << "korvane_libretro.info has no display_name";
  const FrontEndRun r = run(programs::half_picture());
  EXPECT_NE(r.history.find("\"core_name\": \"" + name + "\""), std::string::npos) << r.history << "\n" << r.log;
}

// With the shipped palettes in the system directory the 64 colours are
// colours: the grey fallback has no more than four shades and black.
TEST_F(RetroArch, ShowsTheShippedPalettesColours) {
  ship_palettes();
  const FrontEndRun r = run(programs::colour_bands());
  ASSERT_TRUE(r.shot) << "no screenshot, or not a PNG this test reads\n" << r.log;
  const std::set<std::uint32_t> colours(r.shot->pixels.begin(), r.shot->pixels.end());
  EXPECT_GT(colours.size(), 16u) << r.log;
}
