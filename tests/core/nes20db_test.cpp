// A game whose header disagrees with the game database runs on the
// database's board and console model when the host's system directory
// holds the database.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "cartridge/sha1.hpp"
#include "test_host.hpp"

namespace {

// 32 KiB of PRG (no CHR ROM) whose code at $C100 selects 16 KiB bank 1 the
// UxROM way, then copies $8010 to $6000: 0x11 when $8000 still shows bank 0
// (NROM), 0x22 when the write switched banks.
tessaron::Bytes bank_probe() {
  tessaron::Bytes prg(32768, 0xFF);
  prg[0x0010] = 0x11;
  prg[0x4010] = 0x22;
  const tessaron::Bytes code = {0xA9, 0x01, 0x8D, 0x00, 0xC0,   // LDA #1; STA $C000
                                0xAD, 0x10, 0x80, 0x8D, 0x00, 0x60,  // LDA $8010; STA $6000
                                0x4C, 0x0B, 0xC1};             // JMP *
  std::copy(code.begin(), code.end(), prg.begin() + 0x4100);
  for (std::size_t v = 0x7FFA; v < 0x8000; v += 2) {
    prg[v] = 0x00;
    prg[v + 1] = 0xC1;
  }
  // iNES: mapper 0, horizontal, no battery, NTSC.
  tessaron::Bytes image(16 + prg.size(), 0);
  const std::uint8_t header[] = {'N', 'E', 'S', 0x1A, 2};
  std::copy(std::begin(header), std::end(header), image.begin());
  std::copy(prg.begin(), prg.end(), image.begin() + 16);
  return image;
}

}  // namespace

TEST(Nes20db, TheDatabaseChoosesBoardAndModel) {
  REQUIRE_CORE();
  // In a new process, where the core has not built its database yet.
  auto child = [] {
    ::unsetenv("KORVANE_NES20DB");
    const tessaron::Bytes image = bank_probe();
    TestHost host;
    std::filesystem::create_directories(*host.system_dir / "korvane");
    std::ofstream(*host.system_dir / "korvane" / "nes20db.xml")
        << "<nes20db>\n<game>\n  <rom size=\"32768\" sha1=\""
        << tessaron::sha1_hex(tessaron::ByteView(image).subspan(16))
        << "\"/>\n  <prgnvram size=\"8192\"/>\n  <chrram size=\"8192\"/>\n"
           "  <pcb mapper=\"2\" submapper=\"0\" mirroring=\"V\" battery=\"1\"/>\n"
           "  <console type=\"0\" region=\"1\"/>\n</game>\n</nes20db>\n";
    if (!host.load(image)) {
      std::cerr << "the game did not load\n";
      return false;
    }
    bool ok = true;
    if (host.api().get_region() != RETRO_REGION_PAL) {
      std::cerr << "region " << host.api().get_region() << ", want PAL\n";
      ok = false;
    }
    retro_system_av_info av{};
    host.api().get_system_av_info(&av);
    if (av.timing.fps > 51.0) {
      std::cerr << "frame rate " << av.timing.fps << ", want the PAL rate\n";
      ok = false;
    }
    host.run(2);
    const std::span<std::uint8_t> ram = host.save_ram();
    if (ram.size() != 8192 || ram[0] != 0x22) {
      std::cerr << "save RAM of " << ram.size() << " bytes, first byte " << (ram.empty() ? -1 : int(ram[0]))
                << "; want 8192 bytes and 0x22 (the UxROM bank switch)\n";
      ok = false;
    }
    return ok;
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(child() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
