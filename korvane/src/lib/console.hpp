#pragma once
// Everything the adapter asks of the console core, in one place: building
// the machine for an image, running it a frame at a time and reaching its
// picture, sound, devices and board.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/console_model.hpp"
#include "cartridge/board.hpp"
#include "common/types.hpp"
#include "peripherals/device.hpp"
#include "video/palette.hpp"

namespace tessaron {
class Machine;
class Fds;
}

namespace korvane {

struct MachineDeleter {
  void operator()(tessaron::Machine* m) const;
};
using MachinePtr = std::unique_ptr<tessaron::Machine, MachineDeleter>;

// The model for an image: loads it once at the NTSC cycle length.
tessaron::Result<tessaron::ConsoleModel> choose_model(tessaron::ByteView image);
// Loads the image at the model's CPU cycle length and builds the machine
// around that board, the CPU in its power-on state.
tessaron::Result<MachinePtr> build_machine(tessaron::ByteView image, const tessaron::ConsoleModel& model);

const tessaron::ConsoleModel& model_of(const tessaron::Machine& m);
// The NES 2.0 default expansion device of the loaded cartridge (0 without one).
std::uint8_t cartridge_expansion(const tessaron::Machine& m);
void set_sample_rate(tessaron::Machine& m, std::uint32_t hz);
tessaron::DevicePorts& ports(tessaron::Machine& m);
tessaron::Board& board(tessaron::Machine& m);
void set_microphone(tessaron::Machine& m, bool on);
tessaron::Time ppu_time(const tessaron::Machine& m);
void run_frame(tessaron::Machine& m);
std::span<const std::uint16_t> picture(const tessaron::Machine& m);
std::vector<double> take_audio(tessaron::Machine& m);
// The same into `out` (emptied first), which keeps its capacity.
void take_audio(tessaron::Machine& m, std::vector<double>& out);
void reset(tessaron::Machine& m);
// Switches the automatic disk changer (a board without a Disk System drive
// gets none).
void set_auto_disk(tessaron::Machine& m, bool on);
// The automatic disk changer's messages since the last call.
std::vector<std::string> take_disk_messages(tessaron::Machine& m);
// The Disk System drive of the loaded board; null for a cartridge.
tessaron::Fds* drive(tessaron::Machine& m);

// The picture palette: the model's palette file in the system directory's
// "korvane" folder, else the grey fallback.
tessaron::Palette picture_palette(const std::optional<std::string>& system_dir,
                                               const tessaron::ConsoleModel& model);

// Save states: the bound of the container's size, the container (nothing
// when memory ran out), and its restore (false when refused; a refused
// state changes nothing).
std::uint64_t state_size_bound(const tessaron::Machine& m);
std::optional<tessaron::Bytes> save_state(tessaron::Machine& m);
bool load_state(tessaron::Machine& m, tessaron::ByteView container);

}  // namespace korvane
