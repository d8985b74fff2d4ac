// The public sound-unit and DMC DMA test ROMs on the whole console. Most
// report through cartridge RAM: $6001-$6003 = DE B0 61 once valid, $6000 =
// $80 running, $81 asking for the reset button, else the result code (0
// passed). The DMA-during-read ROMs print their verdict on screen.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "board/machine.hpp"
#include "cartridge/connector.hpp"
#include "testroms.hpp"

namespace {

using tessaron::ConsoleModel;
using tessaron::Machine;

// The console around the image; null (with the test skipped while its board
// type is still missing, failed otherwise) when it does not load.
void console_for(const tessaron::Bytes& image, const ConsoleModel& model, std::unique_ptr<Machine>& out) {
  auto loaded = tessaron::load_cartridge(image, model.timing.cpu_divider, std::nullopt, false);
  if (!loaded.ok()) {
    if (loaded.error().find("not implemented") != std::string::npos) {
      GTEST_SKIP() << loaded.error();
    } else {
      ADD_FAILURE() << loaded.error();
    }
    return;
  }
  out = std::make_unique<Machine>(model, std::move(loaded->board));
}

std::uint8_t peek(Machine& m, std::uint16_t addr) {
  const auto v = m.board().cpu_read(addr, m.t);
  return v ? static_cast<std::uint8_t>(*v) : 0;
}

std::string text_at(Machine& m, std::uint16_t addr) {
  std::string s;
  for (std::uint16_t a = addr; a < 0x8000 && s.size() < 512; ++a) {
    const std::uint8_t c = peek(m, a);
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

// Runs until the ROM reports a final status; presses reset when asked.
void expect_passes(const std::string& rel, const ConsoleModel& model) {
  SCOPED_TRACE(rel + " on " + model.name);
  LOAD_TEST_ROM_OR_SKIP(image, rel);
  std::unique_ptr<Machine> m;
  console_for(image, model, m);
  if (!m) return;
  int reset_in = -1;
  bool pressed = false;  // the ROM still shows the request from before the press
  for (int frame = 0; frame < 3000; ++frame) {
    m->run_frames(1);
    if (peek(*m, 0x6001) != 0xDE || peek(*m, 0x6002) != 0xB0 || peek(*m, 0x6003) != 0x61) continue;
    const std::uint8_t status = peek(*m, 0x6000);
    if (status == 0x81) {
      if (pressed) continue;
      if (reset_in < 0) reset_in = 6;  // about 100 ms later
      if (reset_in-- == 0) {
        m->reset();
        reset_in = -1;
        pressed = true;
      }
      continue;
    }
    pressed = false;
    if (status < 0x80) {
      EXPECT_EQ(status, 0) << text_at(*m, 0x6004);
      return;
    }
  }
  ADD_FAILURE() << "no final status; text: " << text_at(*m, 0x6004);
}

class StatusRom : public ::testing::TestWithParam<const char*> {};

TEST_P(StatusRom, Passes) { expect_passes(GetParam(), ConsoleModel::famicom()); }

// The NES-001 resets its picture processor with the console as well.
TEST(ResetRomsOnTheNes, Pass) {
  for (const char* rom : {"apu_reset/4015_cleared.nes", "apu_reset/4017_timing.nes", "apu_reset/4017_written.nes",
                          "apu_reset/irq_flag_cleared.nes", "apu_reset/len_ctrs_enabled.nes",
                          "apu_reset/works_immediately.nes"}) {
    expect_passes(rom, ConsoleModel::nes());
  }
}

INSTANTIATE_TEST_SUITE_P(
    SoundUnit, StatusRom,
    ::testing::Values("apu_test/rom_singles/1-len_ctr.nes", "apu_test/rom_singles/2-len_table.nes",
                      "apu_test/rom_singles/3-irq_flag.nes", "apu_test/rom_singles/4-jitter.nes",
                      "apu_test/rom_singles/5-len_timing.nes", "apu_test/rom_singles/6-irq_flag_timing.nes",
                      "apu_test/rom_singles/7-dmc_basics.nes", "apu_test/rom_singles/8-dmc_rates.nes",
                      "apu_test/apu_test.nes", "apu_reset/4015_cleared.nes", "apu_reset/4017_timing.nes",
                      "apu_reset/4017_written.nes", "apu_reset/irq_flag_cleared.nes",
                      "apu_reset/len_ctrs_enabled.nes", "apu_reset/works_immediately.nes",
                      "sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes", "sprdma_and_dmc_dma/sprdma_and_dmc_dma_512.nes"),
    [](const auto& info) {
      std::string name = info.param;
      name = name.substr(name.rfind('/') + 1);
      name = name.substr(0, name.find('.'));
      std::string out;
      for (char c : name) out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
      return out;
    });

// The text of the first nametable page, one line per row.
std::string screen_text(const Machine& m) {
  std::string s;
  for (int i = 0; i < 960; ++i) {
    const std::uint8_t c = m.ppu.ciram[i];
    s.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ');
    if (i % 32 == 31) s.push_back('\n');
  }
  return s;
}

struct ScreenCase {
  const char* rom;
  ConsoleModel (*model)();
};

class ScreenRom : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenRom, PrintsPassed) {
  const ScreenCase& c = GetParam();
  LOAD_TEST_ROM_OR_SKIP(image, c.rom);
  std::unique_ptr<Machine> m;
  console_for(image, c.model(), m);
  if (!m) return;
  std::string text;
  for (int frame = 0; frame < 600; frame += 10) {
    m->run_frames(10);
    text = screen_text(*m);
    if (text.find("Passed") != std::string::npos || text.find("Failed") != std::string::npos) break;
  }
  EXPECT_NE(text.find("Passed"), std::string::npos) << text;
}

// The port-read ROM was made on the NES, where a run of reads of one port
// clocks the pad once; on the Famicom every read clocks it.
INSTANTIATE_TEST_SUITE_P(DmcDma, ScreenRom,
                         ::testing::Values(ScreenCase{"dmc_dma_during_read4/dma_2007_write.nes", &ConsoleModel::famicom},
                                           ScreenCase{"dmc_dma_during_read4/read_write_2007.nes", &ConsoleModel::famicom},
                                           ScreenCase{"dmc_dma_during_read4/dma_4016_read.nes", &ConsoleModel::nes}),
                         [](const auto& info) {
                           std::string name = info.param.rom;
                           return name.substr(name.rfind('/') + 1, name.find('.') - name.rfind('/') - 1);
                         });

}  // namespace
