// Prints a digest of everything a game puts out: every picture and every
// filtered sound sample of its first frames, on the NTSC, PAL and Dendy
// consoles. A change meant to make the core faster must leave every line
// of this output as it was.
//
//   korvane_output_hash [--frames N] IMAGE...
//
// An IMAGE of 8192 bytes is taken for a Disk System BIOS and run with the
// bench's one-sided disk. The images are shared out over the processor's
// cores; the lines come out in the order of the arguments.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "board/machine.hpp"
#include "cartridge/connector.hpp"
#include "disk_image.hpp"

namespace {

struct Job {
  std::string path;
  const tessaron::ConsoleModel* model;
  std::string line;
};

// 64-bit FNV-1a over the bytes.
struct Digest {
  std::uint64_t h = 1469598103934665603u;
  void add(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211u;
  }
};

std::string run(const std::string& path, const tessaron::ConsoleModel& model, int frames) {
  std::ifstream in(path, std::ios::binary);
  tessaron::Bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (image.size() == 8192) image = bench_disk_image();
  auto loaded = tessaron::load_cartridge(image, model.timing.cpu_divider, std::nullopt, false);
  if (!loaded) return "refused: " + loaded.error();
  tessaron::Machine m(model, std::move(loaded->board));
  m.set_sample_rate(44100);
  Digest picture, sound;
  std::vector<double> audio;
  for (int f = 0; f < frames; ++f) {
    m.run_frames(1);
    const auto pic = m.picture();
    picture.add(pic.data(), pic.size_bytes());
    audio.clear();
    m.take_audio(audio);
    sound.add(audio.data(), audio.size() * sizeof(double));
  }
  char out[64];
  std::snprintf(out, sizeof out, "%016llx %016llx", static_cast<unsigned long long>(picture.h),
                static_cast<unsigned long long>(sound.h));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 600;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else {
      paths.emplace_back(argv[i]);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: korvane_output_hash [--frames N] IMAGE...\n");
    return 2;
  }
  static const tessaron::ConsoleModel models[] = {tessaron::ConsoleModel::famicom(), tessaron::ConsoleModel::pal_nes(),
                                                  tessaron::ConsoleModel::dendy()};
  std::vector<Job> jobs;
  for (const std::string& p : paths) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (in && in.tellg() == 8192) setenv("KORVANE_FDS_BIOS", p.c_str(), 1);
    for (const auto& m : models) jobs.push_back({p, &m, {}});
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w)
    workers.emplace_back([&] {
      for (std::size_t j; (j = next++) < jobs.size();) jobs[j].line = run(jobs[j].path, *jobs[j].model, frames);
    });
  for (auto& w : workers) w.join();
  Digest all;
  for (const Job& j : jobs) {
    std::printf("%s  %-8s %s\n", j.line.c_str(), j.model->timing.name.c_str(), j.path.c_str());
    all.add(j.line.data(), j.line.size());
  }
  std::printf("%016llx  all\n", static_cast<unsigned long long>(all.h));
  return 0;
}
