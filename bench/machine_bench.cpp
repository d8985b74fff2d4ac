// Frames of the whole console, and the bare CPU on a flat bus.
//
// The console runs a small NROM program built here: it turns the background
// and sprites on, then loops over RAM, the stack and the APU registers.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "board/machine.hpp"
#include "cartridge/connector.hpp"
#include "dispatch/cpu.hpp"

namespace {

tessaron::Bytes nrom_image() {
  tessaron::Bytes img(16 + 0x4000 + 0x2000, 0);
  const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0};
  std::copy(header, header + 16, img.begin());
  std::uint8_t* prg = img.data() + 16;
  const std::uint8_t program[] = {
      0x78, 0xD8, 0xA2, 0xFF, 0x9A,  // $C000: SEI CLD LDX #$FF TXS
      0x2C, 0x02, 0x20, 0x10, 0xFB,  // $C005: BIT $2002; BPL $C005 (twice: the PPU warms up)
      0x2C, 0x02, 0x20, 0x10, 0xFB,
      0xA9, 0x80, 0x8D, 0x00, 0x20,  // $C00F: LDA #$80 STA $2000 (NMI on)
      0xA9, 0x1E, 0x8D, 0x01, 0x20,  // LDA #$1E STA $2001 (rendering on)
      0xA9, 0x0F, 0x8D, 0x15, 0x40,  // LDA #$0F STA $4015
      // $C01E loop: INC $10,X; LDA $0200,X; STA $4000; PHA; PLA; INX; JMP loop
      0xF6, 0x10, 0xBD, 0x00, 0x02, 0x8D, 0x00, 0x40, 0x48, 0x68, 0xE8, 0x4C, 0x1E, 0xC0,
  };
  std::copy(std::begin(program), std::end(program), prg);
  prg[0x3FF0] = 0x40;  // NMI handler: RTI
  const std::uint8_t vectors[6] = {0xF0, 0xFF, 0x00, 0xC0, 0xF0, 0xFF};
  std::copy(vectors, vectors + 6, prg + 0x3FFA);
  for (int i = 0; i < 0x2000; ++i) img[16 + 0x4000 + i] = static_cast<std::uint8_t>(i * 7);
  return img;
}

void BM_NromFrame(benchmark::State& st) {
  const auto image = nrom_image();
  const auto model = tessaron::ConsoleModel::nes();
  auto loaded = tessaron::load_cartridge(image, model.timing.cpu_divider, std::nullopt, false);
  if (!loaded) {
    st.SkipWithError(loaded.error().c_str());
    return;
  }
  auto m = std::make_unique<tessaron::Machine>(model, std::move(loaded->board));
  std::vector<double> audio;
  m->run_frames(4);
  if (!(m->ppu.mask & 0x18)) {
    st.SkipWithError("rendering did not come on");
    return;
  }
  for (auto _ : st) {
    m->run_frames(1);
    audio.clear();
    m->take_audio(audio);
    benchmark::DoNotOptimize(audio.data());
  }
  // Real time is 60.1 frames a second: the rate over that is the margin.
  st.counters["x_real_time"] = benchmark::Counter(static_cast<double>(st.iterations()) / 60.0988,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NromFrame)->Unit(benchmark::kMillisecond);

struct FlatBus {
  std::array<std::uint8_t, 65536> mem{};
  std::uint8_t cpu_read(std::uint16_t a, cpu6502::InterruptState&) { return mem[a]; }
  void cpu_write(std::uint16_t a, std::uint8_t v, cpu6502::InterruptState&) { mem[a] = v; }
};

void BM_CpuInstructions(benchmark::State& st) {
  auto bus = std::make_unique<FlatBus>();
  const auto image = nrom_image();
  for (int i = 0; i < 0x4000; ++i) bus->mem[0xC000 + i] = image[16 + i];
  bus->mem[0x2002] = 0;
  cpu6502::Cpu cpu;
  cpu.power_on();
  for (auto _ : st) {
    for (int i = 0; i < 1000; ++i) cpu.step(*bus);
  }
  st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_CpuInstructions);

}  // namespace
