/*
 * Picks the console model from a cartridge's header timing and default expansion device, and
 * compiles the machine template here so that users of its header need not.
 */
#include "board/machine.hpp"

#include "board/basic_machine_impl.hpp"
#include "cartridge/connector.hpp"

namespace tessaron {

template class BasicMachine<Ppu, DevicePorts>;

ConsoleModel console_model_for(const CartridgeInfo& info) {
  if (info.timing == 1) return ConsoleModel::pal_nes();
  if (info.timing == 3) return ConsoleModel::dendy();
  // Default devices that exist only for the NES: codes 2, 9, 11, 12 and 15.
  constexpr std::uint16_t kNesOnly = 0x9A04;
  // The bound keeps the shift inside the mask: code 9 gives 0x9A04 >> 9 = 0x4D, whose low bit is
  // set.
  if (info.expansion <= 15 && ((kNesOnly >> info.expansion) & 1)) return ConsoleModel::nes();
  return ConsoleModel::famicom();
}

Result<ConsoleModel> choose_console_model(ByteView image) {
  auto loaded = load_cartridge(image, ConsoleTiming::ntsc().cpu_divider, std::nullopt, true);
  if (!loaded) return Error{loaded.error()};
  return console_model_for(loaded->cartridge.info);
}

}  // namespace tessaron
