/*
 * Forwards the adapter's requests to the machine, whose type the header only declares. An image is
 * loaded twice on the way: choose_model reads it to find the console model, then build_machine
 * loads it again with that model's timing. The rest work on a machine the caller already holds and
 * take no lock themselves. Failures come back as an error result, an empty optional or false.
 */
#include "lib/console.hpp"

#include <filesystem>

#include "board/machine.hpp"
#include "cartridge/connector.hpp"
#include "cartridge/fds.hpp"

namespace korvane {

using namespace tessaron;

// Defined here because delete needs the complete Machine type to run its destructor; the header
// has only a forward declaration.
void MachineDeleter::operator()(Machine* m) const { delete m; }

Result<ConsoleModel> choose_model(ByteView image) {
  // The model is not known before the load, so the NTSC divider fills in; only the cartridge's
  // info is kept and this board is dropped.
  Result<LoadedCartridge> first = load_cartridge(image, ConsoleTiming::ntsc().cpu_divider, std::nullopt, true);
  if (!first) return Error{first.error()};
  return console_model_for(first->cartridge.info);
}

Result<MachinePtr> build_machine(ByteView image, const ConsoleModel& model) {
  Result<LoadedCartridge> loaded = load_cartridge(image, model.timing.cpu_divider, std::nullopt, true);
  if (!loaded) return Error{loaded.error()};
  MachinePtr m(new Machine(model, std::move(loaded->board)));
  m->cartridge = std::move(loaded->cartridge);
  return m;
}

const ConsoleModel& model_of(const Machine& m) { return m.model; }
std::uint8_t cartridge_expansion(const Machine& m) { return m.cartridge ? m.cartridge->info.expansion : 0; }
void set_sample_rate(Machine& m, std::uint32_t hz) { m.set_sample_rate(hz); }
DevicePorts& ports(Machine& m) { return m.ports; }
Board& board(Machine& m) { return m.board(); }
void set_microphone(Machine& m, bool on) { m.microphone = on; }
Time ppu_time(const Machine& m) { return m.ppu.time; }
void run_frame(Machine& m) { m.run_frames(1); }
std::span<const std::uint16_t> picture(const Machine& m) { return m.picture(); }
std::vector<double> take_audio(Machine& m) { return m.take_audio(); }
void take_audio(Machine& m, std::vector<double>& out) {
  out.clear();
  m.take_audio(out);
}
void reset(Machine& m) { m.reset(); }
void set_auto_disk(Machine& m, bool on) {
  if (!on) {
    m.fds_auto.reset();
    return;
  }
  // A changer that is already on stays as it is, so a repeated switch-on keeps its untaken
  // messages. Switching off destroys them with it.
  if (m.fds_auto) return;
  if (const Fds* drive = m.board().fds()) m.fds_auto.emplace(*drive);
}

std::vector<std::string> take_disk_messages(Machine& m) {
  if (!m.fds_auto) return {};
  return m.fds_auto->take_messages();
}

Fds* drive(Machine& m) { return m.board().fds_mut(); }

Palette picture_palette(const std::optional<std::string>& system_dir, const ConsoleModel& model) {
  if (!system_dir) return Palette::grey();
  std::filesystem::path p = std::filesystem::path(*system_dir) / "korvane" / model.timing.palette_file;
  return load_palette_or_grey(p.string(), model.timing.swap_red_green_emphasis);
}

std::uint64_t state_size_bound(const Machine& m) { return m.state_size_bound(); }
std::optional<Bytes> save_state(Machine& m) {
  Result<Bytes> r = m.save_state();
  if (!r) return std::nullopt;
  return std::move(r.value());
}
bool load_state(Machine& m, ByteView container) { return m.load_state(container).ok(); }

}  // namespace korvane
