/*
 * Drives the core through its libretro callbacks without getting a game running, and checks what
 * the host is told and what it gets back. A TestHost connects to the core and records the
 * environment commands, option definitions, disk control and input descriptors it receives; the
 * tests then compare those records with exact expected lists, so the order of commands matters.
 * Loads are given null, zero-filled or garbage images, because the steps before the image is
 * parsed are what count here. The system directory test also works on the process environment,
 * which SavedVariable puts back afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "test_host.hpp"

namespace {

// In a libretro option string the text before the semicolon is the description, and the values
// after it are separated by bars. The first value, here auto, is the default, so reordering the
// list would change behaviour.
const char* kDeviceValue =
    "Peripheral (applies when a game loads); auto|pads|four-score|famicom-four-players|zapper|two-zappers|"
    "power-pad|family-trainer|vaus|hyper-shot|keyboard|subor-keyboard|snes-mouse|snes-pads|turbo-file|rob";

// Keeps an environment variable as it was around a test.
class SavedVariable {
 public:
  // The old value is copied into a string before unsetenv, since the pointer from getenv need not
  // survive a change to the environment. The test body then starts with the variable unset.
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    unsetenv(name);
  }
  // An empty optional means the variable did not exist, which differs from one set to an empty
  // string, so that case is removed again instead of being set.
  ~SavedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept and the destructor still uses it, so the name must outlive the
  // object; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(Host, NeutralAnswersWithoutAGame) {
  REQUIRE_CORE();
  TestHost host;
  const CoreApi& c = host.api();
  EXPECT_EQ(c.api_version(), 1u);
  EXPECT_EQ(c.get_region(), 0u);
  EXPECT_EQ(c.get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
  EXPECT_EQ(c.get_memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
  EXPECT_EQ(c.serialize_size(), 0u);
  std::uint8_t buffer[64] = {};
  EXPECT_FALSE(c.serialize(buffer, sizeof buffer));
  EXPECT_FALSE(c.unserialize(buffer, sizeof buffer));
  EXPECT_FALSE(c.load_game_special(0, nullptr, 0));
  // With no game, run must neither deliver a frame nor poll input; the two zero counts below check
  // that.
  c.run();
  c.reset();
  c.cheat_reset();
  c.cheat_set(0, true, "SXIOPO");
  c.set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
  EXPECT_EQ(host.frames, 0);
  EXPECT_EQ(host.polls, 0);
  c.unload_game();
  // A second deinit in a row must be harmless.
  c.deinit();
  c.deinit();
}

TEST(Host, SystemAndAvInfo) {
  REQUIRE_CORE();
  TestHost host;
  retro_system_info info{};
  host.api().get_system_info(&info);
  EXPECT_STREQ(info.library_name, "korvane");
  EXPECT_STREQ(info.library_version, "0.1.0");
  EXPECT_STREQ(info.valid_extensions, "nes|fds|qd");
  EXPECT_FALSE(info.need_fullpath);
  EXPECT_FALSE(info.block_extract);

  retro_system_av_info av{};
  host.api().get_system_av_info(&av);
  EXPECT_EQ(av.geometry.base_width, 256u);
  EXPECT_EQ(av.geometry.base_height, 240u);
  EXPECT_EQ(av.geometry.max_width, 256u);
  EXPECT_EQ(av.geometry.max_height, 240u);
  // Both operands are floats because the field is a float; a quotient computed in double would not
  // compare equal.
  EXPECT_EQ(av.geometry.aspect_ratio, 4.0f / 3.0f);
  EXPECT_EQ(av.timing.sample_rate, 44100.0);
  EXPECT_EQ(av.timing.fps, 21477272.727272727 / (262.0 * 341.0 * 4.0));
  EXPECT_NEAR(av.timing.fps, 60.0985, 1e-4);
}

TEST(Host, DeclaresTheOptionsAndTheDiskControl) {
  REQUIRE_CORE();
  TestHost host;
  using Defs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(host.variable_definitions,
            (Defs{{"korvane_auto_disk", "FDS: change disk sides automatically; enabled|disabled"},
                  {"korvane_device", kDeviceValue}}));
  EXPECT_EQ(host.disk_commands, std::vector<unsigned>{RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE});
  // Stops the test here if no interface was registered, since the lines below dereference it.
  ASSERT_TRUE(host.disk);
  // The sides are fixed by the image: no initial image to set and no image
  // paths, which a host would otherwise check a "last used disk" against.
  EXPECT_FALSE(host.disk->set_initial_image);
  EXPECT_FALSE(host.disk->get_image_path);
  EXPECT_TRUE(host.disk->get_image_label);

  TestHost old_host(false);
  // The refusal has to be in place before connect, because the core offers its disk interface
  // while connecting. It tries the extended one first and falls back to the plain one only when
  // that is turned down.
  old_host.accept_disk_ext = false;
  old_host.connect();
  EXPECT_EQ(old_host.disk_commands, (std::vector<unsigned>{RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE,
                                                           RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE}));
  EXPECT_TRUE(old_host.disk);
}

TEST(Host, DiskControlWithoutADrive) {
  REQUIRE_CORE();
  TestHost host;
  ASSERT_TRUE(host.disk);
  const retro_disk_control_ext_callback& d = *host.disk;
  EXPECT_EQ(d.get_num_images(), 0u);
  EXPECT_FALSE(d.get_eject_state());
  EXPECT_EQ(d.get_image_index(), 0u);
  EXPECT_FALSE(d.set_eject_state(true));
  EXPECT_FALSE(d.set_image_index(0));
  // Filled beforehand so that a failed label query can be seen to leave the caller's buffer alone.
  char label[16] = "untouched";
  EXPECT_FALSE(d.get_image_label(0, label, sizeof label));
  EXPECT_FALSE(d.get_image_label(0, nullptr, 8));
  EXPECT_STREQ(label, "untouched");
  EXPECT_FALSE(d.replace_image_index(0, nullptr));
  EXPECT_FALSE(d.add_image_index());
}

TEST(Host, LoadsThatCannotStart) {
  REQUIRE_CORE();
  tessaron::Bytes garbage(64, 0x55);
  {
    TestHost host;
    EXPECT_FALSE(host.api().load_game(nullptr));
    retro_game_info no_data{"game.nes", nullptr, 16, nullptr};
    EXPECT_FALSE(host.api().load_game(&no_data));
    // Connecting has already recorded commands, so only the last one is checked: a load without
    // data must fail before it asks for the pixel format.
    EXPECT_TRUE(host.commands.empty() || host.commands.back() != RETRO_ENVIRONMENT_SET_PIXEL_FORMAT);
  }
  {
    // A host that refuses the pixel format gets no input descriptors.
    TestHost host;
    host.accept_pixel_format = false;
    // Drops what connecting recorded, so that the comparison covers the load alone.
    host.commands.clear();
    EXPECT_FALSE(host.load(garbage));
    EXPECT_EQ(host.commands, std::vector<unsigned>{RETRO_ENVIRONMENT_SET_PIXEL_FORMAT});
    EXPECT_TRUE(host.descriptors.empty());
  }
  {
    // Without an environment callback the pixel format was never agreed on.
    TestHost host;
    host.api().set_environment(nullptr);
    EXPECT_FALSE(host.load(garbage));
    EXPECT_EQ(host.api().get_memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
  }
  {
    // An image the loader refuses: the first steps ran, nothing is loaded.
    TestHost host;
    host.commands.clear();
    EXPECT_FALSE(host.load(garbage));
    // Guards the three indexed reads below.
    ASSERT_GE(host.commands.size(), 3u);
    EXPECT_EQ(host.commands[0], RETRO_ENVIRONMENT_SET_PIXEL_FORMAT);
    EXPECT_EQ(host.commands[1], RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS);
    EXPECT_EQ(host.commands[2], RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY);
    host.run();
    EXPECT_EQ(host.frames, 0);
  }
}

TEST(Host, InputDescriptors) {
  REQUIRE_CORE();
  TestHost host;
  (void)host.load(tessaron::Bytes(16, 0));
  std::vector<Descriptor> want;
  for (unsigned port = 0; port < 2; ++port) {
    // Button ids paired with their labels, in the order the core sends them. The list is compared
    // as a whole: eight rows for port 0, then the same eight for port 1, 16 in all.
    const std::pair<unsigned, const char*> rows[] = {{6, "Left"}, {4, "Up"}, {5, "Down"},     {7, "Right"},
                                                     {0, "B"},    {8, "A"},  {2, "Select"}, {3, "Start"}};
    for (auto [id, text] : rows) want.push_back({port, RETRO_DEVICE_JOYPAD, 0, id, text});
  }
  EXPECT_EQ(host.descriptors, want);
}

TEST(Host, SystemDirectoryPointsTheCartridgeCoreAtItsFiles) {
  REQUIRE_CORE();
  // Loading a game sets these variables for the whole process, so both are cleared now and
  // restored when the test ends, even if an assertion returns early.
  SavedVariable bios("KORVANE_FDS_BIOS"), db("KORVANE_NES20DB");
  tessaron::Bytes garbage(16, 0);
  {
    TestHost host;
    std::filesystem::create_directories(*host.system_dir / "korvane");
    // The temporary stream closes at the end of the statement, so the file is fully written before
    // the load looks for it.
    std::ofstream(*host.system_dir / "disksys.rom") << "bios";
    std::ofstream(*host.system_dir / "korvane" / "nes20db.xml") << "<nes20db/>";
    (void)host.load(garbage);
    // Building a std::string from a null pointer is undefined, so a missing variable has to end
    // the test first.
    ASSERT_NE(std::getenv("KORVANE_FDS_BIOS"), nullptr);
    EXPECT_EQ(std::string(std::getenv("KORVANE_FDS_BIOS")), (*host.system_dir / "disksys.rom").string());
    ASSERT_NE(std::getenv("KORVANE_NES20DB"), nullptr);
    EXPECT_EQ(std::string(std::getenv("KORVANE_NES20DB")),
              (*host.system_dir / "korvane" / "nes20db.xml").string());
  }
  // The load above left both variables set. One is cleared and the other preset, to tell a value
  // the core found from one it would write.
  unsetenv("KORVANE_NES20DB");
  setenv("KORVANE_FDS_BIOS", "/elsewhere/disksys.rom", 1);
  {
    // A value set beforehand stays; a directory is not a regular file.
    TestHost host;
    std::ofstream(*host.system_dir / "disksys.rom") << "bios";
    std::filesystem::create_directories(*host.system_dir / "korvane" / "nes20db.xml");
    (void)host.load(garbage);
    EXPECT_STREQ(std::getenv("KORVANE_FDS_BIOS"), "/elsewhere/disksys.rom");
    EXPECT_EQ(std::getenv("KORVANE_NES20DB"), nullptr);
  }
}

TEST(Host, NoLockIsHeldWhileTheEnvironmentRuns) {
  REQUIRE_CORE();
  TestHost host;
  int reentered = 0;
  // The host may call back into the core from inside a command: storing a
  // callback and reading the save RAM must not wait for a lock.
  host.on_environment = [&](unsigned) {
    ++reentered;
    host.api().set_audio_sample_batch(nullptr);
    (void)host.api().get_memory_size(RETRO_MEMORY_SAVE_RAM);
    (void)host.api().serialize_size();
  };
  // The unary plus turns the captureless lambda into a plain function pointer, as the C interface
  // needs. It cannot capture the host, so it reaches it through the static current pointer.
  host.api().set_environment(+[](unsigned cmd, void* data) {
    return TestHost::current->environment(cmd, data);
  });
  (void)host.load(tessaron::Bytes(16, 0));
  // Shows that the callback really ran; without it the test would pass even if no command had been
  // sent. A lock held across a command would show up as a hang instead.
  EXPECT_GE(reentered, 4);
}
