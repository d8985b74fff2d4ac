/*
 * Feeds byte images to the loader and checks what comes back: a board with its cartridge, a source
 * label and notes, or an exact error text. Bytes that pass the disk check go to the BIOS lookup,
 * and other bytes need the iNES magic. The header then describes the board unless the caller
 * passes an override, and RAM sizes above a limit are refused.
 */
#include "cartridge/connector.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "board_kit.hpp"
#include "cartridge/discrete.hpp"

using namespace tessaron;

namespace {

// Fakes the start of a disk side: the byte 0x01, then 14 characters copied without their
// terminator. `n` must be at least 15, or the copy runs past the buffer.
Bytes disk_like(std::size_t n) {
  Bytes b(n, 0);
  b[0] = 0x01;
  std::memcpy(b.data() + 1, "*NINTENDO-HVC*", 14);
  return b;
}

// A disk image reaches the BIOS lookup, which finds nothing here.
constexpr const char* kNoDisk = "FDS BIOS not found at /nonexistent/disksys.rom: set KORVANE_FDS_BIOS";
constexpr const char* kMagic = "not an iNES file (no NES<EOF> magic)";

}  // namespace

TEST(Loader, TellsDiskImagesApart) {
  EXPECT_TRUE(is_disk_image(Bytes{'F', 'D', 'S', 0x1A}));
  // Without the FDS prefix the length has to fit as well: 131000 is two sides of 65500 bytes, and
  // one byte more is refused. 65536 passes too, though it is no multiple of 65500.
  EXPECT_TRUE(is_disk_image(disk_like(131000)));
  EXPECT_FALSE(is_disk_image(disk_like(131001)));
  EXPECT_TRUE(is_disk_image(disk_like(65536)));
  EXPECT_TRUE(is_disk_image(disk_like(65500)));
  EXPECT_FALSE(is_disk_image(disk_like(65537)));
  EXPECT_FALSE(is_disk_image(Bytes{'F', 'D', 'S'}));

  // The last argument replaces a value already in the environment, so the path in the error text
  // is known. The variable belongs to the whole process, hence the unset once the lookup has run.
  setenv("KORVANE_FDS_BIOS", "/nonexistent/disksys.rom", 1);
  EXPECT_EQ(load_cartridge(disk_like(131000), 12, std::nullopt, true).error(), kNoDisk);
  unsetenv("KORVANE_FDS_BIOS");
  // With the length off by one the same disk signature no longer counts, so the error comes from
  // the iNES check and not from the BIOS lookup.
  EXPECT_EQ(load_cartridge(disk_like(131001), 12, std::nullopt, true).error(), kMagic);
  EXPECT_EQ(load_cartridge(disk_like(65537), 12, std::nullopt, true).error(), kMagic);
  EXPECT_EQ(load_cartridge(Bytes{'N', 'E', 'S'}, 12, std::nullopt, true).error(), kMagic);
}

TEST(Loader, BuildsTheBoardFromTheHeader) {
  for (bool nes2 : {false, true}) {
    kit::Image img;
    img.mapper = 2;
    img.prg_kib = 128;
    img.chr_kib = 0;
    img.nes2 = nes2;
    auto r = load_cartridge(kit::image(img), 16, std::nullopt, true);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->source, nes2 ? "NES 2.0 header" : "iNES header");
    EXPECT_TRUE(r->notes.empty());
    EXPECT_EQ(r->cartridge.info.mapper, 2);
    EXPECT_EQ(r->cartridge.prg.size(), 131072u);
    ASSERT_NE(dynamic_cast<UxRom*>(r->board.get()), nullptr);
    // The second argument of `load_cartridge` ends up as the board's ticks per CPU cycle; 16 here,
    // so a fixed 12 would show.
    EXPECT_EQ(r->board->banked()->cpu_cycle_ticks, 16u);
    EXPECT_EQ(r->board->banked()->cartridge, r->cartridge);
  }
}

TEST(Loader, OverrideWinsAndNotesTheHeader) {
  kit::Image img;
  img.mapper = 2;
  img.nes2 = false;
  CartridgeInfo over;
  over.mapper = 3;
  over.mirroring = 'V';
  over.prg_ram = 8192;
  over.expansion = 1;
  auto r = load_cartridge(kit::image(img), 12, over, false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->source, "override");
  // The override replaces the header's description as a whole; the two are not merged field by
  // field.
  EXPECT_EQ(r->cartridge.info, over);
  ASSERT_NE(dynamic_cast<CnRom*>(r->board.get()), nullptr);
  // The header's expansion 0 is unspecified and never a note.
  EXPECT_EQ(r->notes, (std::vector<std::string>{"mapper: iNES header says 2, using 3",
                                                  "mirroring: iNES header says H, using V"}));
}

TEST(Loader, DiffNotesInFieldOrder) {
  CartridgeInfo header;
  header.mapper = 1;
  CartridgeInfo entry = header;
  entry.mapper = 4;
  // Argument order matters: the first description is the one in use, the second is the one the
  // label "says".
  EXPECT_EQ(CartridgeInfo::diff_notes(entry, header, "iNES header"),
            std::vector<std::string>{"mapper: iNES header says 1, using 4"});
  EXPECT_TRUE(CartridgeInfo::diff_notes(header, header, "x").empty());

  CartridgeInfo a, b;
  // Each field set here differs from its value in `a`, so each yields one note and the expected
  // list pins their order.
  b.mapper = 7, b.submapper = 2, b.mirroring = '4', b.battery = true, b.prg_ram = 1, b.prg_nvram = 2, b.chr_ram = 3,
  b.chr_nvram = 4, b.timing = 1, b.console = 2, b.expansion = 9;
  a.expansion = 1;
  EXPECT_EQ(CartridgeInfo::diff_notes(a, b, "nes20db"),
            (std::vector<std::string>{
                "mapper: nes20db says 7, using 0", "submapper: nes20db says 2, using 0",
                "mirroring: nes20db says 4, using H", "battery: nes20db says true, using false",
                "prg_ram: nes20db says 1, using 0", "prg_nvram: nes20db says 2, using 0",
                "chr_ram: nes20db says 3, using 0", "chr_nvram: nes20db says 4, using 0",
                "timing: nes20db says 1, using 0", "console: nes20db says 2, using 0",
                "expansion: nes20db says 9, using 1"}));
  // An entry with expansion 1 against a header with 0: no note.
  EXPECT_TRUE(CartridgeInfo::diff_notes(a, CartridgeInfo{}, "iNES header").empty());
}

TEST(Loader, RefusesWhatNoBoardCanHold) {
  // A NES 2.0 header announcing no PRG ROM at all.
  kit::Image img;
  img.prg_kib = 0;
  EXPECT_EQ(load_cartridge(kit::image(img), 12, std::nullopt, true).error(), "no PRG ROM");

  // RAM sizes only a damaged database entry or override can give.
  img.prg_kib = 32;
  CartridgeInfo huge;
  // The cast comes before the shift because shifting a plain int by 40 is undefined. The result,
  // 1099511627776, is far above the limit of 16777216 (2^24).
  huge.prg_ram = std::uint64_t{1} << 40;
  EXPECT_EQ(load_cartridge(kit::image(img), 12, huge, true).error(),
            "prg_ram of 1099511627776 bytes is more than the 16777216 a board can hold");
  huge = {};
  // The largest 64-bit value: a size check that first added something to it would wrap round to a
  // small number and let it pass.
  huge.chr_nvram = ~std::uint64_t{0};
  EXPECT_FALSE(load_cartridge(kit::image(img), 12, huge, true).ok());
  huge = {};
  // The limit itself is allowed, and it holds for each field alone: both fields at the maximum
  // still load.
  huge.prg_ram = kMaxRamBytes;
  huge.prg_nvram = kMaxRamBytes;
  EXPECT_TRUE(load_cartridge(kit::image(img), 12, huge, true).ok());

  // The chain's message passes through unchanged.
  img.mapper = 20;
  EXPECT_EQ(load_cartridge(kit::image(img), 12, std::nullopt, true).error(), "mapper 20 is not implemented yet");
}
