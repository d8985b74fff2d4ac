/*
 * Feeds host input frames to plugged devices and checks the state they end up in. `Plugged`
 * attaches the device for a code, and its `apply` passes one `InputFrame` through `apply_input`,
 * after which the tests cast the port's object to its concrete type and read its fields. Several
 * tests apply more than one frame to the same device, because releases, timestamps and mouse
 * motion depend on what came before.
 */
#include <gtest/gtest.h>

#include "lib/input.hpp"
#include "peripherals/keyboards.hpp"
#include "peripherals/light_guns.hpp"
#include "peripherals/mice.hpp"
#include "peripherals/paddles.hpp"
#include "stand_in.hpp"

using namespace korvane;
using namespace tessaron;

namespace {

// `ports` must stay declared before `set`: members are initialised in that order, and building
// `set` plugs devices into `ports`.
struct Plugged {
  DevicePorts ports = DevicePorts::standard();
  PeripheralSet set;
  explicit Plugged(std::uint8_t code, bool famicom = true)
      : set(attach_devices(ports, code, famicom, ConsoleTiming::ntsc(), devices_test::test_palette())) {}
  // Returns the microphone state for this frame alone, as the flag starts out false on each call.
  bool apply(const InputFrame& f, Time now = 0) {
    bool mic = false;
    apply_input(ports, set, f, 98, now, mic);
    return mic;
  }
};

}  // namespace

// The position keeps its low eight bits: pointer 252 gives 255, 253 gives 0 and 255 gives 1.
// Pointers outside the picture act like its edges, so -5 matches 0 and 400 matches 255.
TEST(DeviceRows, FirstPaddlePositionWrapsAt256) {
  struct Case {
    std::int64_t x;
    std::int64_t position;
  } const cases[] = {{0, 98}, {252, 255}, {253, 0}, {255, 1}, {-5, 98}, {400, 1}};
  for (const Case& c : cases) {
    Plugged p(16);
    InputFrame f;
    f.pointer_x = c.x;
    p.apply(f);
    EXPECT_EQ(dynamic_cast<ExpansionVaus&>(*p.ports.expansion).first.position, c.position) << c.x;
  }
}

TEST(DeviceRows, MatsFollowTheKeysAndReleaseWithoutThem) {
  for (std::uint8_t code : {11, 13}) {
    Plugged p(code);
    InputFrame f;
    f.keys = {"K_1", "K_f"};
    p.apply(f);
    // Code 11 sits in the second port and code 13 on the expansion port, so the first cast decides
    // where to look. Both returns need the same type for the lambda to compile.
    auto buttons = [&] {
      if (auto* pp = dynamic_cast<PowerPad*>(p.ports.pads[1].get())) return pp->buttons;
      return dynamic_cast<FamilyTrainerMat&>(*p.ports.expansion).buttons;
    };
    // 0x801 is bits 0 and 11, from the two held keys.
    EXPECT_EQ(buttons(), 0x801u) << int(code);
    p.apply(InputFrame{});
    EXPECT_EQ(buttons(), 0u) << int(code);
  }
}

TEST(DeviceRows, KeyboardsTakeTheKeysFromThePadsAndTheMicrophone) {
  InputFrame f;
  f.keys = {"K_x", "K_m", "K_DELETE", "K_BACKSPACE"};
  struct Case {
    std::uint8_t code;
    bool keyboard_gets_keys;
  } const cases[] = {{35, true}, {32, false}, {38, true}, {21, true}};
  for (const Case& c : cases) {
    Plugged p(c.code);
    bool mic = p.apply(f);
    // Keys the keyboard does not take reach the microphone and the pad's bit 0 instead. Code 32
    // shows this, with the same keyboard type as code 35.
    EXPECT_EQ(mic, !c.keyboard_gets_keys) << int(c.code);
    auto& pad = dynamic_cast<StandardPad&>(*p.ports.pads[0]).pad;
    EXPECT_EQ(pad.buttons & 1, c.keyboard_gets_keys ? 0 : 1) << int(c.code);
    // Null for codes 38 and 21, which plug other keyboards, so their key sets are not compared.
    if (auto* kb = dynamic_cast<FamilyBasicKeyboard*>(p.ports.expansion.get())) {
      const KeySet want = c.keyboard_gets_keys ? KeySet{"DEL", "M", "X"} : KeySet{};
      EXPECT_EQ(kb->keys, want) << int(c.code);
    }
  }
}

TEST(DeviceRows, GunsAimTriggerAndRelease) {
  Plugged p(10);  // a gun with its own pad: every such gun follows the host
  auto& gun = dynamic_cast<BandaiHyperShot&>(*p.ports.expansion).zapper;
  InputFrame f;
  f.on_screen = true;
  f.pointer_x = 12;
  f.pointer_y = 34;
  f.trigger = true;
  p.apply(f, 100);
  EXPECT_EQ(gun.aim, (std::optional<std::pair<std::uint64_t, std::uint64_t>>{{12, 34}}));
  EXPECT_TRUE(gun.trigger);
  f.trigger = false;
  f.second_button = true;  // reloading points away from the screen
  p.apply(f, 500);
  EXPECT_FALSE(gun.aim);
  EXPECT_EQ(gun.released_at, 500);
  // The trigger was already up, so the time stays at 500: it records the change from pulled to
  // released, not the latest frame.
  p.apply(f, 900);
  EXPECT_EQ(gun.released_at, 500);
}

TEST(DeviceRows, MiceAccumulateMotion) {
  Plugged p(41);
  auto& m = dynamic_cast<SnesMouse&>(*p.ports.pads[0]);
  InputFrame f;
  f.mouse_dx = 100;
  f.mouse_dy = -7;
  f.trigger = true;
  p.apply(f);
  p.apply(f);
  // Motion adds up over frames: 100 + 100 and -7 + -7. The button just follows the latest frame.
  EXPECT_EQ(m.pointer.dx, 200);
  EXPECT_EQ(m.pointer.dy, -14);
  EXPECT_TRUE(m.pointer.left);
  Plugged t(80);
  auto& track = dynamic_cast<HoriTrack&>(*t.ports.expansion);
  // The frame still carries the motion and trigger from above; this adds button A, which arrives
  // as bit 0 of the trackball's pad.
  f.pads[0].a = true;
  t.apply(f);
  EXPECT_EQ(track.pointer.dx, 100);
  EXPECT_FALSE(track.pointer.left);  // the trackball's buttons are its pad's
  EXPECT_EQ(track.pad.buttons, 1);
}

TEST(DeviceRows, TabletAndDialScaleThePointer) {
  InputFrame f;
  f.pointer_x = 255;
  f.pointer_y = 239;
  f.on_screen = true;
  f.trigger = true;
  Plugged tablet(23);
  tablet.apply(f);
  auto& t = dynamic_cast<OekaKidsTablet&>(*tablet.ports.expansion);
  // The picture's far corner (255, 239) becomes (239, 254): x is shrunk and y is stretched.
  EXPECT_EQ(t.x, 239);
  EXPECT_EQ(t.y, 254);
  EXPECT_TRUE(t.touching);
  Plugged dial(19);
  dial.apply(f);
  EXPECT_EQ(dynamic_cast<CoconutsPachinko&>(*dial.ports.expansion).dial, 114);
}
