#include <gtest/gtest.h>

#include "host_support.hpp"

using namespace devices_test;


TEST(HostInput, PowerPadFromTheMatKeys) {
  REQUIRE_CORE();
  // D3 sends buttons 2, 1, 5, 9, 6, 10, 11, 7; D4 buttons 4, 3, 12, 8; then 1s.
  const LineCase cases[] = {
      {"K_1 is button 1", {"power-pad"}, keys({RETROK_1}), strobe_then(9), true, 3, {0, 1, 0, 0, 0, 0, 0, 0, 1}},
      {"K_2 is button 2", {"auto", 11}, keys({RETROK_2}), strobe_then(9), true, 3, {1, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"K_f is button 12", {"auto", 12}, keys({RETROK_f}), strobe_then(9), true, 4, {0, 0, 1, 0, 1, 1, 1, 1, 1}},
      {"no keys", {"power-pad"}, HostInput{}, strobe_then(9), true, 4, {0, 0, 0, 0, 1, 1, 1, 1, 1}},
  };
  for (const LineCase& c : cases) check(c);
}

TEST(HostInput, FamilyTrainerMatRowsByLatch) {
  REQUIRE_CORE();
  // A clear latch bit selects a row of four; a pressed button reads 0.
  const std::vector<Step> rows = {latch(0b011), reads(1), latch(0b101), reads(1), latch(0b110), reads(1), latch(7), reads(1)};
  struct Case {
    Plug plug;
    HostInput in;
    std::vector<int> want;  // $4017 & 0x1E per read
  } const cases[] = {
      {{"family-trainer"}, keys({RETROK_1}), {0x0E, 0x1E, 0x1E, 0x1E}},
      {{"auto", 13}, keys({RETROK_q, RETROK_a}), {0x1E, 0x0E, 0x0E, 0x1E}},
      {{"auto", 26}, keys({RETROK_4, RETROK_r, RETROK_f}), {0x1C, 0x1C, 0x1C, 0x1E}},
  };
  for (const Case& c : cases) {
    Reads r = drive(c.plug, c.in, rows, 4);
    EXPECT_EQ(bits(r.port2, 0x1E), c.want);
  }
}

TEST(HostInput, HyperShotFromTwoPads) {
  REQUIRE_CORE();
  struct Case {
    HostInput in;
    std::uint8_t latch_value;
    int want;
  } const cases[] = {
      {pads(kA), 0, 0x02}, {pads(kB), 0, 0x04}, {pads(0, kA), 0, 0x08}, {pads(kA | kB, kA | kB), 0, 0x1E},
      {pads(kA | kB, kA | kB), 2, 0x18},  // the first player disabled
      {pads(kA | kB, kA | kB), 6, 0x00},
  };
  for (const Case& c : cases) {
    Reads r = drive({"hyper-shot"}, c.in, {latch(c.latch_value), reads(1)}, 1);
    EXPECT_EQ(r.port2[0] & 0x1E, c.want) << int(c.latch_value);
  }
}

TEST(HostInput, PachinkoPadAndDial) {
  REQUIRE_CORE();
  HostInput dial_left = pads(0, kA);  // the controller's pad is the second player
  dial_left.gun = {{gun_x(0), gun_y(0)}};
  HostInput dial_right = pads(kA);
  dial_right.gun = {{gun_x(255), gun_y(0)}};
  // Eight buttons, a 1, the dial (px * 7 / 16 + 3) inverted in 7 bits, then 1s.
  const LineCase cases[] = {
      {"A, dial 3", {"auto", 19}, dial_left, strobe_then(17), false, 1,
       cat(cat(lsb_first(1), {1}), cat(msb_first({~3 & 0x7F}, 7), {1}))},
      {"first pad's A is not its own, dial 114", {"auto", 19}, dial_right, strobe_then(17), false, 1,
       cat(cat(lsb_first(0), {1}), cat(msb_first({~114 & 0x7F}, 7), {1}))},
  };
  for (const LineCase& c : cases) check(c);
}

TEST(HostInput, PartytapAndMahjongFromKeys) {
  REQUIRE_CORE();
  {
    // Buzzers 1-3, then 4-6, on D2-D4, then 0x14.
    Reads r = drive({"auto", 22}, keys({RETROK_1, RETROK_5, RETROK_6}), strobe_then(4), 4);
    EXPECT_EQ(bits(r.port2, 0x1C), (std::vector<int>{0x04, 0x18, 0x14, 0x14}));
  }
  struct Case {
    HostInput in;
    std::uint8_t row;
    int scanned;  // the byte shifted out on D1, bit 0 first
  } const cases[] = {
      {keys({RETROK_a}), 2, 0x80},  {keys({RETROK_n}), 1, 0x04}, {keys({RETROK_a, RETROK_n}), 0, 0x84},
      {keys({RETROK_1, RETROK_RETURN}), 3, 0x60}, {keys({RETROK_o}), 1, 0x00},  // O is no mahjong key
  };
  for (const Case& c : cases) {
    std::uint8_t row = static_cast<std::uint8_t>(c.row << 1);
    Reads r = drive({"auto", 21}, c.in, {latch(row | 1), latch(row), reads(9)}, 9);
    EXPECT_EQ(line(r.port2, 1), cat(lsb_first(c.scanned), {1})) << int(c.row);
  }
}

TEST(HostInput, TabletFromThePointer) {
  REQUIRE_CORE();
  std::vector<Step> script = {latch(0), latch(1)};
  for (int i = 0; i < 18; ++i) {
    script.push_back(latch(3));
    script.push_back(reads(1));
    script.push_back(latch(1));
  }
  HostInput pen;
  pen.gun = {{gun_x(120), gun_y(60)}};
  pen.gun_trigger = true;
  HostInput hover = pen;
  hover.gun_trigger = false;
  hover.gun_reload = true;
  // x = px * 15 / 16, y = py * 16 / 15, touching, click; sent inverted on D3.
  const LineCase cases[] = {
      {"touching", {"auto", 23}, pen, script, true, 3, invert(cat(msb_first({112, 64}), {1, 0}))},
      {"button", {"auto", 23}, hover, script, true, 3, invert(cat(msb_first({112, 64}), {0, 1}))},
  };
  for (const LineCase& c : cases) check(c);
}

TEST(HostInput, KeyboardsFromTheHostKeyboard) {
  REQUIRE_CORE();
  // Row 0 column 0, then row 0 column 1, of the Family BASIC keyboard.
  const std::vector<Step> basic = {latch(0b101), reads(1), latch(0b110), reads(1)};
  // Row 0 of the Subor keyboard, low half then high half.
  const std::vector<Step>& subor = {latch(0b101), reads(1), latch(0b110), reads(1)};
  struct Case {
    const char* what;
    Plug plug;
    HostInput in;
    const std::vector<Step>& script;
    std::vector<int> want;  // $4017 & 0x1E
  } const cases[] = {
      {"Return", {"keyboard"}, keys({RETROK_RETURN}), basic, {0x1A, 0x1E}},
      {"right Alt is Kana", {"auto", 35}, keys({RETROK_RALT, RETROK_BACKSLASH}), basic, {0x0E, 0x1C}},
      {"F9 is no key", {"keyboard"}, keys({RETROK_F9}), basic, {0x1E, 0x1E}},
      {"the code-32 keyboard gets no keys", {"auto", 32}, keys({RETROK_RETURN}), basic, {0x1E, 0x1E}},
      {"Subor 4", {"subor-keyboard"}, keys({RETROK_4}), subor, {0x1C, 0x1E}},
      {"Subor F2 and V", {"auto", 38}, keys({RETROK_F2, RETROK_v}), subor, {0x1E, 0x0C}},
      {"Subor with a mouse", {"auto", 40}, keys({RETROK_c}), subor, {0x0E, 0x1E}},
      {"Subor with the other mice", {"auto", 54}, keys({RETROK_g}), subor, {0x1A, 0x1E}},
      {"Subor with a mouse in port 2", {"auto", 39}, keys({RETROK_5}), subor, {0x1E, 0x16}},
  };
  for (const Case& c : cases) {
    Reads r = drive(c.plug, c.in, c.script, 2);
    EXPECT_EQ(bits(r.port2, 0x1E), c.want) << c.what;
  }
  // With a keyboard plugged the pad fallback and the microphone leave the keys alone.
  Reads pad = drive({"keyboard"}, keys({RETROK_x}), strobe_then(1), 1);
  EXPECT_EQ(pad.port1[0] & 1, 0);
  Reads no_keyboard = drive({"pads"}, keys({RETROK_x}), strobe_then(1), 1);
  EXPECT_EQ(no_keyboard.port1[0] & 1, 1);
}

TEST(HostInput, MiceFromTheHostMouse) {
  REQUIRE_CORE();
  const HostInput moving = mouse(5, -3, true);
  // 16-bit mouse: eight 0s; right, left, speed, signature 0001; up and 7
  // bits of vertical motion; leftward and 7 bits of horizontal motion.
  const std::vector<int> snes = msb_first({0x00, 0x41, 0x83, 0x05});
  // Subor mouse: left, right, not small, 0, up, down, left, right; |h|; |v|.
  const std::vector<int> subor = msb_first({0xA9, 5, 3});
  std::vector<Step> three_strobes;
  for (int i = 0; i < 3; ++i) {
    three_strobes.push_back(latch(1));
    three_strobes.push_back(latch(0));
    three_strobes.push_back(reads(8));
  }
  const LineCase cases[] = {
      {"16-bit mouse, port 1", {"snes-mouse"}, moving, strobe_then(32), false, 0, snes},
      {"Subor mouse, port 1", {"auto", 40}, moving, strobe_then(24), false, 0, subor},
      {"Subor mouse, port 2", {"auto", 54}, moving, strobe_then(24), true, 0, subor},
      {"Macro Winners mouse", {"auto", 39}, moving, three_strobes, true, 0, msb_first({0x89, 0x16, 0x0F})},
  };
  for (const LineCase& c : cases) check(c);
}
