#include "lib/console.hpp"

#include <cstdlib>

namespace korvane {

using namespace tessaron;

// Until the console core is on main no machine can be built; the functions
// that take one are never reached.
void MachineDeleter::operator()(Machine*) const {}

Result<ConsoleModel> choose_model(ByteView) { return Error{"the console core is not built yet"}; }
Result<MachinePtr> build_machine(ByteView, const ConsoleModel&) { return Error{"the console core is not built yet"}; }

const ConsoleModel& model_of(const Machine&) { std::abort(); }
std::uint8_t cartridge_expansion(const Machine&) { return 0; }
void set_sample_rate(Machine&, std::uint32_t) {}
DevicePorts& ports(Machine&) { std::abort(); }
Board& board(Machine&) { std::abort(); }
void set_microphone(Machine&, bool) {}
Time ppu_time(const Machine&) { return 0; }
void run_frame(Machine&) {}
std::span<const std::uint16_t> picture(const Machine&) { return {}; }
std::vector<double> take_audio(Machine&) { return {}; }
void reset(Machine&) {}
void set_auto_disk(Machine&, bool) {}

std::array<std::uint32_t, 512> picture_palette(const std::optional<std::string>&, const ConsoleModel&) {
  // The grey fallback: four grey levels by row, black for columns $D-$F.
  static const std::uint8_t levels[4] = {0x66, 0xAD, 0xFF, 0xFF};
  std::array<std::uint32_t, 512> p{};
  for (std::size_t i = 0; i < p.size(); ++i) {
    std::uint32_t v = (i & 0xF) > 12 ? 0 : levels[(i >> 4) & 3];
    p[i] = v << 16 | v << 8 | v;
  }
  return p;
}

std::uint64_t state_size_bound(const Machine&) { return 0; }
std::optional<Bytes> save_state(Machine&) { return std::nullopt; }
bool load_state(Machine&, ByteView) { return false; }

}  // namespace korvane
