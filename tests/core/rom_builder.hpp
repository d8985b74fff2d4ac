#pragma once
// A tiny 6502 assembler for test programs, and NROM images around them.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/types.hpp"

class Asm {
 public:
  explicit Asm(std::uint16_t origin) : origin_(origin) {}

  // An opcode alone, with a byte operand, or with a 16-bit operand.
  Asm& op(std::uint8_t opcode) { return emit(opcode); }
  Asm& op(std::uint8_t opcode, std::uint8_t operand) { return emit(opcode).emit(operand); }
  Asm& op16(std::uint8_t opcode, std::uint16_t operand) {
    return emit(opcode).emit(static_cast<std::uint8_t>(operand)).emit(static_cast<std::uint8_t>(operand >> 8));
  }
  Asm& label(const std::string& name) {
    labels_[name] = here();
    return *this;
  }
  // A relative branch (BPL $10, BNE $D0 ...) or JMP to a label.
  Asm& branch(std::uint8_t opcode, const std::string& target) {
    emit(opcode);
    fixups_.push_back({code_.size(), target, true});
    return emit(0);
  }
  Asm& jmp(const std::string& target) {
    emit(0x4C);
    fixups_.push_back({code_.size(), target, false});
    return emit(0).emit(0);
  }
  std::uint16_t here() const { return static_cast<std::uint16_t>(origin_ + code_.size()); }

  tessaron::Bytes finish() const {
    tessaron::Bytes out = code_;
    for (const Fixup& f : fixups_) {
      std::uint16_t target = labels_.at(f.label);
      if (f.relative) {
        int offset = target - (origin_ + static_cast<int>(f.at) + 1);
        out[f.at] = static_cast<std::uint8_t>(static_cast<std::int8_t>(offset));
      } else {
        out[f.at] = static_cast<std::uint8_t>(target);
        out[f.at + 1] = static_cast<std::uint8_t>(target >> 8);
      }
    }
    return out;
  }

 private:
  struct Fixup {
    std::size_t at;
    std::string label;
    bool relative;
  };
  Asm& emit(std::uint8_t b) {
    code_.push_back(b);
    return *this;
  }
  std::uint16_t origin_;
  tessaron::Bytes code_;
  std::map<std::string, std::uint16_t> labels_;
  std::vector<Fixup> fixups_;
};

// A 32 KiB NROM image with `code` at $8000 (reset vector there) and 8 KiB
// of CHR ROM; `battery` sets the battery bit of header byte 6.
inline tessaron::Bytes nrom_image(const tessaron::Bytes& code, const tessaron::Bytes& chr, bool battery) {
  tessaron::Bytes image = {'N', 'E', 'S', 0x1A, 2, 1, static_cast<std::uint8_t>(battery ? 0x02 : 0x00), 0,
                           0,   0,   0,   0,    0, 0, 0,                                               0};
  tessaron::Bytes prg(32768, 0xEA);
  std::copy(code.begin(), code.end(), prg.begin());
  // NMI, reset and IRQ all point at $8000.
  for (std::size_t v = 0x7FFA; v < 0x8000; v += 2) {
    prg[v] = 0x00;
    prg[v + 1] = 0x80;
  }
  image.insert(image.end(), prg.begin(), prg.end());
  tessaron::Bytes c = chr;
  c.resize(8192, 0);
  image.insert(image.end(), c.begin(), c.end());
  return image;
}

// Opcodes used by the test programs.
namespace op {
inline constexpr std::uint8_t SEI = 0x78, CLD = 0xD8, TXS = 0x9A, LDA_IMM = 0xA9, LDX_IMM = 0xA2,
                              LDY_IMM = 0xA0, STA_ABS = 0x8D, LDA_ABS = 0xAD, BIT_ABS = 0x2C, BPL = 0x10,
                              BNE = 0xD0, DEX = 0xCA, DEY = 0x88, LSR_A = 0x4A, ROR_ABS = 0x6E,
                              INC_ABS = 0xEE, INX = 0xE8, CPX_IMM = 0xE0, ROR_ABS_X = 0x7E,
                              STX_ABS = 0x8E;
}  // namespace op
