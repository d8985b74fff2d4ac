#include <gtest/gtest.h>

#include "peripherals/keyboards.hpp"
#include "stand_in.hpp"

using namespace tessaron;
using devices_test::StandIn;

TEST(FamilyBasicKeyboard, ReadsTheSelectedHalfRow) {
  StandIn s;
  FamilyBasicKeyboard kb;
  EXPECT_EQ(kb.read(1, s.ppu), 0);  // not enabled
  kb.keys = {"RETURN", "KANA", "SPACE"};
  struct Case {
    int advances;
    int column;
    std::uint8_t read;
  } const cases[] = {
      {0, 0, 0x1E & ~0x04},  // row 0: "RETURN" in place 2 on D2
      {0, 1, 0x1E & ~0x02},  // "KANA" in place 3 on D1
      {8, 1, 0x1E & ~0x04},  // row 8 column 1: "SPACE" in place 2
      {9, 0, 0x1E},          // row 9 has no keys
      {10, 0, 0x1E & ~0x04},  // back at row 0
  };
  for (const Case& c : cases) {
    kb.write(0b101, s.ppu);  // reset to row 0
    for (int i = 0; i < c.advances; ++i) {
      kb.write(0b110, s.ppu);
      kb.write(0b100, s.ppu);  // falling bit 1 moves on
    }
    kb.write(static_cast<std::uint8_t>(0b100 | c.column << 1), s.ppu);
    EXPECT_EQ(kb.read(1, s.ppu), c.read) << c.advances << "/" << c.column;
  }
  kb.keys.clear();
  EXPECT_EQ(kb.read(1, s.ppu), 0x1E);
}

TEST(FamilyBasicKeyboard, TapeRecordsAndPlaysBackOnlyWhenEnabled) {
  StandIn s;
  FamilyBasicKeyboard kb;
  kb.recorder->start_recording(1000);
  kb.write(0b101, s.at(1100).ppu);
  kb.write(0b101, s.at(1200).ppu);  // same level: no event
  kb.write(0b100, s.at(1300).ppu);
  ASSERT_EQ(kb.recorder->events.size(), 2u);
  EXPECT_EQ(kb.recorder->events[0], (std::pair<std::int64_t, std::uint8_t>{100, 1}));
  EXPECT_EQ(kb.recorder->events[1], (std::pair<std::int64_t, std::uint8_t>{300, 0}));
  EXPECT_EQ(kb.read(0, s.ppu), 0);  // recording: nothing plays
  kb.recorder->start_playing(5000);
  struct Case {
    Time t;
    std::uint8_t bit;
  } const cases[] = {{5050, 0}, {5100, 2}, {5299, 2}, {5300, 0}, {5300 + 1000000, 0}};
  for (const Case& c : cases) EXPECT_EQ(kb.read(0, s.at(c.t).ppu), c.bit) << c.t;
  kb.recorder->events.back().second = 1;
  EXPECT_EQ(kb.read(0, s.at(5300 + 1000000).ppu), 2);
  EXPECT_EQ(kb.read(0, s.at(5301 + 1000000).ppu), 0);  // the tape ran out
  kb.write(0, s.at(5400).ppu);  // disabled: the tape reads 0 too
  EXPECT_EQ(kb.read(0, s.at(5400).ppu), 0);
  // Extreme times from a tape file neither overflow nor leave the list.
  kb.write(4, s.ppu);
  kb.recorder->events = {{INT64_MAX, 1}, {INT64_MIN, 1}};
  kb.recorder->start = INT64_MIN;
  (void)kb.read(0, s.at(INT64_MAX).ppu);
}

TEST(FamilyBasicKeyboard, RecordOfAnEmptyKeyboardAndKeySets) {
  FamilyBasicKeyboard kb;
  EXPECT_EQ(kb.save_state().size(), 50u);
  kb.keys = {"A", "KANA"};
  kb.recorder->start_recording(7);
  FamilyBasicKeyboard back;
  ASSERT_TRUE(back.load_state(kb.save_state()));
  EXPECT_EQ(back.keys, kb.keys);
  EXPECT_EQ(back.recorder, kb.recorder);
  EXPECT_EQ(back.recorder->last_level, -1);
  FamilyBasicKeyboard bad = kb;
  bad.column = 2;
  EXPECT_FALSE(back.load_state(bad.save_state()));
  Bytes b = kb.save_state();
  b[8 + (8 + 1) + (8 + 4) + 1 + 8] = 3;  // the tape mode index, after keys, tag and events
  EXPECT_FALSE(back.load_state(b));
}

TEST(SuborKeyboard, RowsAdvanceOnlyWithBitTwo) {
  StandIn s;
  SuborKeyboard kb;
  kb.keys = {"SPACE2", "F9"};
  auto advance = [&] {
    kb.write(0b110, s.ppu);
    kb.write(0b100, s.ppu);
  };
  kb.write(0b101, s.ppu);
  for (int i = 0; i < 12; ++i) advance();
  EXPECT_EQ(kb.row, 12u);
  EXPECT_EQ(kb.read(1, s.ppu), 0x1E & ~0x10);  // "SPACE2" in place 3 on D4
  kb.write(0b110, s.ppu);
  EXPECT_EQ(kb.read(1, s.ppu), 0x1E & ~0x02);  // "F9" in place 0 on D1
  kb.write(0b000, s.ppu);  // ignored: bit 2 clear
  EXPECT_EQ(kb.row, 12u);
  kb.write(0b100, s.ppu);
  EXPECT_EQ(kb.row, 0u);  // wraps
  kb.keys = {"SPACE"};
  EXPECT_EQ(kb.read(1, s.ppu), 0x1E);  // "SPACE" is not "SPACE2"
  EXPECT_EQ(kb.read(0, s.ppu), 0);
  SuborKeyboard bad = kb;
  bad.high = 5;
  EXPECT_FALSE(kb.load_state(bad.save_state()));
}

TEST(JissenMahjong, ScansGroupsIntoTheShiftRegister) {
  StandIn s;
  JissenMahjong m;
  m.keys = {"A", "N", "KAN"};
  struct Case {
    std::uint8_t row_bits;
    std::uint8_t scanned;
  } const cases[] = {{0, 0x80 | 0x04}, {1, 0x04}, {2, 0x80}, {3, 0x20}};
  for (const Case& c : cases) {
    m.write(static_cast<std::uint8_t>(c.row_bits << 1 | 1), s.ppu);
    m.write(static_cast<std::uint8_t>(c.row_bits << 1), s.ppu);
    int v = 0;
    for (int i = 0; i < 9; ++i) {
      v |= ((m.read(1, s.ppu) >> 1) & 1) << i;
      m.after_read(1, s.ppu);
    }
    EXPECT_EQ(v, c.scanned | 0x100) << int(c.row_bits);  // the ninth read is 1
  }
  EXPECT_EQ(m.read(0, s.ppu), 0);
}

TEST(DataRecorder, ATapeCannotGrowWithoutBound) {
  DataRecorder rec;
  rec.start_recording(0);
  rec.events.resize(DataRecorder::kMaxEvents - 1);
  rec.record(true, 10);
  rec.record(false, 20);
  EXPECT_EQ(rec.events.size(), DataRecorder::kMaxEvents);
  EXPECT_EQ(rec.events.back().second, 1);
}
