// The built core in the real front-end: RetroArch runs a test program for a
// number of frames under a virtual X server and writes a screenshot, which
// must show the program's picture. RetroArch finds the core's info file
// beside the core and names the core by it.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "../fds/fixture.hpp"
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
  std::string log;      // its output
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

  // Writes `image` into the test's directory as `name`.
  fs::path put(const std::string& name, const tessaron::Bytes& image) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    return path;
  }

  // The configuration: no sound, input or menu, everything in the test's
  // directory, and commands read from standard input.
  fs::path config() {
    const fs::path core = KORVANE_CORE_PATH;
    const fs::path config = dir_ / "retroarch.cfg";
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
      << "stdin_cmd_enable = \"true\"\n"
      << "quit_press_twice = \"false\"\n"
      << "libretro_directory = \"" << core.parent_path().string() << "\"\n"
      << "libretro_info_path = \"" << core.parent_path().string() << "\"\n"
      << "system_directory = \"" << (dir_ / "system").string() << "\"\n"
      << "savefile_directory = \"" << (dir_ / "saves").string() << "\"\n"
      << "savestate_directory = \"" << (dir_ / "states").string() << "\"\n"
      << "screenshot_directory = \"" << (dir_ / "screenshots").string() << "\"\n"
      << "core_options_path = \"" << (dir_ / "core-options.cfg").string() << "\"\n";
    return config;
  }

  // The shell command that starts RetroArch (verbose, its output in
  // `log`) with the core and `content`, with `args` after them.
  std::string command(const fs::path& content, const std::string& args, const fs::path& log) {
    return "cd '" + dir_.string() + "' && HOME='" + (dir_ / "home").string() + "' XDG_CONFIG_HOME='" +
           (dir_ / "home").string() +
           "' LIBGL_ALWAYS_SOFTWARE=1 timeout 120 xvfb-run -a -s '-screen 0 640x480x24' retroarch"
           " --verbose --config '" + config().string() + "' -L '" + std::string(KORVANE_CORE_PATH) + "' '" +
           content.string() + "' " + args + " >'" + log.string() + "' 2>&1";
  }

  // RetroArch with the core, its info file beside it, and `image` for 120
  // frames; the screenshot is of the last frame.
  FrontEndRun run(const tessaron::Bytes& image) {
    const fs::path rom = put("program.nes", image);
    const fs::path shot = dir_ / "screenshots" / "frame.png";
    const fs::path log = dir_ / "retroarch.log";
    const int rc = std::system(command(rom, "--max-frames=120 --max-frames-ss --max-frames-ss-path='" +
                                                shot.string() + "'", log)
                                   .c_str());
    FrontEndRun r;
    r.log = "retroarch exit " + std::to_string(rc) + "\n" + read_text(log);
    const std::string png = read_text(shot);
    r.shot = read_png(tessaron::Bytes(png.begin(), png.end()));
    // RetroArch keeps its content history beside its configuration file.
    r.history = read_text(dir_ / "content_history.lpl");
    return r;
  }

  // RetroArch with the core and `content`, driven through commands on its
  // standard input: each step's command goes out once the log shows the
  // text the step before awaited (RetroArch takes one command a read),
  // then QUIT. Returns the whole log; a step whose text never comes fails
  // the test.
  std::string drive(const fs::path& content, const std::vector<std::pair<std::string, std::string>>& steps) {
    const fs::path log = dir_ / "retroarch.log";
    std::error_code ec;
    fs::remove(log, ec);
    // A front-end that is gone before its commands must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    FILE* in = popen(command(content, "", log).c_str(), "w");
    if (!in) {
      ADD_FAILURE() << "retroarch did not start";
      return {};
    }
    std::size_t seen = 0;
    for (const auto& [cmd, awaited] : steps) {
      std::fprintf(in, "%s\n", cmd.c_str());
      std::fflush(in);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      std::size_t at = std::string::npos;
      while ((at = read_text(log).find(awaited, seen)) == std::string::npos &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (at == std::string::npos) {
        ADD_FAILURE() << cmd << ": no \"" << awaited << "\" in the log";
        break;
      }
      seen = at + awaited.size();
    }
    std::fputs("QUIT\n", in);
    std::fflush(in);
    const int rc = pclose(in);
    return "retroarch exit " + std::to_string(rc) + "\n" + read_text(log);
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

// A Disk System image of four sides and a stand-in BIOS (reset, NMI and IRQ
// in a loop at $E000).
tessaron::Bytes stand_in_bios() {
  tessaron::Bytes bios(8192, 0xEA);
  const std::uint8_t loop[] = {0x4C, 0x00, 0xE0};
  std::copy(std::begin(loop), std::end(loop), bios.begin());
  for (std::size_t v = 0x1FFA; v < 0x2000; v += 2) bios[v] = 0x00, bios[v + 1] = 0xE0;
  return bios;
}

// A front-end that finds the disk-control table reads a disk that failed
// to load into a false answer; a game is started twice, so that a "last
// used disk" record of the first start would be taken up by the second.
// The disk game's sides are ejected, chosen and inserted through the
// front-end's own commands.
TEST_F(RetroArch, StartsGamesWithoutADiskFailure) {
  const fs::path disk = put("disk.fds", fdsfix::fds_image(4, true));
  put("system/disksys.rom", stand_in_bios());
  for (int start = 0; start < 2; ++start) {
    const std::string cart_log = run(programs::half_picture()).log;
    const std::string disk_log =
        drive(disk, {{"DISK_EJECT_TOGGLE", "Ejected virtual disc tray."},
                     {"DISK_NEXT", "Setting disc in tray: 2/4 - disk 1 side B"},
                     {"DISK_NEXT", "Setting disc in tray: 3/4 - disk 2 side A"},
                     {"DISK_EJECT_TOGGLE", "Closed virtual disc tray."}});
    for (const std::string* log : {&cart_log, &disk_log}) {
      EXPECT_EQ(log->find("Failed to set initial disk index"), std::string::npos) << start << "\n" << *log;
      EXPECT_EQ(log->find("[ERROR] [Disc]"), std::string::npos) << start << "\n" << *log;
    }
  }
  for (const auto& entry : fs::directory_iterator(dir_ / "saves"))
    EXPECT_NE(entry.path().extension(), ".ldci") << entry.path();
}
