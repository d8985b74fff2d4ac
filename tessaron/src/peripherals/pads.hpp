#pragma once
// The pad-like devices: the standard controller, the four-player adapter
// half, the Famicom expansion-port pads, the 16-bit pad, the port test
// controller and the nibble button box; and the two shift registers most
// devices are built from.

#include <array>
#include <cstdint>

#include "common/types.hpp"
#include "peripherals/device.hpp"
#include "peripherals/record_device.hpp"

namespace tessaron {

// A standard controller's 4021 shift register. `buttons`: bit 0 A, 1 B,
// 2 Select, 3 Start, 4 Up, 5 Down, 6 Left, 7 Right (written by the host).
struct PadRecord {
  std::uint8_t buttons = 0;
  std::uint8_t shift = 0;
  bool strobe = false;

  // While the strobe is high (and on its falling edge) the register keeps
  // reloading the buttons.
  void strobe_input(bool s) {
    if (s || strobe) shift = buttons;
    strobe = s;
  }
  std::uint8_t current_bit() const { return (strobe ? buttons : shift) & 1; }
  // Ones shift in from the top, so after eight bits the pad reads 1.
  void advance() { shift = strobe ? buttons : static_cast<std::uint8_t>((shift >> 1) | 0x80); }

  template <class A>
  void fields(A& a) {
    a(buttons, shift, strobe);
  }
  bool operator==(const PadRecord&) const = default;
};

// A serial report of single bits placed on one data line.
struct SerialReport {
  bool strobe = false;
  Bytes bits;  // each 0 or 1, sent in order
  std::uint64_t index = 0;
  std::uint8_t bit = 0;   // the data line
  std::uint8_t fill = 0;  // sent while strobed and after the last bit

  std::uint8_t read() const {
    std::uint8_t v = (!strobe && index < bits.size()) ? bits[static_cast<std::size_t>(index)] : fill;
    return static_cast<std::uint8_t>(v << bit);
  }
  void advance() {
    if (!strobe) ++index;
  }
  void build(Bytes report) {
    bits = std::move(report);
    index = 0;
  }
  Status validate() const;

  template <class A>
  void fields(A& a) {
    a(strobe, bits, index, bit, fill);
  }
  bool operator==(const SerialReport&) const = default;
};

class StandardPad final : public RecordDevice<StandardPad, Device> {
 public:
  PadRecord pad;

  void write(bool strobe, const Ppu&) override { pad.strobe_input(strobe); }
  std::uint8_t read(const Ppu&) override { return pad.current_bit(); }
  void after_read(const Ppu&) override { pad.advance(); }

  template <class A>
  void fields(A& a) {
    a(pad);
  }
};

// One half of a four-player adapter: two pads, then an 8-bit signature,
// then 1s.
class TapPort final : public RecordDevice<TapPort, Device> {
 public:
  PadRecord first, second;
  std::uint8_t signature = 0;
  std::uint8_t bit = 0;
  std::uint32_t count = 0;  // reads since the strobe, stops at 24
  bool strobe = false;

  TapPort() = default;
  TapPort(std::uint8_t signature_, std::uint8_t bit_) : signature(signature_), bit(bit_) {}

  void write(bool strobe, const Ppu&) override;
  std::uint8_t read(const Ppu&) override;
  void after_read(const Ppu&) override;
  Status validate() const;

  template <class A>
  void fields(A& a) {
    a(first, second, signature, bit, count, strobe);
  }
};

// Players 3 and 4 on the Famicom expansion port, on D1 of $4016 and $4017.
class ExpansionPads final : public RecordDevice<ExpansionPads, ExpansionDevice> {
 public:
  std::array<PadRecord, 2> pads{};

  void write(std::uint8_t latch, const Ppu&) override;
  std::uint8_t read(unsigned port, const Ppu&) override;
  void after_read(unsigned port, const Ppu&) override;

  template <class A>
  void fields(A& a) {
    a(pads);
  }
};

// Expansion pads that also keep latch bit 1.
class DualExpansionPads final : public RecordDevice<DualExpansionPads, ExpansionDevice> {
 public:
  std::uint8_t select = 0;  // latch bit 1 as last written
  std::array<PadRecord, 2> pads{};

  void write(std::uint8_t latch, const Ppu&) override;
  std::uint8_t read(unsigned port, const Ppu&) override;
  void after_read(unsigned port, const Ppu&) override;

  template <class A>
  void fields(A& a) {
    a(select, pads);
  }
};

// The 16-bit pad: twelve buttons, then four 0s, then `fill`.
class SnesController final : public RecordDevice<SnesController, Device> {
 public:
  SerialReport serial{.strobe = false, .bits = {}, .index = 0, .bit = 0, .fill = 1};
  std::uint16_t buttons = 0;

  void write(bool strobe, const Ppu&) override;
  std::uint8_t read(const Ppu&) override;
  void after_read(const Ppu&) override { serial.advance(); }
  Status validate() const { return serial.validate(); }

  template <class A>
  void fields(A& a) {
    a(serial, buttons);
  }
};

// A controller for testing the port wiring: a pad on D0 and fixed bit
// patterns on D3 and D4.
class PortTestPort final : public RecordDevice<PortTestPort, Device> {
 public:
  PadRecord pad;
  bool strobe = false;
  std::array<std::uint8_t, 8> pattern{};
  std::uint8_t fill = 0;
  std::uint64_t index = 0;

  PortTestPort() = default;
  PortTestPort(std::array<std::uint8_t, 8> pattern_, std::uint8_t fill_) : pattern(pattern_), fill(fill_) {}

  void write(bool strobe, const Ppu&) override;
  std::uint8_t read(const Ppu&) override;
  void after_read(const Ppu&) override;
  Status validate() const;

  template <class A>
  void fields(A& a) {
    a(pad, strobe, pattern, fill, index);
  }
};

// Eight buttons read as two inverted nibbles on D1-D4 of $4017, the group
// chosen by latch bit 1.
class NibbleButtons final : public RecordDevice<NibbleButtons, ExpansionDevice> {
 public:
  std::uint8_t buttons = 0;
  std::uint8_t select = 0;  // latch bit 1 as last written

  void write(std::uint8_t latch, const Ppu&) override { select = (latch >> 1) & 1; }
  std::uint8_t read(unsigned port, const Ppu&) override;
  void after_read(unsigned, const Ppu&) override {}

  template <class A>
  void fields(A& a) {
    a(buttons, select);
  }
};

}  // namespace tessaron
