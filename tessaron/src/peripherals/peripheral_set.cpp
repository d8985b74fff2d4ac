#include "peripherals/peripheral_set.hpp"

#include <memory>

namespace tessaron {

PeripheralSet attach_devices(DevicePorts& ports, std::uint8_t code, bool famicom) {
  (void)famicom;
  switch (code) {
    case 2:
      ports.pads[0] = std::make_unique<TapPort>(0x08, 0);
      ports.pads[1] = std::make_unique<TapPort>(0x04, 0);
      return plugged::FourScore{};
    case 3:
      ports.expansion = std::make_unique<ExpansionPads>();
      return plugged::Expansion{};
    case 20:
      ports.expansion = std::make_unique<NibbleButtons>();
      return plugged::Expansion{};
    case 29:
      ports.expansion = std::make_unique<DualExpansionPads>();
      return plugged::Expansion{};
    case 43:
      ports.pads[0] = std::make_unique<SnesController>();
      ports.pads[1] = std::make_unique<SnesController>();
      return plugged::TwoPortDevices{};
    case 55:
      ports.pads[0] = std::make_unique<PortTestPort>(std::array<std::uint8_t, 8>{1, 0, 1, 0, 1, 0, 1, 0}, 1);
      ports.pads[1] = std::make_unique<PortTestPort>(std::array<std::uint8_t, 8>{0, 1, 0, 1, 0, 1, 0, 1}, 0);
      return plugged::TwoPortDevices{};
    default:
      return plugged::Standard{};
  }
}

std::vector<PadRecord*> pad_buttons(DevicePorts& ports, const PeripheralSet& peripherals) {
  std::vector<PadRecord*> out;
  if (std::holds_alternative<plugged::FourScore>(peripherals)) {
    auto* a = dynamic_cast<TapPort*>(ports.pads[0].get());
    auto* b = dynamic_cast<TapPort*>(ports.pads[1].get());
    if (a && b) return {&a->first, &b->first, &a->second, &b->second};
  }
  for (auto& d : ports.pads) {
    if (auto* p = dynamic_cast<StandardPad*>(d.get())) {
      out.push_back(&p->pad);
    } else if (auto* t = dynamic_cast<PortTestPort*>(d.get())) {
      out.push_back(&t->pad);
    }
  }
  if (auto* e = dynamic_cast<ExpansionPads*>(ports.expansion.get())) {
    out.push_back(&e->pads[0]);
    out.push_back(&e->pads[1]);
  } else if (auto* d = dynamic_cast<DualExpansionPads*>(ports.expansion.get())) {
    out.push_back(&d->pads[0]);
    out.push_back(&d->pads[1]);
  }
  return out;
}

}  // namespace tessaron
