#pragma once
// The emulated console: the machine of board/basic_machine.hpp with the real
// picture processor and device ports, and the rule that picks the console
// model for a cartridge.

#include <cstdint>
#include <span>

#include "board/basic_machine.hpp"
#include "board/console_model.hpp"
#include "cartridge/cartridge.hpp"
#include "common/types.hpp"
#include "peripherals/device.hpp"
#include "ppu/ppu.hpp"

namespace tessaron {

extern template class BasicMachine<Ppu, DevicePorts>;

class Machine final : public BasicMachine<Ppu, DevicePorts> {
 public:
  using BasicMachine::BasicMachine;

  // The last finished picture: 256 x 240 palette indices (low 9 bits).
  std::span<const std::uint16_t> picture() const { return ppu.picture; }
};

// The console a cartridge was made for, from what its chosen header says:
// PAL timing "PAL NES", Dendy timing "Dendy", a default expansion device that
// exists only for the NES "NES-001", anything else "Famicom HVC-001".
ConsoleModel console_model_for(const CartridgeInfo& info);
// The console model for a game image: the image is loaded once at the NTSC
// CPU cycle length with the game database; the loader's text on failure.
Result<ConsoleModel> choose_console_model(ByteView image);

}  // namespace tessaron
