// Whole frames through the built core, called the way a front-end calls it:
// retro_run with the picture conversion, the sound hand-over and the pad
// read included; and the save-state calls a rewind or run-ahead makes.
//
// Each workload is one of our own images (workloads/game.s), warmed up for
// five emulated seconds, then timed over a few thousand frames. mmc3_clone
// is the mmc3 game on an MMC3 clone board, mmc3_mapper12 the mmc3 image
// relabelled in memory for another clone; the kaiser workload makes the
// mmc3 one's split with a CPU-cycle IRQ counter; the vrc6, n163 and vrc7
// workloads are the game on boards with their own sound, all of its
// channels playing.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "board/machine.hpp"
#include "cartridge/connector.hpp"
#include "core_host.hpp"
#include "disk_image.hpp"

namespace {

constexpr double kNtscFramesPerSecond = 60.0988;
constexpr double kPalFramesPerSecond = 50.0070;
// KORVANE_BENCH_FRAMES sets fewer frames (and as many for the warm-up, up
// to five seconds), for runs under a profiler.
const int kTimedFrames = [] {
  const char* v = std::getenv("KORVANE_BENCH_FRAMES");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 3000;
}();
const int kWarmUpFrames = std::min(300, kTimedFrames);

std::string workload(const char* name) { return std::string(KORVANE_WORKLOAD_DIR) + "/" + name + ".nes"; }

// Why the board's sound of an image would not be heard, or empty: the image
// runs a second on the console model the core picks for it, which must mix
// the board's sound, and the board's level must keep changing.
std::string expansion_sound_fault(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const tessaron::Bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  tessaron::Result<tessaron::ConsoleModel> model = tessaron::choose_console_model(image);
  if (!model) return model.error();
  auto loaded = tessaron::load_cartridge(image, model->timing.cpu_divider, std::nullopt, true);
  if (!loaded) return loaded.error();
  tessaron::Machine m(*model, std::move(loaded->board));
  m.set_sample_rate(44100);
  if (!m.expansion_audio) return "the " + model->name + " does not mix the sound of " + path;
  std::set<double> levels;
  std::vector<double> audio;
  for (int i = 0; i < 60; ++i) {
    m.run_frames(1);
    audio.clear();
    m.take_audio(audio);
    levels.insert(m.board().audio_sample());
  }
  if (levels.size() < 16) return "the board's sound of " + path + " does not play";
  return {};
}

// `mapper` for the image of workload `name` with its header's mapper number
// changed: the same game on another board, made in memory.
struct Relabel {
  int mapper = -1;
};

bool start(benchmark::State& st, BenchHost& host, const char* name, Relabel relabel = {}) {
  const bool board_sound = std::string(name) == "vrc6" || std::string(name) == "n163" || std::string(name) == "vrc7";
  if (board_sound) {
    if (std::string fault = expansion_sound_fault(workload(name)); !fault.empty()) {
      st.SkipWithError(fault.c_str());
      return false;
    }
  }
  bool loaded;
  if (std::string(name) == "fds") {
    const std::string dir = KORVANE_WORKLOAD_DIR;
    setenv("KORVANE_FDS_BIOS", (dir + "/fds_bios.rom").c_str(), 1);
    loaded = host.load(bench_disk_image(), dir + "/disk.fds");
  } else if (relabel.mapper >= 0) {
    std::ifstream in(workload(name), std::ios::binary);
    std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (image.size() < 16) {
      st.SkipWithError(("no image " + workload(name)).c_str());
      return false;
    }
    image[6] = static_cast<std::uint8_t>((image[6] & 0x0F) | ((relabel.mapper & 0x0F) << 4));
    image[7] = static_cast<std::uint8_t>((image[7] & 0x0F) | (relabel.mapper & 0xF0));
    loaded = host.load(std::move(image), workload(name));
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

void frames(benchmark::State& st, const char* name, Relabel relabel = {}) {
  BenchHost host;
  if (!start(st, host, name, relabel)) return;
  const HostCounters before = BenchHost::counters;
  for (auto _ : st) host.run();
  const HostCounters& after = BenchHost::counters;
  const auto n = static_cast<double>(st.iterations());
  if (after.frames - before.frames != static_cast<std::uint64_t>(st.iterations())) st.SkipWithError("the core did not hand over every frame");
  st.counters["fps"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  const double real_rate = std::string(name) == "pal" ? kPalFramesPerSecond : kNtscFramesPerSecond;
  st.counters["x_real_time"] = benchmark::Counter(n / real_rate, benchmark::Counter::kIsRate);
  st.counters["ns_per_frame"] =
      benchmark::Counter(n / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // About 734 stereo frames at 44100 Hz: the sound path is on.
  st.counters["audio_per_frame"] = static_cast<double>(after.audio_frames - before.audio_frames) / n;
  benchmark::DoNotOptimize(after.frame_checksum);
}
BENCHMARK_CAPTURE(frames, nrom, "nrom")->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);
// The same game on the PAL console: 312 lines of 341 dots at 5 master ticks
// a dot, 33247.5 CPU cycles a frame against 29780.5.
BENCHMARK_CAPTURE(frames, pal, "pal")->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frames, mmc3, "mmc3")->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);
// The same game on an MMC3 clone (mapper 52), which takes the clones' path.
BENCHMARK_CAPTURE(frames, mmc3_clone, "mmc3_clone")->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);
// The same image relabelled as mapper 12, a clone whose reads of its own all
// lie below $6000: the clones' short way beside the plain core's.
BENCHMARK_CAPTURE(frames, mmc3_mapper12, "mmc3", Relabel{12})->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);
// The same split made by a CPU-cycle IRQ counter (a Kaiser KS-7032 board).
BENCHMARK_CAPTURE(frames, kaiser, "kaiser")->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);
// The Disk System with its wave channel: the BIOS is found through KORVANE_FDS_BIOS.
BENCHMARK_CAPTURE(frames, fds, "fds")->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);
// Boards with their own sound: VRC6 (two pulses and a sawtooth), Namco 163
// (eight wavetable channels), VRC7 (six FM channels).
BENCHMARK_CAPTURE(frames, vrc6, "vrc6")->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frames, n163, "n163")->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frames, vrc7, "vrc7")->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);

enum class StateCall { Serialize, Unserialize, Both };

// Keeps every thread of the process on the one core the caller is on while
// it lives, so that work a call hands to other threads shows in its wall
// time instead of hiding on idle cores.
class OneCore {
 public:
  OneCore() {
    ok_ = sched_getaffinity(0, sizeof before_, &before_) == 0;
    const int cpu = sched_getcpu();
    if (!ok_ || cpu < 0) {
      ok_ = false;
      return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ok_ = set_all(one);
  }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;
  ~OneCore() {
    if (ok_) (void)set_all(before_);
  }
  bool ok() const { return ok_; }

 private:
  // Threads started later inherit the mask of the thread that starts them.
  static bool set_all(const cpu_set_t& mask) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return false;
    bool ok = true;
    while (const dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      ok &= sched_setaffinity(std::atoi(e->d_name), sizeof mask, &mask) == 0;
    }
    closedir(tasks);
    return ok;
  }
  cpu_set_t before_;
  bool ok_ = false;
};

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
  const OneCore pinned;
  if (!pinned.ok()) {
    st.SkipWithError("the process could not be kept on one core");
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
// Timed by the wall clock (what a front-end waits for) on one core; the CPU
// column is the whole process's, every thread included.
BENCHMARK_CAPTURE(save_states, serialize, StateCall::Serialize)
    ->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(save_states, unserialize, StateCall::Unserialize)
    ->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(save_states, serialize_and_unserialize, StateCall::Both)
    ->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace
