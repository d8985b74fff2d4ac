// Every public test ROM loads through the loader with the mapper, sizes and
// board type its header gives.

#include <gtest/gtest.h>

#include <filesystem>
#include <typeindex>

#include "cartridge/connector.hpp"
#include "cartridge/discrete.hpp"
#include "cartridge/konami.hpp"
#include "cartridge/mmc1.hpp"
#include "cartridge/mmc3.hpp"
#include "cartridge/mmc5.hpp"
#include "testroms.hpp"

using namespace tessaron;

namespace {

// What one ROM file must turn into. The path is relative to the collection's root.
struct Rom {
  std::string path;
  std::uint16_t mapper;
  // Sizes of the ROM data in the file, in KiB; a `chr_kib` of 0 means the file brings no CHR ROM.
  std::size_t prg_kib, chr_kib;
  // The board type, or none for boards built by other families (MMC5):
  // those load, or answer the not-implemented message while the family is
  // not built yet.
  std::optional<std::type_index> type;
};

// Adds one row per name: dir/name.nes with the same expectations.
void rows(std::vector<Rom>& t, const std::string& dir, std::initializer_list<const char*> names, std::uint16_t mapper,
          std::size_t prg_kib, std::size_t chr_kib, std::optional<std::type_index> type) {
  // For example "nestest" with the name "nestest" gives the path "nestest/nestest.nes".
  for (const char* n : names) t.push_back({dir + "/" + n + ".nes", mapper, prg_kib, chr_kib, type});
}

// The two sizes in each call are PRG first, then CHR. Names share a call only when mapper, sizes
// and board type are the same for all of them.
std::vector<Rom> table() {
  std::vector<Rom> t;
  rows(t, "MMC1_A12", {"mmc1_a12"}, 1, 128, 0, typeid(Mmc1));
  rows(t, "apu_test", {"apu_test"}, 1, 128, 0, typeid(Mmc1));
  // 80 KiB is not a power of two; the loaded PRG must keep that size and not be rounded up.
  rows(t, "cpu_interrupts_v2", {"cpu_interrupts"}, 1, 80, 0, typeid(Mmc1));
  rows(t, "instr_misc", {"instr_misc"}, 1, 64, 0, typeid(Mmc1));
  rows(t, "instr_test-v5", {"all_instrs", "official_only"}, 1, 256, 0, typeid(Mmc1));
  rows(t, "instr_timing", {"instr_timing"}, 1, 32, 0, typeid(Mmc1));
  rows(t, "ppu_vbl_nmi", {"ppu_vbl_nmi"}, 1, 256, 0, typeid(Mmc1));
  rows(t, "exram", {"mmc5exram"}, 5, 16, 8, typeid(Mmc5));
  rows(t, "mmc5test_v2", {"mmc5test"}, 5, 32, 16, typeid(Mmc5));
  // The one row on mapper 22, which is also the one the test expects to carry a NES 2.0 header.
  rows(t, "m22chrbankingtest", {"0-127"}, 22, 16, 128, typeid(Vrc24Board));
  rows(t, "mmc3_test_2/rom_singles",
       {"1-clocking", "2-details", "3-A12_clocking", "4-scanline_timing", "5-MMC3", "6-MMC3_alt"}, 4, 32, 8, typeid(Mmc3Board));
  rows(t, "cpu_dummy_reads", {"cpu_dummy_reads"}, 3, 32, 8, typeid(CnRom));
  rows(t, "ppu_read_buffer", {"test_ppu_read_buffer"}, 3, 16, 32, typeid(CnRom));
  rows(t, "read_joy3", {"count_errors", "count_errors_fast", "test_buttons", "thorough_test"}, 3, 32, 8,
       typeid(CnRom));
  rows(t, "nestest", {"nestest"}, 0, 16, 8, typeid(Nrom));
  rows(t, "PaddleTest3", {"PaddleTest"}, 0, 16, 8, typeid(Nrom));
  rows(t, "vaus-test", {"vaus-test"}, 0, 16, 8, typeid(Nrom));
  rows(t, "apu_reset",
       {"4015_cleared", "4017_timing", "4017_written", "irq_flag_cleared", "len_ctrs_enabled", "works_immediately"},
       0, 32, 8, typeid(Nrom));
  rows(t, "apu_test/rom_singles",
       {"1-len_ctr", "2-len_table", "3-irq_flag", "4-jitter", "5-len_timing", "6-irq_flag_timing", "7-dmc_basics",
        "8-dmc_rates"},
       0, 32, 8, typeid(Nrom));
  rows(t, "cpu_dummy_writes", {"cpu_dummy_writes_oam", "cpu_dummy_writes_ppumem"}, 0, 32, 8, typeid(Nrom));
  rows(t, "cpu_exec_space", {"test_cpu_exec_space_apu", "test_cpu_exec_space_ppuio"}, 0, 32, 8, typeid(Nrom));
  // The single tests differ from the combined ROM of the same suite: mapper 0 with 32 KiB here,
  // mapper 1 with 80 KiB above.
  rows(t, "cpu_interrupts_v2/rom_singles",
       {"1-cli_latency", "2-nmi_and_brk", "3-nmi_and_irq", "4-irq_and_dma", "5-branch_delays_irq"}, 0, 32, 8,
       typeid(Nrom));
  rows(t, "cpu_reset", {"ram_after_reset", "registers"}, 0, 32, 8, typeid(Nrom));
  rows(t, "instr_misc/rom_singles", {"01-abs_x_wrap", "02-branch_wrap", "03-dummy_reads", "04-dummy_reads_apu"}, 0,
       32, 8, typeid(Nrom));
  rows(t, "instr_test-v5/rom_singles",
       {"01-basics", "02-implied", "03-immediate", "04-zero_page", "05-zp_xy", "06-absolute", "07-abs_xy",
        "08-ind_x", "09-ind_y", "10-branches", "11-stack", "12-jmp_jsr", "13-rts", "14-rti", "15-brk",
        "16-special"},
       0, 32, 8, typeid(Nrom));
  rows(t, "instr_timing/rom_singles", {"1-instr_timing", "2-branch_timing"}, 0, 32, 8, typeid(Nrom));
  rows(t, "oam_read", {"oam_read"}, 0, 32, 8, typeid(Nrom));
  rows(t, "oam_stress", {"oam_stress"}, 0, 32, 8, typeid(Nrom));
  rows(t, "ppu_open_bus", {"ppu_open_bus"}, 0, 32, 8, typeid(Nrom));
  rows(t, "sprdma_and_dmc_dma", {"sprdma_and_dmc_dma", "sprdma_and_dmc_dma_512"}, 0, 32, 8, typeid(Nrom));
  rows(t, "ppu_vbl_nmi/rom_singles",
       {"01-vbl_basics", "02-vbl_set_time", "03-vbl_clear_time", "04-nmi_control", "05-nmi_timing",
        "06-suppression", "07-nmi_on_timing", "08-nmi_off_timing", "09-even_odd_frames", "10-even_odd_timing"},
       0, 32, 8, typeid(Nrom));
  // No CHR ROM on mapper 0: the cartridge's CHR must stay empty, while the board type is still
  // `Nrom`.
  rows(t, "dmc_dma_during_read4",
       {"dma_2007_read", "dma_2007_write", "dma_4016_read", "double_2007_read", "read_write_2007"}, 0, 32, 0,
       typeid(Nrom));
  rows(t, "sprite_hit_tests_2005.10.05",
       {"01.basics", "02.alignment", "03.corners", "04.flip", "05.left_clip", "06.right_edge", "07.screen_bottom",
        "08.double_height", "09.timing_basics", "10.timing_order", "11.edge_timing"},
       0, 16, 0, typeid(Nrom));
  rows(t, "sprite_overflow_tests", {"1.Basics", "2.Details", "3.Timing", "4.Obscure", "5.Emulator"}, 0, 16, 0,
       typeid(Nrom));
  return t;
}

}  // namespace

TEST(TestRoms, EveryRomLoads) {
  // A missing collection fails the test in CI, so it can't go unnoticed there, and only skips it
  // elsewhere. Both macros return from the test, so nothing below runs without the files.
  if (!std::filesystem::exists(testroms::root())) {
    if (testroms::in_ci()) FAIL() << "test ROMs missing";
    GTEST_SKIP() << "test ROMs missing (set NES_TEST_ROMS)";
  }
  const auto rows = table();
  // The count guards against a row lost or added by mistake; change it together with the table. A
  // mismatch is reported, but the rows are still checked.
  EXPECT_EQ(rows.size(), 109u);  // every .nes file of the collection
  for (const Rom& rom : rows) {
    SCOPED_TRACE(rom.path);
    auto bytes = testroms::load(rom.path);
    // An ASSERT leaves the whole test, so the first missing file also ends the check of the rows
    // after it.
    ASSERT_TRUE(bytes.has_value()) << "missing";
    auto r = load_cartridge(*bytes, 12, std::nullopt, true);
    // Only a row without a board type may fail to load, and then only with this exact message. A
    // row with a type goes on to the ASSERT below, which prints the loader's error.
    if (!rom.type && !r.ok()) {
      EXPECT_EQ(r.error(), "mapper " + std::to_string(rom.mapper) + " is not implemented yet");
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->cartridge.info.mapper, rom.mapper);
    // Compares the cartridge's PRG with the size in the file, not the board's own memory, which
    // can be larger because a small PRG is repeated there.
    EXPECT_EQ(r->cartridge.prg.size(), rom.prg_kib * 1024);
    EXPECT_EQ(r->cartridge.chr.size(), rom.chr_kib * 1024);
    EXPECT_EQ(r->source, rom.mapper == 22 ? "NES 2.0 header" : "iNES header");
    // `typeid` needs the object itself, through a reference, to give the board's real class; on
    // the pointer it would name the pointer type.
    Board& b = *r->board;
    if (rom.type) {
      // The match is exact: unlike a `dynamic_cast`, a class derived from the expected one would
      // not pass.
      EXPECT_EQ(std::type_index(typeid(b)), *rom.type);
    }
    // The reset vector lies in ROM.
    EXPECT_TRUE(b.cpu_read(0xFFFC, 0).has_value());
  }
}
