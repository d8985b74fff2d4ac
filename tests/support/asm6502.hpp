/*
 * Chained calls append machine code to one buffer, and labels are stored as absolute addresses
 * counted from the origin. A branch or jump emits a zero operand and a fixup, so it may name a
 * label that is defined later. finish() comes last: it fills in the operands and returns the
 * bytes, which run correctly when loaded at the origin.
 */
#pragma once
// A tiny 6502 assembler for test programs: bytes, labels and fixed-up
// branches and jumps.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace asm6502 {

class Asm {
 public:
  explicit Asm(std::uint16_t origin) : origin_(origin) {}
  Asm& b(std::initializer_list<std::uint8_t> bytes) {
    code_.insert(code_.end(), bytes);
    return *this;
  }
  Asm& op_abs(std::uint8_t opcode, std::uint16_t a) { return b({opcode, lo(a), hi(a)}); }
  Asm& lda(std::uint8_t v) { return b({0xA9, v}); }
  Asm& sta(std::uint16_t a) { return op_abs(0x8D, a); }
  Asm& lda_zp(std::uint8_t z) { return b({0xA5, z}); }
  // A zero in [z] gives 256 turns, because X wraps to 255 before the branch tests it.
  Asm& delay_zp(std::uint8_t z) {  // X = [z]; a loop of 5 cycles a turn
    b({0xA6, z});
    const std::string l = fresh();
    label(l);
    b({0xCA});
    return branch(0xD0, l);
  }
  Asm& delay(std::uint8_t n) {
    b({0xA2, n});
    const std::string l = fresh();
    label(l);
    b({0xCA});
    return branch(0xD0, l);
  }
  Asm& label(const std::string& name) {
    labels_[name] = pc();
    return *this;
  }
  Asm& branch(std::uint8_t opcode, const std::string& name) {
    b({opcode, 0});
    fixups_.push_back({code_.size() - 1, name, true});
    return *this;
  }
  Asm& jump(std::uint8_t opcode, const std::string& name) {  // JMP / JSR
    b({opcode, 0, 0});
    fixups_.push_back({code_.size() - 2, name, false});
    return *this;
  }
  std::uint16_t pc() const { return static_cast<std::uint16_t>(origin_ + code_.size()); }
  std::uint16_t at(const std::string& name) const { return labels_.at(name); }
  std::vector<std::uint8_t> finish() {
    for (const Fixup& f : fixups_) {
      const std::uint16_t target = labels_.at(f.label);
      if (f.relative) {
        // The CPU counts from the byte after the operand. In delay() at origin $8000 the label is
        // $8002 and the operand sits at offset 4, so d = $8002 - $8005 = -3, stored as $FD. A
        // label that was never defined makes at() throw.
        const int d = target - static_cast<int>(origin_ + f.offset + 1);
        EXPECT_TRUE(d >= -128 && d <= 127) << f.label;
        code_[f.offset] = static_cast<std::uint8_t>(d);
      } else {
        code_[f.offset] = lo(target);
        code_[f.offset + 1] = hi(target);
      }
    }
    return code_;
  }

 private:
  struct Fixup {
    std::size_t offset;
    std::string label;
    bool relative;
  };
  static std::uint8_t lo(std::uint16_t a) { return static_cast<std::uint8_t>(a); }
  static std::uint8_t hi(std::uint16_t a) { return static_cast<std::uint8_t>(a >> 8); }
  std::string fresh() { return "_l" + std::to_string(next_++); }

  std::uint16_t origin_;
  std::vector<std::uint8_t> code_;
  std::map<std::string, std::uint16_t> labels_;
  std::vector<Fixup> fixups_;
  int next_ = 0;
};

}  // namespace asm6502
