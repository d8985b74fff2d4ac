/*
 * Runs test programs on a whole machine and reads their results from outside. An image is built
 * into a machine, which then advances in whole frames; between frames the result comes from the
 * status bytes the board answers, from the nametable's tiles or from two bytes of RAM. The
 * interrupt checks assemble their own 6502 image and compare the difference of two counter
 * readings with the period. Runs continue from the machine's present state, so a second call does
 * not start over.
 */
#include "rom_harness.hpp"

#include <algorithm>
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
  // An address nothing answers counts as 0, so a board that answers none of these fails the
  // signature check and yields no text.
  auto byte = [&](std::uint16_t a) -> std::uint8_t {
    const auto v = m.board().cpu_read(a, m.t);
    return v ? static_cast<std::uint8_t>(*v & 0xFF) : 0;
  };
  BlarggStatus s;
  s.valid = byte(0x6001) == 0xDE && byte(0x6002) == 0xB0 && byte(0x6003) == 0x61;
  s.code = byte(0x6000);
  // The end at $8000 bounds a text with no zero byte to the 8188 characters of $6004-$7FFF.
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
    // Code and text keep their last valid values here, and a timeout then reports those.
    if (!s.valid) continue;
    r.code = s.code;
    r.text = s.text;
    if (s.code == 0x80) continue;
    if (s.code == 0x81) {
      // The ROM asks for the reset button: press it about 100 ms later.
      if (reset_at == kNone) reset_at = r.frames + 6;
      // First seen at frame index 40, $81 sets reset_at to 46, and the button is pressed once
      // frame 46 has run.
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
      // With a page the tile comes from ciram, the page's low bit choosing the half: page 1 and
      // $2041 read ciram[1089]. A cell that neither way answers stays 0 and prints as a space.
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
  // Frames go in tens, so a max_frames of 25 runs 30, and 0 runs none and returns an empty text.
  for (std::uint64_t f = 0; f < max_frames; f += 10) {
    m.run_frames(10);
    text = screen_text(m);
    for (auto n : needles)
      if (text.find(n) != std::string::npos) return text;
  }
  return text;
}

tessaron::Bytes irq_counting_program(std::uint16_t mapper, std::uint8_t submapper, const Writes& start,
                                     const Writes& acknowledge, bool after_vblanks) {
  tessaron::Bytes img(16 + 16384 + 8192, 0);
  const std::uint8_t magic[] = {'N', 'E', 'S', 0x1A, 1, 1};
  std::copy(std::begin(magic), std::end(magic), img.begin());
  // The mapper number is split by nibbles: 69 ($45) gives $50 here and $48 in the next byte, and
  // its bits 8-11 go below the submapper in byte 8.
  img[6] = static_cast<std::uint8_t>((mapper & 0x0F) << 4);
  img[7] = static_cast<std::uint8_t>((mapper & 0xF0) | 0x08);  // NES 2.0
  img[8] = static_cast<std::uint8_t>((mapper >> 8) | (submapper << 4));
  // LDA #v, STA addr for each write.
  auto emit = [](tessaron::Bytes& code, const Writes& writes) {
    for (auto [addr, v] : writes) {
      const tessaron::Bytes op = {0xA9, v, 0x8D, static_cast<std::uint8_t>(addr), static_cast<std::uint8_t>(addr >> 8)};
      code.insert(code.end(), op.begin(), op.end());
    }
  };
  tessaron::Bytes reset = {0x78, 0xD8, 0xA2, 0xFF, 0x9A,   // SEI CLD LDX #$FF TXS
                           0xA9, 0x40, 0x8D, 0x17, 0x40};  // no APU frame IRQ
  if (after_vblanks) reset.insert(reset.end(), {0x2C, 0x02, 0x20, 0x10, 0xFB, 0x2C, 0x02, 0x20, 0x10, 0xFB});
  emit(reset, start);
  // The address of the JMP itself, one past the CLI: after 10 bytes of code the CLI is at $E00A
  // and JMP $E00B loops on itself. Interrupts stay masked until the start writes are done.
  const auto idle = static_cast<std::uint16_t>(0xE000 + reset.size() + 1);
  reset.insert(reset.end(), {0x58, 0x4C, static_cast<std::uint8_t>(idle), static_cast<std::uint8_t>(idle >> 8)});
  // The BNE skips the high byte's INC unless the low byte wrapped from $FF to 0. A is saved
  // because the acknowledge writes load it.
  tessaron::Bytes irq = {0x48, 0xE6, 0x10, 0xD0, 0x02, 0xE6, 0x11};  // PHA, 16-bit INC $10
  emit(irq, acknowledge);
  irq.insert(irq.end(), {0x68, 0x40});  // PLA, RTI
  // $E000 is the last 8 KiB of the 16 KiB: PRG offset $2000.
  std::copy(reset.begin(), reset.end(), img.begin() + 16 + 0x2000);
  // The handler goes to $E100, so the reset code must fit in 256 bytes: 46 start writes with the
  // vertical blank waits. The handler must likewise end below $E200.
  std::copy(irq.begin(), irq.end(), img.begin() + 16 + 0x2100);
  img[16 + 0x2200] = 0x40;  // NMI: RTI
  const std::uint8_t vectors[6] = {0x00, 0xE2, 0x00, 0xE0, 0x00, 0xE1};
  std::copy(std::begin(vectors), std::end(vectors), img.begin() + 16 + 0x3FFA);
  return img;
}

IrqCount count_irqs(tessaron::ByteView program, int settle, int frames) {
  auto built = build_machine(program, tessaron::ConsoleModel::famicom());
  EXPECT_TRUE(built.ok()) << built.error();
  if (!built.ok()) return {};
  tessaron::Machine& m = **built;
  auto count = [&] { return m.ram[0x10] | (m.ram[0x11] << 8); };
  m.run_frames(static_cast<std::uint64_t>(settle));
  IrqCount c;
  c.at_start = count();
  m.run_frames(static_cast<std::uint64_t>(frames));
  // The difference drops whatever $10/$11 held before, since the program's own code does not clear
  // them.
  c.counted = count() - c.at_start;
  return c;
}

void check_irq_periods(std::uint16_t mapper, const std::vector<IrqPeriod>& rows) {
  constexpr int kFrames = 20;
  for (const IrqPeriod& row : rows) {
    SCOPED_TRACE(row.name);
    const int n = count_irqs(irq_counting_program(mapper, 0, row.start, row.acknowledge), 2, kFrames).counted;
    if (row.period == 0) {
      EXPECT_EQ(n, 0);
    } else if (row.period < 100) {
      // At least one interrupt per 100 cycles, 5956 in all.
      EXPECT_GT(n, kFrames * 29780 / 100);
    } else {
      // A period of 1000 gives 595.6, so counts from 577 to 596 pass.
      const double expected = kFrames * 29780.67 / row.period;
      EXPECT_GE(n, expected * 0.97 - 1);
      EXPECT_LE(n, expected + 1);
    }
  }
}

}  // namespace testroms
