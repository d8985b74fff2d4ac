// Save and restore of a running NROM game: run-ahead pays both every frame.

#include <benchmark/benchmark.h>

#include <memory>

#include "board/machine.hpp"
#include "cartridge/connector.hpp"

namespace {

// Builds an iNES image of 40976 bytes: a 16-byte header, 32 KiB of program seen from $8000 and 8
// KiB of pattern data. Its loop keeps changing $10 and writing it to $4000.
tessaron::Bytes nrom_busy_image() {
  tessaron::Bytes img(16 + 0x8000 + 0x2000, 0);
  const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1, 0, 0};
  std::copy(header, header + 16, img.begin());
  std::uint8_t* prg = img.data() + 16;
  // The setup takes 7 + 5 + 5 = 17 bytes, so the loop starts at $8011, the operand of the JMP; a
  // longer or shorter setup must change that operand too.
  const std::uint8_t program[] = {
      0x78, 0xD8, 0xA9, 0x1E, 0x8D, 0x01, 0x20,  // SEI CLD; rendering on
      0xA9, 0x80, 0x8D, 0x00, 0x20,              // NMI on
      0xA9, 0x0F, 0x8D, 0x15, 0x40,              // sound on
      0xE6, 0x10, 0xA5, 0x10, 0x8D, 0x00, 0x40, 0x4C, 0x11, 0x80,  // loop: INC $10; LDA $10; STA $4000
  };
  std::copy(std::begin(program), std::end(program), prg);
  prg[0x7FF0] = 0x40;  // NMI: RTI
  // Low byte first: NMI at $FFF0, reset at $8000, IRQ at $FFF0, where the RTI sits.
  const std::uint8_t vectors[6] = {0xF0, 0xFF, 0x00, 0x80, 0xF0, 0xFF};
  std::copy(vectors, vectors + 6, prg + 0x7FFA);
  for (int i = 0; i < 0x2000; ++i) img[16 + 0x8000 + i] = static_cast<std::uint8_t>(i * 13);
  return img;
}

std::unique_ptr<tessaron::Machine> busy_machine() {
  auto loaded = tessaron::load_cartridge(nrom_busy_image(), 12, std::nullopt, false);
  auto m = std::make_unique<tessaron::Machine>(tessaron::ConsoleModel::famicom(), std::move(loaded->board));
  m->cartridge = std::move(loaded->cartridge);
  for (int i = 0; i < 30; ++i) {
    m->run_frames(1);
    (void)m->take_audio();  // as the host does every frame
  }
  return m;
}

// No frame runs between passes, so each one saves the machine as it stood after the same 30
// frames.
void BM_SaveState(benchmark::State& st) {
  auto m = busy_machine();
  for (auto _ : st) benchmark::DoNotOptimize(m->save_state());
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMicrosecond);

// The state is saved once outside the timed loop, so only the loading is measured.
void BM_LoadState(benchmark::State& st) {
  auto m = busy_machine();
  const tessaron::Bytes s = m->save_state().value();
  for (auto _ : st) benchmark::DoNotOptimize(m->load_state(s));
}
BENCHMARK(BM_LoadState)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
void BM_Snapshot(benchmark::State& st) {
  auto m = busy_machine();
  for (auto _ : st) benchmark::DoNotOptimize(m->snapshot());
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);
}  // namespace
