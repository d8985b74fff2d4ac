// The public CPU, interrupt and DMA test ROMs on the whole console, each on
// the model it was made for.

#include <gtest/gtest.h>

#include "rom_harness.hpp"

namespace {

using tessaron::ConsoleModel;

// ROMs that report through the status bytes at $6000.
class StatusRom : public ::testing::TestWithParam<const char*> {};

// The model is fixed to the NES instead of being chosen from each image, so the header's timing
// and device fields do not decide what these ROMs run on.
TEST_P(StatusRom, Passes) { BLARGG_ROM_TEST(GetParam(), ConsoleModel::nes()); }

// Each path becomes a test of its own, so one failing ROM is reported by name and can be run alone
// with a filter such as Cpu/StatusRom.Passes/cpu_reset_registers_nes.
INSTANTIATE_TEST_SUITE_P(
    Cpu, StatusRom,
    ::testing::Values("instr_test-v5/rom_singles/01-basics.nes", "instr_test-v5/rom_singles/02-implied.nes",
                      "instr_test-v5/rom_singles/03-immediate.nes", "instr_test-v5/rom_singles/04-zero_page.nes",
                      "instr_test-v5/rom_singles/05-zp_xy.nes", "instr_test-v5/rom_singles/06-absolute.nes",
                      "instr_test-v5/rom_singles/07-abs_xy.nes", "instr_test-v5/rom_singles/08-ind_x.nes",
                      "instr_test-v5/rom_singles/09-ind_y.nes", "instr_test-v5/rom_singles/10-branches.nes",
                      "instr_test-v5/rom_singles/11-stack.nes", "instr_test-v5/rom_singles/12-jmp_jsr.nes",
                      "instr_test-v5/rom_singles/13-rts.nes", "instr_test-v5/rom_singles/14-rti.nes",
                      "instr_test-v5/rom_singles/15-brk.nes", "instr_test-v5/rom_singles/16-special.nes",
                      "instr_test-v5/all_instrs.nes", "instr_test-v5/official_only.nes",
                      "instr_misc/instr_misc.nes", "instr_misc/rom_singles/01-abs_x_wrap.nes",
                      "instr_misc/rom_singles/02-branch_wrap.nes", "instr_misc/rom_singles/03-dummy_reads.nes",
                      "instr_misc/rom_singles/04-dummy_reads_apu.nes", "instr_timing/instr_timing.nes",
                      "instr_timing/rom_singles/1-instr_timing.nes", "instr_timing/rom_singles/2-branch_timing.nes",
                      "cpu_interrupts_v2/cpu_interrupts.nes",
                      "cpu_exec_space/test_cpu_exec_space_ppuio.nes", "cpu_exec_space/test_cpu_exec_space_apu.nes",
                      "cpu_interrupts_v2/rom_singles/1-cli_latency.nes",
                      "cpu_interrupts_v2/rom_singles/2-nmi_and_brk.nes",
                      "cpu_interrupts_v2/rom_singles/3-nmi_and_irq.nes",
                      "cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes",
                      "cpu_interrupts_v2/rom_singles/5-branch_delays_irq.nes", "cpu_reset/ram_after_reset.nes",
                      "cpu_reset/registers.nes", "sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes",
                      "sprdma_and_dmc_dma/sprdma_and_dmc_dma_512.nes"),
    [](const auto& info) {
      std::string n = info.param;
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so slashes,
      // dashes and dots are replaced: "cpu_reset/registers.nes" becomes "cpu_reset_registers_nes".
      // The directory stays in the name, and two paths must differ in more than punctuation, as
      // names have to be unique. The cast matters because isalnum is undefined for a negative
      // char.
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// ROMs that print their verdict on screen.
class ScreenRom : public ::testing::TestWithParam<const char*> {};

TEST_P(ScreenRom, Passes) {
  LOAD_TEST_ROM_OR_SKIP(rom, GetParam());
  BUILD_TEST_MACHINE_OR_SKIP(m, rom, ConsoleModel::nes());
  // The failure words are awaited as well, so that a ROM reporting a failure also ends the wait;
  // both spellings are listed because the match is case-sensitive.
  const std::string text = testroms::run_until_text(*m, {"Passed", "PASSED", "Failed", "FAILED"});
  // Only a passing word counts: a screen with a failure word alone, or with no verdict at all,
  // fails and is printed whole.
  EXPECT_TRUE(text.find("Passed") != std::string::npos || text.find("PASSED") != std::string::npos) << text;
}

// The prefix Cpu can be used again because the suite name differs. A ROM belongs in this list only
// if it prints one of the awaited words.
INSTANTIATE_TEST_SUITE_P(
    Cpu, ScreenRom,
    ::testing::Values("cpu_dummy_reads/cpu_dummy_reads.nes", "dmc_dma_during_read4/dma_2007_write.nes",
                      "dmc_dma_during_read4/dma_4016_read.nes", "dmc_dma_during_read4/read_write_2007.nes"),
    [](const auto& info) {
      std::string n = info.param;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// These two print their readings and a checksum without judging them: the
// run must finish with a checksum line (8 hex digits) under the readings.
TEST(DmcDuring2007Read, PrintsItsChecksum) {
  for (const char* rel : {"dmc_dma_during_read4/dma_2007_read.nes", "dmc_dma_during_read4/double_2007_read.nes"}) {
    SCOPED_TRACE(rel);
    LOAD_TEST_ROM_OR_SKIP(rom, rel);
    BUILD_TEST_MACHINE_OR_SKIP(m, rom, ConsoleModel::nes());
    // With no verdict word to wait for, the run has a fixed length, about two seconds of console
    // time, and the screen is read once afterwards.
    m->run_frames(120);
    const std::string text = testroms::screen_text(*m);
    bool checksum = false;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      // Eight digits and one space make nine characters, as in " 1A2B3C4D". Lower-case letters or
      // other text on the line rule it out.
      if (line.size() == 9 && line.find_first_not_of(" 0123456789ABCDEF") == std::string::npos) checksum = true;
      at = end + 1;
    }
    EXPECT_TRUE(checksum) << text;
  }
}

// The suite name is shared with console_test.cpp; GoogleTest allows this as both use plain TEST,
// provided the test names differ.
TEST(ConsoleModelChoice, FromTheImage) {
  LOAD_TEST_ROM_OR_SKIP(rom, "nestest/nestest.nes");
  auto model = tessaron::choose_console_model(rom);
  // This has to be an ASSERT, since the next check reads through the result, which holds a model
  // only on success.
  ASSERT_TRUE(model.ok()) << model.error();
  EXPECT_EQ(model->name, "Famicom HVC-001");
  // Three bytes are too short for the 16-byte iNES header, so the choice must come back as an
  // error, not as a default model.
  const tessaron::Bytes junk = {1, 2, 3};
  EXPECT_FALSE(tessaron::choose_console_model(junk).ok());
}

}  // namespace
