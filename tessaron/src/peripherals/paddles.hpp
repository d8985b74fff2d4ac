#pragma once
// The paddle on a controller port and on the expansion port, the 12-button
// floor mats, the two-player button box, the pachinko controller, the
// six-player buzzers, the drawing tablet and the battery-backed storage
// cartridge.

#include <cstdint>
#include <optional>

#include "common/types.hpp"
#include "peripherals/device.hpp"
#include "peripherals/pads.hpp"
#include "peripherals/record_device.hpp"

namespace tessaron {

// One paddle. A rising latch bit 0 starts a measuring pulse whose length is
// proportional to the knob position; the count of `step` intervals from the
// falling latch edge to the end of the pulse is the value the game shifts
// out, bit 7 first, inverted on the data line.
struct Vaus {
  std::int64_t position = 152;
  bool fire = false;
  double step = 0;  // master-clock ticks per position unit
  std::uint64_t shift = 0;
  std::uint64_t serial_in = 0;
  bool out0 = false;
  std::optional<double> end;                 // when the measuring pulse ends
  std::optional<std::int64_t> counting_since;  // the last falling latch edge

  Vaus() = default;
  explicit Vaus(double master_clock_hz) : step(master_clock_hz * 0.000013671875) {}

  void latch(bool b, Time t);
  // D4 set while bit 7 of the shift register is clear, D3 the fire button.
  std::uint8_t read(Time t);
  void advance(Time t);
  // Latches a finished measurement.
  void settle(Time t);
  // Bit 7 of the shift register, inverted: the paddle's data bit.
  std::uint8_t data_bit() const { return (shift & 0x80) ? 0 : 1; }
  Status validate() const;

  template <class A>
  void fields(A& a) {
    a(position, fire, step, shift, serial_in, out0, end, counting_since);
  }

 private:
  // Whole `step` intervals from `from` to `to`, 0 when negative.
  std::uint64_t intervals(double from, double to) const;
  std::uint64_t conversion_count() const;
};

class PortVaus final : public RecordDevice<PortVaus, Device> {
 public:
  Vaus vaus;

  PortVaus() = default;
  explicit PortVaus(Vaus v) : vaus(v) {}

  void write(bool strobe, const Ppu& ppu) override;
  std::uint8_t read(const Ppu& ppu) override;
  void after_read(const Ppu& ppu) override;
  Status validate() const { return vaus.validate(); }

  template <class A>
  void fields(A& a) {
    a(vaus);
  }
};

// One or two paddles on the Famicom expansion port.
class ExpansionVaus final : public RecordDevice<ExpansionVaus, ExpansionDevice> {
 public:
  Vaus first;
  std::optional<Vaus> second;

  ExpansionVaus() = default;
  ExpansionVaus(Vaus a, std::optional<Vaus> b) : first(a), second(b) {}

  void write(std::uint8_t latch, const Ppu& ppu) override;
  std::uint8_t read(unsigned port, const Ppu& ppu) override;
  void after_read(unsigned port, const Ppu& ppu) override;
  Status validate() const;

  template <class A>
  void fields(A& a) {
    a(first, second);
  }
};

// The 12-button mat on controller port 2: two shift registers on D3 and D4.
class PowerPad final : public RecordDevice<PowerPad, Device> {
 public:
  std::uint32_t buttons = 0;  // bits 0-11
  bool strobe = false;
  std::uint32_t low = 0;
  std::uint32_t high = 0;

  void write(bool strobe, const Ppu&) override;
  std::uint8_t read(const Ppu&) override;
  void after_read(const Ppu&) override;

  template <class A>
  void fields(A& a) {
    a(buttons, strobe, low, high);
  }

 private:
  void reload();
};

// The 12-button mat on the expansion port: the latch bits select which rows
// of four are seen, inverted, on D1-D4 of $4017.
class FamilyTrainerMat final : public RecordDevice<FamilyTrainerMat, ExpansionDevice> {
 public:
  std::uint32_t buttons = 0;  // bits 0-11
  std::uint8_t select = 7;    // latch bits 0-2 as last written

  void write(std::uint8_t l, const Ppu&) override { select = l & 7; }
  std::uint8_t read(unsigned port, const Ppu&) override;
  void after_read(unsigned, const Ppu&) override {}

  template <class A>
  void fields(A& a) {
    a(buttons, select);
  }
};

// Two players' two buttons each on D1-D4 of $4017, each player enabled by a
// clear latch bit.
class HyperShot final : public RecordDevice<HyperShot, ExpansionDevice> {
 public:
  std::uint8_t buttons = 0;
  std::uint8_t latch = 6;

  void write(std::uint8_t l, const Ppu&) override { latch = l & 6; }
  std::uint8_t read(unsigned port, const Ppu&) override;
  void after_read(unsigned, const Ppu&) override {}

  template <class A>
  void fields(A& a) {
    a(buttons, latch);
  }
};

// A pad and a dial sent as one 16-bit report on D1 of $4016.
class CoconutsPachinko final : public RecordDevice<CoconutsPachinko, ExpansionDevice> {
 public:
  SerialReport serial{.strobe = false, .bits = {}, .index = 0, .bit = 1, .fill = 1};
  PadRecord pad;  // only `buttons` is used
  std::int64_t dial = 4;

  void write(std::uint8_t latch, const Ppu&) override;
  std::uint8_t read(unsigned port, const Ppu&) override;
  void after_read(unsigned port, const Ppu&) override {
    if (port == 0) serial.advance();
  }
  Status validate() const { return serial.validate(); }

  template <class A>
  void fields(A& a) {
    a(serial, pad, dial);
  }
};

// Six quiz buzzers, read three at a time on D2-D4 of $4017.
class Partytap final : public RecordDevice<Partytap, ExpansionDevice> {
 public:
  std::uint8_t buttons = 0;  // bits 0-5
  bool strobe = false;
  Bytes reads;
  std::uint64_t index = 0;

  void write(std::uint8_t latch, const Ppu&) override;
  std::uint8_t read(unsigned port, const Ppu&) override;
  void after_read(unsigned port, const Ppu&) override {
    if (port == 1 && !strobe) ++index;
  }

  template <class A>
  void fields(A& a) {
    a(buttons, strobe, reads, index);
  }
};

// The drawing tablet: pen position and state sent as 18 bits, clocked by
// latch bit 1 and read inverted on D3 of $4017.
class OekaKidsTablet final : public RecordDevice<OekaKidsTablet, ExpansionDevice> {
 public:
  std::int64_t x = 0, y = 0;
  bool touching = false;
  bool click = false;
  std::uint8_t out = 0;  // latch bits 0-1
  Bytes bits;
  std::int64_t index = 0;

  void write(std::uint8_t latch, const Ppu&) override;
  std::uint8_t read(unsigned port, const Ppu&) override;
  void after_read(unsigned, const Ppu&) override {}

  template <class A>
  void fields(A& a) {
    a(x, y, touching, click, out, bits, index);
  }
};

// The battery-backed storage cartridge: 8 KiB clocked in and out one bit
// at a time. Latch bit 1 clear rewinds it; a falling bit 2 stores bit 0.
class TurboFile final : public RecordDevice<TurboFile, ExpansionDevice> {
 public:
  static constexpr std::size_t kSize = 8192;

  Bytes data = Bytes(kSize, 0);
  bool locked = false;  // write protection
  std::uint64_t address = 0;
  std::uint32_t bit = 0;
  std::uint8_t out = 0;

  void write(std::uint8_t latch, const Ppu&) override;
  std::uint8_t read(unsigned port, const Ppu&) override;
  void after_read(unsigned, const Ppu&) override {}
  Status validate() const;

  template <class A>
  void fields(A& a) {
    a(data, locked, address, bit, out);
  }
};

}  // namespace tessaron
