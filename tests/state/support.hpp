#pragma once
// Shared pieces of the save-state tests: machines for test ROMs and built
// images, a frame trace (picture and sound digests), container surgery
// (inflate the body, change it, deflate it again).

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/machine.hpp"
#include "common/types.hpp"
#include "rom_harness.hpp"

namespace state_test {

// $E000: SEI, CLD, then a loop that keeps the CPU busy.
inline const std::vector<std::uint8_t> kLoop = {0x78, 0xD8, 0xE8, 0x4C, 0x02, 0xE0};

inline std::unique_ptr<tessaron::Machine> machine(const tessaron::Bytes& img,
                                                  const tessaron::ConsoleModel& model = tessaron::ConsoleModel::famicom()) {
  auto built = testroms::build_machine(img, model);
  EXPECT_TRUE(built.ok()) << built.error();
  return built.ok() ? std::move(built.value()) : nullptr;
}

inline tessaron::Bytes save(const tessaron::Machine& m) {
  tessaron::Result<tessaron::Bytes> r = m.save_state();
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : tessaron::Bytes{};
}

inline std::string load_error(tessaron::Machine& m, const tessaron::Bytes& c) {
  tessaron::Status s = m.load_state(c);
  return s ? "" : s.error();
}

inline std::uint64_t digest(const void* data, std::size_t n, std::uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// One frame's picture and sound.
struct Frame {
  std::uint64_t picture = 0, sound = 0;
  std::size_t samples = 0;
  bool operator==(const Frame&) const = default;
};

inline Frame frame_of(tessaron::Machine& m) {
  Frame f;
  const auto pic = m.picture();
  f.picture = digest(pic.data(), pic.size() * sizeof pic[0]);
  const std::vector<double> audio = m.take_audio();
  f.sound = digest(audio.data(), audio.size() * sizeof(double));
  f.samples = audio.size();
  return f;
}

// Runs one frame to its end (continuing a frame already begun).
inline void finish_frame(tessaron::Machine& m, std::uint64_t frame_at_start) {
  while (m.ppu.frame == frame_at_start) m.step_instruction();
}

// An iNES image: `prg_banks` 16 KiB banks of PRG (each filled with its bank
// number), no CHR ROM, the given mapper; the last bank holds `code` at
// $C000 + (0x4000 - 6 - code.size()) ... with the vectors pointing at it.
inline tessaron::Bytes image(unsigned mapper, unsigned prg_banks, const std::vector<std::uint8_t>& code) {
  tessaron::Bytes img = {'N', 'E', 'S', 0x1A, static_cast<std::uint8_t>(prg_banks), 0,
                         static_cast<std::uint8_t>((mapper & 0xF) << 4), static_cast<std::uint8_t>(mapper & 0xF0),
                         0, 0, 0, 0, 0, 0, 0, 0};
  for (unsigned b = 0; b < prg_banks; ++b) img.insert(img.end(), 0x4000, static_cast<std::uint8_t>(b));
  // The code at $E000 of the last bank; all three vectors point at it.
  const std::size_t last = 16 + (prg_banks - 1) * 0x4000;
  std::memcpy(img.data() + last + 0x2000, code.data(), code.size());
  for (std::size_t v = 0x3FFA; v < 0x4000; v += 2) {
    img[last + v] = 0x00;
    img[last + v + 1] = 0xE0;
  }
  return img;
}

// The body of a container, inflated; and a container with a new body.
inline std::size_t header_end(const tessaron::Bytes& c) {
  std::size_t p = 8 + 4;
  for (int i = 0; i < 2; ++i) {
    std::uint64_t n = 0;
    for (int k = 0; k < 8; ++k) n |= static_cast<std::uint64_t>(c[p + k]) << (8 * k);
    p += 8 + n;
  }
  return p;
}
inline tessaron::Bytes inflate_body(const tessaron::Bytes& c) {
  const std::size_t h = header_end(c);
  tessaron::Bytes out(4 << 20);
  uLongf n = out.size();
  if (uncompress(out.data(), &n, c.data() + h, c.size() - h) != Z_OK) return {};
  out.resize(n);
  return out;
}
inline tessaron::Bytes with_body(const tessaron::Bytes& c, const tessaron::Bytes& body) {
  const std::size_t h = header_end(c);
  uLongf n = compressBound(body.size());
  tessaron::Bytes packed(n);
  compress2(packed.data(), &n, body.data(), body.size(), 6);
  tessaron::Bytes out(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(h));
  out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}
inline tessaron::Bytes le64(std::uint64_t v) {
  tessaron::Bytes b(8);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}
inline tessaron::Bytes text(const std::string& s) {
  tessaron::Bytes b = le64(s.size());
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
// A container with its own header fields and the body of `c`.
inline tessaron::Bytes with_header(const tessaron::Bytes& c, std::uint32_t version, const std::string& sha1,
                                   const std::string& model) {
  tessaron::Bytes out(c.begin(), c.begin() + 8);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(version >> (8 * i)));
  const tessaron::Bytes a = text(sha1), b = text(model);
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  out.insert(out.end(), c.begin() + static_cast<std::ptrdiff_t>(header_end(c)), c.end());
  return out;
}

}  // namespace state_test
