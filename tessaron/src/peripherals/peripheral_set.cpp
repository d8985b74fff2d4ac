/*
 * Turns a device code into device objects plugged into the caller's DevicePorts, and later finds
 * the pads among them again. attach_devices fills just the slots its case assigns and returns a
 * tag for the arrangement; the robot alone lives inside that tag instead of in a slot. pad_buttons
 * then reads the tag and the ports together, so both must come from the same attach_devices call.
 * The pointers it hands out point into the plugged devices and dangle once a later call replaces
 * one of them.
 */
#include "peripherals/peripheral_set.hpp"

#include <filesystem>
#include <memory>

#include "peripherals/keyboards.hpp"
#include "peripherals/light_guns.hpp"
#include "peripherals/mice.hpp"
#include "peripherals/paddles.hpp"

namespace tessaron {

namespace {

// A given palette is copied and used as it stands; the path and the emphasis swap matter only when
// the timing's palette file has to be loaded.
Palette brightness_palette(const ConsoleTiming& timing, const std::optional<Palette>& palette) {
  if (palette) return *palette;
  return load_palette_or_grey((std::filesystem::path(reference_palette_dir()) / timing.palette_file).string(),
                              timing.swap_red_green_emphasis);
}

}  // namespace

PeripheralSet attach_devices(DevicePorts& ports, std::uint8_t code, bool famicom) {
  return attach_devices(ports, code, famicom, ConsoleTiming::ntsc(), std::nullopt);
}

PeripheralSet attach_devices(DevicePorts& ports, std::uint8_t code, bool famicom, const ConsoleTiming& timing,
                             const std::optional<Palette>& given) {
  // Only the codes that plug a gun or the robot need the palette.
  auto palette = [&, cached = std::optional<Palette>{}]() mutable -> const Palette& {
    // Filled on first use and kept, so the two guns of code 9 share one load. The reference
    // returned below lives in the lambda's own capture and ends with this call of attach_devices.
    if (!cached) cached = brightness_palette(timing, given);
    return *cached;
  };
  auto gun = [&] { return Zapper(timing, palette()); };
  auto paddle = [&] { return Vaus(timing.master_clock_hz); };
  auto& [port1, port2] = ports.pads;
  auto& expansion = ports.expansion;
  switch (code) {
    case 2:
      port1 = std::make_unique<TapPort>(0x08, 0);
      port2 = std::make_unique<TapPort>(0x04, 0);
      return plugged::FourScore{};
    case 3:
      expansion = std::make_unique<ExpansionPads>();
      return plugged::Expansion{};
    case 8:
      // The same code plugs the gun in different places: the expansion port under the Famicom
      // convention, otherwise port 2. The tags use zero-based ports, so PortDevice{1} is port 2.
      if (famicom) {
        expansion = std::make_unique<ExpansionZapper>(gun());
        return plugged::ExpansionGun{};
      }
      port2 = std::make_unique<Zapper>(gun());
      return plugged::PortDevice{1};
    case 9:
      port1 = std::make_unique<Zapper>(gun());
      port2 = std::make_unique<Zapper>(gun());
      return plugged::TwoPortDevices{};
    case 10:
      expansion = std::make_unique<BandaiHyperShot>(gun());
      return plugged::Expansion{};
    case 11:
    case 12:
      port2 = std::make_unique<PowerPad>();
      return plugged::PortDevice{1};
    case 13:
    case 14:
    case 26:
      expansion = std::make_unique<FamilyTrainerMat>();
      return plugged::Expansion{};
    case 15:
    case 16:
      // Of these two codes only 16 looks at `famicom`. Code 15 ends in port 2 even when it is set,
      // as does code 16 when it is not.
      if (code == 16 && famicom) {
        expansion = std::make_unique<ExpansionVaus>(paddle(), std::nullopt);
        return plugged::ExpansionPaddle{};
      }
      port2 = std::make_unique<PortVaus>(paddle());
      return plugged::PaddleInPort{1};
    case 17:
      expansion = std::make_unique<ExpansionVaus>(paddle(), paddle());
      return plugged::TwoPaddles{};
    case 18:
      expansion = std::make_unique<HyperShot>();
      return plugged::Expansion{};
    case 19:
      expansion = std::make_unique<CoconutsPachinko>();
      return plugged::Expansion{};
    case 20:
      expansion = std::make_unique<NibbleButtons>();
      return plugged::Expansion{};
    case 21:
      expansion = std::make_unique<JissenMahjong>();
      return plugged::Expansion{};
    case 22:
      expansion = std::make_unique<Partytap>();
      return plugged::Expansion{};
    case 23:
      expansion = std::make_unique<OekaKidsTablet>();
      return plugged::Expansion{};
    case 29:
      expansion = std::make_unique<DualExpansionPads>();
      return plugged::Expansion{};
    case 31:
    case 46:
      // The Rob constructor boils the palette down to one flag per entry, so it needs the cached
      // palette no longer than this expression. No slot is assigned.
      return plugged::Rob{Rob(palette())};
    case 32:
      expansion = std::make_unique<FamilyBasicKeyboard>();
      return plugged::BasicKeyboard{};
    case 33:
      expansion = std::make_unique<TurboFile>();
      return plugged::Expansion{};
    case 35:
      // The same keyboard class as for code 32, but tagged as a plain expansion device, so a host
      // can tell the two codes apart by the tag.
      expansion = std::make_unique<FamilyBasicKeyboard>();
      return plugged::Expansion{};
    case 38:
      expansion = std::make_unique<SuborKeyboard>();
      return plugged::Expansion{};
    case 39:
    case 79:
      port2 = std::make_unique<MacroWinnersMouse>(code == 79);
      expansion = std::make_unique<SuborKeyboard>();
      return plugged::KeyboardAndMouse{1};
    case 40:
      port1 = std::make_unique<SuborMouse>();
      expansion = std::make_unique<SuborKeyboard>();
      return plugged::KeyboardAndMouse{0};
    case 41:
      port1 = std::make_unique<SnesMouse>();
      return plugged::PortDevice{0};
    case 43:
      port1 = std::make_unique<SnesController>();
      port2 = std::make_unique<SnesController>();
      return plugged::TwoPortDevices{};
    case 54:
      port2 = std::make_unique<SuborMouse>();
      expansion = std::make_unique<SuborKeyboard>();
      return plugged::KeyboardAndMouse{1};
    case 55:
      port1 = std::make_unique<PortTestPort>(std::array<std::uint8_t, 8>{1, 0, 1, 0, 1, 0, 1, 0}, 1);
      port2 = std::make_unique<PortTestPort>(std::array<std::uint8_t, 8>{0, 1, 0, 1, 0, 1, 0, 1}, 0);
      return plugged::TwoPortDevices{};
    case 67:
      port1 = std::make_unique<YuxingMouse>();
      return plugged::PortDevice{0};
    case 68:
      port1 = std::make_unique<YuxingMouse>();
      expansion = std::make_unique<SuborKeyboard>();
      return plugged::KeyboardAndMouse{0};
    case 72:
      port2 = std::make_unique<SnesMouse>();
      return plugged::PortDevice{1};
    case 73:
      port1 = std::make_unique<Zapper>(gun());
      return plugged::PortDevice{0};
    case 80:
      expansion = std::make_unique<HoriTrack>();
      return plugged::Expansion{};
    // Standard is returned without looking at the ports, so it is true only if the caller passes
    // ports that hold their standard pads.
    default:
      return plugged::Standard{};
  }
}

std::vector<PadRecord*> pad_buttons(DevicePorts& ports, const PeripheralSet& peripherals) {
  std::vector<PadRecord*> out;
  pad_buttons(ports, peripherals, out);
  return out;
}

void pad_buttons(DevicePorts& ports, const PeripheralSet& peripherals, std::vector<PadRecord*>& out) {
  out.clear();
  if (std::holds_alternative<plugged::FourScore>(peripherals)) {
    auto* a = dynamic_cast<TapPort*>(ports.pads[0].get());
    auto* b = dynamic_cast<TapPort*>(ports.pads[1].get());
    if (a && b) {
      // Players alternate between the ports: port 1 carries players 1 and 3, port 2 players 2 and
      // 4.
      out.assign({&a->first, &b->first, &a->second, &b->second});
      return;
    }
  }
  // A port with another device, or an empty one, adds nothing, so later pads move up: with a gun
  // in port 1 the pad of port 2 comes first.
  for (auto& d : ports.pads) {
    if (auto* p = dynamic_cast<StandardPad*>(d.get())) {
      out.push_back(&p->pad);
    } else if (auto* t = dynamic_cast<PortTestPort*>(d.get())) {
      out.push_back(&t->pad);
    }
  }
  ExpansionDevice* e = ports.expansion.get();
  if (auto* x = dynamic_cast<ExpansionPads*>(e)) {
    out.push_back(&x->pads[0]);
    out.push_back(&x->pads[1]);
  } else if (auto* d = dynamic_cast<DualExpansionPads*>(e)) {
    out.push_back(&d->pads[0]);
    out.push_back(&d->pads[1]);
  } else {
    // A gun or pachinko controller with a pad of its own is the second player.
    PadRecord* own = nullptr;
    if (auto* h = dynamic_cast<BandaiHyperShot*>(e)) own = &h->pad;
    if (auto* c = dynamic_cast<CoconutsPachinko*>(e)) own = &c->pad;
    // With pads in both ports, [p1, p2] becomes [p1, own, p2]. An empty list has no position 1 to
    // insert at, so there the pad goes in front.
    if (own) out.insert(out.begin() + (out.empty() ? 0 : 1), own);
  }
}

}  // namespace tessaron
