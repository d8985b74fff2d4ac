/*
 * Serves button states one read at a time, mostly through the two shift registers declared in the
 * header. A write with the strobe high makes pads follow their buttons, and the falling edge
 * freezes a snapshot. Reading leaves the position alone and the matching after_read moves it on,
 * so the two must be called in that order. The nibble box has no position and answers from its
 * select bit.
 */
#include "peripherals/pads.hpp"

namespace tessaron {

DevicePorts DevicePorts::standard() {
  DevicePorts p;
  p.pads[0] = std::make_unique<StandardPad>();
  p.pads[1] = std::make_unique<StandardPad>();
  return p;
}

namespace {
bool all_bits(const std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (b[i] > 1) return false;
  return true;
}
}  // namespace

Status SerialReport::validate() const {
  if (bit > 7) return Error{"a serial report's data line is out of range"};
  // A larger value would spill onto neighbouring data lines when shifted into place. An empty
  // report passes.
  if (fill > 1 || !all_bits(bits.data(), bits.size())) return Error{"a serial report holds a bit that is not 0 or 1"};
  return {};
}

// ---- four-player adapter half ----

void TapPort::write(bool s, const Ppu&) {
  first.strobe_input(s);
  second.strobe_input(s);
  strobe = s;
  // The count restarts while the strobe is high, so reads after its fall begin with the first pad.
  if (s) count = 0;
}

std::uint8_t TapPort::read(const Ppu&) {
  std::uint8_t v;
  if (count < 8) {
    v = first.current_bit();
  } else if (count < 16) {
    v = second.current_bit();
  } else if (count < 24) {
    // The signature goes out lowest bit first: 0x10 shows its 1 at count 20.
    v = (signature >> (count - 16)) & 1;
  } else {
    v = 1;
  }
  return static_cast<std::uint8_t>(v << bit);
}

void TapPort::after_read(const Ppu&) {
  // Pads reload here instead of shifting, and the count stays put.
  if (strobe) {
    first.advance();
    second.advance();
    return;
  }
  // Only the pad being read shifts, so the second still offers its first button at count 8.
  if (count < 8) {
    first.advance();
  } else if (count < 16) {
    second.advance();
  }
  if (count < 24) ++count;
}

Status TapPort::validate() const {
  if (bit > 7) return Error{"a four-player adapter's data line is out of range"};
  return {};
}

// ---- expansion-port pads ----

void ExpansionPads::write(std::uint8_t latch, const Ppu&) {
  for (auto& p : pads) p.strobe_input(latch & 1);
}

std::uint8_t ExpansionPads::read(unsigned port, const Ppu&) {
  return port < 2 ? static_cast<std::uint8_t>(pads[port].current_bit() << 1) : 0;
}

void ExpansionPads::after_read(unsigned port, const Ppu&) {
  if (port < 2) pads[port].advance();
}

void DualExpansionPads::write(std::uint8_t latch, const Ppu&) {
  for (auto& p : pads) p.strobe_input(latch & 1);
  select = static_cast<std::uint8_t>((latch >> 1) & 1);
}

std::uint8_t DualExpansionPads::read(unsigned port, const Ppu&) {
  return port < 2 ? static_cast<std::uint8_t>(pads[port].current_bit() << 1) : 0;
}

void DualExpansionPads::after_read(unsigned port, const Ppu&) {
  if (port < 2) pads[port].advance();
}

// ---- 16-bit pad ----

void SnesController::write(bool s, const Ppu&) {
  if (!s && serial.strobe) {
    // Twelve entries are filled from the buttons, lowest bit first; the last four stay 0.
    Bytes report(16, 0);
    for (int i = 0; i < 12; ++i) report[static_cast<std::size_t>(i)] = (buttons >> i) & 1;
    serial.build(std::move(report));
  }
  serial.strobe = s;
}

std::uint8_t SnesController::read(const Ppu&) {
  // While strobed, button 0 is shown live instead of the fill bit.
  if (serial.strobe) return buttons & 1;
  return serial.read();
}

// ---- port test controller ----

void PortTestPort::write(bool s, const Ppu&) {
  if (s) {
    index = 0;
    pad.strobe_input(true);
    strobe = true;
  } else {
    pad.strobe_input(false);
    strobe = false;
  }
}

std::uint8_t PortTestPort::read(const Ppu&) {
  // D3 runs two entries ahead of D4: the first read shows entries 2 and 0. D3 turns to `fill`
  // after six reads and D4 after eight.
  std::uint8_t d3 = index < 6 ? pattern[static_cast<std::size_t>(index + 2)] : fill;
  std::uint8_t d4 = index < 8 ? pattern[static_cast<std::size_t>(index)] : fill;
  return static_cast<std::uint8_t>(pad.current_bit() | d3 << 3 | d4 << 4);
}

void PortTestPort::after_read(const Ppu&) {
  pad.advance();
  // The patterns hold their first position while the strobe is high.
  if (!strobe) ++index;
}

Status PortTestPort::validate() const {
  if (fill > 1 || !all_bits(pattern.data(), pattern.size()))
    return Error{"a port test pattern holds a bit that is not 0 or 1"};
  return {};
}

// ---- nibble buttons ----

std::uint8_t NibbleButtons::read(unsigned port, const Ppu&) {
  if (port != 1) return 0;
  std::uint8_t group = select != 0 ? buttons >> 4 : buttons & 0x0F;
  // Pressed buttons read low: 0x05 in the chosen group gives 0x14.
  return static_cast<std::uint8_t>(~(group << 1) & 0x1E);
}

}  // namespace tessaron
