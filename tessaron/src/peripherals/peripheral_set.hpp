#pragma once
// Plugging the peripherals an NES 2.0 default-expansion-device code names,
// and the record of which arrangement is plugged, which the host adapter
// keeps to know where to send its input.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "peripherals/device.hpp"
#include "peripherals/pads.hpp"
#include "peripherals/robot.hpp"
#include "board/console_model.hpp"
#include "video/palette.hpp"

namespace tessaron {

namespace plugged {
struct Standard {};                 // a standard pad in each port, no expansion device
struct FourScore {};                // a four-player adapter half in each port
struct PortDevice { unsigned port; };  // one controller-port device replaced (0 = port 1)
struct TwoPortDevices {};           // the devices of both ports replaced
struct Expansion {};                // an expansion-port device plugged
struct ExpansionGun {};             // a light gun on the expansion port
struct PaddleInPort { unsigned port; };
struct ExpansionPaddle {};
struct TwoPaddles {};
struct BasicKeyboard {};            // the keyboard with data recorder of code 32
struct KeyboardAndMouse { unsigned port; };  // expansion keyboard, mouse in `port`
struct Rob { tessaron::Rob rob; };  // the robot accessory, watching the picture; no device plugged
}  // namespace plugged

using PeripheralSet =
    std::variant<plugged::Standard, plugged::FourScore, plugged::PortDevice, plugged::TwoPortDevices,
                 plugged::Expansion, plugged::ExpansionGun, plugged::PaddleInPort, plugged::ExpansionPaddle,
                 plugged::TwoPaddles, plugged::BasicKeyboard, plugged::KeyboardAndMouse, plugged::Rob>;

// Replaces the port devices and the expansion device for `code`; `famicom`
// is the console's Famicom expansion-port convention. Devices replaced are
// dropped. Codes that name nothing known leave the ports alone. The light
// guns and the robot judge brightness by `palette`; without one, by the
// reference palette of the console's timing, else the grey fallback.
PeripheralSet attach_devices(DevicePorts& ports, std::uint8_t code, bool famicom, const ConsoleTiming& timing,
                             const std::optional<Palette>& palette);
// The same on NTSC timing without a given palette.
PeripheralSet attach_devices(DevicePorts& ports, std::uint8_t code, bool famicom);

// The pad records whose buttons the host writes, in player order.
std::vector<PadRecord*> pad_buttons(DevicePorts& ports, const PeripheralSet& peripherals);
// The same into `out`, which keeps its capacity (the host calls it every frame).
void pad_buttons(DevicePorts& ports, const PeripheralSet& peripherals, std::vector<PadRecord*>& out);

}  // namespace tessaron
