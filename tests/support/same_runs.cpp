#include "same_runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "cartridge/banked.hpp"
#include "cartridge/connector.hpp"
#include "state/load_context.hpp"

namespace same_runs {

std::unique_ptr<tessaron::Machine> machine(tessaron::ByteView image, const tessaron::ConsoleModel& model, bool lazy) {
  auto loaded = tessaron::load_cartridge(image, model.timing.cpu_divider, std::nullopt, false);
  EXPECT_TRUE(loaded.ok()) << loaded.error();
  if (!loaded) return nullptr;
  auto m = std::make_unique<tessaron::Machine>(model, std::move(loaded->board));
  m->cartridge = std::move(loaded->cartridge);
  m->lazy_ppu_enabled = lazy;
  m->quick_reads_enabled = lazy;
  m->board_spans_enabled = lazy;
  // Nor does the PPU take the board's shortcuts: every read goes through
  // the board and every address reaches it.
  m->ppu.direct_reads_enabled = lazy;
  m->ppu.a12_filter_enabled = lazy;
  return m;
}

namespace {

// The first stop where the two differ, as a failure.
::testing::AssertionResult same(tessaron::Machine& a, tessaron::Machine& b) {
  if (a.t != b.t) return ::testing::AssertionFailure() << "the clocks differ";
  if (a.instructions != b.instructions) return ::testing::AssertionFailure() << "the instruction counts differ";
  if (!(a.cpu_fields() == b.cpu_fields())) return ::testing::AssertionFailure() << "the CPUs differ";
  const auto pa = a.picture(), pb = b.picture();
  if (!std::equal(pa.begin(), pa.end(), pb.begin(), pb.end())) return ::testing::AssertionFailure() << "the pictures differ";
  if (a.snapshot() != b.snapshot()) return ::testing::AssertionFailure() << "the machine records differ";
  // The sound so far leaves both (the records hold it until then, so they
  // would grow with every frame).
  if (a.take_audio() != b.take_audio()) return ::testing::AssertionFailure() << "the sounds differ";
  return ::testing::AssertionSuccess();
}

}  // namespace

void expect_alike(tessaron::Machine& a, tessaron::Machine& b, int frames, const std::string& what,
                  std::uint64_t salt) {
  // With the cartridge in the load context the records hold the ROM images
  // only where they changed, as a saved state does.
  std::optional<tessaron::LoadContextScope> scope;
  if (const tessaron::Banked* banked = a.board().banked()) {
    tessaron::LoadContext context;
    context.cartridge = banked->cartridge;
    context.timing = a.model.timing;
    scope.emplace(std::move(context));
  }
  for (int f = 0; f < frames; ++f) {
    const std::uint64_t steps = mix(static_cast<std::uint64_t>(f) * 31 + 5 + salt * 0x9E3779B9ULL) % 3000 + 1;
    a.run_steps(steps);
    b.run_steps(steps);
    ASSERT_TRUE(same(a, b)) << what << ": after frame " << f << " and " << steps << " steps";
    a.run_frames(1);
    b.run_frames(1);
    ASSERT_TRUE(same(a, b)) << what << ": frame " << f;
  }
}

void expect_same_runs(tessaron::Machine& lazy, tessaron::Machine& eager, int frames, const std::string& what,
                      std::uint64_t salt) {
  ASSERT_TRUE(lazy.lazy_ppu_enabled && lazy.quick_reads_enabled);
  ASSERT_FALSE(eager.lazy_ppu_enabled || eager.quick_reads_enabled);
  expect_alike(lazy, eager, frames, what, salt);
}

}  // namespace same_runs
