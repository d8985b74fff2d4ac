// Saving and restoring into a fresh machine is invisible: a test ROM hopped
// from machine to machine at many points mid-frame ends with the same
// result, the same pictures and the same sound as an uninterrupted run.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support.hpp"

using namespace tessaron;
using namespace state_test;

namespace {

struct Trace {
  std::vector<Frame> frames;
  testroms::BlarggStatus status;
  int hops = 0;
};

// The driver of run_blargg, frame by frame, with a hop (save, then restore
// into a freshly built machine) after a varying number of instructions into
// every `every`-th frame when `every` is not 0.
Trace drive(const Bytes& rom, const ConsoleModel& model, std::uint64_t max_frames, unsigned every) {
  Trace run;
  auto built = testroms::build_machine(rom, model);
  EXPECT_TRUE(built.ok());
  std::unique_ptr<Machine> m = std::move(built.value());
  constexpr std::uint64_t kNone = ~std::uint64_t{0};
  std::uint64_t reset_at = kNone;
  std::uint32_t seed = 12345;
  for (std::uint64_t f = 0; f < max_frames; ++f) {
    const std::uint64_t start = m->ppu.frame;
    if (every && f % every == 0) {
      seed = seed * 1103515245u + 12345u;
      const unsigned steps = (seed >> 8) % 12000;
      for (unsigned i = 0; i < steps && m->ppu.frame == start; ++i) m->step_instruction();
      Result<Bytes> saved = m->save_state();
      EXPECT_TRUE(saved.ok());
      auto fresh = testroms::build_machine(rom, model);
      Status s = fresh.value()->load_state(saved.value());
      EXPECT_TRUE(s.ok()) << s.error();
      if (!s.ok()) return run;
      m = std::move(fresh.value());
      ++run.hops;
    }
    finish_frame(*m, start);
    run.frames.push_back(frame_of(*m));
    run.status = testroms::read_status(*m);
    if (!run.status.valid || run.status.code == 0x80) continue;
    if (run.status.code == 0x81) {
      if (reset_at == kNone) reset_at = f + 6;
      if (f >= reset_at) {
        m->reset();
        reset_at = kNone;
      }
      continue;
    }
    break;  // final
  }
  return run;
}

struct RomCase {
  const char* rom;
  std::uint64_t max_frames;
  const char* model = "NES-001";
};

class Transparency : public ::testing::TestWithParam<RomCase> {};

}  // namespace

TEST_P(Transparency, HoppingMachinesChangesNothing) {
  LOAD_TEST_ROM_OR_SKIP(rom, GetParam().rom);
  const ConsoleModel model = *ConsoleModel::by_name(GetParam().model);
  {
    auto probe = testroms::build_machine(rom, model);
    if (!probe.ok() && probe.error().find("not implemented") != std::string::npos) {
      if (testroms::in_ci()) FAIL() << probe.error();
      GTEST_SKIP() << probe.error();
    }
  }
  const Trace plain = drive(rom, model, GetParam().max_frames, 0);
  const Trace hopped = drive(rom, model, GetParam().max_frames, 2);
  ASSERT_GT(hopped.hops, 0);
  if (model.name == "NES-001") {
    EXPECT_TRUE(plain.status.valid && plain.status.code != 0x80) << "the ROM did not finish";
  }
  ASSERT_EQ(hopped.frames.size(), plain.frames.size());
  for (std::size_t i = 0; i < plain.frames.size(); ++i) ASSERT_EQ(hopped.frames[i], plain.frames[i]) << "frame " << i;
  EXPECT_EQ(hopped.status.code, plain.status.code);
  EXPECT_EQ(hopped.status.text, plain.status.text);
}

INSTANTIATE_TEST_SUITE_P(
    Roms, Transparency,
    ::testing::Values(RomCase{"cpu_interrupts_v2/rom_singles/2-nmi_and_brk.nes", 400},
                      RomCase{"cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes", 400},
                      RomCase{"ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", 400},
                      RomCase{"apu_test/rom_singles/7-dmc_basics.nes", 400},
                      RomCase{"apu_test/rom_singles/4-jitter.nes", 400},
                      RomCase{"apu_test/rom_singles/8-dmc_rates.nes", 400},
                      RomCase{"mmc3_test_2/rom_singles/4-scanline_timing.nes", 400},
                      RomCase{"mmc3_test_2/rom_singles/3-A12_clocking.nes", 400},
                      // The other models: PAL timing and sound tables come from the load context.
                      RomCase{"apu_test/rom_singles/4-jitter.nes", 200, "PAL NES"},
                      RomCase{"ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", 200, "Dendy"},
                      RomCase{"cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes", 200, "Famicom HVC-001"}),
    [](const auto& info) {
      std::string n = info.param.rom;
      n = n.substr(n.rfind('/') + 1);
      n = n.substr(0, n.rfind('.')) + info.param.model;
      std::string out;
      for (char c : n)
        if (std::isalnum(static_cast<unsigned char>(c))) out += c;
      return out;
    });
