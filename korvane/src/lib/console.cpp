#include "lib/console.hpp"

#include <cstdlib>
#include <filesystem>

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

Palette picture_palette(const std::optional<std::string>& system_dir, const ConsoleModel& model) {
  if (!system_dir) return Palette::grey();
  std::filesystem::path p = std::filesystem::path(*system_dir) / "korvane" / model.timing.palette_file;
  return load_palette_or_grey(p.string(), model.timing.swap_red_green_emphasis);
}

std::uint64_t state_size_bound(const Machine&) { return 0; }
std::optional<Bytes> save_state(Machine&) { return std::nullopt; }
bool load_state(Machine&, ByteView) { return false; }

}  // namespace korvane
