#include <gtest/gtest.h>

#include "host_support.hpp"

using namespace devices_test;

namespace {

// A measurement: the pulse, a wait long enough for any knob position, then
// eight bits.
const std::vector<Step> kPaddleScript = {latch(1), latch(0), wait(12), reads(8)};

// The eight reads of one data line, first read as the top bit.
int value(const std::vector<std::uint8_t>& reads, std::uint8_t line) {
  int v = 0;
  for (std::uint8_t r : reads) v = v << 1 | ((r & line) ? 1 : 0);
  return v;
}

}  // namespace

TEST(HostPaddle, KnobFollowsThePointerAndFireTheTrigger) {
  REQUIRE_CORE();
  struct Plug {
    const char* option;
    std::optional<std::uint8_t> code;
    bool expansion;  // Famicom paddle: fire on $4016 D1, bits on $4017 D1
  } const plugs[] = {{"vaus", std::nullopt, true}, {"auto", 15, false}, {"auto", 16, true}, {"auto", 17, true}};
  struct Case {
    int x;
    bool trigger;
  } const cases[] = {{0, false}, {128, true}, {252, false}, {255, true}};
  for (const Plug& p : plugs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << p.option << " " << (p.code ? *p.code : 0) << " x " << c.x);
      TestHost host;
      host.variables["korvane_device"] = p.option;
      HostInput in;
      in.gun = {{gun_x(c.x), gun_y(100)}};
      in.gun_trigger = c.trigger;
      host.input = [&](unsigned port, unsigned dev, unsigned idx, unsigned id) { return in.answer(port, dev, idx, id); };
      tessaron::Bytes image = script_program(kPaddleScript);
      ASSERT_TRUE(host.load(p.code ? with_device(image, *p.code) : image));
      host.run(4);
      Reads r = reads_of(host, 8);
      int position = (98 + c.x * 160 / 256) % 256;
      // The game reads the measured count inverted.
      int want = ~position & 0xFF;
      if (p.expansion) {
        EXPECT_EQ(value(r.port2, 0x02), want);
        EXPECT_EQ((r.port1[0] >> 1) & 1, c.trigger);
      } else {
        EXPECT_EQ(value(r.port2, 0x10), want);
        EXPECT_EQ((r.port2[0] >> 3) & 1, c.trigger);
      }
    }
  }
}

TEST(HostPaddle, TheSecondPaddleFollowsTheSecondPad) {
  REQUIRE_CORE();
  TestHost host;
  HostInput in;
  in.gun = {{gun_x(0), gun_y(100)}};
  host.input = [&](unsigned port, unsigned dev, unsigned idx, unsigned id) { return in.answer(port, dev, idx, id); };
  ASSERT_TRUE(host.load(with_device(script_program(kPaddleScript), 17)));
  struct Step {
    std::uint32_t pad;
    int frames;
    int position;
    bool fire;
  } const steps[] = {
      {0, 4, 152, false},
      {pad_bit(RETRO_DEVICE_ID_JOYPAD_RIGHT), 2, 158, false},
      {pad_bit(RETRO_DEVICE_ID_JOYPAD_LEFT) | pad_bit(RETRO_DEVICE_ID_JOYPAD_A), 3, 149, true},
      {pad_bit(RETRO_DEVICE_ID_JOYPAD_A), 3, 149, true},
  };
  // The reads end after the frame the host sees: the pad is let go before
  // the position is checked, so the measurement is settled.
  for (const Step& s : steps) {
    in.joypad[1] = s.pad;
    host.run(s.frames);
    EXPECT_EQ((reads_of(host, 8).port2[0] >> 3) & 1, s.fire);
    in.joypad[1] = 0;
    host.run(2);
    EXPECT_EQ(value(reads_of(host, 8).port2, 0x10), ~s.position & 0xFF) << s.position;
  }
}
