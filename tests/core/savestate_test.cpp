// Save states through the host: restoring into a freshly loaded game at
// frame ends is invisible, so is restoring into a game that has run on past
// the state, damaged or random buffers handed to retro_unserialize are
// refused without a trace, and both calls run on the caller's thread alone.

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "disk_image.hpp"
#include "programs.hpp"
#include "test_host.hpp"
#include "testroms.hpp"

namespace {

std::uint64_t digest(const void* data, std::size_t n) {
  std::uint64_t h = 1469598103934665603ull;
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

std::pair<std::uint64_t, std::uint64_t> frame_of(const TestHost& host) {
  return {digest(host.frame.data(), host.frame.size() * 4), digest(host.audio.data(), host.audio.size() * 2)};
}

std::vector<std::uint8_t> save(TestHost& host) {
  std::vector<std::uint8_t> buf(host.api().serialize_size());
  EXPECT_TRUE(host.api().serialize(buf.data(), buf.size()));
  return buf;
}

// The frames of `n` runs, restoring into a freshly loaded game before every
// `every`-th frame when `every` is not 0.
std::vector<std::pair<std::uint64_t, std::uint64_t>> trace(const tessaron::Bytes& image, int n, int every) {
  TestHost host;
  EXPECT_TRUE(host.load(image));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (int f = 0; f < n; ++f) {
    if (every && f % every == 0) {
      const std::vector<std::uint8_t> buf = save(host);
      host.api().unload_game();
      EXPECT_TRUE(host.load(image));
      EXPECT_TRUE(host.api().unserialize(buf.data(), buf.size()));
    }
    host.run();
    out.push_back(frame_of(host));
  }
  return out;
}

// A workload of the benchmarks (bench/workloads) and the path the core is
// told; the Disk System's disk comes with our BIOS in the host's system
// folder.
struct Workload {
  tessaron::Bytes image;
  std::string path;
};

Workload workload(TestHost& host, const std::string& name) {
  const std::filesystem::path dir = KORVANE_WORKLOAD_DIR;
  if (name == "fds") {
    std::filesystem::copy_file(dir / "fds_bios.rom", *host.system_dir / "disksys.rom",
                               std::filesystem::copy_options::overwrite_existing);
    unsetenv("KORVANE_FDS_BIOS");  // the BIOS offered to an earlier load must not stand in for this one
    return {bench_disk_image(), (dir / "disk.fds").string()};
  }
  const std::filesystem::path path = dir / (name + ".nes");
  std::ifstream in(path, std::ios::binary);
  return {tessaron::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), path.string()};
}

// What a frame handed the host: the digests of its picture and its sound,
// and the state serialized after it.
struct Played {
  std::pair<std::uint64_t, std::uint64_t> frame;
  std::vector<std::uint8_t> state;
  bool operator==(const Played&) const = default;
};

// `n` frames with the pad changing every few: A, Right, nothing, A and B.
std::vector<Played> play(TestHost& host, int n) {
  constexpr std::uint32_t kPads[] = {1u << RETRO_DEVICE_ID_JOYPAD_A, 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT, 0,
                                     (1u << RETRO_DEVICE_ID_JOYPAD_A) | (1u << RETRO_DEVICE_ID_JOYPAD_B)};
  std::vector<Played> out;
  for (int f = 0; f < n; ++f) {
    host.joypad[0] = kPads[(f / 3) % 4];
    host.run();
    out.push_back({frame_of(host), save(host)});
  }
  return out;
}

// The threads of this process, the test's own and any the core started.
std::size_t threads_of_process() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// CPU time in nanoseconds: of the calling thread, or of the whole process
// (threads that have ended included).
std::int64_t cpu_ns(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

}  // namespace

TEST(SaveStates, RestoringIntoAFreshGameIsInvisible) {
  REQUIRE_CORE();
  std::vector<tessaron::Bytes> images = {programs::half_picture(), programs::pad_reader()};
  for (const char* rel : {"apu_test/rom_singles/4-jitter.nes", "cpu_interrupts_v2/rom_singles/2-nmi_and_brk.nes"})
    if (auto rom = testroms::load(rel)) images.push_back(*rom);
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto plain = trace(images[i], 90, 0);
    const auto hopped = trace(images[i], 90, 2);
    EXPECT_EQ(hopped, plain) << "image " << i;
  }
}

TEST(SaveStates, DamagedBuffersAreRefusedWithoutATrace) {
  REQUIRE_CORE();
  TestHost host;
  const tessaron::Bytes image = testroms::load("apu_test/rom_singles/7-dmc_basics.nes").value_or(programs::half_picture());
  ASSERT_TRUE(host.load(image));
  host.run(20);
  const std::vector<std::uint8_t> good = save(host);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  for (int i = 0; i < 3; ++i) {
    host.run();
    expected.push_back(frame_of(host));
  }
  const std::uint32_t len = good[0] | good[1] << 8 | good[2] << 16 | static_cast<std::uint32_t>(good[3]) << 24;
  std::mt19937 rng(3);
  int refused = 0;
  for (int i = 0; i < 120; ++i) {
    std::vector<std::uint8_t> bad = good;
    switch (i % 4) {
      case 0:  // random bytes
        bad.assign(rng() % 2000, 0);
        for (auto& b : bad) b = static_cast<std::uint8_t>(rng());
        break;
      case 1:  // a length word that is too large or too small
        bad[0] = static_cast<std::uint8_t>(rng());
        bad[1] = static_cast<std::uint8_t>(rng());
        bad[3] = static_cast<std::uint8_t>(rng() | 1);
        break;
      case 2: {  // the container cut short behind a consistent length word
        const std::uint32_t n = rng() % len;
        for (int k = 0; k < 4; ++k) bad[k] = static_cast<std::uint8_t>(n >> (8 * k));
        break;
      }
      default:  // bytes of the header or the compressed body changed
        bad[4 + rng() % (len - 8)] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        break;
    }
    ASSERT_TRUE(host.api().unserialize(good.data(), good.size()));
    if (host.api().unserialize(bad.data(), bad.size())) {
      host.run(3);  // an accepted state runs
      continue;
    }
    ++refused;
    for (int f = 0; f < 3; ++f) {
      host.run();
      ASSERT_EQ(frame_of(host), expected[f]) << "case " << i;
    }
  }
  EXPECT_GT(refused, 100);
}

// Run-ahead saves and loads every frame: the core does that work on the
// front-end's thread. No thread is left behind, and no other thread (not
// even one that ended already) spent CPU time on it.
TEST(SaveStates, SavingAndLoadingRunOnTheCallersThreadAlone) {
  REQUIRE_CORE();
  TestHost host;
  ASSERT_TRUE(host.load(programs::half_picture()));
  host.run(5);
  const std::size_t threads = threads_of_process();
  const std::int64_t thread_start = cpu_ns(CLOCK_THREAD_CPUTIME_ID);
  const std::int64_t process_start = cpu_ns(CLOCK_PROCESS_CPUTIME_ID);
  for (int f = 0; f < 20; ++f) {
    const std::vector<std::uint8_t> buf = save(host);
    ASSERT_TRUE(host.api().unserialize(buf.data(), buf.size()));
    host.run();
  }
  const std::int64_t on_this_thread = cpu_ns(CLOCK_THREAD_CPUTIME_ID) - thread_start;
  const std::int64_t elsewhere = cpu_ns(CLOCK_PROCESS_CPUTIME_ID) - process_start - on_this_thread;
  EXPECT_EQ(threads_of_process(), threads);
  EXPECT_LT(elsewhere, on_this_thread / 20 + 1000000) << "ns on this thread: " << on_this_thread;
}

class UnserializeIntoRunning : public ::testing::TestWithParam<const char*> {};

// Rewind, run-ahead and netplay hand a state to a game that has run on past
// it. The workload runs 60 frames with A held and its state is serialized;
// it runs on 20 frames with Right held instead (the game moves its sprites
// by the pad) and takes the state back. The 30 frames that follow must give
// the host what the same state gives the game loaded again, with the same
// pad. The core holds one game per process: loading it again builds every
// part behind the core anew (machine, board, chips, the picture and sound
// conversion), so the game loaded again plays after the first, and their
// frames are compared.
TEST_P(UnserializeIntoRunning, PlaysAsTheGameLoadedAgain) {
  REQUIRE_CORE();
  TestHost host;
  const Workload w = workload(host, GetParam());
  ASSERT_FALSE(w.image.empty()) << w.path;
  ASSERT_TRUE(host.load(w.image, w.path.c_str()));
  host.joypad[0] = 1u << RETRO_DEVICE_ID_JOYPAD_A;
  host.run(60);
  const std::vector<std::uint8_t> saved = save(host);
  host.joypad[0] = 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT;
  host.run(20);
  ASSERT_TRUE(host.api().unserialize(saved.data(), saved.size()));
  const std::vector<Played> into_running = play(host, 30);
  host.api().unload_game();
  ASSERT_TRUE(host.load(w.image, w.path.c_str()));
  ASSERT_TRUE(host.api().unserialize(saved.data(), saved.size()));
  const std::vector<Played> into_new = play(host, 30);
  for (std::size_t f = 0; f < into_new.size(); ++f) {
    ASSERT_EQ(into_running[f].frame, into_new[f].frame) << "the picture or the sound of frame " << f;
    ASSERT_TRUE(into_running[f].state == into_new[f].state) << "the state after frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Workloads, UnserializeIntoRunning,
                         ::testing::Values("nrom", "pal", "mmc3", "mmc3_clone", "kaiser", "fds", "vrc6", "n163", "vrc7"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
