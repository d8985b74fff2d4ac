/*
 * Answers latch writes and port reads for devices that present their state on the data lines
 * directly, through shift registers or as lists of bits. A write records the latch and may take a
 * snapshot, a read forms the line levels, and the position moves on after the read or, for the
 * tablet and the storage cartridge, on a latch edge. The paddle also depends on time: nothing runs
 * in the background, so each access works out from the current tick whether its pulse has ended.
 */
#include "peripherals/paddles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ppu/ppu.hpp"

namespace tessaron {

// ---- paddle ----

std::uint64_t Vaus::intervals(double from, double to) const {
  // The negated comparison also rejects NaN, so no unusable step reaches the division.
  if (!(step > 0) || !std::isfinite(step)) return 0;
  double n = (to - from) / step;
  if (!(n > 0)) return 0;
  // Converting a double too large for the integer type is undefined, so the count is capped first.
  if (n >= 9.0e18) return 9000000000000000000ull;
  return static_cast<std::uint64_t>(n);
}

std::uint64_t Vaus::conversion_count() const {
  if (!counting_since || !end) return 0;
  return intervals(static_cast<double>(*counting_since), *end);
}

// Does nothing while the pulse runs or the latch is high. Otherwise the count is split over nine
// bits: 305 leaves 152 in the shift register and the odd 1 in `serial_in`, to follow as the next
// bit. Clearing `end` keeps the count from being loaded twice.
void Vaus::settle(Time t) {
  if (!end || *end > static_cast<double>(t) || out0) return;
  std::uint64_t n = conversion_count();
  end.reset();
  shift = (n >> 1) & 0xFF;
  serial_in = n & 1;
}

void Vaus::latch(bool b, Time t) {
  // Only edges matter; writing the same level again must not restart the pulse.
  if (b == out0) return;
  double now = static_cast<double>(t);
  if (b) {
    // A new pulse cannot start before the running one ends; the counting
    // start is lost.
    if (end && *end > now) {
      counting_since.reset();
      out0 = true;
      return;
    }
    // Collects a finished measurement before `end` is replaced, which would lose it.
    settle(t);
    // The doubling makes room for the low bit that settle splits off: position 152 gives a pulse
    // of 305 steps.
    end = now + step * (2.0 * static_cast<double>(position) + 1.0);
    counting_since.reset();
    out0 = true;
  } else {
    out0 = false;
    counting_since = t;
    // The pulse ended while the latch was still high, so no interval is left to count and the
    // result is zero.
    if (end && *end <= now) {
      end.reset();
      shift = 0;
      serial_in = 0;
    }
  }
}

std::uint8_t Vaus::read(Time t) {
  // Settling first lets the data bit show a measurement that ended since the last access.
  settle(t);
  return static_cast<std::uint8_t>((data_bit() << 4) | (fire ? 0x08 : 0));
}

void Vaus::advance(Time t) {
  double now = static_cast<double>(t);
  if (end && (*end > now || out0)) {
    // Read during the pulse: the parity of the count so far shifts in.
    std::uint64_t bit = counting_since ? intervals(static_cast<double>(*counting_since), now) & 1 : 0;
    shift = ((shift << 1) | bit) & 0xFF;
  } else if (end) {
    // Gives the same register as settle followed by one shift: a count of 305 leaves 49 either
    // way.
    std::uint64_t n = conversion_count();
    end.reset();
    serial_in = n & 1;
    shift = n & 0xFF;
  } else {
    // `serial_in` is not cleared, so further reads keep shifting in the count's lowest bit.
    shift = ((shift << 1) | (serial_in & 1)) & 0xFF;
  }
}

Status Vaus::validate() const {
  // A default-constructed paddle has a step of 0 and fails here; one must be set first.
  if (!(step > 0) || !std::isfinite(step)) return Error{"a paddle's step is out of range"};
  if (end && !std::isfinite(*end)) return Error{"a paddle's pulse end is out of range"};
  if (shift > 0xFF || serial_in > 1) return Error{"a paddle's shift register is out of range"};
  return {};
}

void PortVaus::write(bool strobe, const Ppu& ppu) { vaus.latch(strobe, ppu.time); }
std::uint8_t PortVaus::read(const Ppu& ppu) { return vaus.read(ppu.time); }
void PortVaus::after_read(const Ppu& ppu) { vaus.advance(ppu.time); }

void ExpansionVaus::write(std::uint8_t latch, const Ppu& ppu) {
  first.latch(latch & 1, ppu.time);
  if (second) second->latch(latch & 1, ppu.time);
}

std::uint8_t ExpansionVaus::read(unsigned port, const Ppu& ppu) {
  // The first paddle's button is on D1 of port 0; its data and the second paddle's lines are on
  // port 1.
  if (port == 0) return first.fire ? 0x02 : 0;
  first.settle(ppu.time);
  std::uint8_t v = static_cast<std::uint8_t>(first.data_bit() << 1);
  if (second) {
    second->settle(ppu.time);
    v |= static_cast<std::uint8_t>((second->fire ? 0x08 : 0) | (second->data_bit() << 4));
  }
  return v;
}

void ExpansionVaus::after_read(unsigned port, const Ppu& ppu) {
  // Reading the button on port 0 must not shift the measured values.
  if (port != 1) return;
  first.advance(ppu.time);
  if (second) second->advance(ppu.time);
}

Status ExpansionVaus::validate() const {
  if (Status s = first.validate(); !s) return s;
  if (second) return second->validate();
  return {};
}

// ---- mats and buttons ----

void PowerPad::reload() {
  // The mat's wiring order of its twelve buttons over the two registers.
  static constexpr int kLow[8] = {1, 0, 4, 8, 5, 9, 10, 6};
  static constexpr int kHigh[4] = {3, 2, 11, 7};
  low = 0;
  for (int i = 0; i < 8; ++i) low |= ((buttons >> kLow[i]) & 1u) << i;
  // Only four buttons use this register, so its upper bits start as ones.
  high = 0xF0;
  for (int i = 0; i < 4; ++i) high |= ((buttons >> kHigh[i]) & 1u) << i;
}

void PowerPad::write(bool s, const Ppu&) {
  // The falling edge reloads too, so the registers hold the buttons as they were at release.
  if (s || strobe) reload();
  strobe = s;
}

std::uint8_t PowerPad::read(const Ppu&) {
  if (strobe) reload();
  return static_cast<std::uint8_t>(((low & 1) << 3) | ((high & 1) << 4));
}

void PowerPad::after_read(const Ppu&) {
  if (strobe) {
    reload();
  } else {
    low = (low >> 1) | 0x80;
    high = (high >> 1) | 0x80;
  }
}

std::uint8_t FamilyTrainerMat::read(unsigned port, const Ppu&) {
  if (port != 1) return 0;
  unsigned v = 0;
  // A clear select bit enables its row, and enabled rows are merged. With only bit 2 clear and
  // button 0 pressed, D4 is low and D1-D3 are high, giving 0x0E.
  if (!(select & 4)) v |= buttons & 0xF;
  if (!(select & 2)) v |= (buttons >> 4) & 0xF;
  if (!(select & 1)) v |= (buttons >> 8) & 0xF;
  // Pressed buttons pull their line low.
  return static_cast<std::uint8_t>((((v >> 3) & 1) ^ 1) << 1 | (((v >> 2) & 1) ^ 1) << 2 |
                                   (((v >> 1) & 1) ^ 1) << 3 | ((v & 1) ^ 1) << 4);
}

std::uint8_t HyperShot::read(unsigned port, const Ppu&) {
  if (port != 1) return 0;
  // Clear latch bit 1 admits buttons 0-1, clear bit 2 buttons 2-3.
  unsigned enabled = ((latch & 2) ? 0 : 3) | ((latch & 4) ? 0 : 12);
  return static_cast<std::uint8_t>((buttons & enabled & 0xF) << 1);
}

void CoconutsPachinko::write(std::uint8_t latch, const Ppu&) {
  if (!(latch & 1) && serial.strobe) {
    Bytes bits;
    bits.reserve(16);
    for (int i = 0; i < 8; ++i) bits.push_back((pad.buttons >> i) & 1);
    bits.push_back(1);
    // The dial is limited to seven bits and inverted: 4 becomes 123, sent as 1111011.
    unsigned d = static_cast<unsigned>(std::clamp<std::int64_t>(dial, 0, 127)) ^ 0x7F;
    for (int i = 6; i >= 0; --i) bits.push_back((d >> i) & 1);
    serial.build(std::move(bits));
  }
  serial.strobe = latch & 1;
}

std::uint8_t CoconutsPachinko::read(unsigned port, const Ppu&) {
  if (port != 0) return 0;
  // While strobed the line follows button 0 live instead of sending the fill bit.
  if (serial.strobe) return static_cast<std::uint8_t>((pad.buttons & 1) << 1);
  return serial.read();
}

void Partytap::write(std::uint8_t latch, const Ppu&) {
  if (!(latch & 1) && strobe) {
    // Two groups of three buttons are followed by a constant with D2 and D4 set.
    reads = {static_cast<std::uint8_t>((buttons & 7) << 2), static_cast<std::uint8_t>(((buttons >> 3) & 7) << 2), 0x14};
    index = 0;
  }
  strobe = latch & 1;
}

std::uint8_t Partytap::read(unsigned port, const Ppu&) {
  if (port != 1 || strobe || reads.empty()) return 0;
  // Reads past the third repeat the constant.
  return reads[static_cast<std::size_t>(std::min<std::uint64_t>(index, reads.size() - 1))];
}

void OekaKidsTablet::write(std::uint8_t latch, const Ppu&) {
  if (latch & 1) {
    // The count stops at its top rather than wrap past it.
    if ((latch & 2) && !(out & 2) && index < std::numeric_limits<std::int64_t>::max()) ++index;
  } else {
    bits.clear();
    std::int64_t cx = std::clamp<std::int64_t>(x, 0, 239), cy = std::clamp<std::int64_t>(y, 0, 255);
    for (int i = 7; i >= 0; --i) bits.push_back((cx >> i) & 1);
    for (int i = 7; i >= 0; --i) bits.push_back((cy >> i) & 1);
    bits.push_back(touching);
    bits.push_back(click);
    // Starting before the first bit lets the first clock edge select bit 0.
    index = -1;
  }
  out = latch & 3;
}

std::uint8_t OekaKidsTablet::read(unsigned port, const Ppu&) {
  if (port != 1) return 0;
  if (!(out & 1)) return 0x04;
  bool inside = index >= 0 && static_cast<std::uint64_t>(index) < bits.size();
  std::uint8_t d3 = inside ? ((bits[static_cast<std::size_t>(index)] & 1) ^ 1) : 1;
  // D2 is the inverse of the clock bit; D3 stays high outside the report.
  return static_cast<std::uint8_t>((d3 << 3) | ((out & 2) ? 0 : 0x04));
}

// ---- storage cartridge ----

void TurboFile::write(std::uint8_t latch, const Ppu&) {
  // The rewind comes before the store, so a write that does both stores into bit 0 of byte 0.
  if (!(latch & 2)) {
    address = 0;
    bit = 0;
  }
  if ((out & 4) && !(latch & 4)) {
    std::size_t at = static_cast<std::size_t>(address & 0x1FFF);
    // A locked cartridge skips the store but still moves on, so it can be read through.
    if (!locked && at < data.size()) {
      std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit & 7));
      data[at] = static_cast<std::uint8_t>((latch & 1) ? data[at] | mask : data[at] & ~mask);
    }
    bit = (bit + 1) & 7;
    // Bits run lowest first, and the address wraps from 8191 to 0.
    if (bit == 0) address = (address + 1) & 0x1FFF;
  }
  out = latch;
}

std::uint8_t TurboFile::read(unsigned port, const Ppu&) {
  std::size_t at = static_cast<std::size_t>(address & 0x1FFF);
  if (port != 1 || at >= data.size()) return 0;
  return static_cast<std::uint8_t>(((data[at] >> (bit & 7)) & 1) << 2);
}

Status TurboFile::validate() const {
  if (data.size() != kSize) return Error{"a Turbo File does not hold 8192 bytes"};
  if (address >= kSize || bit > 7) return Error{"a Turbo File position is out of range"};
  return {};
}

}  // namespace tessaron
