#include "rom_harness.hpp"

#include <sstream>

#include "cartridge/connector.hpp"

namespace testroms {

tessaron::Result<MachinePtr> build_machine(tessaron::ByteView image, const tessaron::ConsoleModel& model) {
  auto loaded = tessaron::load_cartridge(image, model.timing.cpu_divider, std::nullopt, false);
  if (!loaded) return tessaron::Error{loaded.error()};
  auto m = std::make_unique<tessaron::Machine>(model, std::move(loaded->board));
  m->cartridge = std::move(loaded->cartridge);
  return m;
}

BlarggStatus read_status(tessaron::Machine& m) {
  auto byte = [&](std::uint16_t a) -> std::uint8_t {
    const auto v = m.board().cpu_read(a, m.t);
    return v ? static_cast<std::uint8_t>(*v & 0xFF) : 0;
  };
  BlarggStatus s;
  s.valid = byte(0x6001) == 0xDE && byte(0x6002) == 0xB0 && byte(0x6003) == 0x61;
  s.code = byte(0x6000);
  for (std::uint16_t a = 0x6004; a < 0x8000; ++a) {
    const std::uint8_t c = byte(a);
    if (c == 0) break;
    s.text.push_back(static_cast<char>(c));
  }
  return s;
}

std::string RunResult::describe() const {
  std::ostringstream os;
  switch (outcome) {
    case Outcome::Passed: os << "passed"; break;
    case Outcome::Failed: os << "failed with code " << int(code); break;
    case Outcome::Timeout: os << "no final status (code " << int(code) << ")"; break;
  }
  os << " after " << frames << " frames, " << resets << " resets; text:\n" << text;
  return os.str();
}

RunResult run_blargg(tessaron::Machine& m, std::uint64_t max_frames) {
  RunResult r;
  constexpr std::uint64_t kNone = ~std::uint64_t{0};
  std::uint64_t reset_at = kNone;
  for (r.frames = 0; r.frames < max_frames; ++r.frames) {
    m.run_frames(1);
    const BlarggStatus s = read_status(m);
    if (!s.valid) continue;
    r.code = s.code;
    r.text = s.text;
    if (s.code == 0x80) continue;
    if (s.code == 0x81) {
      // The ROM asks for the reset button: press it about 100 ms later.
      if (reset_at == kNone) reset_at = r.frames + 6;
      if (r.frames >= reset_at) {
        m.reset();
        ++r.resets;
        reset_at = kNone;
        // Let the ROM leave the $81 state before asking again.
        for (int i = 0; i < 2 && r.frames < max_frames; ++i, ++r.frames) m.run_frames(1);
      }
      continue;
    }
    r.outcome = s.code == 0 ? RunResult::Outcome::Passed : RunResult::Outcome::Failed;
    return r;
  }
  return r;
}

std::string screen_text(const tessaron::Machine& m) {
  auto& board = const_cast<tessaron::Machine&>(m).board();
  std::string out;
  for (int row = 0; row < 30; ++row) {
    std::string line;
    for (int col = 0; col < 32; ++col) {
      const std::uint16_t addr = static_cast<std::uint16_t>(0x2000 + row * 32 + col);
      std::uint8_t tile = 0;
      if (const auto page = board.nametable(addr))
        tile = m.ppu.ciram[(*page & 1) * 1024 + (addr & 0x3FF)];
      else if (const auto v = board.ppu_read(addr, m.ppu.time))
        tile = *v;
      line.push_back(tile >= 0x20 && tile < 0x7F ? static_cast<char>(tile) : ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

std::string run_until_text(tessaron::Machine& m, std::initializer_list<std::string_view> needles,
                           std::uint64_t max_frames) {
  std::string text;
  for (std::uint64_t f = 0; f < max_frames; f += 10) {
    m.run_frames(10);
    text = screen_text(m);
    for (auto n : needles)
      if (text.find(n) != std::string::npos) return text;
  }
  return text;
}

}  // namespace testroms
