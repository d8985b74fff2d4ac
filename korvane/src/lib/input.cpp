/*
 * Reads one frame of host input and passes it to the plugged devices. poll_input fills an
 * InputFrame with pads, held keys, pointer and mouse; apply_input then lists the devices, finds
 * out whether one of them reads the keyboard, and derives the pad bytes from that. The bytes go
 * into the pad records first, and apply_device_rows handles the other devices last. Keyboard
 * ownership is the deciding fact throughout: it turns off both the key fallback for the first pad
 * and the microphone key.
 */
#include "lib/input.hpp"

#include "lib/device_input.hpp"
#include "lib/key_names.hpp"
#include "peripherals/light_guns.hpp"
#include "peripherals/pads.hpp"

namespace korvane {

using namespace tessaron;

InputFrame poll_input(retro_input_state_t input_state) {
  InputFrame f;
  poll_input(input_state, f);
  return f;
}

void poll_input(retro_input_state_t input_state, InputFrame& f) {
  auto held = [&](unsigned port, unsigned device, unsigned index, unsigned id) {
    // The host answers with a signed 16-bit value; for buttons and keys, anything but zero means
    // held.
    return input_state(port, device, index, id) != 0;
  };
  for (unsigned p = 0; p < 4; ++p) {
    PadInput& pad = f.pads[p];
    const unsigned dev = RETRO_DEVICE_JOYPAD;
    pad.up = held(p, dev, 0, RETRO_DEVICE_ID_JOYPAD_UP);
    pad.down = held(p, dev, 0, RETRO_DEVICE_ID_JOYPAD_DOWN);
    pad.left = held(p, dev, 0, RETRO_DEVICE_ID_JOYPAD_LEFT);
    pad.right = held(p, dev, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT);
    pad.b = held(p, dev, 0, RETRO_DEVICE_ID_JOYPAD_B);
    pad.a = held(p, dev, 0, RETRO_DEVICE_ID_JOYPAD_A);
    pad.x = held(p, dev, 0, RETRO_DEVICE_ID_JOYPAD_X);
    pad.select = held(p, dev, 0, RETRO_DEVICE_ID_JOYPAD_SELECT);
    pad.start = held(p, dev, 0, RETRO_DEVICE_ID_JOYPAD_START);
    pad.l = held(p, dev, 0, RETRO_DEVICE_ID_JOYPAD_L);
    pad.r = held(p, dev, 0, RETRO_DEVICE_ID_JOYPAD_R);
    pad.stick_x = input_state(p, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X);
    pad.stick_y = input_state(p, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y);
  }
  // Each known name is looked up by its code, so two names sharing a code, such as K_NUMLOCK and
  // K_NUMLOCKCLEAR, go down and up together. Released keys must be erased because the set survives
  // from the last poll.
  for (const KeyName& k : key_names())
  {
    if (held(0, RETRO_DEVICE_KEYBOARD, 0, k.code)) {
      if (!f.keys.count(k.name)) f.keys.insert(k.name);
    } else {
      f.keys.erase(k.name);
    }
  }

  // The host's light-gun coordinates run from -32767 to 32767 across the screen.
  std::int32_t gx = input_state(0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X);
  // Maps the range to pixels 0-255. The constant is 32767 * 256, which moves the left edge to 0:
  // -32767 gives 0, 0 gives 8388352 / 65535 = 127, and 32767 gives 16776704 / 65535 = 255, never
  // 256.
  f.pointer_x = (gx * 256 + 8388352) / 65535;
  std::int32_t gy = input_state(0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y);
  // The same for 240 lines, with 32767 * 240 as the offset: the results run from 0 to 239.
  f.pointer_y = (gy * 240 + 7864080) / 65535;
  // The host reports being off the screen, so the sense is inverted here.
  f.on_screen = input_state(0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN) == 0;

  // These are movements, not positions, so each poll replaces the last values instead of adding to
  // them.
  f.mouse_dx = input_state(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_X);
  f.mouse_dy = input_state(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_Y);
  // Mouse and light gun are merged, so either one can work the same emulated trigger; the second
  // button below does likewise.
  f.trigger = held(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_LEFT) ||
              held(0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_TRIGGER);
  f.second_button = held(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_RIGHT) ||
                    held(0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_RELOAD);
}

std::array<std::uint8_t, 4> pad_bytes(const InputFrame& frame, bool keyboard_present) {
  std::array<std::uint8_t, 4> p{};
  for (std::size_t i = 0; i < p.size() && i < frame.pads.size(); ++i) {
    const PadInput& h = frame.pads[i];
    double sx = h.stick_x / 32768.0, sy = h.stick_y / 32768.0;
    // A stick counts as a direction only beyond half its travel: -16384 is exactly -0.5 and does
    // not press, -16385 does. Negative y is up. The shifts bind tighter than the ors, so A with
    // Right gives 1 | 128 = 129.
    p[i] = static_cast<std::uint8_t>(h.a | h.b << 1 | h.select << 2 | h.start << 3 | (h.up || sy < -0.5) << 4 |
                                     (h.down || sy > 0.5) << 5 | (h.left || sx < -0.5) << 6 |
                                     (h.right || sx > 0.5) << 7);
  }
  // Keys are added to the bits of the first pad, not put in their place, so pad and keyboard work
  // together. Z or J is B, X or K is A.
  if (!keyboard_present && !frame.keys.empty()) {
    auto k = [&](const char* name) { return frame.keys.count(name) != 0; };
    p[0] |= static_cast<std::uint8_t>(
        k("K_UP") << 4 | k("K_DOWN") << 5 | k("K_LEFT") << 6 | k("K_RIGHT") << 7 | (k("K_z") || k("K_j")) << 1 |
        (k("K_x") || k("K_k")) | k("K_RSHIFT") << 2 | (k("K_RETURN") || k("K_KP_ENTER")) << 3);
  }
  return p;
}

// Lists the devices by the kind of peripheral set. The pointers are borrowed from ports and
// peripherals, so the list must not outlive either or be kept across a change of devices.
std::vector<InputDevice> collect_input_devices(DevicePorts& ports, const PeripheralSet& peripherals) {
  std::vector<InputDevice> out;
  auto port = [&](unsigned p) { return ports.pads[p == 0 ? 0 : 1].get(); };
  if (auto* d = std::get_if<plugged::PortDevice>(&peripherals)) {
    out.push_back(port(d->port));
  } else if (std::holds_alternative<plugged::TwoPortDevices>(peripherals)) {
    out.push_back(port(0));
    out.push_back(port(1));
  } else if (std::holds_alternative<plugged::Expansion>(peripherals)) {
    if (ports.expansion) out.push_back(ports.expansion.get());
  } else if (auto* km = std::get_if<plugged::KeyboardAndMouse>(&peripherals)) {
    if (ports.expansion) out.push_back(ports.expansion.get());
    out.push_back(port(km->port));
  } else if (std::holds_alternative<plugged::ExpansionGun>(peripherals)) {
    // The gun inside the expansion device is listed, not its holder. The cast gives null for an
    // empty port or another kind of device, and then nothing is listed; the paddle cases below
    // rely on the same.
    if (auto* g = dynamic_cast<ExpansionZapper*>(ports.expansion.get())) out.push_back(&g->gun);
  } else if (auto* pp = std::get_if<plugged::PaddleInPort>(&peripherals)) {
    if (auto* v = dynamic_cast<PortVaus*>(port(pp->port))) out.push_back(&v->vaus);
  } else if (std::holds_alternative<plugged::ExpansionPaddle>(peripherals) ||
             std::holds_alternative<plugged::TwoPaddles>(peripherals)) {
    if (auto* v = dynamic_cast<ExpansionVaus*>(ports.expansion.get())) {
      out.push_back(&v->first);
      // The second paddle needs both its own presence and the two-paddle set; with a single-paddle
      // set only the first is listed.
      if (v->second && std::holds_alternative<plugged::TwoPaddles>(peripherals)) out.push_back(&*v->second);
    }
  } else if (auto* r = std::get_if<plugged::Rob>(&peripherals)) {
    out.push_back(&r->rob);
  }
  return out;
}

void apply_input(DevicePorts& ports, const PeripheralSet& peripherals, const InputFrame& frame, int paddle_offset,
                 Time now, bool& microphone) {
  std::vector<InputDevice> devices = collect_input_devices(ports, peripherals);
  bool keyboard_present = false;
  // This must be settled over the whole list before the pad bytes are made, since a keyboard on
  // any port takes the keys away from the first pad.
  for (const InputDevice& d : devices) keyboard_present |= reads_keys(d);

  std::array<std::uint8_t, 4> p = pad_bytes(frame, keyboard_present);
  // Kept from frame to frame, so a frame allocates nothing.
  static thread_local std::vector<PadRecord*> pads;
  pad_buttons(ports, peripherals, pads);
  // Host port i feeds the i-th record that pad_buttons lists; with fewer than four records the
  // remaining bytes are not stored here.
  for (std::size_t i = 0; i < 4 && i < pads.size(); ++i) pads[i]->buttons = p[i];

  // The M key holds the microphone line on, unless a plugged device reads the keyboard itself.
  microphone = !keyboard_present && frame.keys.count("K_m") != 0;

  // The devices are listed again: the pad bytes never change the list.
  apply_device_rows(collect_input_devices(ports, peripherals), frame, p, keyboard_present, paddle_offset, now);
}

}  // namespace korvane
