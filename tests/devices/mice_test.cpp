/*
 * Checks how pointing devices turn gathered motion into serial reports. Each test adds motion to a
 * device's pointer, pulses the strobe, clocks the report out one bit at a time and compares fields
 * of it with the expected numbers. A report takes from the pointer only what it can carry, so
 * several tests also look at the motion left for later reports.
 */
#include <gtest/gtest.h>

#include <vector>

#include "peripherals/mice.hpp"
#include "stand_in.hpp"

using namespace tessaron;
using devices_test::StandIn;

namespace {

// The bits of one report of a controller-port device on D0.
template <class D>
std::vector<int> report(D& d, StandIn& s, int n, bool rising = false) {
  // Both forms end with the strobe low, since on the SNES mouse a read while it is high changes
  // the sensitivity. The longer form starts low so that the device is sure to see a rising edge.
  if (rising) {
    d.write(false, s.ppu);
    d.write(true, s.ppu);
    d.write(false, s.ppu);
  } else {
    d.write(true, s.ppu);
    d.write(false, s.ppu);
  }
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(d.read(s.ppu) & 1);
    d.after_read(s.ppu);
  }
  return out;
}

// The first bit read becomes the highest, so 1, 0, 1 gives 5. The index is not checked: the caller
// must have read at least from + n bits.
int field(const std::vector<int>& bits, int from, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) v = v << 1 | bits[from + i];
  return v;
}

}  // namespace

TEST(Mice, FastMotionIsSpreadOverReports) {
  StandIn s;
  SnesMouse snes;
  SuborMouse subor;
  YuxingMouse yuxing;
  MacroWinnersMouse macro;
  HoriTrack track;
  for (PointerState* p : {&snes.pointer, &subor.pointer, &yuxing.pointer, &macro.pointer, &track.pointer})
    p->add_motion(200, 0);

  EXPECT_EQ(field(report(snes, s, 32), 25, 7), 63);
  EXPECT_EQ(snes.pointer.dx, 137);
  EXPECT_EQ(field(report(subor, s, 24), 8, 8), 127);
  EXPECT_EQ(subor.pointer.dx, 73);
  std::vector<int> y = report(yuxing, s, 27, true);
  for (int& b : y) b ^= 1;  // sent inverted
  // The magnitude arrives in two pieces, two high bits and six low ones: 1 << 6 | 63 = 127.
  EXPECT_EQ(field(y, 4, 2) << 6 | field(y, 20, 6), 127);
  EXPECT_EQ(yuxing.pointer.dx, 73);
  // Three bytes; the second carries the low four bits of 31.
  report(macro, s, 8);
  EXPECT_EQ(field(report(macro, s, 8), 2, 4), 31 & 0xF);
  // All 31 steps left the pointer when the packet was built, 200 - 31 = 169, though its third byte
  // is still unread.
  EXPECT_EQ(macro.pointer.dx, 169);
  // No read is needed here: the latch pulse alone takes 7 of the 200 steps.
  track.write(1, s.ppu);
  track.write(0, s.ppu);
  EXPECT_EQ(track.pointer.dx, 193);
}

TEST(Mice, SnesMouseReportLayoutAndSensitivity) {
  StandIn s;
  SnesMouse m;
  m.pointer.left = true;
  m.pointer.add_motion(-5, 3);
  std::vector<int> r = report(m, s, 33);
  EXPECT_EQ(field(r, 0, 8), 0);
  EXPECT_EQ(field(r, 8, 8), 0b0100'0001);  // left, sensitivity 0, signature
  EXPECT_EQ(field(r, 16, 8), 3);          // down 3
  // Motion is sent as a direction bit and a magnitude, so -5 is 0x85 and not the two's complement
  // 0xFB.
  EXPECT_EQ(field(r, 24, 8), 0x80 | 5);   // leftward 5
  EXPECT_EQ(r[32], 1);                    // fill
  // A read while strobed cycles the sensitivity 0 -> 1 -> 2 -> 0.
  m.write(true, s.ppu);
  m.after_read(s.ppu);
  EXPECT_EQ(m.sensitivity, 1u);
  m.pointer.add_motion(5, 0);
  m.write(false, s.ppu);
  std::vector<int> r1;
  for (int i = 0; i < 32; ++i) {
    r1.push_back(m.read(s.ppu));
    m.after_read(s.ppu);
  }
  EXPECT_EQ(field(r1, 25, 7), 10);  // magnitude 5 at sensitivity 1
  EXPECT_EQ(field(r1, 16, 1), 0);   // no vertical motion: direction kept (down)
  SnesMouse bad = m;
  bad.sensitivity = 3;
  EXPECT_FALSE(m.load_state(bad.save_state()));
}

TEST(Mice, SuborMouseDropsSmallMotion) {
  StandIn s;
  SuborMouse m;
  m.pointer.add_motion(1, -1);
  m.pointer.right = true;
  std::vector<int> r = report(m, s, 24);
  EXPECT_EQ(field(r, 0, 8), 0b0100'1001);  // right, small, v<0, dx>0
  EXPECT_EQ(field(r, 8, 16), 0);
  EXPECT_EQ(m.pointer.dx, 0);
}

TEST(Mice, MacroWinnersPacketsBothLayouts) {
  StandIn s;
  struct Case {
    bool mega_book;
    std::int64_t dx, dy;
    std::vector<int> bytes;
  } const cases[] = {
      {false, 1, -1, {0x80 | 3 << 2 | 1 << 4}},
      {true, -1, 1, {0x80 | 1 | 3 << 2}},
      {false, 20, -3, {0x80 | 1 << 4 | 1 << 3 | 1, 4 << 2 | 2, 3 << 2 | 3}},
      {true, 20, -3, {0x80 | 0x10 | 1 << 2 | 1 << 1, 0x20 | 4, 0x30 | 3}},
  };
  for (const Case& c : cases) {
    MacroWinnersMouse m(c.mega_book);
    m.pointer.left = true;
    m.pointer.add_motion(c.dx, c.dy);
    std::vector<int> got;
    // Each strobe fetches one byte of a packet. Motion of one step fits in a single byte, while 20
    // needs three, with its low four bits, 4, in the second.
    for (std::size_t i = 0; i < c.bytes.size(); ++i) got.push_back(field(report(m, s, 8), 0, 8));
    EXPECT_EQ(got, c.bytes) << c.mega_book << " " << c.dx;
    EXPECT_TRUE(m.pending.empty());
  }
}

TEST(Mice, TrackballReport) {
  StandIn s;
  HoriTrack t;
  t.pad.buttons = 0x01;
  t.slow = true;
  t.pointer.add_motion(2, -1);
  t.write(1, s.ppu);
  t.write(0, s.ppu);
  std::vector<int> r;
  for (int i = 0; i < 25; ++i) {
    r.push_back((t.read(0, s.ppu) >> 1) & 1);
    t.after_read(0, s.ppu);
  }
  EXPECT_EQ(r[0], 1);
  // Each axis is a four-bit two's complement number, x with its sign turned: -2 is 0xE and -1 is
  // 0xF, so 0xEF goes out inverted as 0x10.
  EXPECT_EQ(field(r, 8, 8), ~(((-2) & 0xF) << 4 | ((-1) & 0xF)) & 0xFF);
  EXPECT_EQ(field(r, 16, 8), 0b0101'0000);
  EXPECT_EQ(r[24], 1);
  EXPECT_EQ(t.read(1, s.ppu), 0);
}

TEST(Mice, MotionSaturatesInsteadOfOverflowing) {
  PointerState p;
  p.add_motion(INT64_MAX, INT64_MIN);
  p.add_motion(5, -5);
  EXPECT_EQ(p.dx, INT64_MAX);
  EXPECT_EQ(p.dy, INT64_MIN);
  // INT64_MIN has no positive counterpart in 64 bits, so the clamp must not depend on negating it.
  EXPECT_EQ(take_clamped(p.dy, 127), -127);
}
