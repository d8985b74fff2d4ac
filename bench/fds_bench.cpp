// Frames of the console with the Disk System adapter in the slot: the drive
// streams a side in read mode, the timer and the sound channel run, while
// the CPU loops over the adapter's RAM.

#include <benchmark/benchmark.h>

#include <memory>

#include "board/machine.hpp"
#include "cartridge/fds.hpp"

namespace {

tessaron::Bytes disk_image() {
  tessaron::Bytes side(65500, 0);
  side[0] = 1;
  std::copy_n("*NINTENDO-HVC*", 14, side.begin() + 1);
  side[56] = 2;
  tessaron::Bytes image = {'F', 'D', 'S', 0x1A, 1};
  image.resize(16, 0);
  image.insert(image.end(), side.begin(), side.end());
  return image;
}

tessaron::Bytes bios() {
  tessaron::Bytes b(8192, 0xEA);
  const std::uint8_t program[] = {
      0x78, 0xD8, 0xA2, 0xFF, 0x9A,  // SEI CLD LDX #$FF TXS
      0xA9, 0x83, 0x8D, 0x23, 0x40,  // LDA #$83 STA $4023: disk and sound I/O
      0xA9, 0x45, 0x8D, 0x25, 0x40,  // LDA #$45 STA $4025: motor on, reading
      0xA9, 0x80, 0x8D, 0x80, 0x40,  // LDA #$80 STA $4080: volume
      0xA9, 0x40, 0x8D, 0x82, 0x40,  // LDA #$40 STA $4082: pitch, the wave runs
      0xA9, 0x00, 0x8D, 0x83, 0x40,
      // loop: INC $6000,X; LDA $4030; LDA $4031; INX; JMP loop
      0xFE, 0x00, 0x60, 0xAD, 0x30, 0x40, 0xAD, 0x31, 0x40, 0xE8, 0x4C, 0x1E, 0xE0,
  };
  std::copy(std::begin(program), std::end(program), b.begin());
  const std::uint8_t vectors[6] = {0xF0, 0xFF, 0x00, 0xE0, 0xF0, 0xFF};
  b[0x1FF0] = 0x40;  // RTI
  std::copy(vectors, vectors + 6, b.begin() + 0x1FFA);
  return b;
}

void BM_FdsFrame(benchmark::State& st) {
  const auto model = tessaron::ConsoleModel::famicom();
  tessaron::Cartridge cart;
  cart.prg = bios();
  cart.misc = disk_image();
  cart.info.mapper = 20;
  cart.info.prg_ram = 32768;
  cart.info.chr_ram = 8192;
  auto m = std::make_unique<tessaron::Machine>(model,
                                               std::make_unique<tessaron::Fds>(cart, model.timing.cpu_divider));
  std::vector<double> audio;
  m->run_frames(4);
  for (auto _ : st) {
    m->run_frames(1);
    audio.clear();
    m->take_audio(audio);
    benchmark::DoNotOptimize(audio.data());
  }
  st.counters["x_real_time"] = benchmark::Counter(static_cast<double>(st.iterations()) / 60.0988,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FdsFrame)->Unit(benchmark::kMillisecond);

}  // namespace
