#pragma once
// Driving the plugged devices through the built core: a test program that
// writes latch values and reads both port registers in a fixed script every
// frame, and the host input a case holds.

#include <gtest/gtest.h>
#include <libretro.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cartridge/sha1.hpp"
#include "rom_builder.hpp"
#include "test_host.hpp"

namespace devices_test {

// One step of the per-frame script.
struct Step {
  enum Kind { Latch, Read, Wait } kind;
  std::uint8_t value = 0;  // Latch: the value; Read: repeat count; Wait: units of 1280 cycles
};
inline Step latch(std::uint8_t v) { return {Step::Latch, v}; }
inline Step reads(std::uint8_t n) { return {Step::Read, n}; }
inline Step wait(std::uint8_t n) { return {Step::Wait, n}; }

inline constexpr std::uint16_t kPort1Reads = 0x6000, kPort2Reads = 0x6400;  // in save RAM

// Every frame after vertical blank starts: the script, each read storing
// the byte of $4016 at $6000 + i and of $4017 at $6400 + i. The picture is
// white on the left half of the screen and black on the right.
inline tessaron::Bytes script_program(const std::vector<Step>& script) {
  using namespace op;
  Asm a(0x8000);
  a.op(SEI).op(CLD).op(LDX_IMM, 0xFF).op(TXS).op16(BIT_ABS, 0x2002);
  for (const char* l : {"warm1", "warm2"}) a.label(l).op16(BIT_ABS, 0x2002).branch(BPL, l);
  auto set_address = [&](std::uint16_t addr) {
    a.op(LDA_IMM, static_cast<std::uint8_t>(addr >> 8)).op16(STA_ABS, 0x2006);
    a.op(LDA_IMM, static_cast<std::uint8_t>(addr)).op16(STA_ABS, 0x2006);
  };
  set_address(0x3F00);
  for (std::uint8_t c : {0x0F, 0x00, 0x10, 0x30}) a.op(LDA_IMM, c).op16(STA_ABS, 0x2007);
  set_address(0x2000);
  a.op(LDY_IMM, 30).label("row");
  a.op(LDX_IMM, 16).op(LDA_IMM, 1).label("left").op16(STA_ABS, 0x2007).op(DEX).branch(BNE, "left");
  a.op(LDX_IMM, 16).op(LDA_IMM, 0).label("right").op16(STA_ABS, 0x2007).op(DEX).branch(BNE, "right");
  a.op(DEY).branch(BNE, "row");
  a.op(LDX_IMM, 64).op(LDA_IMM, 0).label("attr").op16(STA_ABS, 0x2007).op(DEX).branch(BNE, "attr");
  a.op(LDA_IMM, 0).op16(STA_ABS, 0x2005).op16(STA_ABS, 0x2005).op16(STA_ABS, 0x2000);
  a.op(LDA_IMM, 0x0A).op16(STA_ABS, 0x2001);
  a.label("frame").op16(BIT_ABS, 0x2002).branch(BPL, "frame");
  std::uint16_t n = 0;
  int waits = 0;
  for (const Step& s : script) {
    if (s.kind == Step::Latch) {
      a.op(LDA_IMM, s.value).op16(STA_ABS, 0x4016);
    } else if (s.kind == Step::Read) {
      for (int i = 0; i < s.value; ++i, ++n) {
        a.op16(LDA_ABS, 0x4016).op16(STA_ABS, static_cast<std::uint16_t>(kPort1Reads + n));
        a.op16(LDA_ABS, 0x4017).op16(STA_ABS, static_cast<std::uint16_t>(kPort2Reads + n));
      }
    } else {
      std::string outer = "wait" + std::to_string(waits) + "o", inner = "wait" + std::to_string(waits++) + "i";
      a.op(LDY_IMM, s.value).label(outer).op(LDX_IMM, 0).label(inner).op(DEX).branch(BNE, inner);
      a.op(DEY).branch(BNE, outer);
    }
  }
  a.jmp("frame");
  tessaron::Bytes chr(8192, 0);
  for (int i = 16; i < 32; ++i) chr[static_cast<std::size_t>(i)] = 0xFF;
  return nrom_image(a.finish(), chr, true);
}

// A game database entry giving the image a default expansion device: the
// codes above 63 do not fit the header and come from the database only.
inline std::string database_entry(const tessaron::Bytes& image, std::uint8_t code) {
  tessaron::ByteView rom(image.data() + 16, image.size() - 16);
  return "<game><rom sha1=\"" + tessaron::sha1_hex(rom) +
         "\"/><pcb mapper=\"0\" submapper=\"0\" mirroring=\"H\" battery=\"1\"/>"
         "<prgrom size=\"32768\"/><chrrom size=\"8192\"/><prgnvram size=\"8192\"/>"
         "<console type=\"0\" region=\"0\"/><expansion type=\"" + std::to_string(code) + "\"/></game>\n";
}

// The same image marked NES 2.0 with a default expansion device.
inline tessaron::Bytes with_device(tessaron::Bytes image, std::uint8_t code) {
  image[7] = static_cast<std::uint8_t>((image[7] & 0xF3) | 0x08);
  image[10] = 0x70;  // 8 KiB of battery-backed PRG-RAM
  image[15] = code;
  return image;
}

// What the host reports, by libretro device.
struct HostInput {
  std::array<std::uint32_t, 4> joypad{};              // bit = joypad id
  std::array<std::pair<int, int>, 4> stick{};         // left stick x, y
  std::set<unsigned> keys;                            // libretro key codes held
  int mouse_x = 0, mouse_y = 0;                       // motion per poll
  bool mouse_left = false, mouse_right = false;
  std::optional<std::pair<int, int>> gun;             // screen x, y (-32767..32767); none off screen
  bool gun_trigger = false, gun_reload = false;

  std::int16_t answer(unsigned port, unsigned device, unsigned index, unsigned id) const {
    switch (device) {
      case RETRO_DEVICE_JOYPAD:
        return port < 4 && index == 0 && id < 32 ? (joypad[port] >> id) & 1 : 0;
      case RETRO_DEVICE_ANALOG:
        if (port >= 4 || index != RETRO_DEVICE_INDEX_ANALOG_LEFT) return 0;
        return static_cast<std::int16_t>(id == RETRO_DEVICE_ID_ANALOG_X ? stick[port].first : stick[port].second);
      case RETRO_DEVICE_KEYBOARD:
        return port == 0 && keys.count(id);
      case RETRO_DEVICE_MOUSE:
        if (port != 0) return 0;
        if (id == RETRO_DEVICE_ID_MOUSE_X) return static_cast<std::int16_t>(mouse_x);
        if (id == RETRO_DEVICE_ID_MOUSE_Y) return static_cast<std::int16_t>(mouse_y);
        if (id == RETRO_DEVICE_ID_MOUSE_LEFT) return mouse_left;
        if (id == RETRO_DEVICE_ID_MOUSE_RIGHT) return mouse_right;
        return 0;
      case RETRO_DEVICE_LIGHTGUN:
        if (port != 0) return 0;
        if (id == RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X) return static_cast<std::int16_t>(gun ? gun->first : 0);
        if (id == RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y) return static_cast<std::int16_t>(gun ? gun->second : 0);
        if (id == RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN) return !gun;
        if (id == RETRO_DEVICE_ID_LIGHTGUN_TRIGGER) return gun_trigger;
        if (id == RETRO_DEVICE_ID_LIGHTGUN_RELOAD) return gun_reload;
        return 0;
      default:
        return 0;
    }
  }
};

// The host's light-gun coordinate that lands on picture column x (0-255)
// or line y (0-239).
inline int gun_coordinate(int want, int span) {
  for (int v = -32768; v <= 32767; ++v)
    if ((v * span + 32767 * span) / 65535 == want) return v;
  return 0;
}
inline int gun_x(int x) { return gun_coordinate(x, 256); }
inline int gun_y(int y) { return gun_coordinate(y, 240); }

inline std::uint32_t pad_bit(unsigned id) { return 1u << id; }

// Where the game's reads landed in save RAM.
struct Reads {
  std::vector<std::uint8_t> port1, port2;
};
inline Reads reads_of(TestHost& host, std::size_t n) {
  std::span<std::uint8_t> ram = host.save_ram();
  Reads r;
  if (ram.size() < 0x800) return r;
  r.port1.assign(ram.begin(), ram.begin() + static_cast<std::ptrdiff_t>(n));
  r.port2.assign(ram.begin() + 0x400, ram.begin() + 0x400 + static_cast<std::ptrdiff_t>(n));
  return r;
}

// The bits under `mask` of each read.
inline std::vector<int> bits(const std::vector<std::uint8_t>& v, std::uint8_t mask) {
  std::vector<int> out;
  for (std::uint8_t b : v) out.push_back(b & mask);
  return out;
}

// ---- cases driven through the host ----

// How a case plugs its device: the core option, or the cartridge's code.
struct Plug {
  Plug(const char* o, std::optional<std::uint8_t> c = std::nullopt) : option(o), code(c) {}
  const char* option;
  std::optional<std::uint8_t> code;
};

// Runs the script with the host input for a few frames; the reads of the
// last frame.
inline Reads drive(const Plug& plug, const HostInput& in, const std::vector<Step>& script, std::size_t n, int frames = 8) {
  TestHost host;
  host.variables["korvane_device"] = plug.option;
  host.input = [&](unsigned port, unsigned dev, unsigned idx, unsigned id) { return in.answer(port, dev, idx, id); };
  tessaron::Bytes image = script_program(script);
  if (!host.load(plug.code ? with_device(image, *plug.code) : image)) return {};
  host.run(frames);
  return reads_of(host, n);
}

inline HostInput keys(std::initializer_list<unsigned> held) {
  HostInput in;
  in.keys = held;
  return in;
}
inline HostInput pads(std::uint32_t p0, std::uint32_t p1 = 0) {
  HostInput in;
  in.joypad = {p0, p1, 0, 0};
  return in;
}
inline HostInput mouse(int dx, int dy, bool left, bool right = false) {
  HostInput in;
  in.mouse_x = dx;
  in.mouse_y = dy;
  in.mouse_left = left;
  in.mouse_right = right;
  return in;
}

// Bits (as 0/1) of one data line over the reads.
inline std::vector<int> line(const std::vector<std::uint8_t>& reads, int bit) {
  std::vector<int> out;
  for (std::uint8_t r : reads) out.push_back((r >> bit) & 1);
  return out;
}

// The bits of bytes, most significant first.
inline std::vector<int> msb_first(std::initializer_list<int> bytes, int width = 8) {
  std::vector<int> out;
  for (int b : bytes)
    for (int i = width - 1; i >= 0; --i) out.push_back((b >> i) & 1);
  return out;
}
inline std::vector<int> lsb_first(int byte, int width = 8) {
  std::vector<int> out;
  for (int i = 0; i < width; ++i) out.push_back((byte >> i) & 1);
  return out;
}
inline std::vector<int> cat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline std::vector<int> invert(std::vector<int> v) {
  for (int& b : v) b ^= 1;
  return v;
}

inline const std::uint32_t kA = pad_bit(RETRO_DEVICE_ID_JOYPAD_A), kB = pad_bit(RETRO_DEVICE_ID_JOYPAD_B);
inline const std::vector<Step> kStrobe = {latch(1), latch(0)};
inline std::vector<Step> strobe_then(std::uint8_t n) { return {latch(1), latch(0), reads(n)}; }

struct LineCase {
  const char* what;
  Plug plug;
  HostInput in;
  std::vector<Step> script;
  bool port2;
  int bit;  // data line
  std::vector<int> want;
};

inline void check(const LineCase& c) {
  SCOPED_TRACE(c.what);
  Reads r = drive(c.plug, c.in, c.script, c.want.size());
  ASSERT_EQ(r.port1.size(), c.want.size());
  EXPECT_EQ(line(c.port2 ? r.port2 : r.port1, c.bit), c.want);
}

}  // namespace devices_test
