// Save states through the host with every device plugged that a cartridge
// header can name: a game reading its ports all frame long, with the host
// feeding every input the core asks for, reads the same whether or not the
// state was saved and restored into a freshly loaded game in between.

#include <gtest/gtest.h>

#include <libretro.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "port_traffic_rom.hpp"
#include "test_host.hpp"

namespace {

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

std::uint64_t digest(const void* data, std::size_t n, std::uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Whatever the core asks, an answer that depends only on the frame and the
// question: buttons and keys held now and then, axes and pointers anywhere.
std::int16_t answer(int frame, unsigned port, unsigned device, unsigned index, unsigned id) {
  std::uint64_t h = mix((static_cast<std::uint64_t>(frame) << 40) ^ (std::uint64_t{port} << 32) ^
                        (std::uint64_t{device} << 24) ^ (std::uint64_t{index} << 16) ^ id);
  const unsigned base = device & RETRO_DEVICE_MASK;
  if (base == RETRO_DEVICE_ANALOG || base == RETRO_DEVICE_POINTER ||
      (base == RETRO_DEVICE_MOUSE && (id == RETRO_DEVICE_ID_MOUSE_X || id == RETRO_DEVICE_ID_MOUSE_Y)) ||
      (base == RETRO_DEVICE_LIGHTGUN &&
       (id == RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X || id == RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y))) {
    auto v = static_cast<std::int16_t>(h >> 16);
    return base == RETRO_DEVICE_MOUSE ? static_cast<std::int16_t>(v % 300) : v;
  }
  if (base == RETRO_DEVICE_JOYPAD && id == RETRO_DEVICE_ID_JOYPAD_MASK) return static_cast<std::int16_t>(h & 0x0FFF);
  return (h & 7) == 0 ? 1 : 0;
}

struct Frame {
  std::uint64_t ram, picture, sound;
  bool operator==(const Frame&) const = default;
};

// `n` frames of the game, restored into a freshly loaded game before each
// frame for which `hop` says so.
std::vector<Frame> trace(const tessaron::Bytes& image, int n, const std::vector<bool>& hop) {
  TestHost host;
  host.variables["korvane_device"] = "auto";
  int frame = 0;
  host.input = [&frame](unsigned port, unsigned device, unsigned index, unsigned id) {
    return answer(frame, port, device, index, id);
  };
  EXPECT_TRUE(host.load(image));
  std::vector<Frame> out;
  for (frame = 0; frame < n; ++frame) {
    if (hop[static_cast<std::size_t>(frame)]) {
      std::vector<std::uint8_t> buf(host.api().serialize_size());
      EXPECT_TRUE(host.api().serialize(buf.data(), buf.size()));
      host.api().unload_game();
      EXPECT_TRUE(host.load(image));
      EXPECT_TRUE(host.api().unserialize(buf.data(), buf.size())) << "frame " << frame;
    }
    host.run();
    std::span<std::uint8_t> ram = host.save_ram();
    out.push_back({digest(ram.data(), ram.size()), digest(host.frame.data(), host.frame.size() * 4),
                   digest(host.audio.data(), host.audio.size() * 2)});
  }
  return out;
}

class DeviceStates : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(DeviceStates, RestoringIntoAFreshGameIsInvisible) {
  REQUIRE_CORE();
  const auto code = static_cast<std::uint8_t>(GetParam());
  const tessaron::Bytes image = testroms::port_traffic_rom(0x6000, code);
  constexpr int kFrames = 24;
  std::mt19937 rng(code);
  std::vector<bool> none(kFrames, false), hops(kFrames, false);
  for (int i = 1; i < kFrames; ++i) hops[static_cast<std::size_t>(i)] = rng() % 4 == 0;
  hops[3] = true;
  const std::vector<Frame> plain = trace(image, kFrames, none);
  const std::vector<Frame> hopped = trace(image, kFrames, hops);
  ASSERT_EQ(plain.size(), hopped.size());
  for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(plain[i], hopped[i]) << "code " << GetParam() << ", frame " << i;
}

// The codes of the header's six bits that plug a device (31, the robot, is
// not a device and is not saved).
INSTANTIATE_TEST_SUITE_P(EveryHeaderDeviceCode, DeviceStates,
                         ::testing::Values(0, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 26,
                                           29, 32, 33, 35, 38, 39, 40, 41, 43, 54, 55),
                         [](const auto& info) { return "Code" + std::to_string(info.param); });
