#include <gtest/gtest.h>

#include <algorithm>

#include "host_support.hpp"
#include "testroms.hpp"

using namespace devices_test;

namespace {

// The demo draws markers on lines 128-135, one at the knob's reading: the
// left edges of the dark runs of line 131 right of column 8.
std::vector<int> marker_xs(const std::vector<std::uint32_t>& frame) {
  std::vector<int> out;
  if (frame.size() < 256 * 240) return out;
  bool dark = false;
  for (int x = 8; x < 256; ++x) {
    bool d = (frame[131 * 256 + static_cast<std::size_t>(x)] & 0xFF) < 0xC0;
    if (d && !dark) out.push_back(x);
    dark = d;
  }
  return out;
}
}  // namespace

TEST(HostVausRom, TheMarkerFollowsTheKnobOnceFireIsPressed) {
  REQUIRE_CORE();
  LOAD_TEST_ROM_OR_SKIP(rom, "vaus-test/vaus-test.nes");
  struct Plug {
    const char* what;
    bool nes;  // the NES paddle in port 2 instead of the Famicom one
  } const plugs[] = {{"Famicom paddle", false}, {"NES paddle", true}};
  for (const Plug& p : plugs) {
    SCOPED_TRACE(p.what);
    TestHost host;
    host.variables["korvane_device"] = p.nes ? "auto" : "vaus";
    HostInput in;
    in.gun = {{gun_x(0), gun_y(100)}};
    host.input = [&](unsigned port, unsigned dev, unsigned idx, unsigned id) { return in.answer(port, dev, idx, id); };
    ASSERT_TRUE(host.load(p.nes ? with_device(rom, 15) : rom));
    host.run(60);
    EXPECT_TRUE(marker_xs(host.frame).empty());  // nothing shown before the button
    in.gun_trigger = true;
    host.run(5);
    in.gun_trigger = false;
    // The pointer's range across the screen covers counts 98-255.
    for (int x : {64, 128, 200, 30}) {
      in.gun = {{gun_x(x), gun_y(100)}};
      host.run(20);
      std::vector<int> at = marker_xs(host.frame);
      EXPECT_NE(std::find(at.begin(), at.end(), 98 + x * 160 / 256), at.end()) << "pointer at " << x;
    }
  }
}
