// The real console: model choice and a machine with the real parts.

#include <gtest/gtest.h>

#include "board/machine.hpp"

namespace {

using tessaron::CartridgeInfo;
using tessaron::ConsoleModel;

TEST(ConsoleModelChoice, ByTimingThenNesOnlyDevices) {
  struct Row {
    std::uint8_t timing, expansion;
    const char* want;
  };
  const std::vector<Row> rows = {
      {0, 0, "Famicom HVC-001"}, {0, 1, "Famicom HVC-001"}, {0, 2, "NES-001"},  {0, 9, "NES-001"},
      {0, 11, "NES-001"},        {0, 12, "NES-001"},        {0, 15, "NES-001"}, {0, 8, "Famicom HVC-001"},
      {0, 16, "Famicom HVC-001"}, {0, 0x1A, "Famicom HVC-001"}, {0, 0x2A, "Famicom HVC-001"},
      {2, 9, "NES-001"},         {2, 0, "Famicom HVC-001"}, {1, 0, "PAL NES"},  {1, 9, "PAL NES"},
      {3, 2, "Dendy"},           {3, 0, "Dendy"},
  };
  for (const Row& row : rows) {
    CartridgeInfo info;
    info.timing = row.timing;
    info.expansion = row.expansion;
    EXPECT_EQ(tessaron::console_model_for(info).name, row.want)
        << "timing " << int(row.timing) << " device " << int(row.expansion);
  }
}

// With no cartridge the CPU runs whatever the open bus gives it; frames still
// come at the model's rate.
TEST(Console, RunsFramesWithoutACartridge) {
  for (const auto& model : {ConsoleModel::famicom(), ConsoleModel::nes(), ConsoleModel::pal_nes(), ConsoleModel::dendy()}) {
    SCOPED_TRACE(model.name);
    auto m = std::make_unique<tessaron::Machine>(model, nullptr);
    m->run_frames(2);
    EXPECT_EQ(m->ppu.frame, 2u);
    const double cycles = static_cast<double>(m->t) / static_cast<double>(m->cpu_cycle_ticks);
    EXPECT_NEAR(cycles / 2, model.cpu_clock_hz() / model.frame_rate(), 200);
    EXPECT_EQ(m->picture().size(), 256u * 240u);
    EXPECT_FALSE(m->take_audio().empty());
  }
}

}  // namespace
