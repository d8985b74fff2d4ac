#include "fds_auto/fds_auto.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "drive_fixture.hpp"

using namespace tessaron;
using namespace fdsfix;

namespace {

struct Rig {
  Fds drive = make_drive(4);
  FdsAuto changer{drive};
  std::array<std::uint8_t, 2048> ram{};

  void poll(std::uint64_t frame, int times = 1) {
    for (int i = 0; i < times; ++i) changer.on_bus_access(drive, ram, frame, false, 0x4032, 0);
  }
  void check(std::uint64_t frame) { changer.on_bus_access(drive, ram, frame, false, FdsAuto::kCheckDiskEntry, 0); }
  // Points $0000-$0001 at `addr`.
  void want_at(std::uint16_t addr) {
    ram[0] = static_cast<std::uint8_t>(addr);
    ram[1] = static_cast<std::uint8_t>(addr >> 8);
  }
};

}  // namespace

TEST(FdsAuto, Labels) {
  EXPECT_EQ(side_label(0), "disk 1 side A");
  EXPECT_EQ(side_label(1), "disk 1 side B");
  EXPECT_EQ(side_label(3), "disk 2 side B");
  EXPECT_EQ(side_label(std::nullopt), "no disk");
}

TEST(FdsAuto, EjectsAfterIdlePollsAndFramesThenPutsThePlaceholderIn) {
  Rig r;
  EXPECT_EQ(r.changer.side_ids.size(), 4u);
  r.drive.change_side(3);
  // 40 polls before 180 frames have passed: nothing.
  r.poll(179, 40);
  EXPECT_EQ(r.drive.side, 3u);
  // Activity starts the count again; 39 polls after 200 idle frames: nothing.
  r.changer.on_bus_access(r.drive, r.ram, 200, true, 0x4025, 0x45);
  EXPECT_EQ(r.changer.idle_polls, 0u);
  EXPECT_EQ(r.changer.activity_frame, 200u);
  r.poll(400, 39);
  EXPECT_EQ(r.drive.side, 3u);
  // The 40th poll ejects.
  r.poll(400);
  EXPECT_FALSE(r.drive.side);
  EXPECT_TRUE(r.changer.ejected);
  EXPECT_EQ(r.changer.eject_frame, 400u);
  EXPECT_EQ(r.drive.spin_up, 335);
  // Less than 60 frames later the drive stays empty.
  r.poll(459, 100);
  EXPECT_FALSE(r.drive.side);
  // Then side 0, whatever side was ejected.
  r.poll(460);
  EXPECT_EQ(r.drive.side, 0u);
  EXPECT_FALSE(r.changer.ejected);
  EXPECT_EQ(r.changer.take_messages(),
            (std::vector<std::string>{"FDS: no disk (ejected)", "FDS: disk 1 side A (placeholder)"}));
  EXPECT_TRUE(r.changer.messages.empty());
  // An empty drive the changer did not empty stays empty.
  r.drive.change_side(std::nullopt);
  r.poll(10000, 100);
  EXPECT_FALSE(r.drive.side);
}

TEST(FdsAuto, NeverEjectsWhileTheMotorRuns) {
  Rig r;
  r.drive.cpu_write(0x4023, 0x01, 0);
  r.drive.cpu_write(0x4025, 0x05, 0);
  r.poll(1000, 500);
  EXPECT_EQ(r.drive.side, 0u);
  EXPECT_EQ(r.changer.idle_polls, 0u);
  // Other writes are no activity.
  r.drive.cpu_write(0x4025, 0x06, 0);
  r.poll(1000, 10);
  r.changer.on_bus_access(r.drive, r.ram, 1000, true, 0x4025, 0x06);
  EXPECT_EQ(r.changer.idle_polls, 10u);
}

TEST(FdsAuto, FrameMarksAheadOfTheClockDoNotWrap) {
  // A state from an earlier frame puts the frame count behind the marks.
  Rig r;
  r.changer.activity_frame = 5000;
  r.poll(100, 100);
  EXPECT_EQ(r.drive.side, 0u);
  r.changer.ejected = true;
  r.changer.eject_frame = 5000;
  r.drive.change_side(std::nullopt);
  r.poll(100, 10);
  EXPECT_FALSE(r.drive.side);
}

TEST(FdsAuto, InsertsTheSideTheBiosAsksFor) {
  Rig r;
  // The id of side 1 in work RAM at $0300 (mirrored: $0B00 reads the same).
  std::memcpy(r.ram.data() + 0x300, r.changer.side_ids[1].data(), 10);
  r.want_at(0x0B00);
  r.poll(0, 5);
  r.check(77);
  EXPECT_EQ(r.drive.side, 1u);
  EXPECT_EQ(r.changer.take_messages(), (std::vector<std::string>{"FDS: disk 1 side B (asked for)"}));
  EXPECT_EQ(r.changer.idle_polls, 0u);
  EXPECT_EQ(r.changer.activity_frame, 77u);
  // Already in: no message, but activity all the same.
  r.poll(80, 3);
  r.check(90);
  EXPECT_TRUE(r.changer.messages.empty());
  EXPECT_EQ(r.changer.idle_polls, 0u);
  EXPECT_EQ(r.changer.activity_frame, 90u);

  // All 0xFF matches every side: nothing with several sides.
  std::memset(r.ram.data() + 0x300, 0xFF, 10);
  r.check(91);
  EXPECT_EQ(r.drive.side, 1u);
  // 0xFF bytes are wild: the name only, with the side and disk numbers
  // of side 2 (disk 2 side A).
  r.ram[0x300 + 7] = 0;
  r.ram[0x300 + 8] = 1;
  r.check(92);
  EXPECT_EQ(r.drive.side, 2u);
  // No match changes nothing.
  r.ram[0x300 + 8] = 9;
  r.check(93);
  EXPECT_EQ(r.drive.side, 2u);

  // From the adapter's RAM and from the BIOS; anything else reads 0xFF.
  std::memcpy(r.drive.b.prg_ram.data() + 0x100, r.changer.side_ids[3].data(), 10);
  r.want_at(0x6100);
  r.check(94);
  EXPECT_EQ(r.drive.side, 3u);
  r.want_at(0x8000);  // all 0xFF: several sides, nothing
  r.check(95);
  EXPECT_EQ(r.drive.side, 3u);
  std::memcpy(r.drive.bios.data() + 0x800, r.changer.side_ids[0].data(), 10);
  r.want_at(0xE800);
  r.check(96);
  EXPECT_EQ(r.drive.side, 0u);
}

TEST(FdsAuto, SideChangesPastTheDriveAreIgnored) {
  // The changer's ids outlast a drive that holds fewer sides.
  Rig r;
  r.drive.sides.resize(2);
  r.drive.written.resize(2);
  std::memcpy(r.ram.data() + 0x300, r.changer.side_ids[3].data(), 10);
  r.want_at(0x0300);
  r.check(10);
  r.changer.change_disk(r.drive, 7, "asked for");
  ASSERT_EQ(r.drive.side, 0u);
  EXPECT_TRUE(r.changer.messages.empty());
  // A placeholder for a drive without sides.
  r.drive.sides.clear();
  r.drive.written.clear();
  r.drive.change_side(std::nullopt);
  r.changer.ejected = true;
  r.poll(1000);
  ASSERT_FALSE(r.drive.side);
  EXPECT_TRUE(r.changer.messages.empty());
  // The drive keeps to its list while it runs.
  r.drive.cpu_write(0x4023, 0x01, 0);
  r.drive.cpu_write(0x4025, 0x45, 0);
  run_periods(r.drive, 400);
  EXPECT_EQ(read8(r.drive, 0x4032) & 0x07, 0x07);
}
