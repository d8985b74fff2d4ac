/*
 * Copies one frame of host input into the emulated devices, choosing what to write by each
 * device's concrete type. The list order matters: the first paddle and the first Zapper take the
 * host pointer, and SNES controllers are paired with pads in the order they appear. Pointer
 * positions are scaled to each device's range, and held keys become button masks or go through key
 * maps that are built once.
 */
#include "lib/device_input.hpp"

#include <algorithm>

#include "lib/key_names.hpp"
#include "peripherals/keyboards.hpp"
#include "peripherals/light_guns.hpp"
#include "peripherals/mice.hpp"
#include "peripherals/paddles.hpp"

namespace korvane {

using namespace tessaron;

namespace {

// The keys of the mats' twelve buttons, bit 0 first.
constexpr const char* kMatKeys[12] = {"K_1", "K_2", "K_3", "K_4", "K_q", "K_w",
                                      "K_e", "K_r", "K_a", "K_s", "K_d", "K_f"};

// Looks up held keys by name. It keeps a reference to the frame's set, so it must not outlive the
// frame.
struct Keys {
  const std::set<std::string>& held;
  bool operator()(const char* name) const { return held.count(name) != 0; }
  // Packs the first n mat keys into bits, n being at most 12. K_1 and K_4 held give 1 | 8 = 9.
  std::uint32_t mask(int n) const {
    std::uint32_t m = 0;
    for (int i = 0; i < n; ++i) m |= static_cast<std::uint32_t>((*this)(kMatKeys[i])) << i;
    return m;
  }
  // K_1 to K_6 become bits 0 to 5, so K_1 and K_3 give 5.
  std::uint8_t number_mask() const {
    std::uint8_t m = 0;
    for (int i = 1; i <= 6; ++i) m |= static_cast<std::uint8_t>(held.count("K_" + std::to_string(i)) << (i - 1));
    return m;
  }
};

// The maps are the same every frame: built once.
const KeyMap& family_basic_keys() {
  static const KeyMap m = family_basic_key_map();
  return m;
}
const KeyMap& subor_keys() {
  static const KeyMap m = subor_key_map();
  return m;
}
const KeyMap& mahjong_keys() {
  static const KeyMap m = mahjong_key_map();
  return m;
}

// The remainder of a negative number is negative in C++, hence the second step: -2 becomes 254,
// and 256 becomes 0.
std::int64_t wrap256(std::int64_t v) { return ((v % 256) + 256) % 256; }

// Holding the second button clears the aim even with the pointer on screen, which lets the player
// point away from the picture. The release time is taken only on the change from held to released,
// so the old trigger must be compared before it is overwritten.
void aim_gun(Zapper& z, const InputFrame& f, Time now) {
  if (f.on_screen && !f.second_button) {
    z.aim = {{static_cast<std::uint64_t>(f.pointer_x), static_cast<std::uint64_t>(f.pointer_y)}};
  } else {
    z.aim.reset();
  }
  if (!f.trigger && z.trigger) z.released_at = now;
  z.trigger = f.trigger;
}

void move_pointer(PointerState& p, const InputFrame& f, bool buttons) {
  p.add_motion(f.mouse_dx, f.mouse_dy);
  if (buttons) {
    p.left = f.trigger;
    p.right = f.second_button;
  }
}

}  // namespace

// True only for the devices that take the whole key set through a key map; mats and other devices
// that use a few keys answer false.
bool reads_keys(const InputDevice& device) {
  auto* const* e = std::get_if<ExpansionDevice*>(&device);
  if (!e || !*e) return false;
  return dynamic_cast<FamilyBasicKeyboard*>(*e) || dynamic_cast<SuborKeyboard*>(*e) ||
         dynamic_cast<JissenMahjong*>(*e);
}

void apply_device_rows(const std::vector<InputDevice>& devices, const InputFrame& frame,
                       const std::array<std::uint8_t, 4>& p, bool keyboard_present, int paddle_offset, Time now) {
  const Keys key{frame.keys};
  const std::int64_t px = std::clamp<std::int64_t>(frame.pointer_x, 0, 255);
  const std::int64_t py = std::clamp<std::int64_t>(frame.pointer_y, 0, 239);
  bool gun_done = false, paddle_done = false;
  std::size_t snes = 0;

  // A null Device or ExpansionDevice fails every cast and is skipped, but a Vaus pointer is
  // dereferenced at once and must not be null.
  for (const InputDevice& d : devices) {
    if (auto* const* vp = std::get_if<Vaus*>(&d)) {
      Vaus& v = **vp;
      // The pointer's 0 to 255 becomes 0 to 159 before the offset is added. With an offset of 100,
      // the right edge gives 259, which wraps to 3.
      if (!paddle_done) {
        // The host pointer across the screen turns the first knob.
        v.position = wrap256(paddle_offset + px * 160 / 256);
        v.fire = frame.trigger;
        paddle_done = true;
      } else {
        // Later paddles follow the second pad: Left and Right turn, A fires.
        int dir = ((p[1] >> 7) & 1) - ((p[1] >> 6) & 1);
        v.fire = p[1] & 1;
        // Moves 3 units per call, and Left with Right cancels out. Turning left from 1 gives -2,
        // wrapped to 254.
        v.position = wrap256(wrap256(v.position) + 3 * dir);
      }
    } else if (auto* const* port = std::get_if<Device*>(&d)) {
      Device* dev = *port;
      if (auto* z = dynamic_cast<Zapper*>(dev)) {
        // Later Zappers are left untouched, keeping their previous aim and trigger.
        if (!gun_done) aim_gun(*z, frame, now);
        gun_done = true;
      } else if (auto* pp = dynamic_cast<PowerPad*>(dev)) {
        pp->buttons = frame.keys.empty() ? 0 : key.mask(12);
      } else if (auto* m = dynamic_cast<SnesMouse*>(dev)) {
        move_pointer(m->pointer, frame, true);
      } else if (auto* m2 = dynamic_cast<SuborMouse*>(dev)) {
        move_pointer(m2->pointer, frame, true);
      } else if (auto* m3 = dynamic_cast<MacroWinnersMouse*>(dev)) {
        move_pointer(m3->pointer, frame, true);
      } else if (auto* m4 = dynamic_cast<YuxingMouse*>(dev)) {
        move_pointer(m4->pointer, frame, true);
      } else if (auto* s = dynamic_cast<SnesController*>(dev)) {
        // Counts SNES controllers only, so other devices in between do not shift the pairing. From
        // the fifth on, the low byte is 0.
        std::size_t k = snes++;
        std::uint16_t b = k <= 3 ? p[k] : 0;
        if (k < frame.pads.size()) {
          const PadInput& h = frame.pads[k];
          // The extra buttons go above the pad's eight bits: a and r set to 1 add 0x100 | 0x800 =
          // 0x900.
          b |= static_cast<std::uint16_t>(h.a << 8 | h.x << 9 | h.l << 10 | h.r << 11);
        }
        // With a keyboard attached these letters belong to it, and typing would otherwise press
        // the first controller's buttons too.
        if (k == 0 && !keyboard_present)
          b |= static_cast<std::uint16_t>(key("K_c") << 8 | key("K_v") << 9 | key("K_a") << 10 | key("K_s") << 11);
        s->buttons = b;
      }
    } else if (auto* const* exp = std::get_if<ExpansionDevice*>(&d)) {
      ExpansionDevice* dev = *exp;
      if (auto* mat = dynamic_cast<FamilyTrainerMat*>(dev)) {
        mat->buttons = frame.keys.empty() ? 0 : key.mask(12);
      } else if (auto* fb = dynamic_cast<FamilyBasicKeyboard*>(dev)) {
        update_device_keys(fb->keys, frame.keys, family_basic_keys());
      } else if (auto* sk = dynamic_cast<SuborKeyboard*>(dev)) {
        update_device_keys(sk->keys, frame.keys, subor_keys());
      } else if (auto* hs = dynamic_cast<HyperShot*>(dev)) {
        // Two bits from each of the first two pads: 1 and 2 give 1 | 8 = 9.
        hs->buttons = static_cast<std::uint8_t>((p[0] & 3) | (p[1] & 3) << 2);
      } else if (auto* t = dynamic_cast<HoriTrack*>(dev)) {
        // Motion only, since this device's buttons come from the first pad.
        move_pointer(t->pointer, frame, false);
        t->pad.buttons = p[0];
      } else if (auto* bh = dynamic_cast<BandaiHyperShot*>(dev)) {
        aim_gun(bh->zapper, frame, now);
      } else if (auto* cp = dynamic_cast<CoconutsPachinko*>(dev)) {
        // Maps 0 to 255 onto 3 to 114.
        cp->dial = px * 7 / 16 + 3;
      } else if (auto* nb = dynamic_cast<NibbleButtons*>(dev)) {
        nb->buttons = static_cast<std::uint8_t>(key.mask(8));
      } else if (auto* pt = dynamic_cast<Partytap*>(dev)) {
        pt->buttons = key.number_mask();
      } else if (auto* jm = dynamic_cast<JissenMahjong*>(dev)) {
        update_device_keys(jm->keys, frame.keys, mahjong_keys());
      } else if (auto* tab = dynamic_cast<OekaKidsTablet*>(dev)) {
        // The axes scale in opposite directions: x 255 becomes 239, while y 239 becomes 254.
        tab->x = px * 15 / 16;
        tab->y = py * 16 / 15;
        tab->touching = frame.on_screen && frame.trigger;
        tab->click = frame.second_button;
      }
    }
  }
}

}  // namespace korvane
