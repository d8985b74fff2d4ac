// One program on every board type: the game-like program of the board
// tests' kit (it runs from ROM in every 2 KiB of PRG, so any banking at
// power-on runs it, and it writes no board register), each board's frames
// timed in turn with frames of the same program on mapper 0, so that the
// ratio holds however the machine's speed drifts. A board the program
// cannot run on (its NMIs or its loop do not come) is skipped with a
// message.
//
//   korvane_bench --benchmark_filter=boards/
//
// `ratio` is the board's frames a second over mapper 0's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "board/machine.hpp"
#include "board_traffic.hpp"
#include "cartridge/connector.hpp"

namespace {

using board_traffic::BoardType;

constexpr int kWarmUpFrames = 60;

std::unique_ptr<tessaron::Machine> machine_for(const BoardType& type, std::string& error) {
  const auto model = tessaron::ConsoleModel::famicom();
  const tessaron::Bytes image = board_traffic::game_image_for(type, board_traffic::profile_for(type));
  auto loaded = tessaron::load_cartridge(image, model.timing.cpu_divider, std::nullopt, false);
  if (!loaded) {
    error = loaded.error();
    return nullptr;
  }
  auto m = std::make_unique<tessaron::Machine>(model, std::move(loaded->board));
  m->set_sample_rate(44100);
  m->run_frames(kWarmUpFrames);
  const auto word = [&](std::uint8_t z) { return m->ram[z] | (m->ram[z + 1u] << 8); };
  if (m->ram[board_traffic::kGameFrames] < kWarmUpFrames / 2 || word(board_traffic::kGameTurns) < kWarmUpFrames / 2) {
    error = "the program does not run on this board";
    return nullptr;
  }
  return m;
}

// Seconds one more frame takes.
double frame_seconds(tessaron::Machine& m, std::vector<double>& audio) {
  const auto start = std::chrono::steady_clock::now();
  m.run_frames(1);
  audio.clear();
  m.take_audio(audio);
  benchmark::DoNotOptimize(audio.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void board_frames(benchmark::State& st, BoardType type) {
  std::string error;
  auto board = machine_for(type, error);
  auto reference = machine_for({0, 0}, error);
  if (!board || !reference) {
    st.SkipWithError(error.c_str());
    return;
  }
  std::vector<double> audio;
  double board_time = 0, reference_time = 0;
  for (auto _ : st) {
    const double t = frame_seconds(*board, audio);
    board_time += t;
    st.SetIterationTime(t);
    reference_time += frame_seconds(*reference, audio);
  }
  const auto n = static_cast<double>(st.iterations());
  st.counters["fps"] = n / board_time;
  st.counters["mapper0_fps"] = n / reference_time;
  st.counters["ratio"] = reference_time / board_time;
}

}  // namespace

// Called from main: the board table is only complete once every static of
// the library is built.
void register_board_benchmarks() {
  for (const BoardType& type : board_traffic::all_board_types())
    benchmark::RegisterBenchmark(("boards/" + board_traffic::type_name(type)).c_str(), board_frames, type)
        ->UseManualTime()
        ->Iterations(300)
        ->Unit(benchmark::kMicrosecond);
}
