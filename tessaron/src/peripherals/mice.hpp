#pragma once
// The mice and the trackball. Each sends its movement as a serial report
// built when the game strobes it; the host's motion piles up in the
// device, and a report takes out at most what it can carry, so fast motion
// is spread over several reports.

#include <cstdint>
#include <vector>

#include "common/types.hpp"
#include "peripherals/device.hpp"
#include "peripherals/pads.hpp"
#include "peripherals/record_device.hpp"

namespace tessaron {

struct PointerState {
  bool left = false;
  bool right = false;
  std::int64_t dx = 0;  // motion not yet reported, positive to the right
  std::int64_t dy = 0;  // positive downward

  // Adds host motion, saturating instead of overflowing.
  void add_motion(std::int64_t x, std::int64_t y);

  template <class A>
  void fields(A& a) {
    a(left, right, dx, dy);
  }
};

// Takes at most `limit` out of `acc` in either direction and returns it.
std::int64_t take_clamped(std::int64_t& acc, std::int64_t limit);

class SnesMouse final : public RecordDevice<SnesMouse, Device> {
 public:
  SerialReport serial{.strobe = false, .bits = {}, .index = 0, .bit = 0, .fill = 1};
  PointerState pointer;
  std::uint64_t sensitivity = 0;  // 0-2
  std::uint64_t up = 0;           // last vertical direction, 1 upward
  std::uint64_t leftward = 0;     // last horizontal direction, 1 leftward

  void write(bool strobe, const Ppu&) override;
  std::uint8_t read(const Ppu&) override { return serial.read(); }
  void after_read(const Ppu&) override;
  Status validate() const;

  template <class A>
  void fields(A& a) {
    a(serial, pointer, sensitivity, up, leftward);
  }
};

class SuborMouse final : public RecordDevice<SuborMouse, Device> {
 public:
  SerialReport serial{.strobe = false, .bits = {}, .index = 0, .bit = 0, .fill = 1};
  PointerState pointer;

  void write(bool strobe, const Ppu&) override;
  std::uint8_t read(const Ppu&) override { return serial.read(); }
  void after_read(const Ppu&) override { serial.advance(); }
  Status validate() const { return serial.validate(); }

  template <class A>
  void fields(A& a) {
    a(serial, pointer);
  }
};

// Sends packets of one or three bytes, one byte per strobe; `mega_book`
// chooses the packet layout of the later variant.
class MacroWinnersMouse final : public RecordDevice<MacroWinnersMouse, Device> {
 public:
  SerialReport serial{.strobe = false, .bits = {}, .index = 0, .bit = 0, .fill = 1};
  PointerState pointer;
  bool mega_book = false;
  std::vector<std::uint64_t> pending;

  MacroWinnersMouse() = default;
  explicit MacroWinnersMouse(bool mega_book_) : mega_book(mega_book_) {}

  void write(bool strobe, const Ppu&) override;
  std::uint8_t read(const Ppu&) override { return serial.read(); }
  void after_read(const Ppu&) override { serial.advance(); }
  Status validate() const { return serial.validate(); }

  template <class A>
  void fields(A& a) {
    a(serial, pointer, mega_book, pending);
  }
};

// Builds its report on the rising strobe and sends it inverted; every read
// moves on, strobed or not.
class YuxingMouse final : public RecordDevice<YuxingMouse, Device> {
 public:
  SerialReport serial{.strobe = false, .bits = {}, .index = 0, .bit = 0, .fill = 0};
  PointerState pointer;

  void write(bool strobe, const Ppu&) override;
  std::uint8_t read(const Ppu&) override;
  void after_read(const Ppu&) override { ++serial.index; }
  Status validate() const { return serial.validate(); }

  template <class A>
  void fields(A& a) {
    a(serial, pointer);
  }
};

// The trackball with pad buttons on the expansion port, read on D1 of
// $4016.
class HoriTrack final : public RecordDevice<HoriTrack, ExpansionDevice> {
 public:
  SerialReport serial{.strobe = false, .bits = {}, .index = 0, .bit = 1, .fill = 1};
  PointerState pointer;
  PadRecord pad;  // only `buttons` is used
  bool rotation_l = false;
  bool slow = false;

  void write(std::uint8_t latch, const Ppu&) override;
  std::uint8_t read(unsigned port, const Ppu&) override { return port == 0 ? serial.read() : 0; }
  void after_read(unsigned port, const Ppu&) override {
    if (port == 0) serial.advance();
  }
  Status validate() const { return serial.validate(); }

  template <class A>
  void fields(A& a) {
    a(serial, pointer, pad, rotation_l, slow);
  }
};

}  // namespace tessaron
