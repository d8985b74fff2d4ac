/*
 * Checks which devices an expansion code plugs into the two controller ports and the expansion
 * port. Each test starts from standard ports, calls `attach_devices` with a code and the Famicom
 * flag, and looks at two results: the objects now in the ports and the variant returned as the
 * `PeripheralSet`. Later tests look inside the built devices and at the order in which
 * `pad_buttons` lists the pads.
 */
#include <gtest/gtest.h>

#include <typeindex>
#include <typeinfo>

#include "peripherals/keyboards.hpp"
#include "peripherals/light_guns.hpp"
#include "peripherals/mice.hpp"
#include "peripherals/paddles.hpp"
#include "peripherals/peripheral_set.hpp"
#include "stand_in.hpp"

using namespace tessaron;

namespace {

// Also accepts void, which stands for an empty port in the table below.
template <class T>
std::type_index type() {
  return typeid(T);
}
// Gives the type of the object behind the pointer, not of the pointer's declared base. The null
// test has to come first, because an empty port has no object to ask; it yields void, the same
// value as `type<void>()`.
template <class P>
std::type_index type_of(const P& p) {
  if (!p) return typeid(void);
  return typeid(*p);
}

// One row of expectations. The code and the Famicom flag together are the input, since the same
// code can plug different devices on the two consoles.
struct Plug {
  std::uint8_t code;
  bool famicom;
  std::type_index port1, port2, expansion;
  std::size_t variant;
};

}  // namespace

TEST(Attach, EveryCodePlugsItsDevices) {
  const auto pad = type<StandardPad>(), none = type<void>();
  using namespace plugged;
  // Builds a set from an alternative just to read its index, so the table does not depend on the
  // order of the variant. The payload is not compared: `PortDevice{0}` and `PortDevice{1}` give
  // the same number, and the port columns tell them apart.
  auto v = [](auto alt) { return PeripheralSet(alt).index(); };
  // Codes 8 and 16 appear twice because the flag moves the device. Code 8 puts a gun on the
  // Famicom's expansion port, but in the second controller port otherwise.
  const Plug plugs[] = {
      {0, false, pad, pad, none, v(Standard{})},
      {1, true, pad, pad, none, v(Standard{})},
      {2, false, type<TapPort>(), type<TapPort>(), none, v(FourScore{})},
      {3, false, pad, pad, type<ExpansionPads>(), v(Expansion{})},
      {8, true, pad, pad, type<ExpansionZapper>(), v(ExpansionGun{})},
      {8, false, pad, type<Zapper>(), none, v(PortDevice{1})},
      {9, false, type<Zapper>(), type<Zapper>(), none, v(TwoPortDevices{})},
      {10, true, pad, pad, type<BandaiHyperShot>(), v(Expansion{})},
      {11, false, pad, type<PowerPad>(), none, v(PortDevice{1})},
      {12, false, pad, type<PowerPad>(), none, v(PortDevice{1})},
      {13, true, pad, pad, type<FamilyTrainerMat>(), v(Expansion{})},
      {14, true, pad, pad, type<FamilyTrainerMat>(), v(Expansion{})},
      {26, true, pad, pad, type<FamilyTrainerMat>(), v(Expansion{})},
      {15, true, pad, type<PortVaus>(), none, v(PaddleInPort{1})},
      {16, false, pad, type<PortVaus>(), none, v(PaddleInPort{1})},
      {16, true, pad, pad, type<ExpansionVaus>(), v(ExpansionPaddle{})},
      {17, true, pad, pad, type<ExpansionVaus>(), v(TwoPaddles{})},
      {18, true, pad, pad, type<HyperShot>(), v(Expansion{})},
      {19, true, pad, pad, type<CoconutsPachinko>(), v(Expansion{})},
      {20, true, pad, pad, type<NibbleButtons>(), v(Expansion{})},
      {21, true, pad, pad, type<JissenMahjong>(), v(Expansion{})},
      {22, true, pad, pad, type<Partytap>(), v(Expansion{})},
      {23, true, pad, pad, type<OekaKidsTablet>(), v(Expansion{})},
      {29, true, pad, pad, type<DualExpansionPads>(), v(Expansion{})},
      {31, true, pad, pad, none, v(plugged::Rob{})},
      {46, true, pad, pad, none, v(plugged::Rob{})},
      {32, true, pad, pad, type<FamilyBasicKeyboard>(), v(BasicKeyboard{})},
      {33, true, pad, pad, type<TurboFile>(), v(Expansion{})},
      {35, true, pad, pad, type<FamilyBasicKeyboard>(), v(Expansion{})},
      {38, true, pad, pad, type<SuborKeyboard>(), v(Expansion{})},
      {39, true, pad, type<MacroWinnersMouse>(), type<SuborKeyboard>(), v(KeyboardAndMouse{1})},
      {40, true, type<SuborMouse>(), pad, type<SuborKeyboard>(), v(KeyboardAndMouse{0})},
      {41, false, type<SnesMouse>(), pad, none, v(PortDevice{0})},
      {43, false, type<SnesController>(), type<SnesController>(), none, v(TwoPortDevices{})},
      {54, true, pad, type<SuborMouse>(), type<SuborKeyboard>(), v(KeyboardAndMouse{1})},
      {55, false, type<PortTestPort>(), type<PortTestPort>(), none, v(TwoPortDevices{})},
      {67, false, type<YuxingMouse>(), pad, none, v(PortDevice{0})},
      {68, true, type<YuxingMouse>(), pad, type<SuborKeyboard>(), v(KeyboardAndMouse{0})},
      {72, false, pad, type<SnesMouse>(), none, v(PortDevice{1})},
      {73, false, type<Zapper>(), pad, none, v(PortDevice{0})},
      {79, true, pad, type<MacroWinnersMouse>(), type<SuborKeyboard>(), v(KeyboardAndMouse{1})},
      {80, true, pad, pad, type<HoriTrack>(), v(Expansion{})},
      {81, true, pad, pad, none, v(Standard{})},
      {255, false, pad, pad, none, v(Standard{})},
  };
  for (const Plug& p : plugs) {
    // New ports for each row, so a device from the previous code cannot satisfy this one.
    DevicePorts ports = DevicePorts::standard();
    PeripheralSet set = attach_devices(ports, p.code, p.famicom, ConsoleTiming::ntsc(), devices_test::test_palette());
    SCOPED_TRACE(testing::Message() << "code " << int(p.code));
    EXPECT_EQ(type_of(ports.pads[0]), p.port1);
    EXPECT_EQ(type_of(ports.pads[1]), p.port2);
    EXPECT_EQ(type_of(ports.expansion), p.expansion);
    EXPECT_EQ(set.index(), p.variant);
  }
}

TEST(Attach, InitialValuesOfTheBuiltDevices) {
  const ConsoleTiming& pal = ConsoleTiming::pal();
  DevicePorts ports = DevicePorts::standard();
  attach_devices(ports, 9, false, pal, devices_test::test_palette());
  auto* a = dynamic_cast<Zapper*>(ports.pads[0].get());
  auto* b = dynamic_cast<Zapper*>(ports.pads[1].get());
  ASSERT_TRUE(a && b);
  // The two guns must be separate objects with equal starting contents; one gun shared by both
  // ports would fail here.
  EXPECT_NE(&a->lines, &b->lines);
  EXPECT_EQ(a->lines, b->lines);
  // The frame length follows the console's timing: 312 lines of 341 dots would make 106392. The
  // cast makes the product 64 bits wide.
  EXPECT_EQ(a->frame_dots, static_cast<std::int64_t>(pal.scanlines) * 341);

  attach_devices(ports, 17, true, pal, std::nullopt);
  auto* e = dynamic_cast<ExpansionVaus*>(ports.expansion.get());
  // `second` must be checked as well as the cast: code 17 stands for two paddles behind one
  // expansion device.
  ASSERT_TRUE(e && e->second);
  EXPECT_EQ(e->first.position, 152);
  EXPECT_EQ(e->first.step, pal.master_clock_hz * 0.000013671875);

  attach_devices(ports, 79, true, pal, std::nullopt);
  // A cast to a reference throws on the wrong type, so a different device fails the test instead
  // of being read through a null pointer.
  EXPECT_TRUE(dynamic_cast<MacroWinnersMouse&>(*ports.pads[1]).mega_book);
  attach_devices(ports, 33, true, pal, std::nullopt);
  EXPECT_EQ(dynamic_cast<TurboFile&>(*ports.expansion).data, Bytes(8192, 0));

  // The robot's flags come from the given palette; nothing is plugged.
  DevicePorts fresh = DevicePorts::standard();
  PeripheralSet r = attach_devices(fresh, 31, true, pal, devices_test::test_palette());
  const Rob& rob = std::get<plugged::Rob>(r).rob;
  // Stops the test if the table has another size, which keeps the two lookups below in range.
  ASSERT_EQ(rob.bright.size(), 512u);
  EXPECT_TRUE(rob.bright[0x30]);
  EXPECT_FALSE(rob.bright[0x0F]);
  // Read from `fresh` because `ports` has already had the device of code 33 on its expansion port.
  EXPECT_FALSE(fresh.expansion);
}

TEST(Attach, PadOrderWithAGunsOwnPad) {
  struct Case {
    std::uint8_t code;
    int own_pad_position;  // -1: none
    std::size_t count;
  } const cases[] = {{10, 1, 3}, {19, 1, 3}, {3, -1, 4}, {0, -1, 2}};
  for (const Case& c : cases) {
    DevicePorts ports = DevicePorts::standard();
    PeripheralSet set = attach_devices(ports, c.code, true, ConsoleTiming::ntsc(), devices_test::test_palette());
    std::vector<PadRecord*> pads = pad_buttons(ports, set);
    // Must stop the test on a wrong count, since positions 0 and 2 are read next.
    ASSERT_EQ(pads.size(), c.count) << int(c.code);
    EXPECT_EQ(pads[0], &dynamic_cast<StandardPad&>(*ports.pads[0]).pad);
    // The field is tested just for its sign. In the three-pad cases the ports' own pads are found
    // at 0 and 2, which leaves position 1 for the device's pad.
    if (c.own_pad_position >= 0) {
      EXPECT_EQ(pads[2], &dynamic_cast<StandardPad&>(*ports.pads[1]).pad);
    }
  }
}
