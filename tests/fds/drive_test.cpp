#include "cartridge/fds.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "board_kit.hpp"
#include "cartridge/connector.hpp"
#include "cartridge/fds_disk.hpp"
#include "drive_fixture.hpp"
#include "state/load_context.hpp"

using namespace tessaron;
using namespace fdsfix;

namespace {

constexpr std::uint64_t kCycleLengths[] = {12, 16, 15};

// Reading: motor on, read mode, transfer on, optional CRC check.
constexpr std::uint8_t kRead = 0x45, kReadCrc = 0x55, kWrite = 0x41, kWriteCrc = 0x51;

Fds drive_with_io(std::uint64_t ticks = 12, std::size_t sides = 2) {
  Fds d = make_drive(sides, ticks);
  d.cpu_write(0x4023, 0x01, 0);
  return d;
}

// The register tests run at each console's CPU cycle length.
class FdsDriveAt : public ::testing::TestWithParam<std::uint64_t> {};
INSTANTIATE_TEST_SUITE_P(CycleLengths, FdsDriveAt, ::testing::ValuesIn(kCycleLengths));

}  // namespace

TEST(FdsDrive, BuiltState) {
  Fds d = make_drive(3);
  EXPECT_EQ(d.sides.size(), 3u);
  EXPECT_EQ(d.written, std::vector<bool>(3, false));
  EXPECT_EQ(d.side, 0u);
  EXPECT_EQ(d.bios, stand_in_bios());
  EXPECT_EQ(d.b.prg_ram.size(), 32768u);
  EXPECT_EQ(d.b.chr.size(), 8192u);
  EXPECT_TRUE(d.b.chr_writable);
  EXPECT_EQ(d.b.mirroring, Mirroring::Vertical);
  EXPECT_EQ(d.control, 0x06);
  EXPECT_EQ(d.spin_up, 335);
  EXPECT_TRUE(d.snoops_reads() && d.wants_cpu_clock() && d.has_expansion_audio());
  EXPECT_EQ(d.ppu_coupling(), PpuCoupling::CpuSide);
  EXPECT_FALSE(d.wants_read_values() || d.wants_ppu_addresses() || d.cpu_reads_change_ppu());
  EXPECT_EQ(d.fds(), &d);
  Fds none(disk_record(Bytes{'F', 'D', 'S', 0x1A}), 12);
  EXPECT_FALSE(none.side);
  EXPECT_EQ(none.cpu_read(0x4032, 0), 0xF807);
}

TEST(FdsDrive, BytePeriodIs1792TicksOnEveryModel) {
  for (std::uint64_t ticks : kCycleLengths) {
    Fds d = drive_with_io(ticks);
    d.cpu_write(0x4025, 0x05, 0);  // motor on, read mode, no transfer
    // 335 periods of spin-up, then the head starts at 0 ...
    run_periods(d, 335);
    ASSERT_EQ(d.head, 0u) << ticks;
    // ... and the next period passes position 0.
    run_periods(d, 1);
    EXPECT_EQ(d.head, 1u) << ticks;
    // Cycles for 1000 more periods: 1000 * 1792 ticks, whatever the cycle.
    const std::uint64_t start = d.byte_ticks;
    std::uint64_t cycles = 0;
    while ((cycles * ticks + start) < 1000 * 1792) {
      d.cpu_clock(0);
      ++cycles;
    }
    EXPECT_EQ(d.head, 1001u) << ticks;
  }
}

TEST_P(FdsDriveAt, ReadModeSyncsOnTheMarkAndChecksCrc) {
  for (bool damaged : {false, true}) {
    Fds d = drive_with_io(GetParam());
    if (damaged) d.sides[0][kFdsLeadIn + 20] ^= 0x01;
    d.cpu_write(0x4025, kRead, 0);
    // The lead-in and the mark raise no flag: the first flagged byte is the
    // block type, read from position 3538.
    ASSERT_TRUE(until_byte(d));
    EXPECT_EQ(read8(d, 0x4031), 1);
    EXPECT_EQ(d.head, kFdsLeadIn + 2);
    for (int i = 1; i < 56; ++i) {
      ASSERT_TRUE(until_byte(d));
      (void)read8(d, 0x4031);
    }
    d.cpu_write(0x4025, kReadCrc, 0);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(until_byte(d));
      (void)read8(d, 0x4031);
    }
    EXPECT_EQ(d.crc_error, damaged);
    EXPECT_EQ((read8(d, 0x4030) & 0x10) != 0, damaged);
    // Transfer off clears the sync, the CRC and the flags.
    d.cpu_write(0x4025, 0x05, 0);
    EXPECT_FALSE(d.synced || d.crc_error || d.byte_flag);
    EXPECT_EQ(d.crc, 0);
  }
}

TEST_P(FdsDriveAt, StatusRegisters) {
  Fds d = drive_with_io(GetParam());
  // A side in, the head not moving: 0x02 with bits 3-7 from open bus.
  EXPECT_EQ(d.cpu_read(0x4032, 0), 0xF802);
  d.write_protected = true;
  EXPECT_EQ(d.cpu_read(0x4032, 0), 0xF806);
  d.write_protected = false;
  d.cpu_write(0x4025, kRead, 0);
  run_periods(d, 336);
  EXPECT_EQ(d.cpu_read(0x4032, 0), 0xF800);
  // Past the end of the data the end-of-head bits are set.
  d.head = d.sides[0].size();
  EXPECT_EQ(d.cpu_read(0x4032, 0), 0xF802);
  EXPECT_EQ(read8(d, 0x4030) & 0x40, 0x40);
  // $4030 carries mask 0x24 and the mirroring bit.
  d.cpu_write(0x4025, kRead | 0x08, 0);
  EXPECT_EQ(*d.cpu_read(0x4030, 0) & 0xFF08, 0x2408);
  EXPECT_EQ(d.b.mirroring, Mirroring::Horizontal);
  // $4033: the external port, bit 7 while a side is in and bit 1 of the
  // control is clear.
  d.cpu_write(0x4026, 0x55, 0);
  EXPECT_EQ(d.cpu_read(0x4033, 0), 0x00D5);
  d.change_side(std::nullopt);
  EXPECT_EQ(d.cpu_read(0x4032, 0), 0xF807);
  EXPECT_EQ(d.cpu_read(0x4033, 0), 0x0055);
  EXPECT_FALSE(d.head);
  EXPECT_FALSE(d.cpu_read(0x4034, 0));
  EXPECT_FALSE(d.cpu_read(0x2002, 0));
}

TEST_P(FdsDriveAt, FlagsClearedByTheirRegisters) {
  Fds d = drive_with_io(GetParam());
  d.cpu_write(0x4025, kRead | 0x80, 0);  // byte IRQ on
  ASSERT_TRUE(until_byte(d));
  EXPECT_TRUE(d.irq());
  d.timer_irq = true;
  // $4030 clears the timer IRQ, not the byte flag.
  (void)read8(d, 0x4030);
  EXPECT_FALSE(d.timer_irq);
  EXPECT_TRUE(d.byte_flag);
  EXPECT_TRUE(d.irq());
  (void)read8(d, 0x4031);
  EXPECT_FALSE(d.byte_flag);
  EXPECT_FALSE(d.irq());
  ASSERT_TRUE(until_byte(d));
  d.cpu_write(0x4024, 0, 0);
  EXPECT_FALSE(d.byte_flag);
  EXPECT_FALSE(d.irq());
}

TEST(FdsDrive, DiskRegistersNeedDiskIo) {
  Fds d = make_drive();
  d.cpu_write(0x4020, 0x34, 0);
  d.cpu_write(0x4021, 0x12, 0);
  EXPECT_EQ(d.reload, 0x1234);
  d.cpu_write(0x4022, 0x03, 0);
  d.cpu_write(0x4024, 0x99, 0);
  d.cpu_write(0x4025, kRead, 0);
  d.cpu_write(0x4026, 0x00, 0);
  EXPECT_FALSE(d.timer_enabled);
  EXPECT_EQ(d.write_latch, 0);
  EXPECT_EQ(d.control, 0x06);
  EXPECT_EQ(d.external, 0x7F);
  d.cpu_write(0x4023, 0x83, 0);
  EXPECT_TRUE(d.disk_io && d.sound_io && d.watchdog_enabled && d.sound.enabled);
  d.cpu_write(0x4022, 0x03, 0);
  EXPECT_TRUE(d.timer_enabled && d.timer_repeat);
  EXPECT_EQ(d.counter, 0x1234);
  d.cpu_write(0x4024, 0x99, 0);
  EXPECT_EQ(d.write_latch, 0x99);
  // Sound registers work whatever disk I/O says.
  d.cpu_write(0x4023, 0x02, 0);
  d.cpu_write(0x4089, 0x80, 0);
  EXPECT_TRUE(d.sound.wave_write);
  // Disk I/O off resets the drive side of the adapter.
  d.cpu_write(0x4023, 0x01, 0);
  d.cpu_write(0x4025, kRead | 0x08, 0);
  run_periods(d, 400);
  ASSERT_TRUE(d.head);
  d.cpu_write(0x4023, 0x00, 0);
  EXPECT_FALSE(d.head);
  EXPECT_EQ(d.control, 0x06);
  EXPECT_EQ(d.b.mirroring, Mirroring::Vertical);
  EXPECT_EQ(d.watchdog, 4095u);
  EXPECT_EQ(d.spin_up, 335);
  EXPECT_FALSE(d.sound.enabled);
}

TEST_P(FdsDriveAt, TimerAndWatchdog) {
  Fds d = drive_with_io(GetParam());
  // Repeating with reload 0: an IRQ every cycle.
  d.cpu_write(0x4022, 0x03, 0);
  for (int i = 0; i < 5; ++i) {
    (void)read8(d, 0x4030);
    EXPECT_FALSE(d.irq());
    d.cpu_clock(0);
    EXPECT_TRUE(d.timer_irq) << i;
    EXPECT_TRUE(d.irq());
  }
  // One shot from 3: the IRQ on the fourth cycle, then the timer stops.
  d.cpu_write(0x4022, 0x00, 0);
  EXPECT_FALSE(d.timer_irq);
  d.cpu_write(0x4020, 3, 0);
  d.cpu_write(0x4022, 0x02, 0);
  for (int i = 0; i < 3; ++i) d.cpu_clock(0);
  EXPECT_FALSE(d.timer_irq);
  d.cpu_clock(0);
  EXPECT_TRUE(d.timer_irq);
  EXPECT_FALSE(d.timer_enabled);
  EXPECT_EQ(d.counter, 3);

  // Watchdog: 127 cycles without a RAM access count it down, the 128th
  // sets it to 3245.
  Fds w = drive_with_io(GetParam());
  for (int i = 0; i < 127; ++i) w.cpu_clock(0);
  EXPECT_EQ(w.watchdog, 4095u - 127);
  EXPECT_EQ(w.refresh, 127);
  w.cpu_clock(0);
  EXPECT_EQ(w.watchdog, 3245u);
  EXPECT_EQ(w.refresh, 0);
  // A RAM access holds the refresh count.
  (void)read8(w, 0x6000);
  w.cpu_clock(0);
  EXPECT_EQ(w.refresh, 0);
  EXPECT_EQ(w.watchdog, 3244u);
  // At 0 with the watchdog enabled: its IRQ.
  w.cpu_write(0x4023, 0x81, 0);
  w.watchdog = 0;
  w.cpu_clock(0);
  EXPECT_TRUE(w.watchdog_irq);
  EXPECT_TRUE(w.irq());
  EXPECT_EQ(w.watchdog, 4095u);
  EXPECT_EQ(read8(w, 0x4030) & 0x02, 0x02);
  EXPECT_FALSE(w.watchdog_irq);
}

TEST(FdsDrive, MemoryMap) {
  Fds d = make_drive();
  d.cpu_write(0x6000, 0x11, 0);
  d.cpu_write(0xDFFF, 0x22, 0);
  d.cpu_write(0xE000, 0x33, 0);  // ROM
  EXPECT_EQ(d.cpu_read(0x6000, 0), 0x11);
  EXPECT_EQ(d.cpu_read(0xDFFF, 0), 0x22);
  EXPECT_EQ(d.cpu_read(0xE000, 0), 0x00);
  EXPECT_EQ(d.cpu_read(0xE445, 0), 0x45);
  EXPECT_EQ(d.cpu_read(0xFFFF, 0), 0xFF);
  EXPECT_TRUE(d.prg_ram_cycle);
  d.ppu_write(0x1234, 0x77, 0);
  EXPECT_EQ(d.ppu_read(0x1234, 0), 0x77);
  EXPECT_EQ(d.nametable(0x2400), 1);  // vertical
}

TEST_P(FdsDriveAt, WritesIntoTheSide) {
  for (bool protect : {false, true}) {
    Fds d = drive_with_io(GetParam());
    d.write_protected = protect;
    const Bytes before = d.sides[0];
    const Bytes blob_before(d.battery_data()->begin(), d.battery_data()->end());
    // Write mode with the transfer off: the head spins up and zeros go by.
    d.cpu_write(0x4025, 0x01, 0);
    run_periods(d, 336);
    EXPECT_EQ(d.sides[0], before);
    ASSERT_TRUE(d.head);
    const std::uint64_t at = *d.head;
    d.cpu_write(0x4024, 0x80, 0);
    d.cpu_write(0x4025, kWrite, 0);
    const Bytes data = {3, 9, 8, 7};
    for (std::uint8_t v : data) {
      ASSERT_TRUE(until_byte(d));
      d.cpu_write(0x4024, v, 0);
    }
    ASSERT_TRUE(until_byte(d));
    d.cpu_write(0x4024, 0, 0);  // takes the flag of the last data byte
    d.cpu_write(0x4025, kWriteCrc, 0);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(until_byte(d));
      d.byte_flag = false;
    }
    d.cpu_write(0x4025, 0x06, 0);
    if (protect) {
      EXPECT_EQ(d.sides[0], before);
      EXPECT_FALSE(d.written[0]);
      continue;
    }
    EXPECT_TRUE(d.written[0]);
    EXPECT_FALSE(d.written[1]);
    const auto blob = d.battery_data();
    EXPECT_EQ(blob->size(), blob_before.size());
    EXPECT_NE(Bytes(blob->begin(), blob->end()), blob_before);
    Bytes expected = {0x80, 3, 9, 8, 7};
    std::uint16_t crc = 0;
    for (std::uint8_t v : expected) crc = fds_crc_step(crc, v);
    expected.push_back(static_cast<std::uint8_t>(crc));
    expected.push_back(static_cast<std::uint8_t>(crc >> 8));
    EXPECT_EQ(Bytes(d.sides[0].begin() + static_cast<long>(at), d.sides[0].begin() + static_cast<long>(at) + 7),
              expected);
  }
}

TEST(FdsDrive, BatteryDataHoldsEverySideFromTheStart) {
  Fds d = make_drive(3);
  const Bytes packed0 = pack_side(d.sides[0]);
  auto blob = d.battery_data();
  ASSERT_TRUE(blob);
  const std::size_t length = 5 + 3 * 65501;
  ASSERT_EQ(blob->size(), length);
  EXPECT_EQ(std::memcmp(blob->data(), "FDSW\x03", 5), 0);
  EXPECT_EQ((*blob)[5], 0);
  EXPECT_EQ((*blob)[5 + 65501], 1);
  EXPECT_EQ((*blob)[5 + 2 * 65501], 2);
  EXPECT_TRUE(std::equal(packed0.begin(), packed0.end(), blob->begin() + 6));

  // Reading changes nothing.
  d.cpu_write(0x4023, 0x01, 0);
  Bytes copy(blob->begin(), blob->end());
  d.cpu_write(0x4025, kRead, 0);
  run_periods(d, 400);
  EXPECT_EQ(Bytes(d.battery_data()->begin(), d.battery_data()->end()), copy);

  // Loading the blob back: every record replaces its side.
  Fds other = make_drive(3);
  Bytes changed = copy;
  changed[5 + 65501 + 1 + 16] = 'Q';
  ASSERT_TRUE(other.load_battery(changed));
  EXPECT_EQ(other.sides[1][kFdsLeadIn + 1 + 16], 'Q');
  EXPECT_EQ(other.written, std::vector<bool>(3, true));
  EXPECT_EQ(other.battery_data()->size(), length);

  // Refused blobs change nothing.
  Bytes one_side = {'F', 'D', 'S', 'W', 1, 2};
  one_side.resize(5 + 65501, 0);
  Bytes wrong_index = one_side;
  wrong_index[5] = 3;  // = the number of sides
  Bytes short_record = one_side;
  short_record.pop_back();
  Bytes wrong_count = one_side;
  wrong_count[4] = 2;
  Bytes bad_magic = one_side;
  bad_magic[0] = 'X';
  for (const Bytes& b : {wrong_index, short_record, wrong_count, bad_magic, Bytes{'F', 'D', 'S', 'W'}}) {
    Fds fresh = make_drive(3);
    const auto sides = fresh.sides;
    EXPECT_FALSE(fresh.load_battery(b));
    EXPECT_EQ(fresh.sides, sides);
    EXPECT_EQ(fresh.written, std::vector<bool>(3, false));
  }
  // The blob of an unchanged image leaves a "qd" side with a wrong stored
  // CRC as it was.
  std::vector<Bytes> blocks = side_blocks(0, {kHello});
  std::vector<FdsCrc> crcs = block_crcs(blocks);
  crcs[1] = {0x12, 0x34};
  Fds qd(disk_record(qd_side(blocks, crcs)), 12);
  const Bytes qd_raw = qd.sides[0];
  const Bytes qd_blob(qd.battery_data()->begin(), qd.battery_data()->end());
  ASSERT_TRUE(qd.load_battery(qd_blob));
  EXPECT_EQ(qd.sides[0], qd_raw);

  Fds fresh = make_drive(3);
  EXPECT_TRUE(fresh.load_battery(one_side));
  EXPECT_EQ(fresh.written, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(fresh.load_battery(Bytes{'F', 'D', 'S', 'W', 0}));
}

TEST(FdsDrive, ImagesOfMoreSidesThanTheBatteryDataCarriesAreRefused) {
  // The loader finds our BIOS through the variable.
  const std::filesystem::path bios = std::filesystem::temp_directory_path() /
                                     ("fds_sides_bios_" + std::to_string(::getpid()) + ".rom");
  const Bytes bios_bytes = stand_in_bios();
  std::ofstream(bios, std::ios::binary)
      .write(reinterpret_cast<const char*>(bios_bytes.data()), static_cast<std::streamsize>(bios_bytes.size()));
  setenv("KORVANE_FDS_BIOS", bios.c_str(), 1);
  const Result<LoadedCartridge> too_many = load_cartridge(fds_image(256, true), 12, std::nullopt, false);
  const Bytes most = fds_image(255, true);
  Result<LoadedCartridge> loaded = load_cartridge(most, 12, std::nullopt, false);
  unsetenv("KORVANE_FDS_BIOS");
  std::filesystem::remove(bios);
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error(), "a disk image of 256 sides: the save data holds at most 255");
  ASSERT_TRUE(loaded.ok()) << loaded.error();

  // The last of 255 sides goes into the battery data and comes back.
  Fds& d = *loaded->board->fds_mut();
  ASSERT_EQ(d.side_count(), 255u);
  d.sides[254][kFdsLeadIn + 1 + 16] = 'Q';
  const Bytes blob(d.battery_data()->begin(), d.battery_data()->end());
  ASSERT_EQ(blob.size(), 5 + 255 * (1 + kFdsSideBytes));
  EXPECT_EQ(blob[4], 255);
  EXPECT_EQ(blob[5 + 254 * (1 + kFdsSideBytes)], 254);
  Fds back(disk_record(most), 12);
  ASSERT_TRUE(back.load_battery(blob));
  EXPECT_EQ(back.sides[254][kFdsLeadIn + 1 + 16], 'Q');
  EXPECT_EQ(pack_side(back.sides[254]), pack_side(d.sides[254]));
  EXPECT_TRUE(back.written[254]);
}

TEST(FdsDrive, InsertingASidePastTheListChangesNothing) {
  Fds d = drive_with_io();
  d.cpu_write(0x4025, kRead, 0);
  run_periods(d, 340);
  const Bytes before = d.save_state();
  d.change_side(2);
  EXPECT_EQ(d.save_state(), before);
  d.change_side(1);
  EXPECT_EQ(d.side, 1u);
  EXPECT_FALSE(d.head);
  EXPECT_EQ(d.spin_up, 335);
}

TEST(FdsDrive, AnyBytePeriodCountAndSpinUpLoadAndTheDriveRunsOn) {
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::uint64_t byte_ticks;
    std::int64_t spin_up;
  } cases[] = {
      {1792, 335}, {1793, 336},  {~0ull, 1}, {1ull << 63, -1}, {0, kLowest}, {1791, kHighest},
      {0, 0},      {5000, -1000}, {~0ull - 11, kLowest + 1},
  };
  for (const auto& c : cases) {
    Fds odd = drive_with_io();
    odd.cpu_write(0x4025, kRead, 0);
    odd.byte_ticks = c.byte_ticks;
    odd.spin_up = c.spin_up;
    Fds d = make_drive();
    const Status s = d.load_state(odd.save_state());
    ASSERT_TRUE(s.ok()) << s.error() << " at " << c.byte_ticks << ", " << c.spin_up;
    EXPECT_EQ(d.byte_ticks, c.byte_ticks);
    EXPECT_EQ(d.spin_up, c.spin_up);
    // A count that is used up starts the head at the next byte period;
    // the lowest count does not wrap round to the highest.
    run_periods(d, 1);
    EXPECT_EQ(d.head.has_value(), c.spin_up <= 1) << c.spin_up;
    for (int i = 0; i < 100000; ++i) {
      d.cpu_clock(0);
      (void)d.cpu_read(0x4030, 0);
      (void)d.cpu_read(0x4031, 0);
      (void)d.cpu_read(0x4032, 0);
    }
  }
}

TEST(FdsDrive, StateRecordRoundTripsAndRefusesMisfits) {
  Fds d = drive_with_io(15);
  d.cpu_write(0x4025, kRead, 0);
  ASSERT_TRUE(until_byte(d));
  d.sides[1][100] = 0x42;
  d.written[1] = true;
  d.side = 1;
  d.reload = 0x1234;
  const Bytes saved = d.save_state();
  Fds copy = make_drive(2, 12);
  // The record of a console with 15-tick cycles loads only on such a console.
  EXPECT_EQ(copy.load_state(saved).error(), "a board state of another console timing");
  {
    LoadContextScope scope(LoadContext{copy.b.cartridge.clone(), ConsoleTiming::dendy()});
    ASSERT_TRUE(copy.load_state(saved).ok());
  }
  EXPECT_EQ(copy.save_state(), saved);
  EXPECT_EQ(copy.written, (std::vector<bool>{false, true}));
  EXPECT_EQ(copy.sides[1][100], 0x42);
  EXPECT_EQ(copy.b.cpu_cycle_ticks, 15u);
  // Both continue alike.
  for (int i = 0; i < 5000; ++i) {
    d.cpu_clock(0);
    copy.cpu_clock(0);
  }
  EXPECT_EQ(copy.save_state(), d.save_state());

  // The size: the core, the BIOS, 258 for the sound, the sides, the flags
  // and 94 for the fields from side to revolution (8 less per absent
  // optional).
  auto record_size = [](const Fds& f) {
    std::uint64_t n = state::encoded_size(f.b) + 8 + f.bios.size() + 258 + 8 + 8 + f.written.size() + 94;
    for (const Bytes& s : f.sides) n += 8 + s.size();
    if (!f.side) n -= 8;
    if (!f.head) n -= 8;
    return n;
  };
  EXPECT_EQ(saved.size(), record_size(d));
  EXPECT_EQ(state::encoded_size(d.sound), 258u);
  Fds stopped = make_drive();
  stopped.change_side(std::nullopt);
  EXPECT_EQ(stopped.save_state().size(), record_size(stopped));

  // Records that do not fit together are refused and change nothing.
  struct Case {
    const char* name;
    void (*spoil)(Fds&);
  } cases[] = {
      {"side past the list", [](Fds& f) { f.side = 2; }},
      {"flags shorter than the sides", [](Fds& f) { f.written.pop_back(); }},
      {"short BIOS", [](Fds& f) { f.bios.resize(100); }},
      {"head past the revolution", [](Fds& f) { f.head = f.revolution + 70000; }},
      {"head without a side", [](Fds& f) { f.side.reset(), f.head = 0; }},
      {"small RAM", [](Fds& f) { f.b.prg_ram.resize(8192); }},
      {"cycle length", [](Fds& f) { f.b.cpu_cycle_ticks = 5000; }},
      {"sound counter", [](Fds& f) { f.sound.mod_counter = 64; }},
      {"wave sample", [](Fds& f) { f.sound.wave[3] = 0x40; }},
  };
  for (const Case& c : cases) {
    Fds bad = make_drive();
    c.spoil(bad);
    Fds target = make_drive();
    target.reload = 7;
    const Bytes before = target.save_state();
    EXPECT_FALSE(target.load_state(bad.save_state()).ok()) << c.name;
    EXPECT_EQ(target.save_state(), before) << c.name;
  }
  // A flag byte of 2 in the written list fails the decode.
  Fds flags = make_drive();
  Bytes bytes = flags.save_state();
  const std::size_t flags_at = bytes.size() - (94 - 8) - 1;  // the last written flag
  ASSERT_EQ(bytes[flags_at], 0);
  bytes[flags_at] = 2;
  EXPECT_FALSE(flags.load_state(bytes).ok());
}

TEST(FdsDrive, StateRecordPassesTheBoardChecks) {
  // The drive with its disk, BIOS and sound is a board like any other: its
  // record round-trips, a restored drive goes on like the original under
  // random traffic, and cut records are refused.
  // The traffic goes mostly to the drive's and the sound's registers.
  kit::Mix mix;
  mix.write_at = {{0x4020, 0x4026, 4}, {0x4040, 0x408A, 3}, {0x6000, 0xFFFF}};
  mix.read_at = {{0x4030, 0x4033, 4}, {0x4040, 0x4097, 2}, {0x6000, 0xFFFF}};
  // Now and then the timer started with a reload short enough to run out
  // within the checks.
  mix.own = {{3, [](Board& b, kit::Traffic& t) {
                b.cpu_write(0x4023, 0x83, t.cpu_time());
                b.cpu_write(0x4020, static_cast<std::uint8_t>(t.pick(200)), t.cpu_time());
                b.cpu_write(0x4021, 0, t.cpu_time());
                b.cpu_write(0x4022, static_cast<std::uint8_t>(2 | t.pick(2)), t.cpu_time());
              }}};
  kit::check_record({"disk system", [] { return BoardPtr(std::make_unique<Fds>(make_drive())); }}, mix);
}

TEST(FdsDrive, StateRecordLayout) {
  Fds d = make_drive(3);
  d.reload = 0x1234;
  d.crc_sent = 0x01020304;
  d.sound.mod_counter = -1;
  d.gain = 0.25;
  d.sound.filter_coefficient = 0.5;
  d.revolution = 90000;
  const std::uint64_t sound_at = state::encoded_size(d.b) + 8 + d.bios.size();
  std::uint64_t side_at = sound_at + 258 + 8 + 8 + d.written.size();
  for (const Bytes& s : d.sides) side_at += 8 + s.size();
  for (std::optional<std::uint64_t> side : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{2}}) {
    d.change_side(side);
    const Bytes r = d.save_state();
    std::size_t at = side_at;
    if (!side) {
      EXPECT_EQ(r[at], 0);
      at += 1;
    } else {
      EXPECT_EQ(Bytes(r.begin() + static_cast<long>(at), r.begin() + static_cast<long>(at) + 9),
                (Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0}));
      at += 9;
    }
    EXPECT_EQ(r[at + 1], 0x34);  // reload, after write_protected
    EXPECT_EQ(r[at + 2], 0x12);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(r[sound_at + 202 + i], 0xFF) << i;  // mod_counter
    // A stopped head is one byte.
    EXPECT_EQ(r.size(), side_at + (side ? 94 : 86) - 8);
  }
  // A load takes the stored gain, filter and revolution.
  Fds back = make_drive(3);
  ASSERT_TRUE(back.load_state(d.save_state()).ok());
  EXPECT_EQ(back.gain, 0.25);
  EXPECT_EQ(back.sound.filter_coefficient, 0.5);
  EXPECT_EQ(back.revolution, 90000u);
  EXPECT_EQ(back.crc_sent, 0x01020304u);
}
