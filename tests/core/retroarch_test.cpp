// The built core in the real front-end: RetroArch runs a test program for a
// number of frames under a virtual X server and writes a screenshot, which
// must show the program's picture.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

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

}  // namespace

TEST(RetroArch, ShowsTheProgramsPicture) {
  if (kSanitized) GTEST_SKIP() << "a sanitized core cannot be loaded into an unsanitized front-end";
  const std::string core = KORVANE_CORE_PATH;
  if (core.empty()) GTEST_SKIP() << "the core library is missing";
  if (!on_path("retroarch") || !on_path("xvfb-run")) {
    if (testroms::in_ci()) FAIL() << "retroarch or xvfb-run is missing";
    GTEST_SKIP() << "retroarch or xvfb-run is missing (scripts/setup retroarch xvfb xauth libgl1-mesa-dri)";
  }

  std::string pattern = (fs::temp_directory_path() / "korvane-retroarch-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  fs::path dir = pattern;
  for (const char* sub : {"system", "saves", "states", "screenshots", "home"}) fs::create_directories(dir / sub);

  fs::path rom = dir / "half.nes";
  {
    tessaron::Bytes image = programs::half_picture();
    std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                               static_cast<std::streamsize>(image.size()));
  }
  fs::path config = dir / "retroarch.cfg";
  {
    std::ofstream c(config);
    c << "config_save_on_exit = \"false\"\n"
      << "audio_driver = \"null\"\n"
      << "input_driver = \"null\"\n"
      << "joypad_driver = \"null\"\n"
      << "menu_driver = \"null\"\n"
      << "video_driver = \"gl\"\n"
      << "video_gpu_screenshot = \"false\"\n"
      << "video_fullscreen = \"false\"\n"
      << "video_vsync = \"false\"\n"
      << "pause_nonactive = \"false\"\n"
      << "savestate_auto_load = \"false\"\n"
      << "savestate_auto_save = \"false\"\n"
      << "notification_show_autoconfig = \"false\"\n"
      << "system_directory = \"" << (dir / "system").string() << "\"\n"
      << "savefile_directory = \"" << (dir / "saves").string() << "\"\n"
      << "savestate_directory = \"" << (dir / "states").string() << "\"\n"
      << "screenshot_directory = \"" << (dir / "screenshots").string() << "\"\n"
      << "core_options_path = \"" << (dir / "core-options.cfg").string() << "\"\n";
  }
  fs::path shot = dir / "screenshots" / "frame.png";
  fs::path log = dir / "retroarch.log";
  std::string cmd = "cd '" + dir.string() + "' && HOME='" + (dir / "home").string() +
                    "' XDG_CONFIG_HOME='" + (dir / "home").string() +
                    "' LIBGL_ALWAYS_SOFTWARE=1 timeout 120 xvfb-run -a -s '-screen 0 640x480x24' retroarch"
                    " --verbose --config '" + config.string() + "' -L '" + core + "' '" + rom.string() +
                    "' --max-frames=120 --max-frames-ss --max-frames-ss-path='" + shot.string() + "' >'" +
                    log.string() + "' 2>&1";
  int rc = std::system(cmd.c_str());

  std::ifstream f(shot, std::ios::binary);
  tessaron::Bytes png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string output;
  {
    std::ifstream l(log);
    output.assign(std::istreambuf_iterator<char>(l), std::istreambuf_iterator<char>());
    if (output.size() > 4000) output = output.substr(output.size() - 4000);
  }
  ASSERT_FALSE(png.empty()) << "no screenshot; retroarch exit " << rc << "\n" << output;
  std::optional<Image> img = read_png(png);
  ASSERT_TRUE(img) << "the screenshot is not a PNG this test reads";
  ASSERT_GE(img->width, 256u);
  ASSERT_GE(img->height, 240u);
  // Sample the middle of each half, scaled to whatever size the shot has.
  unsigned y = img->height / 2;
  EXPECT_EQ(img->at(img->width / 4, y), 0xFFFFFFu);
  EXPECT_EQ(img->at(img->width * 3 / 4, y), 0x000000u);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
