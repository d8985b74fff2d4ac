// The saved record of every device: its exact bytes, a restore that gives
// back the same bytes and the same reads from then on, and damaged records
// refused with the device left as it was.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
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

// Record bytes written by hand, little-endian, apart from the codec. It
// remembers where the bools, optional tags and variant indices are, so a
// test can damage each of them.
struct Golden {
  Bytes b;
  // Each entry is an offset into b, taken just before the byte is appended, so a record may only
  // grow at its end. Inserting bytes earlier would leave the noted offsets pointing at other
  // fields.
  std::vector<std::size_t> bools, tags, variants;

  Golden& u8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // Appends the low n bytes of v, lowest first: le(0x0ABC, 4) gives BC 0A 00 00. n must not exceed
  // 8, or the shift would pass the width of v.
  Golden& le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Golden& u16(std::uint16_t v) { return le(v, 2); }
  Golden& u32(std::uint32_t v) { return le(v, 4); }
  Golden& u64(std::uint64_t v) { return le(v, 8); }
  // The cast keeps the two's complement pattern, so -300 is written as D4 FE followed by six FF
  // bytes.
  Golden& i64(std::int64_t v) { return le(static_cast<std::uint64_t>(v), 8); }
  // Writes the bit pattern and not a rounded value, so a double matches only if the device holds
  // exactly the same bits.
  Golden& f64(double v) { return le(std::bit_cast<std::uint64_t>(v), 8); }
  Golden& flag(bool v) {
    bools.push_back(b.size());
    return u8(v ? 1 : 0);
  }
  // An absent optional is the tag 0 alone, with no room kept for its value. After some() the
  // caller has to append the value itself.
  Golden& none() {
    tags.push_back(b.size());
    return u8(0);
  }
  Golden& some() {
    tags.push_back(b.size());
    return u8(1);
  }
  // The noted offset is that of the lowest of four bytes. Changing that byte alone turns a small
  // index into another small index.
  Golden& index(std::uint32_t v) {
    variants.push_back(b.size());
    return u32(v);
  }
  // The count takes eight bytes ahead of the contents, so even an empty list costs 8 bytes.
  Golden& bytes(const Bytes& v) {
    u64(v.size());
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Golden& text(std::string_view s) {
    u64(s.size());
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }

  Golden& pad(std::uint8_t buttons, std::uint8_t shift, bool strobe) { return u8(buttons).u8(shift).flag(strobe); }
  // Takes 19 bytes plus one for each entry of bits: 1 for the strobe, 8 for the count, 8 for the
  // index and 1 each for bit and fill. The size formulas in the table build on this, such as 19 +
  // 2 = 21 for a SnesController with no report.
  Golden& serial(bool strobe, const Bytes& bits, std::uint64_t index, std::uint8_t bit, std::uint8_t fill) {
    return flag(strobe).bytes(bits).u64(index).u8(bit).u8(fill);
  }
  // Takes 18 bytes, two flags and two signed 64-bit numbers, which makes a mouse with an empty
  // report 19 + 18 = 37 bytes.
  Golden& pointer(bool left, bool right, std::int64_t dx, std::int64_t dy) {
    return flag(left).flag(right).i64(dx).i64(dy);
  }
};

// Device values shared by the records and the table below.
Bytes bit_run(std::size_t n, unsigned seed) {
  Bytes out(n);
  // Entries are 0 or 1 only, because a report entry of 2 is refused on load. Seed 1 starts 0, 0,
  // 1, 1, 0; the seed shifts the pattern so that the rows differ.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(((i * 7 + seed) >> 1) & 1);
  return out;
}
std::vector<double> brightness() {
  std::vector<double> v(512);
  // Quarters are exact in binary, so the values survive as they are. Entry 100 is 0.25 * (100 %
  // 97) = 0.75, and entry 13 is 0.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i % 13 == 0) ? 0.0 : 0.25 * static_cast<double>(i % 97);
  return v;
}
// About 293.63. vaus_value() never sets the step, so this product has to equal, bit for bit, what
// Vaus computes from the same clock.
const double kStep = 21477272.0 * 0.000013671875;
const std::vector<double> kLines = brightness();

// Must describe the same state as set_zapper() for the same two arguments. The fixed part is 35
// bytes; an aim adds 16, a release time 8 and the 512 brightness values 4096.
void zapper_bytes(Golden& g, bool aimed, bool released) {
  if (aimed) {
    g.some().u64(40).u64(100);
  } else {
    g.none();
  }
  g.flag(false).i64(341).i64(262 * 341).f64(2147727.0);
  if (released) {
    g.some().i64(90000);
  } else {
    g.none();
  }
  g.u64(kLines.size());
  for (double l : kLines) g.f64(l);
}
// With aimed or released false the optional is left alone, not cleared, so z has to be a freshly
// made device.
void set_zapper(Zapper& z, bool aimed, bool released) {
  if (aimed) z.aim = std::pair<std::uint64_t, std::uint64_t>{40, 100};
  z.trigger = false;
  z.dots_per_line = 341;
  z.frame_dots = 262 * 341;
  z.hold_ticks = 2147727.0;
  if (released) z.released_at = 90000;
  z.lines = kLines;
}

// The counterpart of vaus_value(). It takes 36 bytes with both optionals absent and 8 more for
// each one present, so 52 with both. The leading 152 is the position a new Vaus starts with, as
// vaus_value() does not set it.
void vaus_bytes(Golden& g, bool pulse, bool counting) {
  g.i64(152).flag(true).f64(kStep).u64(0xA5).u64(1).flag(pulse);
  if (pulse) {
    g.some().f64(123456.5);
  } else {
    g.none();
  }
  if (counting) {
    g.some().i64(100000);
  } else {
    g.none();
  }
}
Vaus vaus_value(bool pulse, bool counting) {
  Vaus v(21477272.0);
  v.fire = true;
  v.shift = 0xA5;
  v.serial_in = 1;
  v.out0 = pulse;
  if (pulse) v.end = 123456.5;
  if (counting) v.counting_since = 100000;
  return v;
}

// A picture processor for the devices to look at: its time, beam position
// and picture.
struct Scene {
  Ppu ppu = Ppu::placeholder(ConsoleTiming::ntsc());
  Scene() {
    ppu.picture.resize(256 * 240);
    // Gives 9-bit pixel values that change from one pixel to the next: pixel 14 is 518 & 0x1FF =
    // 6. Devices that look at the picture thus see more than one plain colour.
    for (std::size_t i = 0; i < ppu.picture.size(); ++i) ppu.picture[i] = static_cast<std::uint16_t>((i * 37) & 0x1FF);
  }
  // Moves time by 1 to 7000 ticks, the dot by 1 to 300 and the line by 0 to 2, wrapping the beam
  // at 341 dots and 262 lines. Time and beam are moved separately and do not agree with each other
  // as in a running console.
  void advance(std::uint32_t r) {
    ppu.time += 1 + (r % 7000);
    ppu.dot = (ppu.dot + 1 + r % 300) % 341;
    ppu.line = (ppu.line + (r >> 9) % 3) % 262;
  }
};

// Any device, through the operations the machine calls.
struct Subject {
  virtual ~Subject() = default;
  virtual Bytes save() const = 0;
  virtual Status load(ByteView bytes) = 0;
  // One step of a game's port traffic chosen by `r`: a latch write, or a
  // read followed by its notice. Returns what was read (0 for a write).
  virtual std::uint8_t drive(std::uint32_t r, const Ppu& ppu) = 0;
};

// Puts one interface over two unrelated sets of calls. Types derived from Device take a single
// latch bit and no port number; the others take a 3-bit latch value and are read by port.
template <class D>
struct Held final : Subject {
  D d;
  explicit Held(D v) : d(std::move(v)) {}
  Bytes save() const override { return d.save_state(); }
  Status load(ByteView bytes) override { return d.load_state(bytes); }
  std::uint8_t drive(std::uint32_t r, const Ppu& ppu) override {
    // One value of r in four is a write. For a type outside Device, r = 28 writes (28 >> 2) & 7 =
    // 7, while r = 5 reads port 1.
    const bool write = (r & 3) == 0;
    // This has to be settled at compile time, since each branch calls read and write with
    // arguments the other kind of device does not accept.
    if constexpr (std::is_base_of_v<Device, D>) {
      if (write) {
        d.write((r >> 2) & 1, ppu);
        return 0;
      }
      std::uint8_t v = d.read(ppu);
      // Reading alone is not the whole step: the notice that follows lets the device move on, so
      // leaving it out would not drive serial reports as a game does.
      d.after_read(ppu);
      return v;
    } else {
      if (write) {
        d.write(static_cast<std::uint8_t>((r >> 2) & 7), ppu);
        return 0;
      }
      unsigned port = (r >> 2) & 1;
      std::uint8_t v = d.read(port, ppu);
      d.after_read(port, ppu);
      return v;
    }
  }
};

// Both functions make a new device at each call, so a test can drive or load one without
// disturbing other tests that use the same row.
struct Case {
  std::string name;
  std::function<std::unique_ptr<Subject>()> saved;  // the device as saved
  std::function<std::unique_ptr<Subject>()> blank;  // a device of the same type in another state
  Golden want;
  // Written out separately from want, so a field forgotten in the hand-made bytes shows up as a
  // length that does not fit.
  std::size_t size;  // the record's length by its own formula
};

// D needs a default constructor. Fields that setup does not touch keep their defaults, and want
// must spell those out too.
template <class D>
Case record(std::string name, std::function<void(D&)> setup, Golden want, std::size_t size) {
  return Case{std::move(name),
              [setup] {
                D d;
                setup(d);
                return std::unique_ptr<Subject>(new Held<D>(std::move(d)));
              },
              [] { return std::unique_ptr<Subject>(new Held<D>(D{})); }, std::move(want), size};
}

const std::vector<Case>& cases() {
  // Built at the first call and kept for the whole run, so references to a row stay valid and row
  // numbers mean the same in each test.
  static const std::vector<Case> table = [] {
    std::vector<Case> t;
    // ---- pads, mats and buttons ----
    t.push_back(record<StandardPad>(
        "StandardPad", [](StandardPad& d) { d.pad = {0x81, 0xFF, false}; }, Golden{}.pad(0x81, 0xFF, false), 3));
    t.push_back(record<TapPort>(
        "TapPortAfterItsSignature",
        [](TapPort& d) {
          d.first = {0x12, 0x34, false};
          d.second = {0x56, 0x78, true};
          d.signature = 0x04;
          d.count = 24;
        },
        Golden{}.pad(0x12, 0x34, false).pad(0x56, 0x78, true).u8(0x04).u8(0).u32(24).flag(false), 13));
    // The eight pattern entries have no count in front of them, unlike the bits of a serial
    // report: 3 + 1 + 8 + 1 + 8 = 21 bytes.
    t.push_back(record<PortTestPort>(
        "PortTestPort",
        [](PortTestPort& d) {
          d.pad = {0x01, 0xFE, false};
          d.pattern = {0, 1, 0, 1, 0, 1, 0, 1};
          d.index = 5;
        },
        Golden{}.pad(0x01, 0xFE, false).flag(false).u8(0).u8(1).u8(0).u8(1).u8(0).u8(1).u8(0).u8(1).u8(0).u64(5),
        21));
    t.push_back(record<PowerPad>(
        "PowerPad",
        [](PowerPad& d) {
          d.buttons = 0x0ABC;
          d.strobe = true;
          d.low = 0x5A;
          d.high = 0xF3;
        },
        Golden{}.u32(0x0ABC).flag(true).u32(0x5A).u32(0xF3), 13));
    t.push_back(record<ExpansionPads>(
        "ExpansionPads", [](ExpansionPads& d) { d.pads = {PadRecord{0x11, 0x22, true}, PadRecord{0x33, 0x44, true}}; },
        Golden{}.pad(0x11, 0x22, true).pad(0x33, 0x44, true), 6));
    t.push_back(record<DualExpansionPads>(
        "DualExpansionPads",
        [](DualExpansionPads& d) {
          d.select = 1;
          d.pads = {PadRecord{0x11, 0x22, false}, PadRecord{0x33, 0x44, false}};
        },
        Golden{}.u8(1).pad(0x11, 0x22, false).pad(0x33, 0x44, false), 7));
    t.push_back(record<FamilyTrainerMat>(
        "FamilyTrainerMat",
        [](FamilyTrainerMat& d) {
          d.buttons = 0x0F0F;
          d.select = 5;
        },
        Golden{}.u32(0x0F0F).u8(5), 5));
    t.push_back(record<HyperShot>(
        "HyperShot",
        [](HyperShot& d) {
          d.buttons = 0x0A;
          d.latch = 4;
        },
        Golden{}.u8(0x0A).u8(4), 2));
    t.push_back(record<NibbleButtons>(
        "NibbleButtons",
        [](NibbleButtons& d) {
          d.buttons = 0xC3;
          d.select = 1;
        },
        Golden{}.u8(0xC3).u8(1), 2));
    t.push_back(record<Partytap>(
        "PartytapBeforeAnyStrobe", [](Partytap& d) { d.buttons = 0x2D; }, Golden{}.u8(0x2D).flag(false).bytes({}).u64(0),
        18));
    // Differs from the row above by a filled list: three more entries add exactly three bytes,
    // since the 8-byte count is there in both.
    t.push_back(record<Partytap>(
        "PartytapAfterAStrobe",
        [](Partytap& d) {
          d.buttons = 0x2D;
          d.reads = {0x14, 0x08, 0x14};
          d.index = 1;
        },
        Golden{}.u8(0x2D).flag(false).bytes({0x14, 0x08, 0x14}).u64(1), 18 + 3));

    // ---- serial reports, mice, trackball, tablet ----
    t.push_back(record<SnesController>(
        "SnesControllerBeforeItsFirstStrobe", [](SnesController& d) { d.buttons = 0x0801; },
        Golden{}.serial(false, {}, 0, 0, 1).u16(0x0801), 21));
    t.push_back(record<SnesController>(
        "SnesControllerInsideAReport",
        [](SnesController& d) {
          d.serial.build(bit_run(16, 1));
          // Set after build(), so that the row's index stands whatever build() does to it. The
          // other serial rows keep the same order.
          d.serial.index = 3;
          d.buttons = 0x0801;
        },
        Golden{}.serial(false, bit_run(16, 1), 3, 0, 1).u16(0x0801), 21 + 16));
    t.push_back(record<SuborMouse>(
        "SuborMouseTenReadsIn",
        [](SuborMouse& d) {
          d.serial.build(bit_run(24, 2));
          d.serial.index = 10;
          d.pointer = {true, false, -300, 5};
        },
        Golden{}.serial(false, bit_run(24, 2), 10, 0, 1).pointer(true, false, -300, 5), 37 + 24));
    // The final 0, 0 of the serial part are bit and fill as this type sets them up by itself.
    // SuborMouse has 0 and 1 there, HoriTrack 1 and 1.
    t.push_back(record<YuxingMouse>(
        "YuxingMouse",
        [](YuxingMouse& d) {
          d.serial.build(bit_run(27, 3));
          d.serial.strobe = true;
          d.serial.index = 4;
          d.pointer = {false, true, 0, -1};
        },
        Golden{}.serial(true, bit_run(27, 3), 4, 0, 0).pointer(false, true, 0, -1), 37 + 27));
    t.push_back(record<MacroWinnersMouse>(
        "MacroWinnersMouseBetweenPacketBytes",
        [](MacroWinnersMouse& d) {
          d.serial.build(bit_run(8, 4));
          d.serial.index = 2;
          d.pointer = {true, true, 70, -70};
          d.mega_book = true;
          // Two waiting packet bytes, each stored as a 64-bit number after a count: 46 fixed
          // bytes, 8 for the report and 16 for these.
          d.pending = {0x25, 0x33};
        },
        Golden{}.serial(false, bit_run(8, 4), 2, 0, 1).pointer(true, true, 70, -70).flag(true).u64(2).u64(0x25).u64(0x33),
        46 + 8 + 8 * 2));
    t.push_back(record<SnesMouse>(
        "SnesMouse",
        [](SnesMouse& d) {
          d.serial.build(bit_run(32, 5));
          // The last entry of a 32-entry report, so a restored mouse passes from the report to its
          // fill value on the reads that follow.
          d.serial.index = 31;
          d.pointer = {false, true, 1000, 0};
          d.sensitivity = 2;
          d.up = 1;
        },
        Golden{}.serial(false, bit_run(32, 5), 31, 0, 1).pointer(false, true, 1000, 0).u64(2).u64(1).u64(0), 61 + 32));
    t.push_back(record<HoriTrack>(
        "HoriTrack",
        [](HoriTrack& d) {
          d.serial.build(bit_run(24, 6));
          d.serial.index = 7;
          d.pointer = {false, false, -9, 20};
          d.pad = {0x90, 0x00, false};
          d.rotation_l = true;
        },
        Golden{}.serial(false, bit_run(24, 6), 7, 1, 1).pointer(false, false, -9, 20).pad(0x90, 0, false).flag(true).flag(false),
        42 + 24));
    t.push_back(record<CoconutsPachinko>(
        "CoconutsPachinko",
        [](CoconutsPachinko& d) {
          d.serial.build(bit_run(16, 7));
          // One past the last of the 16 entries: the report is used up, and the restored index
          // must not fall back into it.
          d.serial.index = 16;
          d.pad = {0x81, 0, false};
          d.dial = -7;
        },
        Golden{}.serial(false, bit_run(16, 7), 16, 1, 1).pad(0x81, 0, false).i64(-7), 30 + 16));
    t.push_back(record<OekaKidsTablet>(
        "OekaKidsTabletRightAfterAReport",
        [](OekaKidsTablet& d) {
          d.x = 100;
          d.y = 200;
          d.touching = true;
          d.out = 3;
          d.bits = bit_run(18, 8);
          // The index is signed here, and -1 is stored as eight FF bytes.
          d.index = -1;
        },
        Golden{}.i64(100).i64(200).flag(true).flag(false).u8(3).bytes(bit_run(18, 8)).i64(-1), 35 + 18));

    // ---- light guns and paddles ----
    {
      Golden off, aimed;
      zapper_bytes(off, false, false);
      zapper_bytes(aimed, true, true);
      t.push_back(record<Zapper>(
          "ZapperOffScreenNeverReleased", [](Zapper& d) { set_zapper(d, false, false); }, off, 35 + 8 * 512));
      t.push_back(record<Zapper>(
          "ZapperAimedAndReleased", [](Zapper& d) { set_zapper(d, true, true); }, aimed, 35 + 16 + 8 + 8 * 512));
      // Expects the very same bytes as the Zapper row above: the expansion type adds no field of
      // its own to the gun's record.
      t.push_back(record<ExpansionZapper>(
          "ExpansionZapper", [](ExpansionZapper& d) { set_zapper(d.gun, true, true); }, aimed, 35 + 16 + 8 + 8 * 512));
      Golden hyper;
      // The gun's record sits between the pad and two flags, which gives the 5 extra bytes in the
      // size: 3 for the pad and 1 for each flag.
      hyper.pad(0x05, 0x02, false);
      zapper_bytes(hyper, false, true);
      hyper.flag(true).flag(false);
      t.push_back(record<BandaiHyperShot>(
          "BandaiHyperShot",
          [](BandaiHyperShot& d) {
            d.pad = {0x05, 0x02, false};
            set_zapper(d.zapper, false, true);
            d.rumble = true;
          },
          hyper, 5 + 35 + 8 + 8 * 512));
    }
    {
      Golden idle, measuring, one, two;
      vaus_bytes(idle, false, false);
      vaus_bytes(measuring, true, true);
      vaus_bytes(one, false, true);
      // A missing second paddle is a single tag byte, hence 44 + 1. With two paddles the tag is
      // followed by a complete second record, so some() has to come before the second
      // vaus_bytes().
      one.none();
      vaus_bytes(two, false, false);
      two.some();
      vaus_bytes(two, true, false);
      t.push_back(record<PortVaus>(
          "PortVausIdle", [](PortVaus& d) { d.vaus = vaus_value(false, false); }, idle, 36));
      t.push_back(record<PortVaus>(
          "PortVausInsideAPulse", [](PortVaus& d) { d.vaus = vaus_value(true, true); }, measuring, 52));
      t.push_back(record<ExpansionVaus>(
          "ExpansionVausOnePaddle", [](ExpansionVaus& d) { d.first = vaus_value(false, true); }, one, 44 + 1));
      t.push_back(record<ExpansionVaus>(
          "ExpansionVausTwoPaddles",
          [](ExpansionVaus& d) {
            d.first = vaus_value(false, false);
            d.second = vaus_value(true, false);
          },
          two, 36 + 1 + 44));
    }

    // ---- keyboards, data recorder, Turbo File ----
    t.push_back(record<FamilyBasicKeyboard>(
        "FamilyBasicKeyboardEmpty", [](FamilyBasicKeyboard&) {},
        Golden{}.u64(0).some().u64(0).index(0).i64(0).u32(0xFFFFFFFF).u64(0).u64(0).flag(false), 50));
    // The keys are set as KANA, A but expected as A, KANA: the record lists labels in sorted
    // order. The 24 in the size is the event count, mode, start and last level; each event takes 9
    // bytes, and row, column and enabled take 17.
    t.push_back(record<FamilyBasicKeyboard>(
        "FamilyBasicKeyboardRecording",
        [](FamilyBasicKeyboard& d) {
          d.keys = {"KANA", "A"};
          d.recorder->mode = TapeMode::Recording;
          d.recorder->events = {{10, 1}, {250, 0}};
          d.recorder->start = 777;
          d.recorder->last_level = 0;
          d.row = 3;
          d.column = 1;
          d.enabled = true;
        },
        Golden{}
            .u64(2)
            .text("A")
            .text("KANA")
            .some()
            .u64(2)
            .i64(10)
            .u8(1)
            .i64(250)
            .u8(0)
            .index(2)
            .i64(777)
            .u32(0)
            .u64(3)
            .u64(1)
            .flag(true),
        8 + (8 + 1) + (8 + 4) + 1 + 24 + 9 * 2 + 17));
    t.push_back(record<FamilyBasicKeyboard>(
        "FamilyBasicKeyboardWithoutRecorder",
        [](FamilyBasicKeyboard& d) {
          // Without a recorder only the tag 0 remains, and the events, mode, start and last level
          // all drop out, leaving 8 + 1 + 17 = 26 bytes.
          d.recorder.reset();
          d.row = 9;
        },
        Golden{}.u64(0).none().u64(9).u64(0).flag(false), 8 + 1 + 17));
    t.push_back(record<SuborKeyboard>(
        "SuborKeyboard",
        [](SuborKeyboard& d) {
          d.keys = {"SPACE2", "F9"};
          d.row = 12;
          d.high = 1;
        },
        Golden{}.u64(2).text("F9").text("SPACE2").u64(12).u64(1), 8 + (8 + 2) + (8 + 6) + 16));
    t.push_back(record<JissenMahjong>(
        "JissenMahjong",
        [](JissenMahjong& d) {
          d.keys = {"KAN"};
          d.row = 3;
          d.shift = 0xFE;
        },
        Golden{}.u64(1).text("KAN").flag(false).u64(3).u32(0xFE), 8 + (8 + 3) + 13));
    {
      Bytes data(8192);
      // 5 * 256 is a multiple of 256, so i * 5 alone would repeat every 256 bytes. Adding i >> 8
      // makes the pages differ: byte 0 is 0 and byte 256 is 1, so a swapped page is noticed.
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 5 + (i >> 8));
      t.push_back(record<TurboFile>(
          "TurboFileInsideAByte",
          [data](TurboFile& d) {
            d.data = data;
            d.locked = true;
            // The last valid address, in the middle of a byte, so the driven clocks can carry the
            // device over the end of its storage.
            d.address = 8191;
            d.bit = 3;
            d.out = 6;
          },
          Golden{}.bytes(data).flag(true).u64(8191).u32(3).u8(6), 22 + 8192));
    }
    return t;
  }();
  return table;
}

// The parameter is a row number in cases(), not the row itself; the name shown for each test is
// looked up with the same number.
class DeviceRecord : public ::testing::TestWithParam<std::size_t> {
 protected:
  const Case& c() const { return cases()[GetParam()]; }
};

// A refused load leaves the device as it was.
void expect_refused(Subject& target, ByteView bytes, const std::string& error) {
  // Has to be taken before the load, as it is what the device is compared with afterwards. Because
  // a refused load changes nothing, callers can use one target for many damaged records.
  Bytes before = target.save();
  Status s = target.load(bytes);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), error);
  EXPECT_EQ(target.save(), before);
}

}  // namespace

TEST_P(DeviceRecord, HasItsGoldenBytesAndSize) {
  // Checks the hand-made bytes against the formula first, so a slip in the table can be told apart
  // from a change in save_state().
  EXPECT_EQ(c().want.b.size(), c().size);
  EXPECT_EQ(c().saved()->save(), c().want.b);
}

TEST_P(DeviceRecord, RestoresToTheSameBytesWithOrWithoutTrailingBytes) {
  auto target = c().blank();
  ASSERT_TRUE(target->load(c().want.b).ok());
  EXPECT_EQ(target->save(), c().want.b);

  // Three extra bytes are accepted and ignored. Saving again gives the record without them, which
  // shows that they were not taken into the device.
  Bytes longer = c().want.b;
  longer.insert(longer.end(), {0x02, 0x07, 0xFF});
  auto other = c().blank();
  ASSERT_TRUE(other->load(longer).ok());
  EXPECT_EQ(other->save(), c().want.b);
}

TEST_P(DeviceRecord, ARestoredDeviceAnswersLikeTheOriginal) {
  // Each row has its own seed, 1 for row 0 and 7920 for row 1, so a failure repeats with the same
  // steps on the next run.
  std::mt19937 rng(static_cast<std::uint32_t>(GetParam()) * 7919u + 1);
  for (int trial = 0; trial < 4; ++trial) {
    Scene scene;
    auto original = c().saved();
    // Drives the device 0 to 59 steps first, so the save falls in states that no table row
    // describes.
    int before = static_cast<int>(rng() % 60);
    for (int i = 0; i < before; ++i) {
      original->drive(rng(), scene.ppu);
      scene.advance(rng());
    }
    auto restored = c().blank();
    ASSERT_TRUE(restored->load(original->save()).ok());
    for (int i = 0; i < 200; ++i) {
      // Drawn once and given to both devices, which also see the same scene. A second draw would
      // send them different traffic and make the comparison meaningless.
      std::uint32_t r = rng();
      ASSERT_EQ(original->drive(r, scene.ppu), restored->drive(r, scene.ppu)) << "step " << i << " after " << before;
      scene.advance(rng());
    }
    // Equal reads do not reveal state that has not been read yet, so the records are compared as
    // well.
    EXPECT_EQ(original->save(), restored->save());
  }
}

TEST_P(DeviceRecord, TruncatedRecordsFailWithEndOfData) {
  auto target = c().blank();
  const Bytes& full = c().want.b;
  // Every cut inside the short records; for the long ones the cuts around
  // each field boundary of the head and a stride through the rest.
  for (std::size_t n = 0; n < full.size(); n += (n < 128 ? 1 : 61)) {
    SCOPED_TRACE(n);
    expect_refused(*target, ByteView(full.data(), n), state::kEndOfData);
  }
  // The stride can step over the last length, so the record short by one byte is tried on its own.
  expect_refused(*target, ByteView(full.data(), full.size() - 1), state::kEndOfData);
}

TEST_P(DeviceRecord, BadBoolsTagsAndVariantsAreRefused) {
  auto target = c().blank();
  for (std::size_t at : c().want.bools) {
    Bytes b = c().want.b;
    // Each pass damages a fresh copy in one place, so the error can come from that byte only. For
    // StandardPad this is the single bool at offset 2.
    b[at] = 2;
    SCOPED_TRACE(at);
    expect_refused(*target, b, state::bad_bool_text(2));
  }
  for (std::size_t at : c().want.tags) {
    Bytes b = c().want.b;
    b[at] = 7;
    SCOPED_TRACE(at);
    expect_refused(*target, b, state::bad_tag_text(7));
  }
  for (std::size_t at : c().want.variants) {
    Bytes b = c().want.b;
    // The index is little-endian and its upper bytes are zero in these records, so changing the
    // low byte makes the whole number 5, as the expected text says.
    b[at] = 5;
    SCOPED_TRACE(at);
    expect_refused(*target, b, state::bad_variant_text(5, 3));
  }
}

// The range excludes its end, so it covers rows 0 to size - 1. GoogleTest needs test names that
// are unique and made of letters and digits, so a new row's name must keep to that.
INSTANTIATE_TEST_SUITE_P(EveryDevice, DeviceRecord, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const auto& info) { return cases()[info.param].name; });

TEST(DeviceRecords, EveryDeviceTypeHasARow) {
  // 26 device types; two rows share the Zapper record with the gun on the
  // expansion port.
  std::vector<std::string> names;
  for (const Case& c : cases()) names.push_back(c.name);
  for (const char* want :
       {"StandardPad", "TapPort", "PortTestPort", "PowerPad", "ExpansionPads", "DualExpansionPads", "FamilyTrainerMat",
        "HyperShot", "NibbleButtons", "Partytap", "SnesController", "SuborMouse", "YuxingMouse", "MacroWinnersMouse",
        "SnesMouse", "HoriTrack", "CoconutsPachinko", "OekaKidsTablet", "Zapper", "ExpansionZapper", "BandaiHyperShot",
        "PortVaus", "ExpansionVaus", "FamilyBasicKeyboard", "SuborKeyboard", "JissenMahjong", "TurboFile"}) {
    bool found = false;
    // Matches only at the start of a name: Partytap is found through PartytapBeforeAnyStrobe, but
    // ExpansionZapper does not count as Zapper. A new row's name must therefore begin with its
    // type.
    for (const std::string& n : names) found = found || n.rfind(want, 0) == 0;
    EXPECT_TRUE(found) << want;
  }
}
