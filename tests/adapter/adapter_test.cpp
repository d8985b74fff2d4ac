/*
 * Checks the layer between a libretro front end and the console: key tables, option strings,
 * input, save-state framing, host text, and sample and pixel conversion. Input is tested in two
 * halves that meet at InputFrame. In the first, scripted answers go through a callback into
 * poll_input, which fills the frame. In the second, a frame filled by hand goes to pad_bytes or
 * apply_input, and the resulting button bits are read back, for apply_input from the devices
 * attached to the ports.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "lib/game.hpp"
#include "lib/host.hpp"
#include "lib/input.hpp"
#include "lib/key_names.hpp"
#include "lib/options.hpp"
#include "lib/picture.hpp"
#include "lib/savestate.hpp"
#include "peripherals/pads.hpp"

using namespace korvane;
using tessaron::Bytes;

TEST(KeyNames, NinetyNineKeysInOrder) {
  const auto& k = key_names();
  ASSERT_EQ(k.size(), 99u);
  EXPECT_EQ(k[0].name, "K_a");
  EXPECT_EQ(k[0].code, 97u);
  EXPECT_EQ(k[25].name, "K_z");
  EXPECT_EQ(k[26].name, "K_0");
  // The checked ends fit digits paired with their keypad twins: K_0 at 26 and K_KP0 at 27, then
  // K_KP9 at 27 + 2 * 9 = 45.
  EXPECT_EQ(k[27].name, "K_KP0");
  EXPECT_EQ(k[27].code, 256u);
  EXPECT_EQ(k[45].name, "K_KP9");
  EXPECT_EQ(k[46].name, "K_F1");
  EXPECT_EQ(k[46].code, 282u);
  EXPECT_EQ(k[57].name, "K_F12");
  EXPECT_EQ(k[57].code, 293u);
  EXPECT_EQ(k[58].name, "K_BACKSPACE");
  EXPECT_EQ(k[98].name, "K_LALT");
  EXPECT_EQ(k[98].code, 308u);
  // Code 300 has two names, so one held Num Lock key is reported under both in the polling test
  // below.
  int numlock = 0;
  for (const KeyName& n : k) numlock += n.code == 300;
  EXPECT_EQ(numlock, 2);
  // Equal addresses show that a second call returns the same table instead of building another.
  EXPECT_EQ(&key_names(), &k);
}

TEST(KeyNames, MapsAndHeldLabels) {
  EXPECT_EQ(mahjong_key_map().size(), 14u + 7u);
  EXPECT_EQ(family_basic_key_map().size(), 26u + 10u + 8u + 29u);
  EXPECT_EQ(subor_key_map().size(), 26u + 10u + 12u + 10u + 38u);
  EXPECT_EQ(letter_key_name('Q'), (std::pair<std::string, std::string>{"K_q", "Q"}));

  using Held = std::set<std::string>;
  // Labels form a set, so two held keys can yield a single label; a key that the device's map
  // lacks, such as K_F9 here, yields none.
  EXPECT_EQ(held_device_keys({"K_DELETE", "K_BACKSPACE"}, family_basic_key_map()), Held{"DEL"});
  EXPECT_EQ(held_device_keys({"K_F9"}, family_basic_key_map()), Held{});
  EXPECT_EQ(held_device_keys({"K_F9"}, subor_key_map()), Held{"F9"});
  EXPECT_EQ(held_device_keys({"K_o", "K_n"}, mahjong_key_map()), Held{"N"});
  EXPECT_EQ(held_device_keys({"K_LSHIFT", "K_RSHIFT"}, subor_key_map()), Held{"LSHIFT"});
  EXPECT_EQ(held_device_keys({"K_BACKSLASH", "K_QUOTE"}, subor_key_map()), (Held{"\\", "'"}));
  EXPECT_EQ(held_device_keys({}, subor_key_map()), Held{});

  // Updating a device's set in place gives the same labels, frame after
  // frame, as building it anew (a label stays while either of its keys is held).
  const std::vector<Held> frames = {{"K_LSHIFT"}, {"K_LSHIFT", "K_RSHIFT", "K_q"}, {"K_RSHIFT"}, {}, {"K_F9", "K_q"}};
  // Carried from frame to frame on purpose. The third frame releases K_LSHIFT while K_RSHIFT stays
  // down, so an update that just erased the released key's label would lose LSHIFT.
  Held kept;
  for (const Held& held : frames) {
    update_device_keys(kept, held, subor_key_map());
    EXPECT_EQ(kept, held_device_keys(held, subor_key_map()));
  }
}

// Only the exact text "disabled" turns the setting off; a missing value or another spelling leaves
// it on. Device names are case-sensitive too, and an unknown one gives the same empty result as
// "auto".
TEST(Options, AutoDiskAndDeviceChoices) {
  EXPECT_TRUE(auto_disk_setting(std::nullopt));
  EXPECT_TRUE(auto_disk_setting("enabled"));
  EXPECT_TRUE(auto_disk_setting("Disabled"));
  EXPECT_FALSE(auto_disk_setting("disabled"));

  EXPECT_EQ(device_code(std::nullopt), std::nullopt);
  EXPECT_EQ(device_code("auto"), std::nullopt);
  EXPECT_EQ(device_code("Zapper"), std::nullopt);
  // Codes 2 and 43 return in the input tests below as the device to attach.
  const std::pair<const char*, int> rows[] = {
      {"pads", 1},      {"four-score", 2}, {"famicom-four-players", 3}, {"zapper", 8},     {"two-zappers", 9},
      {"power-pad", 12}, {"family-trainer", 14}, {"vaus", 15},         {"hyper-shot", 18}, {"keyboard", 35},
      {"subor-keyboard", 38}, {"snes-mouse", 41}, {"snes-pads", 43},  {"turbo-file", 33}, {"rob", 31}};
  for (auto [choice, code] : rows) EXPECT_EQ(device_code(choice), code) << choice;
}

namespace {
// Keyed by port, device, index and id. It is file-wide because the libretro input callback is a
// plain function with no argument for user data.
std::map<std::array<unsigned, 4>, std::int16_t> answers;
std::int16_t RETRO_CALLCONV answer(unsigned port, unsigned device, unsigned index, unsigned id) {
  auto it = answers.find({port, device, index, id});
  // An unscripted question reads as 0, a released button or a centred axis, so a test lists just
  // the inputs it cares about.
  return it == answers.end() ? 0 : it->second;
}
// Replaces the whole script before polling, so nothing held in an earlier poll carries over.
InputFrame poll(std::map<std::array<unsigned, 4>, std::int16_t> a) {
  answers = std::move(a);
  return poll_input(answer);
}
}  // namespace

TEST(Input, PollReadsPadsKeysGunAndMouse) {
  InputFrame f = poll({{{1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A}, 1},
                       {{2, RETRO_DEVICE_ANALOG, 0, RETRO_DEVICE_ID_ANALOG_Y}, -300},
                       {{0, RETRO_DEVICE_KEYBOARD, 0, RETROK_NUMLOCK}, 1},
                       {{0, RETRO_DEVICE_KEYBOARD, 0, RETROK_z}, 1},
                       {{0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X}, 32767},
                       {{0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y}, 32767},
                       {{0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_TRIGGER}, 1},
                       {{0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_X}, -5}});
  EXPECT_TRUE(f.pads[1].a);
  EXPECT_FALSE(f.pads[0].a);
  // The port number picks the pad, and the stick value arrives unscaled.
  EXPECT_EQ(f.pads[2].stick_y, -300);
  EXPECT_EQ(f.keys, (std::set<std::string>{"K_NUMLOCK", "K_NUMLOCKCLEAR", "K_z"}));
  // The largest coordinate lands on the last pixel of the 256 by 240 picture, not one past it.
  EXPECT_EQ(f.pointer_x, 255);
  EXPECT_EQ(f.pointer_y, 239);
  EXPECT_TRUE(f.on_screen);
  EXPECT_TRUE(f.trigger);
  EXPECT_FALSE(f.second_button);
  EXPECT_EQ(f.mouse_dx, -5);

  // Both of the lowest values must give column 0; -32768 must not come out as a negative column.
  // Being off screen is a separate flag and leaves the position readable.
  for (std::int16_t x : {-32767, -32768}) {
    InputFrame g = poll({{{0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X}, x},
                         {{0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN}, 1}});
    EXPECT_EQ(g.pointer_x, 0) << x;
    EXPECT_FALSE(g.on_screen);
  }
}

TEST(Input, PadBytesFromButtonsSticksAndKeys) {
  struct Case {
    const char* what;
    PadInput pad;
    std::set<std::string> keys;
    bool keyboard;
    std::uint8_t want;
  };
  // The expected bytes use A 0x01, B 0x02, Select 0x04, Start 0x08, Up 0x10, Down 0x20, Left 0x40
  // and Right 0x80. A stick must go beyond half of 32768, so -16384 gives nothing and -16385 gives
  // Left. The five keys give 0x0F for the four buttons plus 0x20 for Down, but count for nothing
  // once a keyboard is plugged in.
  const Case cases[] = {
      {"A and Start", {.a = true, .start = true}, {}, false, 0x09},
      {"B and Select", {.b = true, .select = true}, {}, false, 0x06},
      {"d-pad", {.up = true, .left = true}, {}, false, 0x50},
      {"stick at exactly -0.5 is not Left", {.stick_x = -16384}, {}, false, 0x00},
      {"stick just past -0.5 is Left", {.stick_x = -16385}, {}, false, 0x40},
      {"stick right and down", {.stick_x = 16385, .stick_y = 16385}, {}, false, 0xA0},
      {"keyboard stands in", {}, {"K_x", "K_j", "K_RETURN", "K_RSHIFT", "K_DOWN"}, false, 0x2F},
      {"not with a keyboard plugged", {}, {"K_x", "K_UP"}, true, 0x00},
  };
  for (const Case& c : cases) {
    InputFrame f;
    f.pads[0] = c.pad;
    f.keys = c.keys;
    EXPECT_EQ(pad_bytes(f, c.keyboard)[0], c.want) << c.what;
  }
}

TEST(Input, ApplyFillsPadsInPlayerOrderAndTheMicrophone) {
  tessaron::DevicePorts ports = tessaron::DevicePorts::standard();
  tessaron::PeripheralSet set = tessaron::attach_devices(ports, 2, false);
  InputFrame f;
  // Only player 3 holds Right, so a mix-up in the player order shows up as a bit in the wrong
  // place.
  for (int i = 0; i < 4; ++i) f.pads[static_cast<std::size_t>(i)].right = i == 2;
  f.pads[3].a = true;
  f.keys = {"K_m"};
  bool mic = false;
  apply_input(ports, set, f, 98, 0, mic);
  // Each port carries two pads: players 1 and 3 share the first port, players 2 and 4 the second.
  auto* a = dynamic_cast<tessaron::TapPort*>(ports.pads[0].get());
  auto* b = dynamic_cast<tessaron::TapPort*>(ports.pads[1].get());
  EXPECT_EQ(a->second.buttons, 0x80);  // player 3
  EXPECT_EQ(b->second.buttons, 0x01);  // player 4
  EXPECT_EQ(a->first.buttons, 0);
  EXPECT_TRUE(mic);
}

TEST(Input, SixteenBitPadsGetTheExtraButtons) {
  tessaron::DevicePorts ports = tessaron::DevicePorts::standard();
  tessaron::PeripheralSet set = tessaron::attach_devices(ports, 43, false);
  InputFrame f;
  f.pads[0].a = true;
  f.pads[0].r = true;
  f.pads[1].x = true;
  f.pads[1].b = true;
  f.keys = {"K_c"};
  // Starts true, unlike in the test above, to show that apply_input also clears the microphone
  // when K_m is not held.
  bool mic = true;
  apply_input(ports, set, f, 98, 0, mic);
  auto* p1 = dynamic_cast<tessaron::SnesController*>(ports.pads[0].get());
  auto* p2 = dynamic_cast<tessaron::SnesController*>(ports.pads[1].get());
  // The low byte keeps the plain pad's bit for A; 0x0100 and 0x0800 come from r and the K_c key.
  // The second pad shows neither, so the key reaches player 1 alone.
  EXPECT_EQ(p1->buttons, 0x0001 | 0x0100 | 0x0800);
  EXPECT_EQ(p2->buttons, 0x0002 | 0x0200);
  EXPECT_FALSE(mic);
}

// A frame is a four-byte little-endian length, the container, then zeros to the end of the buffer:
// 4 + 3 bytes leave two zeros in a buffer of nine. When the frame does not fit, the buffer must
// stay untouched.
TEST(SaveStateFraming, LengthWordContainerAndZeroFill) {
  Bytes container = {1, 2, 3};
  Bytes buf(9, 0xEE);
  ASSERT_TRUE(frame_state(container, buf.data(), buf.size()));
  EXPECT_EQ(buf, (Bytes{3, 0, 0, 0, 1, 2, 3, 0, 0}));
  Bytes exact(7, 0xEE);
  ASSERT_TRUE(frame_state(container, exact.data(), exact.size()));
  EXPECT_EQ(exact, (Bytes{3, 0, 0, 0, 1, 2, 3}));
  Bytes small(6, 0xEE);
  EXPECT_FALSE(frame_state(container, small.data(), small.size()));
  EXPECT_EQ(small, Bytes(6, 0xEE));
  EXPECT_FALSE(frame_state(container, nullptr, 100));
  // Even an empty container needs four bytes for its length word.
  EXPECT_FALSE(frame_state({}, small.data(), 3));

  auto view = unframe_state(buf.data(), buf.size());
  ASSERT_TRUE(view);
  EXPECT_EQ(Bytes(view->begin(), view->end()), container);
  Bytes empty = {0, 0, 0, 0};
  ASSERT_TRUE(unframe_state(empty.data(), 4));
  // A zero length is a valid frame with an empty view, which differs from the empty optional that
  // marks a refused one.
  EXPECT_TRUE(unframe_state(empty.data(), 4)->empty());
  EXPECT_FALSE(unframe_state(empty.data(), 3));
  EXPECT_FALSE(unframe_state(nullptr, 16));
  Bytes past = {4, 0, 0, 0, 1, 2, 3};
  EXPECT_FALSE(unframe_state(past.data(), past.size()));
  // Adding the 4 header bytes to this length in 32 bits would wrap to 3 and seem to fit in five
  // bytes.
  Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 0};
  EXPECT_FALSE(unframe_state(huge.data(), huge.size()));
}

TEST(HostText, InvalidUtf8IsReplaced) {
  EXPECT_EQ(text_from_host("plain/path"), "plain/path");
  EXPECT_EQ(text_from_host("caf\xC3\xA9"), "caf\xC3\xA9");
  // The literal is split because b is a hex digit and would otherwise join the \xFF escape. The
  // replacement is U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(text_from_host("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(text_from_host("a\xC3"), "a\xEF\xBF\xBD");
}

TEST(Input, NibbleButtonsTakeTheNumberRowAndQwer) {
  tessaron::DevicePorts ports = tessaron::DevicePorts::standard();
  tessaron::PeripheralSet set = tessaron::attach_devices(ports, 20, true);
  InputFrame f;
  f.keys = {"K_1", "K_4", "K_r", "K_a"};
  bool mic = false;
  apply_input(ports, set, f, 98, 0, mic);
  // K_1 gives 0x01, K_4 gives 0x08 and K_r gives 0x80; K_a adds nothing.
  EXPECT_EQ(dynamic_cast<tessaron::NibbleButtons*>(ports.expansion.get())->buttons, 0x89);
}

TEST(Sound, SamplesRoundToNearestEvenAndClip) {
  // Full scale is 32767 both ways, so -1.0 gives -32767 and only clipping reaches -32768. Ties go
  // to the even neighbour: 1.5 and 2.5 both become 2. NaN becomes silence.
  const std::pair<double, int> rows[] = {{1.0, 32767},          {-1.0, -32767},       {1.5, 32767},
                                         {-1.5, -32768},        {0.5 / 32767, 0},     {1.5 / 32767, 2},
                                         {2.5 / 32767, 2},      {-0.5 / 32767, 0},    {0.0, 0},
                                         {std::nan(""), 0}};
  for (auto [x, want] : rows) EXPECT_EQ(to_sample(x), want) << x;
}

// Lines of one emphasis, an emphasis change inside a group of sixteen, a
// group of one other emphasis, stray bits above the ninth and a short tail:
// the fast conversion gives what the plain table reads give.
TEST(Picture, ConversionMatchesTheTableReads) {
  std::array<std::uint32_t, 512> xrgb{};
  // Multiplying by an odd constant modulo 2^32 keeps all 512 entries distinct, so a read from the
  // wrong index cannot go unnoticed.
  for (std::uint32_t c = 0; c < 512; ++c) xrgb[c] = c * 0x9E3779B1u;
  // 61440 pixels divide evenly into groups of sixteen, so the extra 7 form the short tail.
  std::vector<std::uint16_t> pic(256 * 240 + 7);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < pic.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const std::uint16_t colour = static_cast<std::uint16_t>((seed >> 16) & 0x3F);
    const std::uint16_t emphasis = static_cast<std::uint16_t>((i / 256 % 8) << 6);
    pic[i] = colour | emphasis;
  }
  for (std::size_t i = 3000; i < 3040; ++i) pic[i] |= 0x8000;   // bits the table index drops
  pic[5000] ^= 0x40;                                            // one pixel of another emphasis
  for (std::size_t i = 7008; i < 7024; ++i) pic[i] ^= 0x100;    // one whole group of another
  for (const std::size_t n : {pic.size(), std::size_t{15}, std::size_t{16}, std::size_t{0}}) {
    // One element more than is converted, preset to 7, so a write past the end by just one version
    // breaks the comparison.
    std::vector<std::uint32_t> fast(n + 1, 7), plain(n + 1, 7);
    convert_picture(pic.data(), n, xrgb.data(), fast.data());
    convert_picture_plain(pic.data(), n, xrgb.data(), plain.data());
    EXPECT_EQ(fast, plain) << n;
    // Checks the plain version against the table itself, so the two cannot agree on a shared
    // mistake.
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(plain[i], xrgb[pic[i] & 0x1FF]) << i;
  }
}
