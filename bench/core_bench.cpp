// Whole frames through the built core, called the way a front-end calls it:
// retro_run with the picture conversion, the sound hand-over and the pad
// read included; and the save-state calls a rewind or run-ahead makes.
//
// Each workload is one of our own images (workloads/game.s), warmed up for
// five emulated seconds, then timed over a few thousand frames.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core_host.hpp"

namespace {

constexpr double kNtscFramesPerSecond = 60.0988;
// KORVANE_BENCH_FRAMES sets fewer frames (and as many for the warm-up, up
// to five seconds), for runs under a profiler.
const int kTimedFrames = [] {
  const char* v = std::getenv("KORVANE_BENCH_FRAMES");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 3000;
}();
const int kWarmUpFrames = std::min(300, kTimedFrames);

std::string workload(const char* name) { return std::string(KORVANE_WORKLOAD_DIR) + "/" + name + ".nes"; }

// A one-sided disk in the headed "fds" form: the information block, a file
// count of one and one small file; the workload's BIOS never reads it.
std::vector<std::uint8_t> disk_image() {
  std::vector<std::uint8_t> side = {1, '*', 'N', 'I', 'N', 'T', 'E', 'N', 'D', 'O', '-', 'H', 'V', 'C', '*',
                                    0x01, 'B', 'E', 'N', 'C', ' ', 0, 0, 0, 0};
  side.resize(56, 0);
  const std::uint8_t files[] = {2, 1, 3, 0, 0, 'B', 'E', 'N', 'C', 'H', ' ', ' ', ' ', 0x00, 0x60, 4, 0, 0,
                                4, 'F', 'A', 'S', 'T'};
  side.insert(side.end(), std::begin(files), std::end(files));
  side.resize(65500, 0);
  std::vector<std::uint8_t> image = {'F', 'D', 'S', 0x1A, 1};
  image.resize(16, 0);
  image.insert(image.end(), side.begin(), side.end());
  return image;
}

bool start(benchmark::State& st, BenchHost& host, const char* name) {
  bool loaded;
  if (std::string(name) == "fds") {
    const std::string dir = KORVANE_WORKLOAD_DIR;
    setenv("KORVANE_FDS_BIOS", (dir + "/fds_bios.rom").c_str(), 1);
    loaded = host.load(disk_image(), dir + "/disk.fds");
  } else {
    loaded = host.load(workload(name));
  }
  if (!loaded) {
    st.SkipWithError(host.error().c_str());
    return false;
  }
  for (int i = 0; i < kWarmUpFrames; ++i) host.run();
  return true;
}

void frames(benchmark::State& st, const char* name) {
  BenchHost host;
  if (!start(st, host, name)) return;
  const HostCounters before = BenchHost::counters;
  for (auto _ : st) host.run();
  const HostCounters& after = BenchHost::counters;
  const auto n = static_cast<double>(st.iterations());
  if (after.frames - before.frames != static_cast<std::uint64_t>(st.iterations())) st.SkipWithError("the core did not hand over every frame");
  st.counters["fps"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  st.counters["x_real_time"] = benchmark::Counter(n / kNtscFramesPerSecond, benchmark::Counter::kIsRate);
  st.counters["ns_per_frame"] =
      benchmark::Counter(n / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // About 734 stereo frames at 44100 Hz: the sound path is on.
  st.counters["audio_per_frame"] = static_cast<double>(after.audio_frames - before.audio_frames) / n;
  benchmark::DoNotOptimize(after.frame_checksum);
}
BENCHMARK_CAPTURE(frames, nrom, "nrom")->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frames, mmc3, "mmc3")->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);
// The Disk System with its wave channel: the BIOS is found through KORVANE_FDS_BIOS.
BENCHMARK_CAPTURE(frames, fds, "fds")->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);

enum class StateCall { Serialize, Unserialize, Both };

void save_states(benchmark::State& st, StateCall call) {
  BenchHost host;
  if (!start(st, host, "nrom")) return;
  const CoreFunctions& api = host.api();
  const std::size_t size = api.serialize_size();
  if (size == 0) {
    st.SkipWithError("the core offers no save states");
    return;
  }
  std::vector<std::uint8_t> state(size);
  if (!api.serialize(state.data(), size)) {
    st.SkipWithError("retro_serialize failed");
    return;
  }
  bool ok = true;
  for (auto _ : st) {
    if (call != StateCall::Unserialize) ok &= api.serialize(state.data(), size);
    if (call != StateCall::Serialize) ok &= api.unserialize(state.data(), size);
  }
  if (!ok) st.SkipWithError("a save-state call failed");
  st.counters["state_bytes"] = static_cast<double>(size);
}
BENCHMARK_CAPTURE(save_states, serialize, StateCall::Serialize)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(save_states, unserialize, StateCall::Unserialize)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(save_states, serialize_and_unserialize, StateCall::Both)->Unit(benchmark::kMicrosecond);

}  // namespace
