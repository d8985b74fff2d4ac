#include <gtest/gtest.h>

#include <vector>

#include "peripherals/robot.hpp"
#include "stand_in.hpp"

using namespace tessaron;

namespace {

// A picture with `lit` of the 160 sample points bright.
std::vector<std::uint16_t> picture(int lit) {
  std::vector<std::uint16_t> p(256 * 240, 0x0F);
  int n = 0;
  for (int y = 80; y <= 152; y += 8)
    for (int x = 64; x <= 184; x += 8)
      if (n++ < lit) p[y * 256 + x] = 0x30;
  return p;
}

// Flashes for command number `n`: the sync pattern with the data bits.
std::vector<int> flashes(int n) {
  int c = n + 1;
  std::vector<int> bits = {0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  // old bits 11..0 then the final bit: 0x155 = 0b0001'0101'0101.
  int old = 0x155 | ((c >> 3) & 1) << 5 | ((c >> 2) & 1) << 3 | ((c >> 1) & 1) << 1;
  std::vector<int> out;
  for (int i = 11; i >= 0; --i) out.push_back((old >> i) & 1);
  out.push_back(c & 1);
  return out;
}

}  // namespace

TEST(Robot, DecodesCommandsFromFlashes) {
  Rob rob(devices_test::test_palette());
  const auto bright = picture(81), dark = picture(80);
  struct Case {
    int number;
    const char* name;
  } const cases[] = {{0, "reset"},     {1, "down 1"},  {3, "left"},  {4, "up 2"},  {5, "close arms"},
                     {7, "right"},     {8, "LED on"},  {9, "open arms"}, {11, "up 1"}, {12, "down 2"},
                     {2, nullptr},     {6, nullptr},   {10, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    rob.shift = 0;
    std::optional<std::string_view> got;
    for (int b : flashes(c.number)) {
      auto r = rob.observe(b ? bright : dark);
      if (r) got = r;
    }
    if (c.name) {
      EXPECT_EQ(got, std::string_view(c.name)) << c.number;
      EXPECT_EQ(rob.shift, 0u);  // starts over
    } else {
      EXPECT_FALSE(got) << c.number;
      EXPECT_NE(rob.shift, 0u);  // keeps shifting
    }
  }
  // Exactly 80 bright points are a dark frame; a short picture is no crash.
  rob.shift = 0;
  rob.observe(dark);
  EXPECT_EQ(rob.shift, 0u);
  rob.observe(std::vector<std::uint16_t>(10, 0x30));
  EXPECT_EQ(rob.shift, 0u);
}
