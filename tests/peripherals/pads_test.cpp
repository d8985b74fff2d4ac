/*
 * Drives controller devices through the strobe and read calls a console makes, and checks the bits
 * they return. A strobe pulse loads a device, read reports the current bit without moving on, and
 * after_read advances to the next, so the order of these calls matters throughout. Several tests
 * also save and reload a device, expecting a bad record to leave it as it was. The last two attach
 * devices by numeric code and check which ports they take and in which order their pads are
 * listed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "board/console_model.hpp"
#include "cartridge/board.hpp"
#include "peripherals/pads.hpp"
#include "ppu/ppu.hpp"
#include "peripherals/peripheral_set.hpp"
#include "state/codec.hpp"

using namespace tessaron;

namespace {

// The pad-like devices never look at the picture processor.
const Ppu& no_ppu() {
  // Built once on first use and shared as a const argument, because the device calls require a Ppu
  // even when the device ignores it.
  static const Ppu ppu(ConsoleTiming::ntsc(), std::make_unique<EmptyBoard>(), 0.6);
  return ppu;
}

// Bits of `n` reads of a port device after a strobe pulse.
template <class D>
std::vector<int> read_after_strobe(D& d, int n, unsigned shift = 0) {
  // The pulse has to end low before the reads, since a pad whose strobe is held keeps repeating
  // its first bit. The shift picks which data line of the returned byte is collected.
  d.write(true, no_ppu());
  d.write(false, no_ppu());
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    out.push_back((d.read(no_ppu()) >> shift) & 1);
    d.after_read(no_ppu());
  }
  return out;
}

}  // namespace

TEST(StandardPad, SendsTheButtonsInOrderThenOnes) {
  StandardPad pad;
  pad.pad.buttons = 0b1010'0101;  // A, Select, Down, Right
  EXPECT_EQ(read_after_strobe(pad, 10), (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}));
}

TEST(StandardPad, ReadsAWhileTheStrobeIsHeld) {
  StandardPad pad;
  pad.pad.buttons = 0x01;
  pad.write(true, no_ppu());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pad.read(no_ppu()), 1);
    pad.after_read(no_ppu());
  }
  // With the strobe still high the pad follows the live buttons: A is now released, so the read
  // drops to 0 without a new pulse.
  pad.pad.buttons = 0x02;
  EXPECT_EQ(pad.read(no_ppu()), 0);
}

TEST(StandardPad, StateIsThreeBytesAndABadRecordChangesNothing) {
  StandardPad pad;
  pad.pad = {.buttons = 0x81, .shift = 0x40, .strobe = true};
  EXPECT_EQ(pad.save_state(), (Bytes{0x81, 0x40, 1}));

  StandardPad other;
  ASSERT_TRUE(other.load_state(Bytes{0x81, 0x40, 1}).ok());
  EXPECT_EQ(other.pad, pad.pad);

  struct Case {
    Bytes bytes;
    std::string error;
  };
  // The last record has valid first and second bytes and fails at the third, where 2 is not a
  // bool. The pad must still hold its old values, so nothing may be stored before the whole record
  // has been decoded.
  for (const Case& c : {Case{{1, 2}, state::kEndOfData}, Case{{1}, state::kEndOfData},
                        Case{{1, 2, 2}, state::bad_bool_text(2)}}) {
    Status s = other.load_state(c.bytes);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    EXPECT_EQ(other.pad, pad.pad);
  }
}

TEST(TapPort, SendsTwoPadsThenTheSignatureThenOnes) {
  TapPort tap(0x08, 0);
  tap.first.buttons = 0x01;
  tap.second.buttons = 0x80;
  std::vector<int> bits = read_after_strobe(tap, 28);
  std::vector<int> want = {1, 0, 0, 0, 0, 0, 0, 0,   // first pad: A
                           0, 0, 0, 0, 0, 0, 0, 1,   // second pad: Right
                           0, 0, 0, 1, 0, 0, 0, 0,   // signature 0x08: the 20th read is 1
                           1, 1, 1, 1};
  EXPECT_EQ(bits, want);
}

TEST(TapPort, PutsItsBitsOnItsDataLineAndRefusesAWildLine) {
  TapPort tap(0x04, 1);
  tap.first.buttons = 0x01;
  tap.write(true, no_ppu());
  tap.write(false, no_ppu());
  EXPECT_EQ(tap.read(no_ppu()), 0x02);

  Bytes saved = tap.save_state();
  Bytes bad = saved;
  // Each pad record takes three bytes, so the offset is 3 + 3 + 1 = 7.
  bad[7] = 9;  // the data line follows two pad records and the signature
  TapPort other;
  EXPECT_FALSE(other.load_state(bad).ok());
  EXPECT_EQ(other.bit, 0);
  ASSERT_TRUE(other.load_state(saved).ok());
  EXPECT_EQ(other.bit, 1);
  EXPECT_EQ(other.signature, 0x04);
}

TEST(ExpansionPads, EachPortReadsItsOwnPadOnD1) {
  ExpansionPads e;
  e.pads[0].buttons = 0x01;
  e.pads[1].buttons = 0x02;
  // Pad 1 holds B, the second bit sent, so port 1 reads 0 first and 0x02 after one advance. Port 2
  // has no pad: it reads 0, and advancing it is harmless.
  e.write(1, no_ppu());
  e.write(0, no_ppu());
  EXPECT_EQ(e.read(0, no_ppu()), 0x02);
  EXPECT_EQ(e.read(1, no_ppu()), 0x00);
  e.after_read(1, no_ppu());
  EXPECT_EQ(e.read(1, no_ppu()), 0x02);
  EXPECT_EQ(e.read(0, no_ppu()), 0x02);  // port 0 did not advance
  EXPECT_EQ(e.read(2, no_ppu()), 0x00);
  e.after_read(2, no_ppu());
  EXPECT_EQ(e.save_state().size(), 6u);

  DualExpansionPads d;
  // Of the value 3, bit 1 is the select line; it accounts for the seventh byte of the record,
  // after two pads of three bytes.
  d.write(3, no_ppu());
  EXPECT_TRUE(d.select);
  EXPECT_EQ(d.save_state().size(), 7u);
}

TEST(SnesController, BuildsItsReportOnAFallingStrobeOnly) {
  SnesController s;
  // The report goes out lowest bit first: bits 0 and 11 appear as the 1st and 12th reads, and
  // after 16 bits the line stays at 1.
  s.buttons = 0x0801;  // B and R
  std::vector<int> bits = read_after_strobe(s, 18);
  std::vector<int> want = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1};
  EXPECT_EQ(bits, want);

  s.buttons = 0;  // no falling strobe: the old report stays
  s.write(false, no_ppu());
  EXPECT_EQ(s.serial.index, 18u);
  s.write(true, no_ppu());
  // The 0 follows the released buttons: the old report would give 1, both at its first bit and
  // past its end.
  EXPECT_EQ(s.read(no_ppu()), 0);
}

TEST(PortTestPort, PatternsRunOutIntoTheFill) {
  PortTestPort p({1, 0, 1, 0, 1, 0, 1, 0}, 1);
  std::vector<int> d3 = read_after_strobe(p, 10, 3);
  std::vector<int> d4 = read_after_strobe(p, 10, 4);
  // The eighth read tells the lines apart: D3 has already reached the fill value 1, while D4 still
  // gives the pattern's last 0.
  EXPECT_EQ(d3, (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 1, 1, 1}));
  EXPECT_EQ(d4, (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0, 1, 1}));
}

TEST(NibbleButtons, ReadsTheSelectedGroupInvertedOnPortTwo) {
  NibbleButtons n;
  n.buttons = 0x5A;
  EXPECT_EQ(n.read(0, no_ppu()), 0);
  // The low nibble, 0xA, moves up to bits 1 to 4 as 0x14 and is inverted within the mask 0x1E,
  // giving 0x0A. Writing 2 selects the high nibble, 5, which gives 0x14.
  EXPECT_EQ(n.read(1, no_ppu()), static_cast<std::uint8_t>(~(0x0A << 1) & 0x1E));
  n.write(2, no_ppu());
  EXPECT_EQ(n.read(1, no_ppu()), static_cast<std::uint8_t>(~(0x05 << 1) & 0x1E));
}

TEST(Attachment, CodesPlugTheirDevices) {
  struct Case {
    int code;
    std::size_t variant;
    bool port1_standard, port2_standard, expansion;
    std::size_t pads;
  };
  // Codes 0, 1, 81 and 255 leave the two standard pads alone. Code 2 replaces both with two-pad
  // taps, while 3 keeps them and adds two pads on the expansion port; code 20 uses that port
  // without adding a pad.
  const Case cases[] = {
      {0, 0, true, true, false, 2},  {1, 0, true, true, false, 2},   {81, 0, true, true, false, 2},
      {255, 0, true, true, false, 2}, {2, 1, false, false, false, 4}, {3, 4, true, true, true, 4},
      {20, 4, true, true, true, 2},  {29, 4, true, true, true, 4},   {43, 3, false, false, false, 0},
      {55, 3, false, false, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    DevicePorts ports = DevicePorts::standard();
    PeripheralSet set = attach_devices(ports, static_cast<std::uint8_t>(c.code), true);
    EXPECT_EQ(set.index(), c.variant);
    EXPECT_EQ(dynamic_cast<StandardPad*>(ports.pads[0].get()) != nullptr, c.port1_standard);
    EXPECT_EQ(dynamic_cast<StandardPad*>(ports.pads[1].get()) != nullptr, c.port2_standard);
    EXPECT_EQ(ports.expansion != nullptr, c.expansion);
    EXPECT_EQ(pad_buttons(ports, set).size(), c.pads);
  }
}

TEST(Attachment, PadButtonsFollowPlayerOrder) {
  DevicePorts ports = DevicePorts::standard();
  PeripheralSet set = attach_devices(ports, 2, false);
  auto* a = dynamic_cast<TapPort*>(ports.pads[0].get());
  auto* b = dynamic_cast<TapPort*>(ports.pads[1].get());
  ASSERT_TRUE(a && b);
  // The list alternates between the ports, so the taps' first pads come before their second ones.
  // The pointers lead into the devices themselves, which must therefore outlive the list.
  EXPECT_EQ(pad_buttons(ports, set), (std::vector<PadRecord*>{&a->first, &b->first, &a->second, &b->second}));

  DevicePorts fc = DevicePorts::standard();
  PeripheralSet e = attach_devices(fc, 3, true);
  auto* x = dynamic_cast<ExpansionPads*>(fc.expansion.get());
  ASSERT_TRUE(x);
  std::vector<PadRecord*> list = pad_buttons(fc, e);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], &dynamic_cast<StandardPad*>(fc.pads[0].get())->pad);
  EXPECT_EQ(list[2], &x->pads[0]);
  EXPECT_EQ(list[3], &x->pads[1]);
}
