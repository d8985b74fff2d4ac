// The Disk System through the host: a disk image with a stand-in BIOS of
// our own in the system directory, the drive read and written by that
// BIOS, the written side kept in the save-RAM region, disk control and the
// automatic disk changer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../fds/fixture.hpp"
#include "programs.hpp"
#include "test_host.hpp"

namespace {

using tessaron::Bytes;

namespace opc {
inline constexpr std::uint8_t CMP_IMM = 0xC9, BEQ = 0xF0, AND_IMM = 0x29, STA_ABS_X = 0x9D,
                              STA_ZP = 0x85, ORA_ABS = 0x0D, JSR = 0x20, RTS = 0x60, RTI = 0x40,
                              LDA_ZP_X = 0xB5, CPX_IMM = 0xE0;
}

// Places `code` at `addr` of an 8 KiB BIOS image at $E000.
void place(Bytes& bios, std::uint16_t addr, const Bytes& code) {
  std::copy(code.begin(), code.end(), bios.begin() + (addr - 0xE000));
}

// The vectors: reset at $E000, NMI and IRQ at an RTI in $FF00.
Bytes bios_with(const Bytes& main) {
  Bytes bios(8192, 0xEA);
  place(bios, 0xE000, main);
  place(bios, 0xFF00, {opc::RTI});
  const Bytes vectors = {0x00, 0xFF, 0x00, 0xE0, 0x00, 0xFF};
  place(bios, 0xFFFA, vectors);
  return bios;
}

void start(Asm& a) {
  a.op(op::SEI).op(op::CLD).op(op::LDX_IMM, 0xFF).op(op::TXS);
  a.op(op::LDA_IMM, 0x01).op16(op::STA_ABS, 0x4023);  // disk I/O on
}

// Waits for the byte flag ($4030 bit 7).
void wait_byte(Asm& a, const std::string& l) { a.label(l).op16(op::LDA_ABS, 0x4030).branch(op::BPL, l); }

// Reads the next block of `length` bytes into `dest` the way a BIOS does:
// transfer off and on to find the next gap-end mark, the bytes, then the
// two CRC bytes with the check on; $4030 bit 4 goes to `status`.
void read_block(Asm& a, const std::string& id, std::uint16_t dest, std::uint8_t length, std::uint16_t status) {
  a.op(op::LDA_IMM, 0x05).op16(op::STA_ABS, 0x4025);
  a.op(op::LDA_IMM, 0x45).op16(op::STA_ABS, 0x4025);
  a.op(op::LDX_IMM, 0);
  wait_byte(a, id + "b");
  a.op16(op::LDA_ABS, 0x4031).op16(opc::STA_ABS_X, dest).op(op::INX).op(opc::CPX_IMM, length).branch(op::BNE, id + "b");
  a.op(op::LDA_IMM, 0x55).op16(op::STA_ABS, 0x4025);
  wait_byte(a, id + "c1");
  a.op16(op::LDA_ABS, 0x4031);
  wait_byte(a, id + "c2");
  a.op16(op::LDA_ABS, 0x4031);
  a.op16(op::LDA_ABS, 0x4030).op(opc::AND_IMM, 0x10).op16(op::STA_ABS, status);
}

// Writes a block from zero page $20 (`length` bytes) into the gap after the
// block just read: eight zeros, the mark, the bytes, the CRC; then the
// motor stops.
void write_block(Asm& a, std::uint8_t length) {
  a.op(op::LDA_IMM, 0x01).op16(op::STA_ABS, 0x4025);  // write mode, transfer off
  a.op(op::LDA_IMM, 0x00).op16(op::STA_ABS, 0x4024);
  a.op(op::LDA_IMM, 0x41).op16(op::STA_ABS, 0x4025);  // transfer on
  a.op(op::LDY_IMM, 7);
  wait_byte(a, "wz");
  a.op(op::LDA_IMM, 0x00).op16(op::STA_ABS, 0x4024).op(op::DEY).branch(op::BNE, "wz");
  wait_byte(a, "wm");
  a.op(op::LDA_IMM, 0x80).op16(op::STA_ABS, 0x4024);
  a.op(op::LDX_IMM, 0);
  wait_byte(a, "wd");
  a.op(opc::LDA_ZP_X, 0x20).op16(op::STA_ABS, 0x4024).op(op::INX).op(opc::CPX_IMM, length).branch(op::BNE, "wd");
  wait_byte(a, "wl");
  a.op(op::LDA_IMM, 0x00).op16(op::STA_ABS, 0x4024);
  a.op(op::LDA_IMM, 0x51).op16(op::STA_ABS, 0x4025);  // the CRC
  wait_byte(a, "wc1");
  a.op(op::LDA_IMM, 0x00).op16(op::STA_ABS, 0x4024);
  wait_byte(a, "wc2");
  a.op(op::LDA_IMM, 0x06).op16(op::STA_ABS, 0x4025);  // motor off
}

// Reads the four blocks of the one-file side; then, unless the file's
// first byte is 'X', stops the motor, reads the first three blocks again
// and rewrites the file's data block with [next, first byte read, byte 16
// of the disk header, the CRC results ORed, the file count], where next is
// 'X' after a 'W' and 'W' otherwise.
Bytes read_write_bios() {
  Asm a(0xE000);
  start(a);
  read_block(a, "r1", 0x6000, 56, 0x6400);
  read_block(a, "r2", 0x6100, 2, 0x6401);
  read_block(a, "r3", 0x6200, 16, 0x6402);
  read_block(a, "r4", 0x6300, 6, 0x6403);
  a.op16(op::LDA_ABS, 0x6301).op(opc::CMP_IMM, 'X').branch(opc::BEQ, "forever");
  a.op(opc::CMP_IMM, 'W').branch(opc::BEQ, "make_x").op(op::LDA_IMM, 'W').branch(op::BNE, "store");
  a.label("make_x").op(op::LDA_IMM, 'X');
  a.label("store").op(opc::STA_ZP, 0x21);
  a.op(op::LDA_IMM, 4).op(opc::STA_ZP, 0x20);
  a.op16(op::LDA_ABS, 0x6301).op(opc::STA_ZP, 0x22);
  a.op16(op::LDA_ABS, 0x6010).op(opc::STA_ZP, 0x23);
  a.op16(op::LDA_ABS, 0x6400).op16(opc::ORA_ABS, 0x6401).op16(opc::ORA_ABS, 0x6402).op16(opc::ORA_ABS, 0x6403);
  a.op(opc::STA_ZP, 0x24);
  a.op16(op::LDA_ABS, 0x6101).op(opc::STA_ZP, 0x25);
  a.op(op::LDA_IMM, 0x06).op16(op::STA_ABS, 0x4025);  // motor off: the next pass spins up anew
  read_block(a, "p1", 0x6800, 56, 0x6404);
  read_block(a, "p2", 0x6900, 2, 0x6405);
  read_block(a, "p3", 0x6A00, 16, 0x6406);
  write_block(a, 6);
  a.label("forever").jmp("forever");
  return bios_with(a.finish());
}

// Polls the stopped drive until it is empty, then until a side is in, then
// asks for the side whose id is at $E800 through the check at $E445.
Bytes changer_bios(const tessaron::SideId& wanted) {
  Asm a(0xE000);
  start(a);
  a.label("empty").op16(op::LDA_ABS, 0x4032).op(opc::AND_IMM, 0x01).branch(opc::BEQ, "empty");
  a.label("full").op16(op::LDA_ABS, 0x4032).op(opc::AND_IMM, 0x01).branch(op::BNE, "full");
  a.op(op::LDA_IMM, 0x00).op(opc::STA_ZP, 0x00).op(op::LDA_IMM, 0xE8).op(opc::STA_ZP, 0x01);
  a.op16(opc::JSR, 0xE445);
  a.label("forever").jmp("forever");
  Bytes bios = bios_with(a.finish());
  place(bios, 0xE445, {opc::RTS});
  place(bios, 0xE800, Bytes(wanted.begin(), wanted.end()));
  return bios;
}

// A host with the BIOS as "disksys.rom" in its system directory.
void install_bios(TestHost& host, const Bytes& bios) {
  std::filesystem::create_directories(host.temp() / "system");
  host.system_dir = host.temp() / "system";
  std::ofstream(*host.system_dir / "disksys.rom", std::ios::binary)
      .write(reinterpret_cast<const char*>(bios.data()), static_cast<std::streamsize>(bios.size()));
  // A path offered to an earlier load must not stand in for this one.
  unsetenv("KORVANE_FDS_BIOS");
}

// The data block of the one file on side 0, in the "FDSW" region.
Bytes file_data(std::span<const std::uint8_t> region) {
  const std::size_t at = 5 + 1 + 56 + 2 + 16;
  if (region.size() < at + 6) return {};
  return Bytes(region.begin() + at, region.begin() + at + 6);
}

}  // namespace

TEST(FdsHost, TheStandInBiosReadsAndWritesTheDiskAndTheSideSurvivesAReload) {
  REQUIRE_CORE();
  const Bytes image = fdsfix::fds_image(1, true);
  Bytes region;
  {
    TestHost host;
    host.variables["korvane_auto_disk"] = "disabled";
    install_bios(host, read_write_bios());
    ASSERT_TRUE(host.load(image, "/games/disk.fds"));
    EXPECT_STREQ(std::getenv("KORVANE_FDS_BIOS"), (*host.system_dir / "disksys.rom").c_str());
    // The region holds every side from the start: "FDSW", 1, side 0.
    ASSERT_EQ(host.save_ram().size(), 5u + 65501);
    EXPECT_EQ(std::memcmp(host.save_ram().data(), "FDSW\x01\x00", 6), 0);
    EXPECT_EQ(file_data(host.save_ram()), (Bytes{4, 'H', 'E', 'L', 'L', 'O'}));
    host.run(70);
    // Read: 'H' from the file, 'T' from the disk header, CRCs intact, one
    // file; written: 'W'.
    EXPECT_EQ(file_data(host.save_ram()), (Bytes{4, 'W', 'H', 'T', 0, 1}));
    region.assign(host.save_ram().begin(), host.save_ram().end());
  }
  {
    TestHost host;
    host.variables["korvane_auto_disk"] = "disabled";
    install_bios(host, read_write_bios());
    ASSERT_TRUE(host.load(image, "/games/disk.fds"));
    ASSERT_EQ(host.save_ram().size(), region.size());
    std::copy(region.begin(), region.end(), host.save_ram().begin());
    host.run(70);
    // The BIOS found its own write ('W') on the reloaded side.
    EXPECT_EQ(file_data(host.save_ram()), (Bytes{4, 'X', 'W', 'T', 0, 1}));
  }
}

TEST(FdsHost, WithoutTheBiosTheDiskDoesNotLoad) {
  REQUIRE_CORE();
  TestHost host;
  host.system_dir = host.temp();
  unsetenv("KORVANE_FDS_BIOS");
  setenv("NO_INTRO_DIR", host.temp().c_str(), 1);
  EXPECT_FALSE(host.load(fdsfix::fds_image(1, true)));
  unsetenv("NO_INTRO_DIR");
}

TEST(FdsHost, DiskControlEjectsSwapsAndInserts) {
  REQUIRE_CORE();
  TestHost host;
  host.variables["korvane_auto_disk"] = "disabled";
  install_bios(host, read_write_bios());
  ASSERT_TRUE(host.load(fdsfix::fds_image(4, true)));
  ASSERT_TRUE(host.disk);
  const retro_disk_control_ext_callback& d = *host.disk;
  EXPECT_EQ(d.get_num_images(), 4u);
  EXPECT_FALSE(d.get_eject_state());
  EXPECT_EQ(d.get_image_index(), 0u);
  // A side cannot be chosen while one is in.
  EXPECT_FALSE(d.set_image_index(2));
  EXPECT_EQ(d.get_image_index(), 0u);
  // The usual swap.
  EXPECT_TRUE(d.set_eject_state(true));
  EXPECT_TRUE(d.get_eject_state());
  EXPECT_EQ(d.get_image_index(), 0u);
  EXPECT_FALSE(d.set_image_index(4));
  EXPECT_TRUE(d.set_image_index(3));
  EXPECT_EQ(d.get_image_index(), 3u);
  EXPECT_TRUE(d.set_eject_state(false));
  EXPECT_FALSE(d.get_eject_state());
  EXPECT_EQ(d.get_image_index(), 3u);
  // Inserting into a full drive leaves it alone; ejecting remembers the side.
  EXPECT_TRUE(d.set_eject_state(false));
  EXPECT_EQ(d.get_image_index(), 3u);
  EXPECT_TRUE(d.set_eject_state(true));
  EXPECT_TRUE(d.set_eject_state(true));  // an empty drive: still true
  EXPECT_EQ(d.get_image_index(), 3u);
  host.run(2);
  EXPECT_TRUE(d.set_eject_state(false));
  EXPECT_EQ(d.get_image_index(), 3u);

  // Labels.
  char label[32];
  const char* want[] = {"disk 1 side A", "disk 1 side B", "disk 2 side A", "disk 2 side B"};
  for (unsigned i = 0; i < 4; ++i) {
    ASSERT_TRUE(d.get_image_label(i, label, sizeof label));
    EXPECT_STREQ(label, want[i]);
  }
  char small[5];
  ASSERT_TRUE(d.get_image_label(3, small, sizeof small));
  EXPECT_STREQ(small, "disk");
  EXPECT_FALSE(d.get_image_label(4, label, sizeof label));
  EXPECT_FALSE(d.get_image_label(0, nullptr, 8));
  EXPECT_FALSE(d.get_image_label(0, label, 0));
  // The set of images is fixed.
  EXPECT_FALSE(d.add_image_index());
  EXPECT_FALSE(d.replace_image_index(0, nullptr));
}

TEST(FdsHost, ACartridgeHasNoDrive) {
  REQUIRE_CORE();
  TestHost host;
  ASSERT_TRUE(host.load(programs::half_picture()));
  ASSERT_TRUE(host.disk);
  const retro_disk_control_ext_callback& d = *host.disk;
  char label[16];
  EXPECT_EQ(d.get_num_images(), 0u);
  EXPECT_FALSE(d.get_eject_state());
  EXPECT_EQ(d.get_image_index(), 0u);
  EXPECT_FALSE(d.set_eject_state(true));
  EXPECT_FALSE(d.set_eject_state(false));
  EXPECT_FALSE(d.set_image_index(0));
  EXPECT_FALSE(d.get_image_label(0, label, sizeof label));
  // Switching the changer on and off does nothing for a cartridge.
  host.variables["korvane_auto_disk"] = "disabled";
  host.variable_update = true;
  host.run(2);
  host.variables["korvane_auto_disk"] = "enabled";
  host.variable_update = true;
  host.run(2);
  EXPECT_TRUE(host.messages.empty());
}

TEST(FdsHost, TheChangerEjectsPutsThePlaceholderInAndInsertsTheSideAskedFor) {
  REQUIRE_CORE();
  TestHost host;
  host.variables["korvane_auto_disk"] = "ENABLED";  // anything but "disabled" is on
  const tessaron::Bytes image = fdsfix::fds_image(2, true);
  const tessaron::SideId wanted = tessaron::side_id(tessaron::split_disk_image(image)[1]);
  install_bios(host, changer_bios(wanted));
  ASSERT_TRUE(host.load(image));
  host.run(200);
  EXPECT_EQ(host.messages, (std::vector<std::string>{"FDS: no disk (ejected)"}));
  host.run(70);
  EXPECT_EQ(host.messages, (std::vector<std::string>{"FDS: no disk (ejected)", "FDS: disk 1 side A (placeholder)",
                                                     "FDS: disk 1 side B (asked for)"}));
  EXPECT_EQ(host.disk->get_image_index(), 1u);

  // Switched off, the changer goes; the drive keeps its side.
  host.variables["korvane_auto_disk"] = "disabled";
  host.variable_update = true;
  host.run(1);
  EXPECT_EQ(host.disk->get_image_index(), 1u);
}

TEST(FdsHost, AReportedChangeIsTakenWhateverTheHostAnswers) {
  REQUIRE_CORE();
  TestHost host;
  host.variables["korvane_auto_disk"] = "disabled";
  const tessaron::Bytes image = fdsfix::fds_image(2, true);
  install_bios(host, changer_bios(tessaron::side_id(tessaron::split_disk_image(image)[1])));
  ASSERT_TRUE(host.load(image));
  host.run(1);
  // The host writes the flag but answers the command with false.
  host.variables["korvane_auto_disk"] = "enabled";
  host.variable_update = true;
  host.variable_update_answer = false;
  host.run(270);
  EXPECT_EQ(host.messages, (std::vector<std::string>{"FDS: no disk (ejected)", "FDS: disk 1 side A (placeholder)",
                                                     "FDS: disk 1 side B (asked for)"}));
}

TEST(FdsHost, AStateTakenMidTransferRestoresExactly) {
  REQUIRE_CORE();
  TestHost host;
  host.variables["korvane_auto_disk"] = "disabled";
  install_bios(host, read_write_bios());
  ASSERT_TRUE(host.load(fdsfix::fds_image(2, true)));
  const std::size_t size = host.api().serialize_size();
  if (size == 0) GTEST_SKIP() << "save states are not built yet";
  auto serialize = [&] {
    Bytes s(host.api().serialize_size());
    EXPECT_TRUE(host.api().serialize(s.data(), s.size()));
    return s;
  };
  // Frame 21 falls in the first reading pass, frame 44 in the rewrite.
  for (int at : {21, 44}) {
    host.run(at - host.frames);
    const Bytes mid = serialize();
    host.run(30);
    const Bytes after = serialize();
    const Bytes region(host.save_ram().begin(), host.save_ram().end());
    const std::vector<std::int16_t> sound = host.audio;
    ASSERT_TRUE(host.api().unserialize(mid.data(), mid.size()));
    host.run(30);
    EXPECT_EQ(serialize(), after) << at;
    EXPECT_EQ(Bytes(host.save_ram().begin(), host.save_ram().end()), region) << at;
    EXPECT_EQ(host.audio, sound) << at;
  }
  EXPECT_EQ(file_data(host.save_ram()), (Bytes{4, 'W', 'H', 'T', 0, 1}));
}
