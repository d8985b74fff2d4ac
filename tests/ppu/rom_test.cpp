// The public test ROMs of the picture processor, run on the whole machine,
// and the same ROMs run with the PPU's shortcuts switched off and on.

#include <gtest/gtest.h>

#include <string>

#include "board/machine.hpp"
#include "build_kind.hpp"
#include "cartridge/connector.hpp"
#include "state/codec.hpp"
#include "testroms.hpp"

using namespace tessaron;

namespace {

std::string load_error;

std::unique_ptr<Machine> machine_for(const Bytes& image, const ConsoleModel& m) {
  auto loaded = load_cartridge(image, m.timing.cpu_divider, std::nullopt, false);
  if (!loaded.ok()) {
    load_error = loaded.error();
    return nullptr;
  }
  return std::make_unique<Machine>(m, std::move(loaded->board));
}

std::uint8_t prg_ram(Machine& m, std::uint16_t a) {
  auto r = m.board().cpu_read(a, m.t);
  return r ? static_cast<std::uint8_t>(*r) : 0;
}

// Runs a ROM that reports at $6000 until it finishes; "" when it passed,
// else its code and text.
std::string run_status_rom(const Bytes& image, int frame_budget) {
  auto m = machine_for(image, ConsoleModel::nes());
  if (!m) return "not loaded: " + load_error;
  int reset_in = -1;
  for (int f = 0; f < frame_budget; ++f) {
    m->run_frames(1);
    if (prg_ram(*m, 0x6001) != 0xDE || prg_ram(*m, 0x6002) != 0xB0 || prg_ram(*m, 0x6003) != 0x61) continue;
    const std::uint8_t s = prg_ram(*m, 0x6000);
    if (s == 0x81 && reset_in < 0) reset_in = 6;  // asks for the reset button
    if (reset_in > 0 && --reset_in == 0) {
      m->reset();
      reset_in = -1;
      continue;
    }
    if (s < 0x80) {
      if (s == 0) return "";
      std::string text = "code " + std::to_string(s) + ": ";
      for (std::uint16_t i = 0; i < 512; ++i) {
        const std::uint8_t c = prg_ram(*m, static_cast<std::uint16_t>(0x6004 + i));
        if (!c) break;
        text += static_cast<char>(c);
      }
      return text;
    }
  }
  return "no result within the frame budget";
}

// The text of the first nametable.
std::string screen_text(const Machine& m) {
  std::string text;
  for (int i = 0; i < 0x3C0; ++i) {
    const char c = static_cast<char>(m.ppu.ciram[i]);
    text += (c >= 32 && c < 127) ? c : ' ';
  }
  return text;
}

// Runs a ROM that prints its verdict on screen; "" when it printed PASSED.
std::string run_screen_rom(const Bytes& image) {
  auto m = machine_for(image, ConsoleModel::nes());
  if (!m) return "not loaded: " + load_error;
  for (int f = 0; f < 600; ++f) {
    m->run_frames(1);
    const std::string text = screen_text(*m);
    if (text.find("PASSED") != std::string::npos) return "";
    if (text.find("FAIL") != std::string::npos) return text;
  }
  return "no verdict: " + screen_text(*m);
}

class StatusRom : public ::testing::TestWithParam<const char*> {};

TEST_P(StatusRom, Passes) {
  LOAD_TEST_ROM_OR_SKIP(image, GetParam());
  const bool long_run = std::string(GetParam()).find("oam_stress") != std::string::npos;
  const std::string result = run_status_rom(image, long_run ? 4000 : 2000);
  // A ROM on a board type still to be built waits for it.
  if (result.find("is not implemented") != std::string::npos) GTEST_SKIP() << result;
  EXPECT_EQ(result, "");
}

INSTANTIATE_TEST_SUITE_P(
    Ppu, StatusRom,
    ::testing::Values("ppu_vbl_nmi/rom_singles/01-vbl_basics.nes", "ppu_vbl_nmi/rom_singles/02-vbl_set_time.nes",
                      "ppu_vbl_nmi/rom_singles/03-vbl_clear_time.nes", "ppu_vbl_nmi/rom_singles/04-nmi_control.nes",
                      "ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", "ppu_vbl_nmi/rom_singles/06-suppression.nes",
                      "ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", "ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes",
                      "ppu_vbl_nmi/rom_singles/09-even_odd_frames.nes",
                      "ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", "ppu_vbl_nmi/ppu_vbl_nmi.nes",
                      "ppu_open_bus/ppu_open_bus.nes", "ppu_read_buffer/test_ppu_read_buffer.nes",
                      "oam_read/oam_read.nes", "oam_stress/oam_stress.nes",
                      "cpu_dummy_writes/cpu_dummy_writes_oam.nes", "cpu_dummy_writes/cpu_dummy_writes_ppumem.nes"));

class ScreenRom : public ::testing::TestWithParam<const char*> {};

TEST_P(ScreenRom, PrintsPassed) {
  LOAD_TEST_ROM_OR_SKIP(image, GetParam());
  EXPECT_EQ(run_screen_rom(image), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ppu, ScreenRom,
    ::testing::Values(
        "sprite_hit_tests_2005.10.05/01.basics.nes", "sprite_hit_tests_2005.10.05/02.alignment.nes",
        "sprite_hit_tests_2005.10.05/03.corners.nes", "sprite_hit_tests_2005.10.05/04.flip.nes",
        "sprite_hit_tests_2005.10.05/05.left_clip.nes", "sprite_hit_tests_2005.10.05/06.right_edge.nes",
        "sprite_hit_tests_2005.10.05/07.screen_bottom.nes", "sprite_hit_tests_2005.10.05/08.double_height.nes",
        "sprite_hit_tests_2005.10.05/09.timing_basics.nes", "sprite_hit_tests_2005.10.05/10.timing_order.nes",
        "sprite_hit_tests_2005.10.05/11.edge_timing.nes", "sprite_overflow_tests/1.Basics.nes",
        "sprite_overflow_tests/2.Details.nes", "sprite_overflow_tests/3.Timing.nes",
        "sprite_overflow_tests/4.Obscure.nes", "sprite_overflow_tests/5.Emulator.nes"));

// Two machines, one with every PPU shortcut (fast path, tile path, idle
// skip, direct reads of the board's core, A12-only notices) and one
// without, run a ROM frame by frame, stopping once a frame at a varying
// instruction count; the PPU records (picture included) and the board
// records must match at every stop.
void compare_shortcuts_on(const char* rel, const ConsoleModel& model, int frames) {
  LOAD_TEST_ROM_OR_SKIP(image, rel);
  auto quick = machine_for(image, model);
  auto plain = machine_for(image, model);
  ASSERT_TRUE(quick && plain);
  plain->ppu.fast_path_enabled = false;
  plain->ppu.idle_skip_enabled = false;
  plain->ppu.tile_path_enabled = false;
  plain->ppu.direct_reads_enabled = false;
  plain->ppu.a12_filter_enabled = false;
  for (int f = 0; f < frames; ++f) {
    const std::uint64_t steps = (static_cast<std::uint64_t>(f) * 7919 + 13) % 2900 + 1;
    quick->run_steps(steps);
    plain->run_steps(steps);
    ASSERT_EQ(state::encode_state(quick->ppu), state::encode_state(plain->ppu)) << rel << " frame " << f << " + " << steps;
    quick->run_frames(1);
    plain->run_frames(1);
    ASSERT_EQ(state::encode_state(quick->ppu), state::encode_state(plain->ppu)) << rel << " frame " << f;
    ASSERT_EQ(quick->ppu.board().save_state(), plain->ppu.board().save_state()) << rel << " frame " << f;
  }
}

// 150 frames of each ROM on NTSC and PAL timing (40 under the sanitizers).
class PpuShortcutsOnRom : public ::testing::TestWithParam<const char*> {};

TEST_P(PpuShortcutsOnRom, MatchesThePerDotPathOnNtscAndPal) {
  for (const ConsoleModel& m : {ConsoleModel::nes(), ConsoleModel::pal_nes()}) {
    SCOPED_TRACE(std::string(GetParam()) + " on " + m.name);
    compare_shortcuts_on(GetParam(), m, build_kind::pick(150, 40));
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(PpuShortcutsOnRoms, PpuShortcutsOnRom,
                         ::testing::Values("sprite_hit_tests_2005.10.05/09.timing_basics.nes",
                                           "sprite_hit_tests_2005.10.05/04.flip.nes",
                                           "sprite_overflow_tests/2.Details.nes",
                                           "sprite_overflow_tests/3.Timing.nes",
                                           "ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes",
                                           "ppu_vbl_nmi/rom_singles/05-nmi_timing.nes",
                                           "ppu_read_buffer/test_ppu_read_buffer.nes",
                                           "mmc3_test_2/rom_singles/4-scanline_timing.nes",
                                           "mmc3_test_2/rom_singles/3-A12_clocking.nes", "MMC1_A12/mmc1_a12.nes"));

}  // namespace
