// Damaged input never reaches outside the adapter's memories: images,
// raw sides, battery blobs and state records with bytes changed at random.

#include <gtest/gtest.h>

#include <random>

#include "cartridge/fds.hpp"
#include "cartridge/fds_disk.hpp"
#include "drive_fixture.hpp"
#include "fds_auto/fds_auto.hpp"

using namespace tessaron;
using namespace fdsfix;

namespace {

// Runs the drive through every register and a stretch of cycles.
void exercise(Fds& d, std::mt19937& rng) {
  // The addresses run from $4020 to $409F, so they take in the disk registers, the sound registers
  // and the gaps between them.
  for (int i = 0; i < 64; ++i) {
    const auto addr = static_cast<std::uint16_t>(0x4020 + rng() % 0x80);
    d.cpu_write(addr, static_cast<std::uint8_t>(rng()), 0);
    (void)d.cpu_read(static_cast<std::uint16_t>(0x4020 + rng() % 0x80), 0);
  }
  // The random writes may have left disk I/O off, and $4025 is ignored while it is off, so this
  // has to come first.
  d.cpu_write(0x4023, 0x83, 0);
  d.cpu_write(0x4025, static_cast<std::uint8_t>(rng() | 1), 0);
  // At 12 ticks a cycle this is about 20 byte periods, far short of a full spin-up of 335.
  for (int i = 0; i < 3000; ++i) d.cpu_clock(0);
  (void)d.battery_data();
  FdsAuto changer(d);
  std::array<std::uint8_t, 2048> ram{};
  // The first two bytes are the pointer, low byte first, to the side id asked for, so it may point
  // anywhere.
  ram[0] = static_cast<std::uint8_t>(rng());
  ram[1] = static_cast<std::uint8_t>(rng());
  changer.on_bus_access(d, ram, 0, false, FdsAuto::kCheckDiskEntry, 0);
}

}  // namespace

TEST(FdsFuzz, DamagedImagesSidesAndBlobs) {
  std::mt19937 rng(1234);
  const Bytes image = fds_image(2, true);
  for (int round = 0; round < 40; ++round) {
    Bytes spoilt = image;
    // Offsets 0-199 hit the header and the first blocks of side 0; 65500-65699 hit the last 16
    // bytes of side 0 and the blocks of side 1.
    for (int k = 0; k < 50; ++k) spoilt[rng() % 200 + (rng() % 2) * 65500] = static_cast<std::uint8_t>(rng());
    if (round % 4 == 0) spoilt.resize(rng() % spoilt.size());
    Fds d(disk_record(spoilt), 12);
    for (const Bytes& s : d.sides) {
      EXPECT_EQ(pack_side(s).size(), kFdsSideBytes);
      (void)side_id(s);
    }
    Bytes blob(d.battery_data()->begin(), d.battery_data()->end());
    // With no sides the blob is just its 5-byte header and stays as it is.
    for (int k = 0; k < 20 && blob.size() > 6; ++k) blob[rng() % blob.size()] = static_cast<std::uint8_t>(rng());
    (void)d.load_battery(blob);
    exercise(d, rng);
  }
  // Raw sides of random bytes pack into 65500 bytes.
  for (int round = 0; round < 20; ++round) {
    Bytes raw(rng() % 80000);
    // Many 0x80 marks among values 0 to 4 make a mark followed by a block type frequent.
    for (auto& b : raw) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0x80 : rng() % 5);
    EXPECT_EQ(pack_side(raw).size(), kFdsSideBytes);
  }
}

TEST(FdsFuzz, DamagedStateRecords) {
  std::mt19937 rng(99);
  Fds source = make_drive(2);
  source.cpu_write(0x4023, 0x83, 0);
  source.cpu_write(0x4025, 0x45, 0);
  // About 4687 byte periods: after 335 of spin-up the head is near 4352, past the first block type
  // at 3538.
  for (int i = 0; i < 700000; ++i) source.cpu_clock(0);
  const Bytes record = source.save_state();
  // The fields after the sides are where a damaged byte matters most.
  const std::size_t tail = 94 + 8 + 64;
  const std::size_t sound_at = state::encoded_size(source.b) + 8 + source.bios.size();
  for (int round = 0; round < 300; ++round) {
    Bytes spoilt = record;
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < changes; ++k) {
      // Rounds take turns: the tail, the 258 sound bytes, then anywhere in the record.
      const std::size_t at = round % 3 == 0   ? spoilt.size() - 1 - rng() % tail
                             : round % 3 == 1 ? sound_at + rng() % 258
                                              : rng() % spoilt.size();
      spoilt[at] = static_cast<std::uint8_t>(rng());
    }
    if (round % 10 == 0) spoilt.resize(rng() % spoilt.size());
    Fds d = make_drive(2);
    // Either result of the load passes; an accepted record must also survive being run.
    if (d.load_state(spoilt).ok()) exercise(d, rng);
  }
}
