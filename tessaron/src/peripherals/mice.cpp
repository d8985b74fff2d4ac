/*
 * Turns accumulated host motion and button state into bit lists that the game reads one at a time.
 * Each write compares the new strobe level with the one kept in the serial report, builds a fresh
 * report on the edge its device answers to, and stores the new level last, since storing it
 * earlier would hide the edge. Building takes motion out of the pointer through take_clamped, so
 * whatever does not fit waits for a later report.
 */
#include "peripherals/mice.hpp"

#include <algorithm>
#include <limits>

namespace tessaron {

namespace {
// Appends the `n` low bits of `v`, most significant first.
void push_bits(Bytes& out, std::uint64_t v, int n) {
  // Higher bits of the value are dropped: 5 with a count of 3 appends 1, 0, 1.
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((v >> i) & 1));
}
// Callers pass clamped motion, at most 127 either way, so the negation cannot overflow.
std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }
}  // namespace

void PointerState::add_motion(std::int64_t x, std::int64_t y) {
  auto add = [](std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // A sum overflows only when both terms have the same sign, so the sign of `b` alone tells
    // which end to stop at.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
  };
  dx = add(dx, x);
  dy = add(dy, y);
}

std::int64_t take_clamped(std::int64_t& acc, std::int64_t limit) {
  // With 100 stored and a limit of 63, the first call returns 63 and the next 37. The limit must
  // not be negative, or the clamp bounds would cross.
  std::int64_t v = std::clamp(acc, -limit, limit);
  acc -= v;
  return v;
}

// ---- 16-bit mouse ----

void SnesMouse::write(bool s, const Ppu&) {
  if (!s && serial.strobe) {
    std::int64_t dx0 = pointer.dx, dy0 = pointer.dy;
    std::int64_t h = take_clamped(pointer.dx, 63), v = take_clamped(pointer.dy, 63);
    // An axis without motion keeps the direction of its last movement.
    if (dy0 != 0) up = v < 0 ? 1 : 0;
    if (dx0 != 0) leftward = h < 0 ? 1 : 0;
    std::int64_t mh = magnitude(h), mv = magnitude(v);
    static constexpr std::int64_t kTable[2][8] = {{0, 1, 2, 3, 8, 10, 12, 21}, {0, 1, 4, 9, 12, 20, 24, 28}};
    // Settings 1 and 2 replace the magnitude by a table entry, capped at index 7: a motion of 5 is
    // sent as 10 or 20. Setting 0 sends the magnitude itself, up to 63.
    if (sensitivity == 1 || sensitivity == 2) {
      mh = kTable[sensitivity - 1][std::min<std::int64_t>(mh, 7)];
      mv = kTable[sensitivity - 1][std::min<std::int64_t>(mv, 7)];
    }
    Bytes bits;
    bits.reserve(32);
    push_bits(bits, 0, 8);
    bits.push_back(pointer.right);
    bits.push_back(pointer.left);
    push_bits(bits, sensitivity & 3, 2);
    push_bits(bits, 0b0001, 4);
    bits.push_back(up & 1);
    push_bits(bits, static_cast<std::uint64_t>(mv), 7);
    bits.push_back(leftward & 1);
    push_bits(bits, static_cast<std::uint64_t>(mh), 7);
    serial.build(std::move(bits));
  }
  serial.strobe = s;
}

void SnesMouse::after_read(const Ppu&) {
  // Reading while strobed cycles the speed setting.
  if (serial.strobe) {
    // The setting runs 0, 1, 2, 0, which stays inside the range validate accepts.
    sensitivity = (sensitivity + 1) % 3;
  } else {
    serial.advance();
  }
}

Status SnesMouse::validate() const {
  if (sensitivity > 2 || up > 1 || leftward > 1) return Error{"a mouse setting is out of range"};
  return serial.validate();
}

// ---- Subor mouse ----

void SuborMouse::write(bool s, const Ppu&) {
  if (!s && serial.strobe) {
    std::int64_t dx0 = pointer.dx, dy0 = pointer.dy;
    std::int64_t h = take_clamped(pointer.dx, 127), v = take_clamped(pointer.dy, 127);
    // Motion of at most 1 on both axes is told by the direction bits alone. A step of 1 right and
    // 1 up sets bits 16 and 19 and leaves bit 21 and the low two bytes clear.
    bool small = magnitude(h) < 2 && magnitude(v) < 2;
    std::uint32_t word = std::uint32_t{pointer.left} << 23 | std::uint32_t{pointer.right} << 22 |
                         std::uint32_t{!small} << 21 | std::uint32_t{v < 0} << 19 | std::uint32_t{dy0 > 0} << 18 |
                         std::uint32_t{h < 0} << 17 | std::uint32_t{dx0 > 0} << 16;
    if (!small) word |= static_cast<std::uint32_t>(magnitude(h)) << 8 | static_cast<std::uint32_t>(magnitude(v));
    Bytes bits;
    bits.reserve(24);
    push_bits(bits, word, 24);
    serial.build(std::move(bits));
  }
  serial.strobe = s;
}

// ---- Macro Winners mouse ----

void MacroWinnersMouse::write(bool s, const Ppu&) {
  if (!s && serial.strobe) {
    // New motion is sampled only once the previous packet is fully sent, so the bytes of a long
    // packet belong to one measurement.
    if (pending.empty()) {
      std::int64_t dx0 = pointer.dx, dy0 = pointer.dy;
      std::int64_t h = take_clamped(pointer.dx, 31), v = take_clamped(pointer.dy, 31);
      std::uint64_t b = std::uint64_t{pointer.left} << 7 | std::uint64_t{pointer.right} << 6;
      if (magnitude(h) < 2 && dy0 >= -1 && dy0 <= 1) {
        // Small motion fits one byte: 2 bits per axis, 3 meaning -1.
        std::uint64_t vc = v < 0 ? 3 : static_cast<std::uint64_t>(v);
        std::uint64_t hc = dx0 < 0 ? 3 : static_cast<std::uint64_t>(h);
        // With left held, 1 right and 1 up, the codes are 1 and 3, giving 0x9C in the plain layout
        // and 0x87 in the other.
        pending.push_back(mega_book ? b | vc | hc << 2 : b | vc << 2 | hc << 4);
      } else {
        // Five-bit magnitudes are split: bit 4 goes in the first byte, the low four in the second
        // or third. Motion of 20 left and 5 down without buttons gives 0x31, 0x12, 0x17 in the
        // plain layout. A two-bit field numbers the bytes 1 to 3 and is 0 in a short packet.
        std::uint64_t mh = static_cast<std::uint64_t>(magnitude(h)), mv = static_cast<std::uint64_t>(magnitude(v));
        std::uint64_t hn = h < 0, vn = v < 0;
        if (mega_book) {
          pending.push_back(b | 0x10 | hn << 3 | ((mh >> 4) & 1) << 2 | vn << 1 | ((mv >> 4) & 1));
          pending.push_back(0x20 | (mh & 0xF));
          pending.push_back(0x30 | (mv & 0xF));
        } else {
          pending.push_back(b | hn << 5 | ((mh >> 4) & 1) << 4 | vn << 3 | ((mv >> 4) & 1) << 2 | 1);
          pending.push_back((mh & 0xF) << 2 | 2);
          pending.push_back((mv & 0xF) << 2 | 3);
        }
      }
    }
    std::uint64_t next = pending.front();
    pending.erase(pending.begin());
    Bytes bits;
    bits.reserve(8);
    push_bits(bits, next, 8);
    serial.build(std::move(bits));
  }
  serial.strobe = s;
}

// ---- Yuxing mouse ----

void YuxingMouse::write(bool s, const Ppu&) {
  if (s && !serial.strobe) {
    // The cast keeps the sign as two's complement: -3 becomes 0xFD, sent as 11 in the upper pair
    // and 111101 in the later six bits.
    auto h = static_cast<std::uint8_t>(take_clamped(pointer.dx, 127));
    auto v = static_cast<std::uint8_t>(take_clamped(pointer.dy, 127));
    Bytes bits;
    bits.reserve(27);
    bits.push_back(0);
    bits.push_back(1);
    bits.push_back(!pointer.left);
    bits.push_back(pointer.right);
    push_bits(bits, h >> 6, 2);
    push_bits(bits, v >> 6, 2);
    push_bits(bits, 0b100, 3);
    push_bits(bits, v, 6);
    push_bits(bits, 0b100, 3);
    push_bits(bits, h, 6);
    bits.push_back(1);
    serial.build(std::move(bits));
  }
  serial.strobe = s;
}

std::uint8_t YuxingMouse::read(const Ppu&) {
  // Past the end the line reads 0, the same as an inverted 1.
  if (serial.index >= serial.bits.size()) return 0;
  return (serial.bits[static_cast<std::size_t>(serial.index)] & 1) ^ 1;
}

// ---- trackball ----

void HoriTrack::write(std::uint8_t latch, const Ppu&) {
  if (!(latch & 1) && serial.strobe) {
    std::int64_t h = take_clamped(pointer.dx, 7), v = take_clamped(pointer.dy, 7);
    std::int64_t a = rotation_l ? v : h, c = rotation_l ? h : v;
    // Both nibbles are two's complement, which the limit of 7 fits, and the whole byte is
    // inverted. Unrotated motion of 3 right and 2 up gives 0xD and 0xE, sent as 0x21.
    std::uint64_t movement = ~((((-a) & 0xF) << 4) | (c & 0xF)) & 0xFF;
    Bytes bits;
    bits.reserve(24);
    // Buttons go out lowest bit first, the reverse of push_bits.
    for (int i = 0; i < 8; ++i) bits.push_back((pad.buttons >> i) & 1);
    push_bits(bits, movement, 8);
    bits.push_back(rotation_l);
    bits.push_back(slow);
    push_bits(bits, 0b010000, 6);
    serial.build(std::move(bits));
  }
  serial.strobe = latch & 1;
}

}  // namespace tessaron
