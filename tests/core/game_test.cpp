#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "programs.hpp"
#include "test_host.hpp"
#include "testroms.hpp"

namespace {

std::uint32_t joypad_bit(unsigned id) { return 1u << id; }

}  // namespace

TEST(Game, LoadSequence) {
  REQUIRE_CORE();
  TestHost host;
  host.variables["korvane_device"] = "pads";
  host.commands.clear();
  ASSERT_TRUE(host.load(programs::pad_reader(), "/games/pads.nes"));
  std::vector<unsigned> want = {RETRO_ENVIRONMENT_SET_PIXEL_FORMAT,   RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS,
                                RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, RETRO_ENVIRONMENT_GET_VARIABLE,
                                RETRO_ENVIRONMENT_GET_VARIABLE,         RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY};
  EXPECT_EQ(host.commands, want);
  EXPECT_EQ(host.variables_asked, (std::vector<std::string>{"korvane_auto_disk", "korvane_device"}));
  EXPECT_EQ(host.api().get_region(), 0u);
  EXPECT_EQ(host.api().get_memory_size(RETRO_MEMORY_SAVE_RAM), 8192u);
  EXPECT_EQ(host.api().get_memory_size(RETRO_MEMORY_SYSTEM_RAM), 0u);
  EXPECT_EQ(host.api().get_memory_data(RETRO_MEMORY_SYSTEM_RAM), nullptr);
  EXPECT_EQ(host.frames, 0);

  // Without a system directory and with no options at all the load still works.
  TestHost bare;
  bare.system_dir.reset();
  bare.save_dir.reset();
  ASSERT_TRUE(bare.load(programs::half_picture()));
  EXPECT_EQ(bare.api().get_memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
  EXPECT_EQ(bare.api().get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
}

TEST(Game, FramesAndSound) {
  REQUIRE_CORE();
  TestHost host;
  ASSERT_TRUE(host.load(programs::half_picture()));
  host.run(8);
  EXPECT_EQ(host.frames, 8);
  EXPECT_EQ(host.width, 256u);
  EXPECT_EQ(host.height, 240u);
  EXPECT_EQ(host.pitch, 1024u);
  // The grey fallback palette: colour $20 is white, $0F black.
  EXPECT_EQ(host.frame[100 * 256 + 40], 0xFFFFFFu);
  EXPECT_EQ(host.frame[100 * 256 + 200], 0x000000u);

  // 44100 / 60.0985 samples per frame, the same value in both channels.
  std::size_t total = 0;
  for (int i = 0; i < 10; ++i) {
    host.run();
    ASSERT_EQ(host.batch_sizes.size(), 1u);
    total += host.audio.size() / 2;
    for (std::size_t s = 0; s + 1 < host.audio.size(); s += 2) ASSERT_EQ(host.audio[s], host.audio[s + 1]);
  }
  EXPECT_NEAR(static_cast<double>(total) / 10, 44100 / 60.0985, 2.0);

  // A host that takes 100 sample frames per call is offered the rest again.
  host.audio_accept = 100;
  host.run();
  ASSERT_GE(host.batch_sizes.size(), 2u);
  std::size_t offered = host.batch_sizes[0];
  EXPECT_NEAR(static_cast<double>(offered), 734, 3);
  for (std::size_t i = 1; i < host.batch_sizes.size(); ++i) EXPECT_EQ(host.batch_sizes[i], offered - 100 * i);
  EXPECT_EQ(host.audio.size() / 2, offered);

  // One that takes nothing ends the hand-over for the frame.
  host.audio_accept = 0;
  host.run();
  EXPECT_EQ(host.batch_sizes.size(), 1u);
}

TEST(Game, PadsReachTheGameAndBatteryRamTheHost) {
  REQUIRE_CORE();
  TestHost host;
  ASSERT_TRUE(host.load(programs::pad_reader()));
  std::span<std::uint8_t> ram = host.save_ram();
  ASSERT_EQ(ram.size(), 8192u);
  ram[3] = 0x5A;  // the host's saved data, handed to the board on the first frame

  host.joypad[0] = joypad_bit(RETRO_DEVICE_ID_JOYPAD_A) | joypad_bit(RETRO_DEVICE_ID_JOYPAD_RIGHT);
  host.joypad[1] = joypad_bit(RETRO_DEVICE_ID_JOYPAD_SELECT) | joypad_bit(RETRO_DEVICE_ID_JOYPAD_UP);
  host.run(4);
  EXPECT_EQ(host.polls, 4);
  EXPECT_EQ(ram[0], 0x81);
  EXPECT_EQ(ram[1], 0x14);
  EXPECT_EQ(ram[4], 0x5A);
  std::uint8_t count = ram[2];
  EXPECT_GE(count, 2);

  host.joypad[0] = joypad_bit(RETRO_DEVICE_ID_JOYPAD_B) | joypad_bit(RETRO_DEVICE_ID_JOYPAD_START);
  host.joypad[1] = 0;
  host.run(2);
  EXPECT_EQ(ram[0], 0x0A);
  EXPECT_EQ(ram[1], 0x00);
  EXPECT_GT(ram[2], count);
  EXPECT_EQ(host.save_ram().data(), ram.data());  // the region never moves

  // The input the host was asked for: four pads with their sticks, the keys,
  // the light gun and the mouse.
  auto asked = [&](unsigned device) {
    std::size_t n = 0;
    for (const auto& q : host.input_queries) n += q[1] == device;
    return n;
  };
  host.run();
  EXPECT_EQ(asked(RETRO_DEVICE_JOYPAD), 4u * 11u);
  EXPECT_EQ(asked(RETRO_DEVICE_ANALOG), 4u * 2u);
  EXPECT_EQ(asked(RETRO_DEVICE_KEYBOARD), 99u);
}

TEST(Game, SaveStateFraming) {
  REQUIRE_CORE();
  TestHost host;
  std::vector<std::uint8_t> buf(4096, 0);
  EXPECT_EQ(host.api().serialize_size(), 0u);  // no game
  EXPECT_FALSE(host.api().serialize(buf.data(), buf.size()));
  EXPECT_FALSE(host.api().unserialize(buf.data(), buf.size()));
  ASSERT_TRUE(host.load(programs::pad_reader()));
  const std::size_t size = host.api().serialize_size();
  ASSERT_GT(size, 4u);
  buf.assign(size, 0xEE);
  ASSERT_TRUE(host.api().serialize(buf.data(), buf.size()));
  const std::uint32_t n = buf[0] | buf[1] << 8 | buf[2] << 16 | static_cast<std::uint32_t>(buf[3]) << 24;
  ASSERT_LE(n + 4u, size);
  EXPECT_EQ(std::string(buf.begin() + 4, buf.begin() + 12), "KVNSTATE");
  EXPECT_TRUE(std::all_of(buf.begin() + 4 + n, buf.end(), [](std::uint8_t b) { return b == 0; }));
  // Exactly L + 4 bytes are enough; one fewer is not; a null buffer never.
  std::vector<std::uint8_t> exact(n + 4u);
  EXPECT_TRUE(host.api().serialize(exact.data(), exact.size()));
  EXPECT_TRUE(std::equal(exact.begin(), exact.end(), buf.begin()));
  EXPECT_FALSE(host.api().serialize(exact.data(), exact.size() - 1));
  EXPECT_FALSE(host.api().serialize(nullptr, size));
  EXPECT_TRUE(host.api().unserialize(buf.data(), buf.size()));
  EXPECT_TRUE(host.api().unserialize(exact.data(), exact.size()));
  // A length word past the buffer, an empty container, a short buffer.
  EXPECT_FALSE(host.api().unserialize(exact.data(), exact.size() - 1));
  const std::uint8_t empty[4] = {0, 0, 0, 0};
  EXPECT_FALSE(host.api().unserialize(empty, 4));
  EXPECT_FALSE(host.api().unserialize(buf.data(), 3));
  EXPECT_FALSE(host.api().unserialize(nullptr, size));
  host.run();
  EXPECT_EQ(host.frames, 1);
}

TEST(Game, ReplacingAndUnloading) {
  REQUIRE_CORE();
  TestHost host;
  ASSERT_TRUE(host.load(programs::pad_reader()));
  ASSERT_TRUE(host.load(programs::half_picture()));
  EXPECT_EQ(host.api().get_memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
  // A failed load leaves the running game alone.
  EXPECT_FALSE(host.load(tessaron::Bytes(32, 0)));
  host.run();
  EXPECT_EQ(host.frames, 1);
  host.api().reset();
  host.api().unload_game();
  host.api().unload_game();
  host.run();
  EXPECT_EQ(host.frames, 1);
}

TEST(Game, BlarggRomPassesThroughTheHost) {
  REQUIRE_CORE();
  LOAD_TEST_ROM_OR_SKIP(rom, "instr_test-v5/rom_singles/01-basics.nes");
  rom[6] |= 0x02;  // battery: the result lands in the save-RAM region
  TestHost host;
  ASSERT_TRUE(host.load(rom));
  std::span<std::uint8_t> ram = host.save_ram();
  ASSERT_GE(ram.size(), 0x100u);
  int frame = 0;
  auto valid = [&] { return ram[1] == 0xDE && ram[2] == 0xB0 && ram[3] == 0x61; };
  for (; frame < 3000; ++frame) {
    host.run();
    if (valid() && ram[0] < 0x80) break;
  }
  ASSERT_TRUE(valid()) << "no status after " << frame << " frames";
  std::string text(reinterpret_cast<const char*>(ram.data() + 4), strnlen(reinterpret_cast<const char*>(ram.data() + 4), ram.size() - 4));
  EXPECT_EQ(ram[0], 0) << text;
  EXPECT_NE(text.find("Passed"), std::string::npos) << text;
}

TEST(Game, RegionAndFrameRateFollowTheConsoleModel) {
  REQUIRE_CORE();
  struct Case {
    std::uint8_t timing, expansion;
    unsigned region;
    double fps;
  };
  const double ntsc = 21477272.727272727 / (262.0 * 341.0 * 4.0), pal = 26601712.0 / (312.0 * 341.0 * 5.0);
  const Case cases[] = {{0, 0, 0, ntsc}, {2, 2, 0, ntsc}, {1, 0, 1, pal}, {3, 0, 1, pal}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.timing));
    tessaron::Bytes image = programs::pad_reader();
    image[7] = 0x08;  // NES 2.0
    image[12] = c.timing;
    image[15] = c.expansion;
    TestHost host;
    ASSERT_TRUE(host.load(image));
    EXPECT_EQ(host.api().get_region(), c.region);
    retro_system_av_info av{};
    host.api().get_system_av_info(&av);
    EXPECT_DOUBLE_EQ(av.timing.fps, c.fps);
    host.run();
    EXPECT_EQ(host.frames, 1);
  }
}

TEST(Game, TheDeviceOptionPlugsItsPeripherals) {
  REQUIRE_CORE();
  const std::uint32_t a = joypad_bit(RETRO_DEVICE_ID_JOYPAD_A), b = joypad_bit(RETRO_DEVICE_ID_JOYPAD_B),
                      start = joypad_bit(RETRO_DEVICE_ID_JOYPAD_START), r = joypad_bit(RETRO_DEVICE_ID_JOYPAD_R);
  struct Case {
    const char* option;
    std::array<std::uint32_t, 4> joypad;
    // $4016 D0 bytes, $4016 D1 bytes, $4017 D0 bytes, $4017 D1 bytes
    std::array<std::array<std::uint8_t, 3>, 4> want;
  };
  const Case cases[] = {
      // The Famicom's expansion port gets pads for players 3 and 4 on D1.
            // (A pad shifts in 1s after its eight buttons.)
      {"pads", {a, b, start, a}, {{{0x01, 0xFF, 0xFF}, {0x08, 0xFF, 0xFF}, {0x02, 0xFF, 0xFF}, {0x01, 0xFF, 0xFF}}}},
      {"auto", {0, 0, 0, start}, {{{0x00, 0xFF, 0xFF}, {0x00, 0xFF, 0xFF}, {0x00, 0xFF, 0xFF}, {0x08, 0xFF, 0xFF}}}},
      // Four players in turn, then the adapter's signature; the expansion
      // pads stay plugged but get no buttons.
      {"four-score", {a, b, start, a}, {{{0x01, 0x08, 0x08}, {0, 0xFF, 0xFF}, {0x02, 0x01, 0x04}, {0, 0xFF, 0xFF}}}},
      // Twelve buttons, four 0s, then 1s; the expansion pads are then the
      // first two standard pads and take host ports 0 and 1 as well.
      {"snes-pads", {a | r, b, 0, 0}, {{{0x01, 0x09, 0xFF}, {0x01, 0xFF, 0xFF}, {0x02, 0x00, 0xFF}, {0x02, 0xFF, 0xFF}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    TestHost host;
    host.variables["korvane_device"] = c.option;
    host.joypad = c.joypad;
    ASSERT_TRUE(host.load(programs::port_reader()));
    host.run(4);
    std::span<std::uint8_t> ram = host.save_ram();
    ASSERT_EQ(ram.size(), 8192u);
    const std::size_t at[4] = {0x00, 0x08, 0x10, 0x18};
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ram[at[k] + static_cast<std::size_t>(i)], c.want[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)])
            << "group " << k << " byte " << i;
  }
}

TEST(Game, OptionUpdatesAndMissingInput) {
  REQUIRE_CORE();
  TestHost host;
  ASSERT_TRUE(host.load(programs::pad_reader()));
  host.variables_asked.clear();
  host.run();
  EXPECT_TRUE(host.variables_asked.empty());
  // A reported change re-reads the disk option before the game is locked:
  // the host may call into the core from inside the command.
  int inside = 0;
  host.on_environment = [&](unsigned cmd) {
    if (cmd == RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE || cmd == RETRO_ENVIRONMENT_GET_VARIABLE) {
      ++inside;
      (void)host.api().get_memory_size(RETRO_MEMORY_SAVE_RAM);
    }
  };
  host.variable_update = true;
  host.run();
  EXPECT_EQ(host.variables_asked, std::vector<std::string>{"korvane_auto_disk"});
  EXPECT_EQ(inside, 2);
  host.on_environment = nullptr;

  // Without an input-state callback the pads keep the last input they got.
  host.joypad[0] = joypad_bit(RETRO_DEVICE_ID_JOYPAD_START);
  host.run(3);
  EXPECT_EQ(host.save_ram()[0], 0x08);
  host.api().set_input_state(nullptr);
  host.joypad[0] = 0;
  int polls = host.polls;
  host.run(3);
  EXPECT_EQ(host.polls, polls + 3);
  EXPECT_TRUE(host.input_queries.empty());
  EXPECT_EQ(host.save_ram()[0], 0x08);
}
