#include <gtest/gtest.h>

#include <cmath>

#include "peripherals/light_guns.hpp"
#include "state/codec.hpp"
#include "stand_in.hpp"

using namespace tessaron;
using devices_test::StandIn;
using devices_test::test_palette;

namespace {

Zapper ntsc_gun() { return Zapper(ConsoleTiming::ntsc(), test_palette()); }

}  // namespace

TEST(LightGun, BrightnessFitFollowsTheReferenceColours) {
  std::vector<double> lines = fit_light_brightness(test_palette());
  ASSERT_EQ(lines.size(), 512u);
  // The three reference colours lie close to the fitted line.
  EXPECT_NEAR(lines[0x00], 19.0, 1.5);
  EXPECT_NEAR(lines[0x10], 24.0, 1.5);
  EXPECT_NEAR(lines[0x20], 26.0, 1.5);
  EXPECT_EQ(lines[0x0D], 0.0);  // black
  EXPECT_EQ(lines[0x0F + 0x100], 0.0);
}

TEST(LightGun, EqualReferenceLuminancesGiveNoLight) {
  Palette flat;
  for (auto& e : flat.entries) e = {0x80, 0x80, 0x80};
  for (double v : fit_light_brightness(flat)) EXPECT_EQ(v, 0.0);
  Zapper gun(ConsoleTiming::ntsc(), flat);
  StandIn s;
  s.fill(0x20);
  gun.aim = {{10, 10}};
  s.beam(10, 12);
  EXPECT_FALSE(gun.senses_light(s.ppu));
}

TEST(LightGun, LightOnlyWhereTheAimedPixelIsBrightAndRecent) {
  Zapper gun = ntsc_gun();
  StandIn s;
  s.fill(0x0F);               // black
  s.set_pixel(100, 50, 0x30);  // one white pixel
  struct Case {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> aim;
    std::uint32_t line, dot;
    bool light;
  };
  const Case cases[] = {
      {{{100, 50}}, 50, 101, true},   // the dot right after drawing: elapsed 0
      {{{100, 50}}, 50, 100, false},  // not drawn yet this frame: a frame ago
      {{{100, 50}}, 70, 0, true},     // 20 lines later, still within the glow
      {{{100, 50}}, 90, 0, false},    // 40 lines later: faded
      {{{101, 50}}, 50, 102, false},  // a black pixel
      {std::nullopt, 50, 101, false},  // off screen
      {{{256, 50}}, 50, 101, false},
      {{{100, 240}}, 50, 101, false},
  };
  for (const Case& c : cases) {
    gun.aim = c.aim;
    s.beam(c.line, c.dot);
    EXPECT_EQ(gun.senses_light(s.ppu), c.light) << c.line << ":" << c.dot;
    EXPECT_EQ(gun.read(s.ppu) & 0x08, c.light ? 0 : 0x08);
  }
}

TEST(LightGun, TriggerHoldsATenthOfASecondAfterRelease) {
  Zapper gun = ntsc_gun();
  EXPECT_EQ(gun.hold_ticks, std::floor(ConsoleTiming::ntsc().master_clock_hz / 10));
  EXPECT_EQ(gun.frame_dots, 262 * 341);
  StandIn s;
  s.fill(0);
  const Time hold = static_cast<Time>(gun.hold_ticks);
  gun.trigger = true;
  EXPECT_EQ(gun.read(s.at(0).ppu) & 0x10, 0x10);
  gun.trigger = false;
  gun.released_at = 1000;
  struct Case {
    Time now;
    bool pulled;
  } const cases[] = {{1000, true}, {1000 + hold - 1, true}, {1000 + hold, false}, {1000 + 10 * hold, false}};
  for (const Case& c : cases) EXPECT_EQ((gun.read(s.at(c.now).ppu) & 0x10) != 0, c.pulled) << c.now;
}

TEST(LightGun, ExpansionGunsAnswerOnTheSecondRegister) {
  StandIn s;
  s.fill(0x30);
  s.beam(20, 0);
  ExpansionZapper eg(ntsc_gun());
  eg.gun.aim = {{0, 10}};
  eg.gun.trigger = true;
  EXPECT_EQ(eg.read(0, s.ppu), 0);
  EXPECT_EQ(eg.read(1, s.ppu), 0x10);  // light seen, trigger pulled

  BandaiHyperShot hs(ntsc_gun());
  hs.pad.buttons = 0b01;
  hs.zapper.released_at = 0;  // released just now: this gun reports no hold
  hs.write(0b111, s.ppu);
  EXPECT_TRUE(hs.rumble);
  EXPECT_TRUE(hs.sound);
  EXPECT_EQ(hs.read(0, s.ppu), 0);  // strobed: nothing on D1
  hs.write(0, s.ppu);
  EXPECT_EQ(hs.read(0, s.at(1).ppu), 0x02);
  hs.after_read(0, s.ppu);
  EXPECT_EQ(hs.read(0, s.ppu), 0);
  EXPECT_EQ(hs.read(1, s.ppu), 0x08);  // no aim: no light; trigger not held
}

TEST(LightGun, RecordRoundTripAndRangeChecks) {
  Zapper gun = ntsc_gun();
  EXPECT_EQ(gun.save_state().size(), 35u + 8 * 512);
  gun.aim = {{3, 4}};
  gun.released_at = 77;
  Bytes saved = gun.save_state();
  EXPECT_EQ(saved.size(), 35u + 16 + 8 + 8 * 512);
  Zapper other = ntsc_gun();
  ASSERT_TRUE(other.load_state(saved));
  EXPECT_EQ(other.aim, gun.aim);
  EXPECT_EQ(other.released_at, gun.released_at);

  // A record with a zero frame length or a short brightness list is refused.
  Zapper bad = gun;
  bad.frame_dots = 0;
  EXPECT_FALSE(other.load_state(bad.save_state()));
  bad = gun;
  bad.lines.resize(3);
  EXPECT_FALSE(other.load_state(bad.save_state()));
  EXPECT_EQ(other.aim, gun.aim);
}
