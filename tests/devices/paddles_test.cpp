/*
 * Checks the paddles, mats, button boxes, tablet and storage device that a console reads through
 * its controller or expansion port. The tests set a device's public fields, drive its latch with
 * writes and compare the bits it returns, many of which are inverted. A read alone does not move a
 * shift register along; after_read does that, so the two are called in pairs wherever a sequence
 * is checked. Saved records are also altered to see that a refused one leaves the device as it
 * was.
 */
#include <gtest/gtest.h>

#include <vector>

#include "peripherals/paddles.hpp"
#include "stand_in.hpp"

using namespace tessaron;
using devices_test::StandIn;

namespace {

// Reads of an expansion device's port after `latch`, masked, `n` times.
template <class D>
std::vector<int> reads(D& d, StandIn& s, unsigned port, std::uint8_t mask, int n) {
  // The mask keeps just the data lines under test, and the caller must have finished the latch
  // pulse before calling this.
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(d.read(port, s.ppu) & mask);
    d.after_read(port, s.ppu);
  }
  return out;
}

}  // namespace

TEST(Paddle, MeasuresTheKnobPositionAndShiftsItOutInverted) {
  StandIn s;
  const double step = ConsoleTiming::ntsc().master_clock_hz * 0.000013671875;
  struct Case {
    std::int64_t position;
  } const cases[] = {{0}, {98}, {152}, {255}};
  for (const Case& c : cases) {
    PortVaus p(Vaus(ConsoleTiming::ntsc().master_clock_hz));
    p.vaus.position = c.position;
    p.write(true, s.at(0).ppu);    // the pulse starts
    p.write(false, s.at(10).ppu);  // counting starts
    // The reads start one tick after 2 * position + 1 steps, counted from time 0 when the pulse
    // began.
    Time end = static_cast<Time>(step * (2.0 * c.position + 1)) + 1;
    // Counting began at the falling strobe, so its time, 10, is taken off the end of the pulse
    // before dividing by the step length.
    std::uint64_t n = static_cast<std::uint64_t>((static_cast<double>(*p.vaus.end) - 10) / step);
    int value = 0;
    for (int i = 0; i < 8; ++i) {
      // The data bit is on D4, highest bit first. A count of 196, for example, is halved to 98 and
      // read as 157, its complement in eight bits.
      value = value << 1 | ((p.read(s.at(end + i).ppu) >> 4) & 1);
      p.after_read(s.ppu);
    }
    // The count's bits 1-8, bit 7 first, each read inverted.
    EXPECT_EQ(value, static_cast<int>(~(n >> 1) & 0xFF)) << c.position;
  }
}

TEST(Paddle, RiseDuringAPulseKeepsTheEndAndLosesTheCountingStart) {
  StandIn s;
  Vaus v(ConsoleTiming::ntsc().master_clock_hz);
  v.latch(true, 0);
  double end = *v.end;
  v.latch(false, 5);
  ASSERT_TRUE(v.counting_since);
  // A rise before the pulse is over does not start a new one: the end stays, but counting stops
  // until the strobe falls again.
  v.latch(true, 6);
  EXPECT_EQ(*v.end, end);
  EXPECT_FALSE(v.counting_since);
  // A read during a pulse shifts in the parity of the elapsed steps.
  Vaus w(ConsoleTiming::ntsc().master_clock_hz);
  w.latch(true, 0);
  w.latch(false, 0);
  w.shift = 0;
  // The added tick makes up for the fraction lost in the cast; without it the elapsed time could
  // fall just short of three steps and give the parity of 2.
  Time three_steps = static_cast<Time>(3 * w.step) + 1;
  w.advance(three_steps);
  EXPECT_EQ(w.shift, 1u);
  // The fire button reads on D3.
  w.fire = true;
  EXPECT_EQ(w.read(three_steps) & 0x08, 0x08);
}

TEST(Paddle, ABrokenRecordIsRefused) {
  PortVaus p(Vaus(1.0e7));
  PortVaus bad = p;
  bad.vaus.step = 0;  // would divide by zero
  EXPECT_FALSE(p.load_state(bad.save_state()));
  // The refused record changed nothing: the step is still 136.71875 ticks.
  EXPECT_EQ(p.vaus.step, 1.0e7 * 0.000013671875);
  EXPECT_EQ(p.save_state().size(), 36u);
  ExpansionVaus two(Vaus(1.0e7), Vaus(1.0e7));
  // The second paddle is optional, so one byte telling whether it is there stands between the two
  // records.
  EXPECT_EQ(two.save_state().size(), 36u + 1 + 36);
}

TEST(Paddle, ExpansionPaddlesShareTheLatch) {
  StandIn s;
  ExpansionVaus e(Vaus(1.0e7), Vaus(1.0e7));
  e.first.fire = true;
  e.second->fire = true;
  EXPECT_EQ(e.read(0, s.ppu), 0x02);
  e.write(1, s.at(0).ppu);
  EXPECT_TRUE(e.first.out0 && e.second->out0);
  // The top bit of each register is sent inverted: 0x00 reads as 1 on D1, while 0x80 reads as 0,
  // which leaves only the second paddle's fire button on D3.
  e.first.shift = 0x00;
  e.second->shift = 0x80;
  EXPECT_EQ(e.read(1, s.ppu), 0x02 | 0x08);  // first's bit 1, second fire, second bit 0
}

TEST(PowerPad, SendsTheButtonsInWiringOrder) {
  StandIn s;
  PowerPad p;
  struct Case {
    unsigned button;  // 1-12
    int d3_read, d4_read;  // the read (1-based) that shows it, 0 for none
  } const cases[] = {{2, 1, 0}, {1, 2, 0}, {5, 3, 0}, {9, 4, 0}, {6, 5, 0}, {10, 6, 0},
                     {11, 7, 0}, {7, 8, 0}, {4, 0, 1}, {3, 0, 2}, {12, 0, 3}, {8, 0, 4}};
  for (const Case& c : cases) {
    // One button is held at a time, so two swapped wires would show up as a wrong read number.
    p.buttons = 1u << (c.button - 1);
    p.write(true, s.ppu);
    p.write(false, s.ppu);
    for (int r = 1; r <= 9; ++r) {
      std::uint8_t v = p.read(s.ppu);
      p.after_read(s.ppu);
      // D3 carries eight buttons and then ones, so read 9 is 1 whatever is held. D4 carries four,
      // so its ones begin at read 5.
      EXPECT_EQ((v >> 3) & 1, r == c.d3_read || r == 9 ? 1 : 0) << c.button << " read " << r;
      EXPECT_EQ((v >> 4) & 1, r == c.d4_read || r >= 5 ? 1 : 0) << c.button << " read " << r;
    }
  }
}

TEST(ButtonDevices, MatsBoxesAndBuzzers) {
  StandIn s;
  FamilyTrainerMat mat;
  mat.buttons = 0xFFF;
  mat.write(7, s.ppu);
  EXPECT_EQ(mat.read(1, s.ppu), 0x1E);  // nothing selected
  // A row is selected by a clear bit, and a held button clears its line. The lines run backwards
  // within a row: bit 3, the last of its row, is on D1, and bit 8, the first of its row, is on D4.
  mat.buttons = 0b0001'0000'1000;       // buttons 3 and 8
  mat.write(0b011, s.ppu);              // row 0-3
  EXPECT_EQ(mat.read(1, s.ppu), 0x1E & ~0x02);
  mat.write(0b110, s.ppu);  // row 8-11
  EXPECT_EQ(mat.read(1, s.ppu), 0x1E & ~0x10);
  EXPECT_EQ(mat.read(0, s.ppu), 0);
  EXPECT_EQ(mat.save_state().size(), 5u);
  FamilyTrainerMat kept = mat;
  EXPECT_FALSE(kept.load_state(Bytes(4, 0)));
  EXPECT_EQ(kept.buttons, mat.buttons);

  HyperShot hs;
  hs.buttons = 0xF;
  EXPECT_EQ(hs.read(1, s.ppu), 0);  // both players disabled
  // The select bits work by being clear: 4 leaves one pair of buttons enabled and 0 enables both.
  // Until the first write neither is.
  hs.write(4, s.ppu);
  EXPECT_EQ(hs.read(1, s.ppu), 0x06);
  hs.write(0, s.ppu);
  EXPECT_EQ(hs.read(1, s.ppu), 0x1E);

  Partytap pt;
  EXPECT_EQ(pt.read(1, s.ppu), 0);  // before any strobe
  pt.buttons = 0b101'011;
  pt.write(1, s.ppu);
  pt.write(0, s.ppu);
  // Three buttons come per read, the low three first. Here 0b101 << 2 is itself 0x14, so the
  // second read looks like the ones after the end.
  EXPECT_EQ(reads(pt, s, 1, 0xFF, 5), (std::vector<int>{0b011 << 2, 0b101 << 2, 0x14, 0x14, 0x14}));

  CoconutsPachinko pc;
  pc.pad.buttons = 0b1000'0001;
  pc.dial = 200;  // clamped to 127, sent inverted
  pc.write(1, s.ppu);
  EXPECT_EQ(pc.read(0, s.ppu), 0x02);
  pc.write(0, s.ppu);
  // Eight reads give the buttons from bit 0 up, the next eight the dial from bit 7 down, and the
  // last is past the end. The dial's 127 is 0x80 once inverted, hence a single 2 and seven zeros.
  EXPECT_EQ(reads(pc, s, 0, 0x02, 17),
            (std::vector<int>{2, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 2}));
}

TEST(ButtonDevices, TabletSendsPositionAndPen) {
  StandIn s;
  OekaKidsTablet t;
  t.x = 300;  // clamped to 239
  t.y = 0x81;
  t.touching = true;
  t.write(0, s.ppu);
  EXPECT_EQ(t.read(1, s.ppu), 0x04);
  std::vector<int> bits;
  t.write(1, s.ppu);
  EXPECT_EQ(t.read(1, s.ppu), 0x0C);  // index -1: outside, D3 1
  for (int i = 0; i < 18; ++i) {
    t.write(3, s.ppu);  // rising bit 1 moves on
    EXPECT_EQ(t.read(1, s.ppu) & 0x04, 0);  // bits 0 and 1 set: only D3
    // The tablet sends its data inverted on D3, and the final ^ 1 undoes that. The bits are x (239
    // = 1110 1111), y (0x81 = 1000 0001), the pen and a last 0.
    bits.push_back(((t.read(1, s.ppu) >> 3) & 1) ^ 1);
    t.write(1, s.ppu);
  }
  EXPECT_EQ(bits, (std::vector<int>{1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0}));
}

TEST(TurboFile, StoresBitsOnTheFallingClockAndWraps) {
  StandIn s;
  TurboFile tf;
  // Bit 0 is the data and bit 2 the clock, whose fall stores the bit. Bit 1 must stay set
  // throughout, as clearing it rewinds the position.
  auto clock_in = [&](int bit) {
    tf.write(static_cast<std::uint8_t>(0b110 | bit), s.ppu);
    tf.write(static_cast<std::uint8_t>(0b010 | bit), s.ppu);
  };
  // Bits fill a byte from the lowest up: 1 + 4 + 128 = 0x85.
  for (int b : {1, 0, 1, 0, 0, 0, 0, 1}) clock_in(b);
  EXPECT_EQ(tf.data[0], 0x85);
  EXPECT_EQ(tf.address, 1u);
  tf.write(0, s.ppu);  // bit 1 clear rewinds
  EXPECT_EQ(tf.address, 0u);
  tf.write(2, s.ppu);
  EXPECT_EQ(tf.read(1, s.ppu), 0x04);
  EXPECT_EQ(tf.read(0, s.ppu), 0);
  tf.locked = true;
  clock_in(0);
  EXPECT_EQ(tf.data[0], 0x85);  // protected, but the position moves
  EXPECT_EQ(tf.bit, 1u);
  tf.locked = false;
  // The protected write already moved one bit, so 65535 more complete the 8192 * 8 = 65536 bits
  // and bring the position back to the start.
  for (int i = 1; i < 65536; ++i) clock_in(0);
  EXPECT_EQ(tf.address, 0u);
  EXPECT_EQ(tf.bit, 0u);
  EXPECT_EQ(tf.save_state().size(), 22u + 8192);

  TurboFile bad = tf;
  bad.data.resize(100);
  EXPECT_FALSE(tf.load_state(bad.save_state()));
  bad = tf;
  bad.address = 9000;
  EXPECT_FALSE(tf.load_state(bad.save_state()));
  bad = tf;
  // This record is altered but still within range, so it must load, unlike the two before it.
  bad.bit = 3;
  bad.data[7] = 9;
  ASSERT_TRUE(tf.load_state(bad.save_state()));
  EXPECT_EQ(tf.bit, 3u);
  EXPECT_EQ(tf.data[7], 9);
}
