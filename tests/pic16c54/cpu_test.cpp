// The PIC16C54 interpreter on small hand-assembled programs: results and
// flags of every instruction group, indirect access, the program counter
// and the stack, cycle counts, TMR0 and its prescaler, and the ports.

#include <gtest/gtest.h>

#include "asm.hpp"

using namespace tessaron;
using namespace picasm;

namespace {

struct Row {
  const char* name;
  Code code;
  int cycles;
  int w;       // expected W
  int status;  // expected STATUS
  int reg = -1, value = 0;  // a file register and its expected stored value
};

}  // namespace

TEST(Pic16c54, InstructionResultsAndFlags) {
  const Row rows[] = {
      {"ADDWF to W with a digit carry", {movlw(0x0F), movwf(7), movlw(0x01), addwf(7, W)}, 4, 0x10, 0x1A, 7, 0x0F},
      {"ADDWF to f carrying out to zero", {movlw(0xFF), movwf(7), movlw(0x01), addwf(7, F)}, 4, 0x01, 0x1F, 7, 0},
      {"SUBWF without borrow", {movlw(5), movwf(7), movlw(3), subwf(7, W)}, 4, 2, 0x1B},
      {"SUBWF with a borrow", {movlw(3), movwf(7), movlw(5), subwf(7, F)}, 4, 5, 0x18, 7, 0xFE},
      {"SUBWF of equal values", {movlw(0x10), movwf(7), subwf(7, F)}, 3, 0x10, 0x1F, 7, 0},
      {"SUBWF with a low-nibble borrow", {movlw(0x10), movwf(7), movlw(1), subwf(7, W)}, 4, 0x0F, 0x19},
      {"DECF to zero", {movlw(1), movwf(7), decf(7, F)}, 3, 1, 0x1C, 7, 0},
      {"IORWF", {movlw(0x0F), movwf(7), movlw(0xF0), iorwf(7, W)}, 4, 0xFF, 0x18},
      {"ANDWF to zero", {movlw(0x0F), movwf(7), movlw(0xF0), andwf(7, F)}, 4, 0xF0, 0x1C, 7, 0},
      {"XORWF", {movlw(0x5A), movwf(7), movlw(0xFF), xorwf(7, W)}, 4, 0xA5, 0x18},
      {"MOVF of zero sets Z", {movf(7, W)}, 1, 0, 0x1C},
      {"COMF", {movlw(0x0F), movwf(7), comf(7, F)}, 3, 0x0F, 0x18, 7, 0xF0},
      {"INCF wraps to zero, carry untouched", {movlw(0xFF), movwf(7), incf(7, F)}, 3, 0xFF, 0x1C, 7, 0},
      {"RRF shifts the carry in", {bsf(STATUS, 0), movlw(2), movwf(7), rrf(7, F)}, 4, 2, 0x18, 7, 0x81},
      {"RRF takes bit 0 into the carry", {movlw(3), movwf(7), rrf(7, W)}, 3, 1, 0x19},
      {"RLF takes bit 7 into the carry, Z untouched", {movlw(0x80), movwf(7), rlf(7, F)}, 3, 0x80, 0x19, 7, 0},
      {"RLF shifts the carry in", {bsf(STATUS, 0), movlw(0x40), movwf(7), rlf(7, W)}, 4, 0x81, 0x18},
      {"SWAPF", {movlw(0xA5), movwf(7), swapf(7, W)}, 3, 0x5A, 0x18, 7, 0xA5},
      {"CLRW", {movlw(5), clrw()}, 2, 0, 0x1C},
      {"CLRF", {movlw(5), movwf(7), clrf(7)}, 3, 5, 0x1C, 7, 0},
      {"IORLW of zero sets Z", {iorlw(0)}, 1, 0, 0x1C},
      {"ANDLW", {movlw(0xF3), andlw(0x3C)}, 2, 0x30, 0x18},
      {"XORLW to zero", {movlw(0x3C), xorlw(0x3C)}, 2, 0, 0x1C},
      {"MOVLW changes no flag", {movf(7, W), movlw(0)}, 2, 0, 0x1C},
      {"DECFSZ and INCFSZ change no flag", {movlw(1), movwf(7), decfsz(7, F), nop(), incfsz(8, W)}, 5, 1, 0x18, 7, 0},
      // Flag order when the result lands on STATUS.
      {"ADDWF onto STATUS: the result replaces the flags", {movlw(0xE8), addwf(STATUS, F)}, 2, 0xE8, 0x18},
      {"RRF onto STATUS: the result replaces the carry", {rrf(STATUS, F)}, 1, 0, 0x1C},
      {"CLRF STATUS: Z set after the write", {clrf(STATUS)}, 1, 0, 0x1C},
      {"COMF STATUS: Z cleared after the write", {comf(STATUS, F)}, 1, 0, 0xFB},
      {"BCF cannot clear TO and PD", {bcf(STATUS, 3), bcf(STATUS, 4)}, 2, 0, 0x18},
      {"the page bits are stored and read back", {bsf(STATUS, 5), bsf(STATUS, 7), movf(STATUS, W)}, 3, 0xB8, 0xB8},
      {"MOVWF STATUS keeps TO and PD", {movlw(0), movwf(STATUS)}, 2, 0, 0x18},
      // Indirect access.
      {"FSR reads back with bits 5-7 set", {movlw(0x07), movwf(FSR), movf(FSR, W)}, 3, 0xE7, 0x18, FSR, 0xE7},
      {"INDF writes and reads through FSR", {movlw(9), movwf(FSR), movlw(0x42), movwf(INDF), clrw(), movf(INDF, W)},
       6, 0x42, 0x18, 9, 0x42},
      {"INDF with FSR at 0 reads 0 and drops writes",
       {movlw(0x20), movwf(FSR), movlw(0x55), movwf(INDF), movf(INDF, W)}, 5, 0, 0x1C, 0, 0},
      {"INDF reaches STATUS", {movlw(3), movwf(FSR), movf(INDF, W)}, 3, 0x18, 0x18},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Pic16c54 p = chip(r.code);
    run(p, r.cycles);
    EXPECT_EQ(p.pc, static_cast<std::uint32_t>(r.cycles));  // every one a one-cycle instruction
    EXPECT_EQ(p.w, static_cast<std::uint32_t>(r.w));
    EXPECT_EQ(p.registers[STATUS], static_cast<std::uint32_t>(r.status));
    if (r.reg >= 0) {
      EXPECT_EQ(p.registers[static_cast<unsigned>(r.reg)], static_cast<std::uint32_t>(r.value));
    }
  }
}

TEST(Pic16c54, ControlRegisters) {
  Pic16c54 p = chip({movlw(0xFF), option(), tris(5), tris(6), movlw(0xA6), option(), tris(5), tris(6), tris(7)});
  run(p, 4);
  EXPECT_EQ(p.option, 0x3Fu);
  EXPECT_EQ(p.tris_a, 0x0Fu);
  EXPECT_EQ(p.tris_b, 0xFFu);
  run(p, 5);
  EXPECT_EQ(p.option, 0x26u);
  EXPECT_EQ(p.tris_a, 0x06u);
  EXPECT_EQ(p.tris_b, 0xA6u);
}

TEST(Pic16c54, UnusedWordsDoNothing) {
  for (Word word : {Word{0x000}, Word{0x001}, Word{0x004}, Word{0x007}, Word{0x008}, Word{0x01F}}) {
    SCOPED_TRACE(word);
    Pic16c54 p = chip({movlw(0x5A), word});
    run(p, 1);
    Pic16c54 before = p;
    p.step();
    EXPECT_EQ(p.pc, 2u);
    before.pc = 2;
    EXPECT_EQ(state::encode_state(p), state::encode_state(before));
  }
}

TEST(Pic16c54, FirstInstructionIsTheResetVector) {
  Pic16c54 p;
  p.program = program({{0x1FF, {movlw(0x12)}}, {0, {movlw(0x34)}}});
  EXPECT_EQ(p.pc, 0x1FFu);
  p.step();
  EXPECT_EQ(p.w, 0x12u);
  EXPECT_EQ(p.pc, 0u);  // the counter wraps at 512 words
  p.step();
  EXPECT_EQ(p.w, 0x34u);
}

TEST(Pic16c54, PowerOnValues) {
  Pic16c54 p(Bytes{});
  EXPECT_EQ(p.registers[STATUS], 0x18u);
  EXPECT_EQ(p.registers[FSR], 0xE0u);
  EXPECT_EQ(p.pc, 0x1FFu);
  EXPECT_EQ(p.tris_a, 0x0Fu);
  EXPECT_EQ(p.tris_b, 0xFFu);
  EXPECT_EQ(p.option, 0x3Fu);
  EXPECT_TRUE(p.validate());
}

// The program counter after each instruction cycle.
TEST(Pic16c54, CycleCountsAndSkips) {
  struct Trace {
    const char* name;
    Code code;
    std::vector<std::uint32_t> pcs;
  };
  const Trace rows[] = {
      {"GOTO takes two cycles", {goto_(0x40)}, {0x40, 0x40, 0x41}},
      {"a skip not taken", {btfsc(STATUS, 3), nop()}, {1, 2}},
      {"a taken skip discards one word", {btfss(STATUS, 3), movlw(0x33), nop()}, {1, 2, 3}},
      // The discarded jump's idle cycle never starts.
      {"a skipped GOTO costs one cycle", {btfss(STATUS, 4), goto_(0x40), nop()}, {1, 2, 3}},
      {"a skipped CALL costs one cycle", {btfsc(7, 0), call(0x40), nop()}, {1, 2, 3}},
      {"a skipped RETLW costs one cycle", {incfsz(8, F), nop(), btfss(8, 0), retlw(1), nop()}, {1, 2, 3, 4, 5}},
      {"DECFSZ skips on zero", {incf(7, F), decfsz(7, F), goto_(0), nop()}, {1, 2, 3, 4}},
      {"DECFSZ falls through otherwise", {decfsz(7, F), goto_(0x10)}, {1, 0x10, 0x10, 0x11}},
      {"INCFSZ skips on zero", {decf(7, F), incfsz(7, F), goto_(0), nop()}, {1, 2, 3, 4}},
      {"a PCL write takes two cycles", {movlw(0x30), movwf(PCL)}, {1, 0x30, 0x30, 0x31}},
      {"a PCL write through INDF takes two cycles", {movlw(PCL), movwf(FSR), movlw(0x30), movwf(INDF)},
       {1, 2, 3, 0x30, 0x30, 0x31}},
      {"ADDWF PCL: a computed jump from the next address", {movlw(3), addwf(PCL, F)}, {1, 5, 5, 6}},
      {"SLEEP repeats forever", {movlw(1), sleep(), movlw(2)}, {1, 1, 1, 1}},
  };
  for (const Trace& t : rows) {
    SCOPED_TRACE(t.name);
    Pic16c54 p = chip(t.code);
    std::vector<std::uint32_t> pcs;
    for (std::size_t i = 0; i < t.pcs.size(); ++i) {
      p.step();
      pcs.push_back(p.pc);
    }
    EXPECT_EQ(pcs, t.pcs);
  }
  Pic16c54 p = chip({btfss(STATUS, 3), movlw(0x33), movlw(0x44)});
  run(p, 3);
  EXPECT_EQ(p.w, 0x44u);
  EXPECT_FALSE(p.skip);
}

TEST(Pic16c54, ProgramCounterAndStack) {
  // PCL reads the low byte of the following instruction's address.
  Pic16c54 p = chip({goto_(0x1A5)});
  p.program[0x1A5] = movf(PCL, W);
  run(p, 3);
  EXPECT_EQ(p.w, 0xA6u);
  // A PCL write clears PC bit 8.
  p = chip({goto_(0x150)});
  p.program[0x150] = movlw(0x20);
  p.program[0x151] = movwf(PCL);
  run(p, 4);
  EXPECT_EQ(p.pc, 0x20u);

  // CALL lands in the first 256 words; RETLW returns to the full address.
  p = chip({goto_(0x150)});
  p.program[0x150] = call(0xFF);
  p.program[0xFF] = retlw(0x77);
  run(p, 4);
  EXPECT_EQ(p.pc, 0xFFu);
  EXPECT_EQ(p.stack[0], 0x151u);
  run(p, 2);
  EXPECT_EQ(p.pc, 0x151u);
  EXPECT_EQ(p.w, 0x77u);

  // A third nested CALL loses the oldest return address, and after a RETLW
  // both levels hold the former lower one.
  p = chip({call(0x10)});
  p.program[0x10] = call(0x20);
  p.program[0x11] = retlw(3);
  p.program[0x20] = call(0x30);
  p.program[0x21] = retlw(2);
  p.program[0x30] = retlw(1);
  run(p, 6);
  EXPECT_EQ(p.pc, 0x30u);
  EXPECT_EQ(p.stack, (std::array<std::uint32_t, 2>{0x21, 0x11}));
  run(p, 2);
  EXPECT_EQ(p.pc, 0x21u);
  EXPECT_EQ(p.w, 1u);
  EXPECT_EQ(p.stack, (std::array<std::uint32_t, 2>{0x11, 0x11}));
  run(p, 2);
  EXPECT_EQ(p.pc, 0x11u);
  EXPECT_EQ(p.w, 2u);
  run(p, 2);
  EXPECT_EQ(p.pc, 0x11u);  // returns there again
  EXPECT_EQ(p.w, 3u);
}

TEST(Pic16c54, Tmr0) {
  // Power-on OPTION (external clock) never counts.
  Pic16c54 p = chip({nop()});
  run(p, 300);
  EXPECT_EQ(p.registers[TMR0], 0u);

  // Through the prescaler at its fastest rate: every second cycle.
  p = chip({movlw(0x00), option()});
  run(p, 2 + 10);
  EXPECT_EQ(p.registers[TMR0], 5u);
  // Without the prescaler: every cycle, wrapping at 256.
  p = chip({movlw(0x08), option()});
  run(p, 2 + 300);
  EXPECT_EQ(p.registers[TMR0], 300u - 256);
  // The slowest rate: 1:256.
  p = chip({movlw(0x07), option()});
  run(p, 2 + 255);
  EXPECT_EQ(p.registers[TMR0], 0u);
  p.step();
  EXPECT_EQ(p.registers[TMR0], 1u);
  EXPECT_EQ(p.prescaler, 0u);

  // A write clears the prescaler and stops the count for two cycles; the
  // counting goes on through a two-cycle instruction's idle cycle.
  p = chip({movlw(0x00), option(), nop(), nop(), nop(), movlw(0x10), movwf(TMR0), nop(), nop(), goto_(9)});
  run(p, 6);
  EXPECT_EQ(p.prescaler, 0u);
  EXPECT_EQ(p.registers[TMR0], 2u);
  p.step();
  EXPECT_EQ(p.registers[TMR0], 0x10u);
  EXPECT_EQ(p.prescaler, 0u);
  EXPECT_EQ(p.tmr0_hold, 2u);
  run(p, 2);
  EXPECT_EQ(p.registers[TMR0], 0x10u);
  EXPECT_EQ(p.prescaler, 0u);
  run(p, 4);  // GOTO and its idle cycle included
  EXPECT_EQ(p.registers[TMR0], 0x12u);

  // A count left above a lowered rate's limit wraps at once.
  p = chip({movlw(0x07), option(), nop(), nop(), nop(), movlw(0x00), option()});
  run(p, 6);
  EXPECT_EQ(p.prescaler, 4u);
  run(p, 1);
  EXPECT_EQ(p.option, 0u);
  run(p, 1);
  EXPECT_EQ(p.prescaler, 0u);
  EXPECT_EQ(p.registers[TMR0], 1u);
}

TEST(Pic16c54, Ports) {
  Pic16c54 p = chip({movlw(0xFF), movwf(PORTA), movwf(PORTB), movf(PORTA, W), movwf(8), movf(PORTB, W), movwf(9),
                     movlw(0x03), tris(5), movlw(0x0F), tris(6), movf(PORTA, W), movwf(10), movf(PORTB, W),
                     movwf(11)});
  p.input_a = 0x05;
  p.input_b = 0x3C;
  run(p, 15);
  // The latches keep all eight bits written.
  EXPECT_EQ(p.registers[PORTA], 0xFFu);
  EXPECT_EQ(p.registers[PORTB], 0xFFu);
  // All inputs: the outside levels.
  EXPECT_EQ(p.registers[8], 0x05u);
  EXPECT_EQ(p.registers[9], 0x3Cu);
  // Outputs read their latch, never more than four bits on port A.
  EXPECT_EQ(p.registers[10], 0x0Du);
  EXPECT_EQ(p.registers[11], 0xFCu);
}

TEST(Pic16c54, FetchesOutsideTheProgramReadBlankWords) {
  // An empty program: every fetch reads XORLW 0xFF.
  Pic16c54 p(Bytes{});
  EXPECT_TRUE(p.program.empty());
  run(p, 3);
  EXPECT_EQ(p.w, 0xFFu);
  EXPECT_EQ(p.pc, 2u);
  // A short one runs into blank words past its end.
  Pic16c54 q(rom({movlw(0x0F), goto_(1)}));
  ASSERT_EQ(q.program.size(), 2u);
  run(q, 1);  // the reset vector lies past the end
  EXPECT_EQ(q.w, 0xFFu);
  run(q, 1);
  EXPECT_EQ(q.w, 0x0Fu);
  EXPECT_EQ(q.pc, 1u);
}

TEST(Pic16c54, LoadProgram) {
  struct Case {
    const char* name;
    Bytes rom;
    std::vector<std::uint16_t> words;
  };
  Bytes full(2000, 0);
  for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint16_t> full_words(512);
  for (std::size_t i = 0; i < 512; ++i) full_words[i] = static_cast<std::uint16_t>(full[2 * i] | (full[2 * i + 1] & 15) << 8);
  const Case rows[] = {
      {"empty", {}, {}},
      {"one byte", {0x34}, {0x034}},
      {"the high nibble only", {0x34, 0xF2}, {0x234}},
      {"odd length", {0x01, 0x1A, 0xFF}, {0xA01, 0x0FF}},
      {"longer than 1024 bytes", full, full_words},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pic16c54::load_program(c.rom), c.words);
  }
  EXPECT_EQ(Pic16c54::load_program(Bytes(1023, 0xFF)).size(), 512u);
  EXPECT_EQ(Pic16c54::load_program(Bytes(1023, 0xFF)).back(), 0x0FFu);
}
