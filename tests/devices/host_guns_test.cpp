/*
 * Runs a small program in the core and checks what it reads from light guns driven by host input.
 * A `HostInput` is filled in, the host's input callback answers from it, and after the frames have
 * run `reads_of` returns the values seen on both ports. Bits 3 and 4 of those values carry the
 * light and the trigger.
 */
#include <gtest/gtest.h>

#include "host_support.hpp"

using namespace devices_test;

namespace {

// Twelve reads right after vertical blank starts, on line 241.
const std::vector<Step> kGunScript = {latch(1), latch(0), reads(1)};

struct GunCase {
  const char* what;
  std::optional<std::pair<int, int>> aim;  // picture x, y
  bool trigger, reload;
  // Bit 3 is inverted, so seeing light clears it. A pulled trigger aimed off screen gives 0x08 +
  // 0x10 = 0x18.
  std::uint8_t want;  // D3 (no light) | D4 (trigger)
};

// Light only where the picture is bright and was drawn a few lines ago.
const GunCase kGunCases[] = {
    {"white, 11 lines ago", {{60, 230}}, false, false, 0x00},
    {"white, pulled", {{60, 230}}, true, false, 0x10},
    {"black", {{200, 230}}, false, false, 0x08},
    {"white, 141 lines ago", {{60, 100}}, false, false, 0x08},
    {"off screen", std::nullopt, true, false, 0x18},
    {"reloading", {{60, 230}}, false, true, 0x08},
};

void aim(HostInput& in, const GunCase& c) {
  // Without an aim `gun` stays unset, which is how a case points off the screen.
  if (c.aim) in.gun = {{gun_x(c.aim->first), gun_y(c.aim->second)}};
  in.gun_trigger = c.trigger;
  in.gun_reload = c.reload;
}

}  // namespace

TEST(HostLightGun, SeesLightOnlyOnBrightRecentPixels) {
  REQUIRE_CORE();
  struct Plug {
    const char* option;
    std::optional<std::uint8_t> code;
    // Selects which port's read is compared below.
    bool port2;  // the gun answers on $4017
  } const plugs[] = {{"zapper", std::nullopt, true},  // on the Famicom's expansion port
                     {"two-zappers", std::nullopt, false},
                     {"auto", 8, true},
                     {"auto", 9, false}};
  for (const Plug& p : plugs) {
    for (const GunCase& c : kGunCases) {
      // The conditional mixes a byte with an int, so the code is printed as a number and not as a
      // character.
      SCOPED_TRACE(testing::Message() << p.option << " " << (p.code ? *p.code : 0) << ": " << c.what);
      TestHost host;
      host.variables["korvane_device"] = p.option;
      HostInput in;
      aim(in, c);
      host.input = [&](unsigned port, unsigned dev, unsigned idx, unsigned id) { return in.answer(port, dev, idx, id); };
      tessaron::Bytes image = script_program(kGunScript);
      ASSERT_TRUE(host.load(p.code ? with_device(image, *p.code) : image));
      host.run(4);
      Reads r = reads_of(host, 1);
      ASSERT_EQ(r.port1.size(), 1u);
      // The mask drops the other bits of the port, so they cannot affect the result.
      EXPECT_EQ((p.port2 ? r.port2 : r.port1)[0] & 0x18, c.want);
    }
  }
}

TEST(HostLightGun, OnlyTheFirstOfTwoGunsFollowsTheHost) {
  REQUIRE_CORE();
  TestHost host;
  host.variables["korvane_device"] = "two-zappers";
  HostInput in;
  // White and pulled: the first gun reports light and trigger (0x10), while the second must stay
  // at no light and no trigger (0x08).
  aim(in, kGunCases[1]);
  host.input = [&](unsigned port, unsigned dev, unsigned idx, unsigned id) { return in.answer(port, dev, idx, id); };
  ASSERT_TRUE(host.load(script_program(kGunScript)));
  host.run(4);
  Reads r = reads_of(host, 1);
  EXPECT_EQ(r.port1[0] & 0x18, 0x10);
  EXPECT_EQ(r.port2[0] & 0x18, 0x08);
}

TEST(HostLightGun, TriggerHoldsATenthOfASecondAfterRelease) {
  REQUIRE_CORE();
  struct Plug {
    std::uint8_t code;
    bool port2, holds;
  } const plugs[] = {{9, false, true}, {8, true, true}, {10, true, false}};
  for (const Plug& p : plugs) {
    SCOPED_TRACE(int(p.code));
    TestHost host;
    HostInput in;
    in.gun = {{gun_x(200), gun_y(230)}};
    in.gun_trigger = true;
    // Captures `in` by reference, so clearing the trigger later reaches the running host without a
    // new callback.
    host.input = [&](unsigned port, unsigned dev, unsigned idx, unsigned id) { return in.answer(port, dev, idx, id); };
    ASSERT_TRUE(host.load(with_device(script_program(kGunScript), p.code)));
    host.run(4);
    in.gun_trigger = false;
    std::vector<int> pulled;
    for (int f = 0; f < 9; ++f) {
      host.run();
      Reads r = reads_of(host, 1);
      // Moves bit 4 down to bit 0, leaving 1 for pulled and 0 for released.
      pulled.push_back(((p.port2 ? r.port2 : r.port1)[0] >> 4) & 1);
    }
    // Six frames make a tenth of a second; the seventh lies on the edge.
    for (int f = 0; f < 9; ++f) {
      // Frames 0 to 5 must still read as pulled for a holding gun and frames 7 and 8 as released;
      // frame 6 may go either way. Code 10 must read as released from frame 0.
      if (f == 6) continue;
      EXPECT_EQ(pulled[static_cast<std::size_t>(f)], p.holds && f < 6 ? 1 : 0) << "frame " << f;
    }
  }
}
