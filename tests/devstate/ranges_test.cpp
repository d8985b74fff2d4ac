// Values a record can carry that no device produces: those that would reach
// a division, a shift, an index or a float-to-integer conversion are
// refused, the rest are taken as they are. Key sets restore whatever the
// order of their labels.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "board/console_model.hpp"
#include "common/types.hpp"
#include "peripherals/keyboards.hpp"
#include "peripherals/light_guns.hpp"
#include "peripherals/mice.hpp"
#include "peripherals/paddles.hpp"
#include "peripherals/pads.hpp"
#include "ppu/ppu.hpp"
#include "state/codec.hpp"

using namespace tessaron;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

Zapper good_gun() {
  Zapper z;
  z.lines.assign(512, 3.0);
  return z;
}
Vaus good_paddle() { return Vaus(21477272.0); }

// A device of type D in its plain state is asked to load the record of a
// device of the same type changed by `spoil`.
struct Bad {
  std::string name;
  std::function<Status(Bytes&)> load;  // loads the spoiled record, returns the result; fills the state before/after
};

template <class D>
Bad bad(std::string name, std::function<void(D&)> spoil, std::function<D()> make = [] { return D{}; }) {
  return Bad{std::move(name), [spoil, make](Bytes& changed) {
               D source = make();
               spoil(source);
               D target = make();
               Bytes before = target.save_state();
               Status s = target.load_state(source.save_state());
               changed = target.save_state() == before ? Bytes{} : Bytes{1};
               return s;
             }};
}

}  // namespace

TEST(DeviceRanges, RecordsThatWouldBreakTheDeviceAreRefused) {
  const std::vector<Bad> table = {
      bad<Zapper>("gun frame_dots 0", [](Zapper& z) { z.frame_dots = 0; }, good_gun),
      bad<Zapper>("gun frame_dots negative", [](Zapper& z) { z.frame_dots = -341; }, good_gun),
      bad<Zapper>("gun dots_per_line 0", [](Zapper& z) { z.dots_per_line = 0; }, good_gun),
      bad<Zapper>("gun with 511 brightness entries", [](Zapper& z) { z.lines.pop_back(); }, good_gun),
      bad<Zapper>("gun with 513 brightness entries", [](Zapper& z) { z.lines.push_back(1); }, good_gun),
      bad<Zapper>("gun with no brightness list", [](Zapper& z) { z.lines.clear(); }, good_gun),
      bad<ExpansionZapper>(
          "expansion gun frame_dots 0", [](ExpansionZapper& e) { e.gun.frame_dots = 0; },
          [] { return ExpansionZapper(good_gun()); }),
      bad<BandaiHyperShot>(
          "gun with pad and a short list", [](BandaiHyperShot& b) { b.zapper.lines.resize(10); },
          [] { return BandaiHyperShot(good_gun()); }),
      bad<PortVaus>("paddle step 0", [](PortVaus& p) { p.vaus.step = 0; }, [] { return PortVaus(good_paddle()); }),
      bad<PortVaus>("paddle step negative", [](PortVaus& p) { p.vaus.step = -2; }, [] { return PortVaus(good_paddle()); }),
      bad<PortVaus>("paddle step NaN", [](PortVaus& p) { p.vaus.step = kNaN; }, [] { return PortVaus(good_paddle()); }),
      bad<PortVaus>("paddle step infinite", [](PortVaus& p) { p.vaus.step = kInf; }, [] { return PortVaus(good_paddle()); }),
      bad<PortVaus>("paddle pulse end NaN", [](PortVaus& p) { p.vaus.end = kNaN; }, [] { return PortVaus(good_paddle()); }),
      bad<PortVaus>("paddle pulse end infinite", [](PortVaus& p) { p.vaus.end = -kInf; },
                    [] { return PortVaus(good_paddle()); }),
      bad<PortVaus>("paddle shift above 8 bits", [](PortVaus& p) { p.vaus.shift = 0x100; },
                    [] { return PortVaus(good_paddle()); }),
      bad<PortVaus>("paddle serial_in 2", [](PortVaus& p) { p.vaus.serial_in = 2; }, [] { return PortVaus(good_paddle()); }),
      bad<ExpansionVaus>(
          "second paddle step NaN", [](ExpansionVaus& e) { e.second->step = kNaN; },
          [] { return ExpansionVaus(good_paddle(), good_paddle()); }),
      bad<SnesController>("report line 8", [](SnesController& d) { d.serial.bit = 8; }),
      bad<SnesController>("report line 255", [](SnesController& d) { d.serial.bit = 255; }),
      bad<SnesController>("report entry 2", [](SnesController& d) { d.serial.bits = {0, 1, 2}; }),
      bad<SnesController>("report fill 2", [](SnesController& d) { d.serial.fill = 2; }),
      bad<SuborMouse>("mouse report line 9", [](SuborMouse& d) { d.serial.bit = 9; }),
      bad<YuxingMouse>("mouse report line 64", [](YuxingMouse& d) { d.serial.bit = 64; }),
      bad<MacroWinnersMouse>("mouse report line 8", [](MacroWinnersMouse& d) { d.serial.bit = 8; }),
      bad<SnesMouse>("mouse report line 8", [](SnesMouse& d) { d.serial.bit = 8; }),
      bad<SnesMouse>("mouse sensitivity 3", [](SnesMouse& d) { d.sensitivity = 3; }),
      bad<SnesMouse>("mouse direction 2", [](SnesMouse& d) { d.leftward = 2; }),
      bad<HoriTrack>("trackball report line 8", [](HoriTrack& d) { d.serial.bit = 8; }),
      bad<CoconutsPachinko>("pachinko report line 8", [](CoconutsPachinko& d) { d.serial.bit = 8; }),
      bad<TapPort>("four-player line 8", [](TapPort& d) { d.bit = 8; }),
      bad<PortTestPort>("port test pattern entry 2", [](PortTestPort& d) { d.pattern[3] = 2; }),
      bad<PortTestPort>("port test fill 2", [](PortTestPort& d) { d.fill = 2; }),
      bad<TurboFile>("storage of 8191 bytes", [](TurboFile& d) { d.data.pop_back(); }),
      bad<TurboFile>("storage of 8193 bytes", [](TurboFile& d) { d.data.push_back(0); }),
      bad<TurboFile>("empty storage", [](TurboFile& d) { d.data.clear(); }),
      bad<TurboFile>("storage address 8192", [](TurboFile& d) { d.address = 8192; }),
      bad<TurboFile>("storage bit 8", [](TurboFile& d) { d.bit = 8; }),
      bad<FamilyBasicKeyboard>("keyboard row 10", [](FamilyBasicKeyboard& d) { d.row = 10; }),
      bad<FamilyBasicKeyboard>("keyboard column 2", [](FamilyBasicKeyboard& d) { d.column = 2; }),
      bad<SuborKeyboard>("keyboard half 2", [](SuborKeyboard& d) { d.high = 2; }),
      bad<JissenMahjong>("mahjong group 4", [](JissenMahjong& d) { d.row = 4; }),
  };
  for (const Bad& c : table) {
    Bytes changed;
    Status s = c.load(changed);
    EXPECT_FALSE(s.ok()) << c.name;
    EXPECT_FALSE(s.error().empty()) << c.name;
    EXPECT_TRUE(changed.empty()) << c.name << ": the device changed";
  }
}

TEST(DeviceRanges, ValuesTheDevicesCopeWithAreTakenAsTheyAre) {
  const Ppu ppu = Ppu::placeholder(ConsoleTiming::ntsc());
  auto round_trip = [](auto& device, const Bytes& bytes) {
    ASSERT_TRUE(device.load_state(bytes).ok());
    EXPECT_EQ(device.save_state(), bytes);
  };
  // The three copied records accept any byte values.
  FamilyTrainerMat mat;
  round_trip(mat, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xF8});
  EXPECT_EQ(mat.read(1, ppu), 0x00);  // all twelve buttons, every row selected
  HyperShot hyper;
  round_trip(hyper, Bytes{0xFF, 0xFF});
  EXPECT_EQ(hyper.read(1, ppu), 0x00);  // both players disabled
  NibbleButtons nibble;
  round_trip(nibble, Bytes{0x5A, 0x80});
  EXPECT_EQ(nibble.read(1, ppu), static_cast<std::uint8_t>(~(0x05 << 1) & 0x1E));

  // Counters past their ends keep reading as the end.
  TapPort tap;
  tap.count = 0xFFFFFFFF;
  round_trip(tap, TapPort(tap).save_state());
  EXPECT_EQ(tap.read(ppu), 1);
  tap.after_read(ppu);
  EXPECT_EQ(tap.count, 0xFFFFFFFFu);

  OekaKidsTablet tablet;
  tablet.bits = Bytes(18, 1);
  tablet.out = 1;
  tablet.index = std::numeric_limits<std::int64_t>::max();
  round_trip(tablet, OekaKidsTablet(tablet).save_state());
  tablet.write(3, ppu);  // a rising clock at the top of the count
  EXPECT_EQ(tablet.index, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(tablet.read(1, ppu) & 0x08, 0x08);  // outside the report

  SuborKeyboard subor;
  subor.row = 40;  // past the last row: no key
  subor.keys = {"4"};
  round_trip(subor, SuborKeyboard(subor).save_state());
  EXPECT_EQ(subor.read(1, ppu), 0x1E);
  subor.write(0b110, ppu);
  subor.write(0b100, ppu);  // the next advance starts again at row 0
  EXPECT_EQ(subor.row, 0u);

  PortVaus paddle(good_paddle());
  paddle.vaus.end = -5.0e18;  // a pulse that ended long ago
  paddle.vaus.counting_since = std::numeric_limits<std::int64_t>::max();
  round_trip(paddle, PortVaus(paddle).save_state());
  (void)paddle.read(ppu);
  EXPECT_FALSE(paddle.vaus.end.has_value());
}

TEST(DeviceRanges, KeySetsRestoreInAnyOrderAndSaveInOne) {
  auto record = [](std::initializer_list<std::string> labels) {
    Bytes b;
    auto u64 = [&](std::uint64_t v) {
      for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    u64(labels.size());
    for (const std::string& l : labels) {
      u64(l.size());
      b.insert(b.end(), l.begin(), l.end());
    }
    u64(7);  // row
    u64(1);  // high
    return b;
  };
  SuborKeyboard a, b, c;
  ASSERT_TRUE(a.load_state(record({"SPACE2", "F9", "A"})).ok());
  ASSERT_TRUE(b.load_state(record({"A", "SPACE2", "F9", "A"})).ok());  // a label twice counts once
  EXPECT_EQ(a.keys, (KeySet{"A", "F9", "SPACE2"}));
  EXPECT_EQ(b.keys, a.keys);
  EXPECT_EQ(a.save_state(), b.save_state());
  EXPECT_EQ(a.save_state(), record({"A", "F9", "SPACE2"}));
  EXPECT_EQ(a.save_state(), a.save_state());

  // A label that is not UTF-8, and a count no bytes back, are refused.
  Bytes broken = record({"F\xC3"});
  Status s = c.load_state(broken);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.error(), state::utf8_error("F\xC3"));
  Bytes huge = record({});
  for (int i = 0; i < 8; ++i) huge[static_cast<std::size_t>(i)] = 0xFF;
  s = c.load_state(huge);
  EXPECT_EQ(s.error(), state::kEndOfData);
  EXPECT_TRUE(c.keys.empty());

  // The same holds for the other two key devices.
  FamilyBasicKeyboard fb;
  fb.keys = {"RETURN", "KANA", "F1"};
  JissenMahjong mj;
  mj.keys = {"START", "RIICHI", "KAN"};
  FamilyBasicKeyboard fb2;
  JissenMahjong mj2;
  ASSERT_TRUE(fb2.load_state(fb.save_state()).ok());
  ASSERT_TRUE(mj2.load_state(mj.save_state()).ok());
  EXPECT_EQ(fb2.keys, fb.keys);
  EXPECT_EQ(mj2.keys, mj.keys);
}

TEST(DeviceRanges, ATurboFileLoadReplacesAllItsContents) {
  TurboFile saved, loaded;
  for (std::size_t i = 0; i < TurboFile::kSize; ++i) saved.data[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  loaded.data.assign(TurboFile::kSize, 0xEE);
  ASSERT_TRUE(loaded.load_state(saved.save_state()).ok());
  EXPECT_EQ(loaded.data, saved.data);
  // A refused record keeps the contents the device held.
  TurboFile spoiled = saved;
  spoiled.data.resize(4096);
  loaded.data.assign(TurboFile::kSize, 0xEE);
  EXPECT_FALSE(loaded.load_state(spoiled.save_state()).ok());
  EXPECT_EQ(loaded.data, Bytes(TurboFile::kSize, 0xEE));
}

namespace {
template <class D>
D reloaded(const D& saved) {
  D out{};
  EXPECT_TRUE(out.load_state(saved.save_state()).ok());
  return out;
}
}  // namespace

TEST(DeviceContinuation, TimedStateGoesOnAtTheSameTick) {
  Ppu ppu = Ppu::placeholder(ConsoleTiming::ntsc());
  auto at = [&](Time t) -> const Ppu& {
    ppu.time = t;
    return ppu;
  };

  // A gun released 10000 ticks before the save still reads as pulled, and
  // stops at the same tick as without the save.
  Zapper gun = good_gun();
  gun.hold_ticks = 2147727.0;
  gun.released_at = 50000;
  Zapper gun2 = reloaded(gun);
  for (Time t : {Time{60000}, Time{50000 + 2147726}, Time{50000 + 2147727}, Time{50000 + 2147728}}) {
    EXPECT_EQ(gun2.read(at(t)) & 0x10, gun.read(at(t)) & 0x10) << t;
  }
  EXPECT_EQ(gun2.read(at(60000)) & 0x10, 0x10);
  EXPECT_EQ(gun2.read(at(50000 + 2147727)) & 0x10, 0);

  // A paddle saved inside its measuring pulse ends it at the same tick.
  PortVaus paddle(good_paddle());
  paddle.vaus.position = 98;
  paddle.write(true, at(1000));
  paddle.write(false, at(1500));
  ASSERT_TRUE(paddle.vaus.end.has_value());
  PortVaus paddle2 = reloaded(paddle);
  EXPECT_EQ(paddle2.vaus.end, paddle.vaus.end);
  Time end = static_cast<Time>(*paddle.vaus.end);
  for (Time t = end - 2; t < end + 10; ++t) {
    ASSERT_EQ(paddle2.read(at(t)), paddle.read(at(t))) << t;
    paddle2.after_read(ppu);
    paddle.after_read(ppu);
  }

  // A recorder saved right after recording started records the next latch
  // write whatever its bit 0.
  FamilyBasicKeyboard kb;
  kb.recorder->start_recording(100);
  FamilyBasicKeyboard kb2 = reloaded(kb);
  EXPECT_EQ(kb2.recorder->last_level, -1);
  kb2.write(0, at(180));
  ASSERT_EQ(kb2.recorder->events.size(), 1u);
  EXPECT_EQ(kb2.recorder->events[0], (std::pair<std::int64_t, std::uint8_t>{80, 0}));

  // A Turbo File saved in the middle of a byte clocks on into it.
  TurboFile tf;
  tf.address = 12;
  tf.bit = 3;
  tf.out = 6;
  TurboFile tf2 = reloaded(tf);
  tf2.write(3, ppu);  // bit 2 falls with bit 0 set
  EXPECT_EQ(tf2.data[12], 0x08);
  EXPECT_EQ(tf2.bit, 4u);
}

TEST(DeviceRanges, ARecordIsReadAsTheRecordOfTheDevicePluggedNow) {
  // The bytes name no device: a two-byte button box record fits the other
  // two-byte box, and a pad record is too short for a light gun.
  HyperShot hyper;
  hyper.buttons = 0x0A;
  hyper.latch = 2;
  NibbleButtons nibble;
  ASSERT_TRUE(nibble.load_state(hyper.save_state()).ok());
  EXPECT_EQ(nibble.buttons, 0x0A);
  EXPECT_EQ(nibble.select, 2);

  StandardPad pad;
  Zapper gun = good_gun();
  Bytes before = gun.save_state();
  Status s = gun.load_state(pad.save_state());
  EXPECT_EQ(s.error(), state::kEndOfData);
  EXPECT_EQ(gun.save_state(), before);
}
